// The channel grid's columns and the text forms of frequencies and tones:
// how a decoded channel becomes cell values and how cell text is checked.

import { hex } from './dom.js';
import { DEMODULATION_LABELS, POWER_LABELS } from './labels.js';

// Inclusive Hz ranges of the seven bands, in band order.
const BAND_RANGES = [[25000000, 76000000], [108000000, 135999900], [136000000, 173999900], [174000000, 349999900],
  [350000000, 399999900], [400000000, 469999900], [470000000, 580000000]];

const TONE_KINDS = ['无', 'CTCSS', 'DCS-N', 'DCS-I', 'RAW23', 'RAW24'];

const CTCSS_TEXT = /^\d{1,3}(?:\.\d)?$/;
const DCS_TEXT = /^[0-7]{1,3}$/;
const RAW_TEXT = /^(?:0x)?([0-9a-f]{1,6})$/i;

export function slotLabel(number) {
  return 'CH' + String(number).padStart(3, '0');
}

export function formatMHz(hz) {
  return (Number(hz) / 1e6).toFixed(5);
}

// {hz} for a positive MHz text of at most `integerDigits` integer digits and five
// decimals, else {error}; `allowZero` also accepts 0.
export function parseMHz(text, { integerDigits = 3, allowZero = false } = {}) {
  const trimmed = String(text ?? '').trim();
  if (!new RegExp(`^\\d{1,${integerDigits}}(?:\\.\\d{1,5})?$`).test(trimmed)) {
    return { error: `请输入 MHz 数值，最多 ${integerDigits} 位整数、5 位小数` };
  }
  const hz = Math.round(Number(trimmed) * 100000) * 10;
  return hz > 0 || (allowZero && hz === 0) ? { hz } : { error: '频率必须大于 0' };
}

// {hz} for an offset: empty (none) or a MHz text as above, zero allowed.
export function parseOffsetMHz(text) {
  if (String(text ?? '').trim() === '') return { hz: 0 };
  const parsed = parseMHz(text, { allowZero: true });
  return parsed.error ? { error: '差频必须是不小于 0 的 MHz 数值，最多 3 位整数、5 位小数' } : parsed;
}

const NAME_BYTES = 16;
const MAX_OFFSET_HZ = 99999990;

let gbkCharacters = null;

// glibc's GBK, which the backend encodes names with, has a one-byte code (0x80) for the
// euro sign and none for the private-use characters the browser's decoder answers for the
// user-defined two-byte codes.
const EURO = '\u20ac';
const isPrivateUse = (code) => code >= 0xe000 && code <= 0xf8ff;

// Every character GBK has a two-byte code for: the decoder's answers for all two-byte codes.
export function gbkSet() {
  if (gbkCharacters) return gbkCharacters;
  const bytes = [];
  for (let lead = 0x81; lead <= 0xfe; lead += 1) {
    for (let trail = 0x40; trail <= 0xfe; trail += 1) if (trail !== 0x7f) bytes.push(lead, trail);
  }
  const decoded = [...new TextDecoder('gbk').decode(new Uint8Array(bytes))];
  gbkCharacters = new Set(decoded.filter((character) => character !== '\uFFFD' && !isPrivateUse(character.codePointAt(0))));
  return gbkCharacters;
}

const isControl = (code) => code <= 0x1f || (code >= 0x7f && code <= 0x9f);

// {bytes} of a name as the radio stores it (ASCII and the euro sign 1 B, GBK 2 B), or {error}
// in the backend's words.
export function nameBytes(text) {
  let bytes = 0;
  for (const character of String(text ?? '')) {
    const code = character.codePointAt(0);
    if (isControl(code)) return { error: '信道名不能包含控制字符' };
    if (code < 0x80 || character === EURO) bytes += 1;
    else if (gbkSet().has(character)) bytes += 2;
    else return { error: `信道名含有无法编码为 GB2312/GBK 的字符 '${character}'` };
  }
  return { bytes };
}

function nameError(text) {
  const { bytes, error } = nameBytes(text);
  if (error) return error;
  return bytes > NAME_BYTES ? `信道名最长 16 B，中文通常最多 8 个汉字（当前 ${bytes} B）` : '';
}

export function bandOf(hz) {
  const index = BAND_RANGES.findIndex(([low, high]) => hz >= low && hz <= high);
  return index >= 0 ? index : null;
}

export function transmitHz(channel) {
  const direction = Number(channel.direction) & 0x0f;
  const rx = Number(channel.frequencyHz);
  const offset = Number(channel.offsetHz) || 0;
  if (direction === 1) return rx + offset;
  if (direction === 2) return rx - offset;
  return rx;
}

// The editor text of a tone: CTCSS in Hz with one decimal, DCS as three octal digits, raw codes in hex.
export function toneText(tone) {
  const kind = Number(tone?.kind) || 0;
  const value = Number(tone?.value) || 0;
  if (kind === 1) return (value / 10).toFixed(1);
  if (kind === 2 || kind === 3) return value.toString(8).padStart(3, '0');
  if (kind === 4 || kind === 5) return '0x' + hex(value, 6);
  return '';
}

const RAW_LIMITS = { 4: [0x7fffff, 'RAW23 必须是 23 位十六进制码'], 5: [0xffffff, 'RAW24 必须是 24 位十六进制码'] };

// {tone: {kind, value}} or {error}.
export function parseToneText(kind, text) {
  const trimmed = String(text ?? '').trim();
  if (kind === 0) return { tone: { kind: 0, value: 0 } };
  if (trimmed === '') return { error: '请输入亚音数值' };
  if (kind === 1) {
    const value = CTCSS_TEXT.test(trimmed) ? Math.round(Number(trimmed) * 10) : -1;
    return value >= 600 && value <= 2600 ? { tone: { kind, value } } : { error: 'CTCSS 必须在 60.0–260.0 Hz。' };
  }
  if (kind === 2 || kind === 3) {
    const value = DCS_TEXT.test(trimmed) ? parseInt(trimmed, 8) : -1;
    return value >= 0 && value <= 0x1ff ? { tone: { kind, value } } : { error: 'DCS 码必须是 0..777 的三位八进制样式' };
  }
  const [limit, message] = RAW_LIMITS[kind] ?? [];
  if (!limit) return { error: `未知亚音类型 ${kind}` };
  const digits = RAW_TEXT.exec(trimmed)?.[1];
  const value = digits === undefined ? -1 : parseInt(digits, 16);
  return value >= 0 && value <= limit ? { tone: { kind, value } } : { error: message };
}

const numbered = (from, to, label) => Array.from({ length: to - from + 1 }, (_, i) => [from + i, label(from + i)]);
const listed = (labels) => labels.map((label, index) => [index, label]);
const BOOLEAN_CHOICES = [[false, '宽带'], [true, '窄带']];

function stepChoices(steps) {
  return (steps ?? []).map((hz, index) => [index, `${Number(hz) / 1000} kHz`]);
}

function aprsChannelChoices(abSupported) {
  const choices = [[0, '当前信道'], ...numbered(1, 8, (n) => `APRS 频率 ${n}`)];
  if (abSupported) choices.push([9, '对应信道 A'], [10, '对应信道 B']);
  return choices;
}

const rxTone = (channel) => channel.rxTone ?? {};
const txTone = (channel) => channel.txTone ?? {};

// key: the cell; edit: the channel edit key a changed cell is sent as (frequencies and tones are
// combined at encoding); read: the cell value of a decoded channel; choices(context) for selects;
// pinned: the column stays in view beside the slot.
export const COLUMNS = [
  { key: 'name', label: '名称', kind: 'text', edit: 'name', pinned: true, read: (c) => c.name ?? '' },
  { key: 'rxMHz', label: '接收 MHz', kind: 'mhz', read: (c) => formatMHz(c.frequencyHz) },
  { key: 'txMHz', label: '发射 MHz', kind: 'mhz', placeholder: '同接收', read: (c) => formatMHz(transmitHz(c)) },
  { key: 'narrow', label: '带宽', kind: 'choice', edit: 'narrow', read: (c) => Boolean(c.narrow), choices: () => BOOLEAN_CHOICES },
  { key: 'power', label: '功率', kind: 'choice', edit: 'power', read: (c) => c.power, choices: () => listed(POWER_LABELS) },
  { key: 'audio', label: '解调', kind: 'choice', edit: 'audio', read: (c) => c.audio, choices: () => listed(DEMODULATION_LABELS) },
  { key: 'step', label: '步进', kind: 'choice', edit: 'step', read: (c) => c.step, choices: (context) => stepChoices(context.steps) },
  { key: 'rxKind', label: '接收亚音类型', kind: 'choice', read: (c) => Number(rxTone(c).kind) || 0, choices: () => listed(TONE_KINDS) },
  { key: 'rxValue', label: '接收亚音', kind: 'tone', kindKey: 'rxKind', read: (c) => toneText(rxTone(c)) },
  { key: 'txKind', label: '发射亚音类型', kind: 'choice', read: (c) => Number(txTone(c).kind) || 0, choices: () => listed(TONE_KINDS) },
  { key: 'txValue', label: '发射亚音', kind: 'tone', kindKey: 'txKind', read: (c) => toneText(txTone(c)) },
  { key: 'scanList', label: '扫描列表', kind: 'choice', edit: 'scanList', read: (c) => c.scanList,
    choices: () => [[255, '无'], ...numbered(0, 31, (n) => `列表 ${n + 1}`), [32, '全部']] },
  { key: 'squelch', label: '静噪', kind: 'choice', edit: 'squelch', read: (c) => c.squelch, choices: () => numbered(0, 9, String) },
  { key: 'scrambler', label: '扰频', kind: 'choice', edit: 'scrambler', read: (c) => c.scrambler,
    choices: () => [[0, '关闭'], ...numbered(1, 10, String)] },
  { key: 'reverse', label: '倒频', kind: 'check', edit: 'reverse', read: (c) => Boolean(c.reverse) },
  { key: 'busyLockout', label: '繁忙禁发', kind: 'check', edit: 'busyLockout', read: (c) => Boolean(c.busyLockout) },
  { key: 'signaling', label: '接收选呼', kind: 'check', edit: 'signaling', read: (c) => Boolean(c.signaling) },
  { key: 'pttId', label: 'PTT-ID', kind: 'choice', edit: 'pttId', read: (c) => c.pttId, choices: () => listed(['关闭', '开始', '结束', '开始和结束']) },
  { key: 'signalingSystem', label: '信令', kind: 'choice', edit: 'signalingSystem', read: (c) => c.signalingSystem, choices: () => listed(['DTMF', '5TONE']) },
  { key: 'aprsPtt', label: 'APRS PTT', kind: 'choice', edit: 'aprsPtt', read: (c) => c.aprsPtt, choices: () => listed(['关闭', '开始', '结束']) },
  { key: 'aprsTxChannel', label: 'APRS 发射', kind: 'choice', edit: 'aprsTxChannel', read: (c) => c.aprsTxChannel,
    choices: (context) => aprsChannelChoices(context.aprsTxChannelABSupported) },
  { key: 'aprsReceive', label: 'APRS 接收', kind: 'check', edit: 'aprsReceive', read: (c) => Boolean(c.aprsReceive) },
];

export const COLUMN_BY_KEY = new Map(COLUMNS.map((column) => [column.key, column]));

// The cell values of a slot built from the new-channel template (no frequency yet).
export const TEMPLATE_VALUES = Object.freeze({
  name: '', rxMHz: '', txMHz: '', narrow: false, power: 1, audio: 0, step: 0, rxKind: 0, rxValue: '', txKind: 0, txValue: '',
  scanList: 255, squelch: 1, scrambler: 0, reverse: false, busyLockout: false, signaling: false, pttId: 0, signalingSystem: 0,
  aprsPtt: 0, aprsTxChannel: 0, aprsReceive: false,
});

export function channelValues(channel) {
  return Object.fromEntries(COLUMNS.map((column) => [column.key, column.read(channel)]));
}

// The choices of a select cell, with the extra "原值" entry when the value is not among them.
export function cellChoices(column, value, context) {
  const choices = column.choices(context);
  if (choices.some(([choice]) => choice === value)) return choices;
  return [...choices, [value, `原值 ${value}`]];
}

function receiveError(values) {
  const rx = parseMHz(values.rxMHz);
  if (rx.error) return rx.error;
  return bandOf(rx.hz) === null ? '频率不在原厂七段信道频段内' : '';
}

function transmitError(values) {
  if (String(values.txMHz).trim() === '') return '';
  const tx = parseMHz(values.txMHz);
  if (tx.error) return tx.error;
  const rx = parseMHz(values.rxMHz);
  return rx.hz !== undefined && Math.abs(tx.hz - rx.hz) > MAX_OFFSET_HZ ? '收发差频不能超过 99.99999 MHz' : '';
}

// The message of an invalid cell, or '' when it is fine: the rules the backend applies when
// it encodes the record. A tone cell is judged by its kind.
export function cellError(column, values) {
  if (column.key === 'name') return nameError(values.name);
  if (column.key === 'rxMHz') return receiveError(values);
  if (column.key === 'txMHz') return transmitError(values);
  if (column.kind === 'tone') return parseToneText(Number(values[column.kindKey]), values[column.key]).error ?? '';
  return '';
}
