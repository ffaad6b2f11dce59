// How a settings field from the backend's schema becomes a form control, and how the
// control's text becomes the value sent back in `changes`.

import { hex } from './dom.js';
import { formatMHz, parseMHz } from './channel-fields.js';

const SWITCH_LABELS = [['0', '关闭'], ['1', '开启']];
// Settings frequencies reach 42949.67295 MHz (an erased field); 0 means none.
const FREQUENCY_RULE = { integerDigits: 5, allowZero: true };
const INTEGER_TEXT = /^-?\d+$/;

const isSwitchType = (field) => field.type === 'bool' || field.type === 'bit';

export function controlKind(field) {
  if (Array.isArray(field.options) && field.options.length > 0) return 'choice';
  if (isSwitchType(field)) return 'switch';
  if (field.type === 'text' || field.type === 'coordinate') return 'text';
  if (field.type === 'frequency') return 'frequency';
  return 'number';
}

// The control's text for a value as read; booleans meet options as 0 and 1.
export function controlText(field, value) {
  const kind = controlKind(field);
  if (kind === 'choice' || kind === 'switch') return String(Number(value));
  if (kind === 'frequency') return formatMHz(value);
  return String(value ?? '');
}

// [value text, label] pairs of a choice or switch: "label · value" for each option, and
// "原值 · value" first when the value read is none of them.
export function choiceEntries(field, value) {
  const entries = controlKind(field) === 'switch' ? SWITCH_LABELS
    : field.options.map((option) => [String(option.value), `${option.label} · ${option.value}`]);
  const current = String(Number(value));
  return entries.some(([text]) => text === current) ? entries : [[current, `原值 · ${current}`], ...entries];
}

// The number input's limits: frequencies in MHz.
export function inputLimits(field) {
  const scale = controlKind(field) === 'frequency' ? 1e6 : 1;
  const limit = (bound) => (typeof bound === 'number' ? String(bound / scale) : undefined);
  return { min: limit(field.min), max: limit(field.max), step: scale === 1 ? '1' : '0.00001' };
}

// {value} as the backend takes it, or {error} for input the page can tell is wrong.
export function parseControl(field, text) {
  const kind = controlKind(field);
  if (kind === 'text') return { value: text };
  if (kind === 'frequency') {
    const parsed = parseMHz(text, FREQUENCY_RULE);
    return parsed.error ? { error: parsed.error } : { value: parsed.hz };
  }
  const trimmed = String(text).trim();
  if (!INTEGER_TEXT.test(trimmed) || !Number.isSafeInteger(Number(trimmed))) return { error: '请输入整数' };
  const number = Number(trimmed);
  if (isSwitchType(field) && (number === 0 || number === 1)) return { value: number === 1 };
  return { value: number };
}

export function sameValue(field, value, original) {
  return controlKind(field) === 'text' ? value === original : Number(value) === Number(original);
}

// "u16 · 2 B · 0x1300E"
export function fieldMeta(field) {
  return `${field.type} · ${field.length} B · 0x${hex(field.offset, 5)}`;
}

// The changed field a backend refusal names: the message starts with its label.
export function fieldOfMessage(fields, message) {
  return fields.find((field) => String(message).startsWith(`${field.label}：`)) ?? null;
}
