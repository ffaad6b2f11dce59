// The broadcast presets' text forms and rules: which header members a chip and band
// may edit, station drafts and the edits they become.

import { formatMHz, parseMHz } from './channel-fields.js';
import { changeTexts } from './field-changes.js';

export const CHIPS = [
  { id: 'si4732', label: 'Si4732', bands: ['fm', 'lw', 'mw', 'sw'] },
  { id: 'bk1080', label: 'BK1080', bands: ['fm'] },
];

export const DEMODULATIONS = [[1, 'AM'], [2, 'LSB'], [3, 'USB']];
const DEFAULT_DEMODULATION = 1;
const BFO_LIMIT = 16380;

const FM_STEPS = [[0, '50 kHz'], [1, '100 kHz'], [2, '200 kHz']];
const AM_SSB_STEPS = [[0, '1 kHz'], [1, '5 kHz'], [2, '10 kHz']];
const indexChoices = (count) => Array.from({ length: count }, (_, i) => [i, String(i)]);

// The eight header members in byte order. `scope`: who may edit it — 'all' chips and
// bands, 'si4732' on any band, 'si4732-am' on the SI4732's non-FM bands.
export const HEADER_MEMBERS = [
  { key: 'mode', label: '模式', scope: 'all', choices: () => indexChoices(2) },
  { key: 'channelIndex', label: '当前预置', scope: 'all', choices: (bank) => indexChoices(bank.presetCount) },
  { key: 'agc', label: 'AGC', scope: 'si4732', choices: () => indexChoices(38) },
  { key: 'fmStep', label: 'FM 步进', scope: 'all', choices: () => FM_STEPS },
  { key: 'amStep', label: 'AM 步进', scope: 'si4732-am', choices: () => AM_SSB_STEPS },
  { key: 'ssbStep', label: 'SSB 步进', scope: 'si4732-am', choices: () => AM_SSB_STEPS },
  { key: 'amBandwidth', label: 'AM 带宽', scope: 'si4732-am', choices: () => indexChoices(7) },
  { key: 'ssbBandwidth', label: 'SSB 带宽', scope: 'si4732-am', choices: () => indexChoices(6) },
];

export function chipBands(chip) {
  return CHIPS.find((entry) => entry.id === chip)?.bands ?? [];
}

export function isFm(band) {
  return band === 'fm';
}

export function headerEditable(member, chip, band) {
  if (member.scope === 'all') return true;
  if (chip !== 'si4732') return false;
  return member.scope === 'si4732' || !isFm(band);
}

// The members whose chosen value differs from the stored byte.
export function headerEdit(bank, chip, values) {
  const edit = {};
  for (const member of HEADER_MEMBERS) {
    const value = Number(values[member.key]);
    if (headerEditable(member, chip, bank.band) && value !== Number(bank.header[member.key])) edit[member.key] = value;
  }
  return edit;
}

export function draftKey(band, index) {
  return `${band}:${index}`;
}

export function stationLabel(station) {
  return station.isVfo ? '0 · 当前' : String(station.index);
}

// "76", "0.15", "1.8": a range bound without trailing zeros.
function boundMHz(hz) {
  return String(Number(formatMHz(hz)));
}

export function rangeMessage(bank) {
  return `频率须在 ${boundMHz(bank.minHz)}–${boundMHz(bank.maxHz)} MHz 内。`;
}

// The editor texts of a stored station: frequency MHz (empty when empty), demodulation, BFO Hz.
export function stationTexts(station) {
  const demodulation = Number(station.demodulation);
  return {
    frequency: station.empty ? '' : formatMHz(station.frequencyHz),
    demodulation: station.empty ? DEFAULT_DEMODULATION : demodulation,
    bfo: station.empty ? '0' : String(station.bfoHz),
  };
}

export function sameTexts(a, b) {
  return a.frequency.trim() === b.frequency.trim() && Number(a.demodulation) === Number(b.demodulation) && a.bfo.trim() === b.bfo.trim();
}

function parseBfo(text) {
  const trimmed = text.trim();
  if (!/^-?\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return Math.abs(value) <= BFO_LIMIT && value % 10 === 0 ? value : null;
}

// {edit} for the backend (RadioStationEdit), or {error}.
export function stationEdit(bank, station, texts) {
  const frequencyText = texts.frequency.trim();
  const clearing = frequencyText === '' || Number(frequencyText) === 0;
  if (clearing) {
    if (station.empty) return { error: '空台位需要填写频率。' };
    return { edit: { index: station.index, frequencyHz: 0 } };
  }
  const parsed = parseMHz(frequencyText, { integerDigits: 3 });
  if (parsed.error) return { error: parsed.error };
  if (parsed.hz < bank.minHz || parsed.hz > bank.maxHz) return { error: rangeMessage(bank) };
  const edit = { index: station.index, frequencyHz: parsed.hz };
  if (isFm(bank.band)) return { edit };
  const demodulation = Number(texts.demodulation);
  if (!DEMODULATIONS.some(([value]) => value === demodulation)) return { error: '解调方式须为 AM、LSB 或 USB。' };
  const bfo = parseBfo(texts.bfo);
  if (bfo === null) return { error: `BFO 须为 -${BFO_LIMIT}–${BFO_LIMIT} Hz 内 10 的整倍数。` };
  return { edit: { ...edit, demodulation, bfoHz: bfo } };
}

// One line of state for a station row.
export function stationStatus(station, draft, error) {
  if (error) return error;
  if (draft) return '待写入';
  if (station.empty) return '空';
  if (!station.inCpsRange) return '超出 CPS 范围';
  return '';
}

const demodulationText = (value) => DEMODULATIONS.find(([v]) => v === Number(value))?.[1] ?? `原值 ${value}`;
const frequencyText = (hz) => (Number(hz) ? `${formatMHz(hz)} MHz` : '（空）');

// What a station edit changes, as the confirmation lists it: the frequency, and off FM the
// demodulation and BFO (an empty station has none before).
export function stationChanges(bank, station, edit) {
  const before = station.empty ? { frequencyHz: 0, demodulation: '—', bfoHz: '—' } : station;
  const rows = [['频率', frequencyText(before.frequencyHz), frequencyText(edit.frequencyHz)]];
  if (!isFm(bank.band) && edit.frequencyHz) {
    rows.push(['解调', station.empty ? '—' : demodulationText(before.demodulation), demodulationText(edit.demodulation)],
      ['BFO', station.empty ? '—' : `${before.bfoHz} Hz`, `${edit.bfoHz} Hz`]);
  }
  return changeTexts(rows);
}

// What a header edit changes, each member by its choice's name.
export function headerChanges(bank, edit) {
  const shown = (member, value) => member.choices(bank).find(([v]) => v === Number(value))?.[1] ?? `原值 ${value}`;
  return changeTexts(HEADER_MEMBERS.filter((member) => member.key in edit)
    .map((member) => [member.label, shown(member, bank.header[member.key]), shown(member, edit[member.key])]));
}
