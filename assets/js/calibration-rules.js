// The calibration fine-tuning form: which items a band offers, one value's facts,
// and the check of the new value before the backend's.

import { hex } from './dom.js';

export const WHOLE_RADIO = -1;

export function bandChoices(values) {
  return [[WHOLE_RADIO, '整机校准'], ...(values?.bands ?? []).map((band) => [band.index, band.name])];
}

// The items of a band (per-band items carry seven values, whole-radio ones one).
export function fieldsFor(values, band) {
  return (values?.tuning ?? []).filter((field) => (band === WHOLE_RADIO ? field.values.length === 1 : field.values.length > 1));
}

export function entryOf(field, band) {
  return field?.values?.[band === WHOLE_RADIO ? 0 : band] ?? null;
}

export function addressText(address) {
  return '0x' + hex(address, 6);
}

export function rangeText(entry) {
  return `${entry.min}–${entry.max}`;
}

// {value} or {error}.
export function parseCalibrationValue(entry, text) {
  if (!entry) return { error: '请选择校准项目。' };
  if (!entry.valid) return { error: '原始校准值或相邻门限无效，不能微调。' };
  const trimmed = String(text ?? '').trim();
  if (!/^-?\d+$/.test(trimmed)) return { error: '请输入整数校准值。' };
  const value = Number(trimmed);
  if (value < entry.min || value > entry.max) return { error: `校准值须在 ${rangeText(entry)} 之间。` };
  if (value === entry.value) return { error: '新值与当前值相同。' };
  return { value };
}
