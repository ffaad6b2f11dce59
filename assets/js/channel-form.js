// A form for one whole channel edit, made of the channel grid's columns: receive
// frequency, offset and direction instead of a transmit frequency, and no slot number.

import { h } from './dom.js';
import { COLUMNS, TEMPLATE_VALUES, cellChoices, channelValues, formatMHz, parseMHz, parseOffsetMHz, parseToneText } from './channel-fields.js';

const DIRECTION_CHOICES = [[0, '无差频'], [1, '正差频（发射 = 接收 + 差频）'], [2, '负差频（发射 = 接收 − 差频）']];

export const FORM_COLUMNS = [
  ...COLUMNS.filter((column) => column.key !== 'txMHz'),
  { key: 'offsetMHz', label: '差频 MHz', kind: 'mhz', placeholder: '0' },
  { key: 'direction', label: '差频方向', kind: 'choice', choices: () => DIRECTION_CHOICES },
];

const PLAIN_EDIT_KEYS = FORM_COLUMNS.filter((column) => column.edit).map((column) => column.edit);

// The form values of a decoded channel, or of the new-channel template without a frequency.
export function formValues(channel) {
  if (!channel) return { ...TEMPLATE_VALUES, offsetMHz: '', direction: 0 };
  return { ...channelValues(channel), offsetMHz: formatMHz(channel.offsetHz), direction: Number(channel.direction) & 0x0f };
}

// {edit} with every channel edit key, or {error} naming the field.
export function encodeForm(values) {
  const rx = parseMHz(values.rxMHz);
  if (rx.error) return { error: `接收 MHz：${rx.error}` };
  const offset = parseOffsetMHz(values.offsetMHz);
  if (offset.error) return { error: `差频 MHz：${offset.error}` };
  const tones = {};
  for (const [key, kindKey, valueKey, label] of [['rxTone', 'rxKind', 'rxValue', '接收亚音'], ['txTone', 'txKind', 'txValue', '发射亚音']]) {
    const parsed = parseToneText(Number(values[kindKey]), values[valueKey]);
    if (parsed.error) return { error: `${label}：${parsed.error}` };
    tones[key] = parsed.tone;
  }
  const edit = { frequencyHz: rx.hz, offsetHz: offset.hz, direction: Number(values.direction), ...tones };
  for (const key of PLAIN_EDIT_KEYS) edit[key] = values[key];
  return { edit };
}

function control(column, prefix) {
  const attrs = { 'data-key': column.key, 'data-testid': `${prefix}-${column.key}`, 'aria-label': column.label };
  if (column.kind === 'choice') return h('select', { class: 'form-select', ...attrs });
  if (column.kind === 'check') return h('input', { type: 'checkbox', class: 'form-check', ...attrs });
  const input = h('input', { type: 'text', class: 'form-input' + (column.kind === 'text' ? '' : ' mono'), spellcheck: 'false', autocomplete: 'off', placeholder: column.placeholder, ...attrs });
  if (column.kind === 'text') input.maxLength = 16;
  return input;
}

// {node, fill(values, context), read()}: a labelled control per field; a tone value is
// disabled while its kind is "无".
export function channelForm(prefix) {
  const controls = new Map(FORM_COLUMNS.map((column) => [column.key, control(column, prefix)]));
  const node = h('div', { class: 'form-grid channel-form', 'data-testid': prefix },
    FORM_COLUMNS.map((column) => h('label', { class: 'form-field' + (column.kind === 'check' ? ' form-field-check' : '') },
      h('span', { class: 'form-label', text: column.label }), controls.get(column.key))));

  function syncTones() {
    for (const column of FORM_COLUMNS.filter((c) => c.kind === 'tone')) {
      controls.get(column.key).disabled = Number(controls.get(column.kindKey).value) === 0;
    }
  }

  function fill(values, context) {
    for (const column of FORM_COLUMNS) {
      const input = controls.get(column.key);
      const value = values[column.key];
      if (column.kind === 'choice') {
        const choices = cellChoices(column, value, context);
        input.replaceChildren(...choices.map(([, label], index) => h('option', { value: String(index), text: label })));
        input.choiceValues = choices.map(([choice]) => choice);
        input.value = String(input.choiceValues.indexOf(value));
      } else if (column.kind === 'check') {
        input.checked = Boolean(value);
      } else {
        input.value = value ?? '';
      }
    }
    syncTones();
  }

  function read() {
    return Object.fromEntries(FORM_COLUMNS.map((column) => {
      const input = controls.get(column.key);
      if (column.kind === 'choice') return [column.key, input.choiceValues[Number(input.value)]];
      if (column.kind === 'check') return [column.key, input.checked];
      return [column.key, input.value];
    }));
  }

  for (const column of FORM_COLUMNS.filter((c) => c.key.endsWith('Kind'))) controls.get(column.key).addEventListener('change', syncTones);
  return { node, fill, read };
}
