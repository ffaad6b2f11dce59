// Applying a Status record to the page.

import { state, isConnected, needsAuthentication, refresh } from './state.js';
import { clearDeviceViews } from './device-views.js';
import { showView } from './nav.js';

// keepDrafts: the caller has decided about the device views already (unplug).
export function applyStatus(next, { keepDrafts = false } = {}) {
  const previous = state.status;
  state.status = next ?? {};
  if (isConnected(previous) && !isConnected(state.status) && !keepDrafts) clearDeviceViews();
  if (!needsAuthentication(previous) && needsAuthentication(state.status)) showView('security');
  refresh();
}

export function sameRecord(a, b) {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}
