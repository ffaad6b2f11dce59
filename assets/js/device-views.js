// Views that show device data register here, so that a new connection, a
// disconnection or an unplug can ask for drafts and clear them together.

import { state, refresh } from './state.js';

const views = new Set();

// view: {hasDrafts(): boolean, clear(): void}
export function registerDeviceView(view) {
  views.add(view);
}

export function anyDrafts() {
  return [...views].some((view) => view.hasDrafts());
}

export function clearDeviceViews() {
  state.deviceEpoch += 1;
  state.deviceInfo = null;
  for (const view of views) view.clear();
  refresh();
}
