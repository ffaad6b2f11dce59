// Which slots the channel grid shows: scope, band filter, search, the row order, then paging.

import { state } from './state.js';
import { hasContent, slotBand, slotStatus, slotView } from './channel-drafts.js';
import { slotLabel } from './channel-fields.js';
import { sortSlots } from './channel-sort.js';

export const PAGE_SIZES = [25, 50, 100, 200];

export const DEFAULT_FILTER = Object.freeze({ scope: 'all', band: 'all', search: '' });

function matchesSearch(slot, needle) {
  if (!needle) return true;
  const { values } = slotView(slot);
  const haystack = [slotLabel(slot), values.name, values.rxMHz, values.txMHz, slotStatus(slot)];
  return haystack.some((text) => String(text ?? '').toLowerCase().includes(needle));
}

function passes(slot, filter, needle) {
  if (filter.scope !== 'all' && !hasContent(slot) && !state.channelDrafts.has(slot)) return false;
  if (filter.band !== 'all' && slotBand(slot) !== Number(filter.band)) return false;
  return matchesSearch(slot, needle);
}

export function filteredSlots() {
  const filter = state.channelFilter;
  const needle = filter.search.trim().toLowerCase();
  const slots = [];
  for (let slot = 1; slot <= state.channelSlotCount; slot += 1) if (passes(slot, filter, needle)) slots.push(slot);
  return sortSlots(slots);
}

function pageCount(total) {
  return Math.max(1, Math.ceil(total / state.channelPageSize));
}

// Recomputes the visible slots of the current page, keeping the page number in range.
export function computePage() {
  const slots = filteredSlots();
  state.channelPageCount = pageCount(slots.length);
  state.channelPage = Math.min(Math.max(1, state.channelPage), state.channelPageCount);
  const first = (state.channelPage - 1) * state.channelPageSize;
  state.channelVisibleSlots = slots.slice(first, first + state.channelPageSize);
  return { total: slots.length, first };
}

// The page that shows `slot`, or the first when the filter hides it.
export function pageOfSlot(slot) {
  return Math.floor(Math.max(0, filteredSlots().indexOf(slot)) / state.channelPageSize) + 1;
}
