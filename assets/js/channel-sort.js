// The channel grid's row order: by slot, or by the shown value of the status or any
// column. Then slots that show no channel (empty, or anomalous and undrafted) stay at the
// end in either direction, and equal values keep slot order.

import { state } from './state.js';
import { showsNoChannel, slotStatus, slotView } from './channel-drafts.js';
import { COLUMN_BY_KEY, parseMHz } from './channel-fields.js';

export const SLOT_ORDER = Object.freeze({ key: 'slot', descending: false });

const collator = new Intl.Collator('zh-CN', { numeric: true });

function sortValue(slot, key) {
  if (key === 'status') return slotStatus(slot);
  const { values } = slotView(slot);
  const column = COLUMN_BY_KEY.get(key);
  if (column.kind === 'mhz') return parseMHz(values[key] === '' ? values.rxMHz : values[key]).hz ?? Number.MAX_VALUE;
  if (column.kind === 'check') return values[key] ? 1 : 0;
  if (column.kind === 'choice') return Number(values[key]);
  return String(values[key] ?? '');
}

function compare(a, b) {
  return typeof a === 'string' ? collator.compare(a, b) : a - b;
}

export function isSlotOrder(sort = state.channelSort) {
  return sort.key === SLOT_ORDER.key && !sort.descending;
}

// A click on a column's head: that column ascending, or the other way round when it already sorts.
export function nextSort(key, sort = state.channelSort) {
  return { key, descending: sort.key === key && !sort.descending };
}

export function sortSlots(slots, sort = state.channelSort) {
  if (isSlotOrder(sort)) return slots;
  if (sort.key === SLOT_ORDER.key) return [...slots].reverse();
  const sign = sort.descending ? -1 : 1;
  const keyed = slots.map((slot) => ({ slot, empty: showsNoChannel(slot), value: sortValue(slot, sort.key) }));
  keyed.sort((a, b) => (a.empty - b.empty) || (a.empty ? 0 : sign * compare(a.value, b.value)) || a.slot - b.slot);
  return keyed.map((entry) => entry.slot);
}
