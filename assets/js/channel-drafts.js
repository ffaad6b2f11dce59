// Channel grid drafts: per slot {source, clear, fields, txEdited}, where fields holds the
// cells that differ from the source slot's values (source 0: the new-channel template) and
// txEdited says the transmit cell was set by the user rather than carried along with the
// receive cell. Also the slot status, copying, rotation, inserted and deleted rows and the
// encoding of drafts into grid changes.

import { state } from './state.js';
import { COLUMNS, COLUMN_BY_KEY, TEMPLATE_VALUES, bandOf, cellError, channelValues, formatMHz, parseMHz, parseToneText, slotLabel } from './channel-fields.js';

const valueCache = new Map();

export function originalValues(slot) {
  const channel = state.channelOriginals.get(slot);
  if (!channel) return TEMPLATE_VALUES;
  if (!valueCache.has(slot)) valueCache.set(slot, channelValues(channel));
  return valueCache.get(slot);
}

// Called whenever the originals are replaced.
export function forgetOriginalValues() {
  valueCache.clear();
}

function sourceValues(source) {
  return source > 0 ? originalValues(source) : TEMPLATE_VALUES;
}

export function hasContent(slot) {
  return state.channelOriginals.has(slot) || state.channelIssueMap.has(slot);
}

// What a slot shows: {values, draft, changed: Set of draft cell keys}.
export function slotView(slot) {
  const draft = state.channelDrafts.get(slot);
  if (!draft) return { values: originalValues(slot), draft: null, changed: new Set() };
  if (draft.clear) return { values: originalValues(slot), draft, changed: new Set() };
  return { values: { ...sourceValues(draft.source), ...draft.fields }, draft, changed: new Set(Object.keys(draft.fields)) };
}

export function slotStatus(slot) {
  const draft = state.channelDrafts.get(slot);
  if (draft?.clear) return '待清空';
  if (draft) return '待写入';
  if (state.channelIssueMap.has(slot)) return state.channelIssueMap.get(slot);
  return state.channelOriginals.get(slot)?.bandName ?? '空槽';
}

// The band a slot is filtered by: that of its shown receive frequency, else of its original.
export function slotBand(slot) {
  const { values, draft } = slotView(slot);
  const parsed = draft && !draft.clear ? parseMHz(values.rxMHz) : {};
  if (parsed.hz !== undefined) return bandOf(parsed.hz);
  const original = state.channelOriginals.get(slot);
  return original ? Number(original.band) : null;
}

function isRedundant(slot, draft) {
  if (draft.clear) return !hasContent(slot);
  return Object.keys(draft.fields).length === 0 && (draft.source === slot || draft.source === 0);
}

function storeDraft(slot, draft) {
  if (isRedundant(slot, draft)) state.channelDrafts.delete(slot);
  else state.channelDrafts.set(slot, draft);
}

// The transmit cell that keeps the source's offset and direction under the receive text
// `rxText`; the source's own transmit text while either frequency does not parse or the
// receive one lies in no band, as it does half typed (an empty transmit cell already
// means "same as receive").
function followingTransmit(source, rxText) {
  const sourceRx = parseMHz(source.rxMHz);
  const sourceTx = parseMHz(source.txMHz);
  const rx = parseMHz(rxText);
  if (sourceRx.error || sourceTx.error || rx.error || bandOf(rx.hz) === null) return source.txMHz;
  return formatMHz(sourceTx.hz + rx.hz - sourceRx.hz);
}

// A changed kind of tone also resets its value when the kind needs none. A changed receive
// frequency takes the transmit one along unless the user set that in this draft.
export function setCell(slot, key, value) {
  const current = state.channelDrafts.get(slot);
  const draft = current && !current.clear
    ? { ...current, fields: { ...current.fields } }
    : { source: state.channelOriginals.has(slot) ? slot : 0, clear: false, fields: {} };
  const source = sourceValues(draft.source);
  const assign = (cell, cellValue) => {
    if (cellValue === source[cell]) delete draft.fields[cell];
    else draft.fields[cell] = cellValue;
  };
  assign(key, value);
  if (key === 'txMHz') draft.txEdited = true;
  if (key === 'rxMHz' && !draft.txEdited) assign('txMHz', followingTransmit(source, value));
  const toneValue = COLUMNS.find((column) => column.kindKey === key);
  if (toneValue && value === 0) assign(toneValue.key, '');
  storeDraft(slot, draft);
}

export function clearSlot(slot) {
  storeDraft(slot, { source: 0, clear: true, fields: {} });
}

export function revertSlot(slot) {
  state.channelDrafts.delete(slot);
}

// A slot's shown content as a draft that can be placed elsewhere; an empty slot copies as a clear.
export function contentAsDraft(slot) {
  const draft = state.channelDrafts.get(slot);
  if (draft) return { ...draft, fields: { ...draft.fields } };
  if (state.channelOriginals.has(slot)) return { source: slot, clear: false, fields: {} };
  return { source: 0, clear: true, fields: {} };
}

export function placeDraft(slot, item) {
  storeDraft(slot, { ...item, fields: { ...item.fields } });
}

export const ISSUE_IN_RANGE = '当前范围有异常槽位';

export function anyIssue(slots) {
  return slots.some((slot) => state.channelIssueMap.has(slot));
}

// Moves the content of `from` to `to`; the slots between shift one place towards `from`.
// `slots` is the ordered list of rows the rotation runs over.
export function rotate(slots, from, to) {
  const start = slots.indexOf(from);
  const end = slots.indexOf(to);
  if (start < 0 || end < 0 || start === end) return;
  const range = slots.slice(Math.min(start, end), Math.max(start, end) + 1);
  const contents = range.map(contentAsDraft);
  const rotated = start < end ? [...contents.slice(1), contents[0]] : [contents.at(-1), ...contents.slice(0, -1)];
  range.forEach((slot, index) => placeDraft(slot, rotated[index]));
}

// Whether a slot shows no channel: empty and without a draft, or drafted to be cleared.
export function shownEmpty(slot) {
  const draft = state.channelDrafts.get(slot);
  return draft ? Boolean(draft.clear) : !hasContent(slot);
}

// Whether a slot has no channel values to show: shown empty, or anomalous and undrafted.
export function showsNoChannel(slot) {
  return shownEmpty(slot) || (state.channelIssueMap.has(slot) && !state.channelDrafts.has(slot));
}

const slotRange = (first, last) => Array.from({ length: last - first + 1 }, (_, index) => first + index);

// An empty row at `slot`: it and the channels below move down one slot, into the first
// empty slot below, which the row takes up. {slots} it changed, or {error}.
export function insertRow(slot) {
  let gap = slot;
  while (gap <= state.channelSlotCount && !shownEmpty(gap)) gap += 1;
  if (gap > state.channelSlotCount) return { error: `${slotLabel(slot)} 以下没有空槽位，无法插入空行` };
  const range = slotRange(slot, gap);
  if (anyIssue(range)) return { error: ISSUE_IN_RANGE };
  rotate(range, gap, slot);
  return { slots: range };
}

// Removes the channel at `slot`: the run of channels below it moves up one slot and its
// last slot becomes empty. {slots} it changed, or {error}.
export function deleteRow(slot) {
  let last = slot;
  while (last < state.channelSlotCount && !shownEmpty(last + 1)) last += 1;
  const range = slotRange(slot, last);
  if (anyIssue(range)) return { error: ISSUE_IN_RANGE };
  clearSlot(slot);
  rotate(range, slot, last);
  return { slots: range };
}

function encodeFrequencies(slot, values, fields) {
  const rx = parseMHz(values.rxMHz);
  if (rx.error) {
    return String(values.rxMHz).trim() === '' ? `请先填写 ${slotLabel(slot)} 的接收频率` : `${slotLabel(slot)} 接收 MHz：${rx.error}`;
  }
  const tx = String(values.txMHz).trim() === '' ? rx : parseMHz(values.txMHz);
  if (tx.error) return `${slotLabel(slot)} 发射 MHz：${tx.error}`;
  fields.frequencyHz = rx.hz;
  fields.direction = tx.hz === rx.hz ? 0 : tx.hz > rx.hz ? 1 : 2;
  fields.offsetHz = Math.abs(tx.hz - rx.hz);
  return '';
}

const TONES = [['rxTone', 'rxKind', 'rxValue'], ['txTone', 'txKind', 'txValue']];

function encodeTones(slot, values, changed, fields) {
  for (const [editKey, kindKey, valueKey] of TONES) {
    if (!changed.has(kindKey) && !changed.has(valueKey)) continue;
    const parsed = parseToneText(Number(values[kindKey]), values[valueKey]);
    if (parsed.error) return `${slotLabel(slot)} ${COLUMN_BY_KEY.get(valueKey).label}：${parsed.error}`;
    fields[editKey] = parsed.tone;
  }
  return '';
}

function encodeDraft(slot, draft) {
  if (draft.clear) return { change: { number: slot, clear: true } };
  const values = { ...sourceValues(draft.source), ...draft.fields };
  const changed = new Set(Object.keys(draft.fields));
  const fields = {};
  if (changed.has('rxMHz') || changed.has('txMHz') || draft.source === 0) {
    const error = encodeFrequencies(slot, values, fields);
    if (error) return { error };
  }
  const error = encodeTones(slot, values, changed, fields);
  if (error) return { error };
  for (const column of COLUMNS) if (column.edit && changed.has(column.key)) fields[column.edit] = values[column.key];
  return { change: { number: slot, source: draft.source, fields } };
}

// The cells a draft's write depends on: those it changed, the frequencies of a new
// channel, and what a changed frequency or tone kind is checked together with.
function checkedKeys(draft) {
  const keys = new Set(Object.keys(draft.fields));
  if (draft.source === 0 || keys.has('rxMHz')) keys.add('rxMHz').add('txMHz');
  if (keys.has('txMHz')) keys.add('rxMHz');
  for (const column of COLUMNS) if (column.kindKey && keys.has(column.kindKey)) keys.add(column.key);
  return keys;
}

// Every problem of one slot's draft, as messages naming the slot and the column.
export function draftProblems(slot, draft = state.channelDrafts.get(slot)) {
  if (!draft || draft.clear) return [];
  const values = { ...sourceValues(draft.source), ...draft.fields };
  const keys = checkedKeys(draft);
  const problems = [];
  for (const column of COLUMNS) {
    if (!keys.has(column.key)) continue;
    if (column.key === 'rxMHz' && String(values.rxMHz).trim() === '') {
      problems.push(`请先填写 ${slotLabel(slot)} 的接收频率`);
      continue;
    }
    const error = cellError(column, values);
    if (error) problems.push(`${slotLabel(slot)} ${column.label}：${error}`);
  }
  return problems;
}

const sortedDraftSlots = () => [...state.channelDrafts.keys()].sort((a, b) => a - b);

// All problems of all drafts in slot order: [{slot, message}].
export function allDraftProblems() {
  return sortedDraftSlots().flatMap((slot) => draftProblems(slot).map((message) => ({ slot, message })));
}

// {changes} in slot order, or {problems} when the page refuses any draft.
export function encodeDrafts() {
  const problems = allDraftProblems();
  if (problems.length > 0) return { problems };
  const changes = [];
  for (const slot of sortedDraftSlots()) {
    const { change, error } = encodeDraft(slot, state.channelDrafts.get(slot));
    if (error) return { problems: [{ slot, message: error }] };
    changes.push(change);
  }
  return { changes };
}
