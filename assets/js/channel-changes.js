// The channel drafts as people read them before a write: per slot what is deleted, created,
// or which fields go from the old to the new value.

import { state } from './state.js';
import { COLUMNS, TEMPLATE_VALUES, cellChoices, slotLabel } from './channel-fields.js';
import { originalValues, slotView } from './channel-drafts.js';
import { changeText } from './field-changes.js';

const LISTED_SLOTS = 20;

function shownValue(column, value, context) {
  if (column.kind === 'check') return value ? '是' : '否';
  if (column.kind === 'choice') return cellChoices(column, value, context).find(([choice]) => choice === value)?.[1] ?? String(value);
  if (value === '') return column.key === 'txMHz' ? '同接收' : '（空）';
  return String(value);
}

function summary(values) {
  return [values.name, values.rxMHz && `${values.rxMHz} MHz`].filter(Boolean).join(' · ') || '无名称';
}

// The columns whose values differ between two sets of values, as the confirmation names them.
export function columnChanges(columns, before, after, context) {
  return columns.filter((column) => before[column.key] !== after[column.key])
    .map((column) => changeText(column.label, shownValue(column, before[column.key], context), shownValue(column, after[column.key], context)));
}

function createdFields(values, context) {
  return COLUMNS.filter((column) => values[column.key] !== TEMPLATE_VALUES[column.key])
    .map((column) => `${column.label} ${shownValue(column, values[column.key], context)}`);
}

function slotLine(slot, context) {
  const { values, draft } = slotView(slot);
  const label = slotLabel(slot);
  const had = state.channelOriginals.has(slot);
  if (draft.clear) return had ? `${label} 删除（原 ${summary(originalValues(slot))}）` : `${label} 清空（${state.channelIssueMap.get(slot) ?? '空槽'}）`;
  const from = draft.source > 0 && draft.source !== slot ? `（来自 ${slotLabel(draft.source)}）` : '';
  if (!had) return `${label} 新建${from}：${createdFields(values, context).join('，')}`;
  const changes = columnChanges(COLUMNS, originalValues(slot), values, context);
  return changes.length ? `${label}${from}：${changes.join('，')}` : '';
}

// One line per changed slot in slot order, at most LISTED_SLOTS and a count of the rest.
export function changeLines(context) {
  const lines = [...state.channelDrafts.keys()].sort((a, b) => a - b).map((slot) => slotLine(slot, context)).filter(Boolean);
  const more = lines.length - LISTED_SLOTS;
  return more > 0 ? [...lines.slice(0, LISTED_SLOTS), `…另有 ${more} 个槽位`] : lines;
}
