// How a settings field from the backend's schema becomes a form control, and how the
// control's text becomes the value sent back in `changes`.

import { hex } from './dom.js';
import { formatMHz, parseMHz } from './channel-fields.js';
import { ASCII, textError } from './text-fields.js';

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

// The label in the user's words: the schema's labels name some fields after how they are
// stored ("VOX 等级索引", "侧键 1 短按（功能索引）", "界面复位原始值", "发射频率 1 / Hz" for
// a frequency the page shows in MHz).
export function fieldLabel(field) {
  const label = String(field.label ?? '').replace(/（[^）]*索引）/g, '').replace(/\s*(?:选项索引|选项|索引|原始值)$/, '');
  return (controlKind(field) === 'frequency' ? label.replace(/\s*\/\s*Hz$/, '') : label).trim();
}

// [value text, label] pairs of a choice or switch, by name, and "原值 · value" first when
// the value read is none of them.
export function choiceEntries(field, value) {
  const entries = controlKind(field) === 'switch' ? SWITCH_LABELS
    : field.options.map((option) => [String(option.value), String(option.label)]);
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

function boundText(field, bound) {
  return controlKind(field) === 'frequency' ? String(bound / 1e6) : String(bound);
}

function rangeError(field, value) {
  const { min, max } = field;
  const below = typeof min === 'number' && value < min;
  const above = typeof max === 'number' && value > max;
  if (!below && !above) return '';
  if (typeof min === 'number' && typeof max === 'number') return `须在 ${boundText(field, min)}–${boundText(field, max)} 之间`;
  return below ? `不能小于 ${boundText(field, min)}` : `不能大于 ${boundText(field, max)}`;
}

// {encoding, bytes} of a text field, or null for other fields.
export function textLimits(field) {
  if (field.type !== 'text') return null;
  return { encoding: field.encoding === ASCII ? ASCII : 'gbk', bytes: Number(field.length) };
}

// Whether the help text speaks of how the value is stored rather than what it does; the
// page shows such texts in the tooltip and to the expert only.
export function storageHelp(field) {
  return /索引|CPS/.test(String(field.help ?? ''));
}

function textFieldError(field, text) {
  const limits = textLimits(field);
  if (!limits) return '';
  const stored = textError(text, limits.encoding, limits.bytes);
  if (stored) return stored;
  return field.pattern && !new RegExp(field.pattern).test(text) ? `只能填写 ${allowedCharacters(field.pattern)}` : '';
}

// "0–9、A–D、*、#" from a pattern like ^[0-9A-D*#]*$; the pattern itself when it is not one.
function allowedCharacters(pattern) {
  const set = /^\^\[([^\]]+)\][*?]\$$/.exec(pattern)?.[1];
  if (!set) return `符合 ${pattern} 的文本`;
  return [...set.matchAll(/(.)-(.)|(.)/g)].map(([, from, to, one]) => (one ?? `${from}–${to}`)).join('、');
}

// What is wrong with the control's text, in the user's words, or '': the checks the
// page can make as the user types. The backend checks everything again on preview.
export function fieldError(field, text) {
  const parsed = parseControl(field, text);
  if (parsed.error) return parsed.error;
  if (controlKind(field) === 'text') return textFieldError(field, parsed.value);
  if (controlKind(field) === 'choice' || controlKind(field) === 'switch') return '';
  return rangeError(field, Number(parsed.value));
}

// A value as a confirmation names it: an option by name, a frequency in MHz, a text quoted.
export function valueText(field, value) {
  const kind = controlKind(field);
  if (kind === 'choice' || kind === 'switch') {
    const text = String(Number(value));
    return choiceEntries(field, value).find(([entry]) => entry === text)?.[1] ?? text;
  }
  if (kind === 'frequency') return Number(value) === 0 ? '无' : `${formatMHz(value)} MHz`;
  if (kind === 'text') return value === '' ? '（空）' : `“${value}”`;
  return field.unit ? `${value} ${field.unit}` : String(value);
}

// Where and how the field is stored, for the expert: "u16 · 2 B · 0x1300E".
export function fieldMeta(field) {
  return `${field.type} · ${field.length} B · 0x${hex(field.offset, 5)}`;
}

// The changed field a backend refusal names: the message starts with its label.
export function fieldOfMessage(fields, message) {
  return fields.find((field) => String(message).startsWith(`${field.label}：`)) ?? null;
}

// A backend refusal of `field` without the schema's label in front, since it is shown
// under the field.
export function refusalText(field, message) {
  return String(message).slice(`${field.label}：`.length);
}
