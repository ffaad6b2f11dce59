// Busy strip and progress bar, driven by the backend's busy and progress events.

import { state, deviceBusy, refresh, onRefresh } from './state.js';
import { setText, testid } from './dom.js';

const RESET_DELAY_MS = 900;

const bar = { percent: 0, indeterminate: false, label: '' };

export function resetProgress() {
  clearTimeout(state.progressResetTimer);
  state.progressStage = '';
  Object.assign(bar, { percent: 0, indeterminate: false, label: '' });
  render();
}

export function onBusyEvent(payload) {
  state.busyRevision += 1;
  state.backendBusy = Boolean(payload?.busy);
  state.backendOperation = payload?.operation ?? '';
  if (!state.backendBusy) {
    clearTimeout(state.progressResetTimer);
    state.progressResetTimer = setTimeout(() => {
      if (!deviceBusy()) resetProgress();
    }, RESET_DELAY_MS);
  }
  refresh();
}

export function onProgressEvent(progress) {
  const total = Number(progress?.total) || 0;
  const done = Number(progress?.done) || 0;
  const text = progress?.message || progress?.stage || '';
  state.progressStage = progress?.stage || 'progress';
  if (total > 0) {
    bar.indeterminate = false;
    bar.percent = Math.min(100, Math.max(0, (done / total) * 100));
    bar.label = `${text} · ${done} / ${total}`;
  } else {
    bar.indeterminate = true;
    bar.percent = 0;
    bar.label = text || '处理中…';
  }
  render();
}

function render() {
  const strip = testid('busy-strip');
  const busy = deviceBusy();
  strip.hidden = !busy && !state.progressStage;
  strip.classList.toggle('is-idle', !busy);
  setText(testid('busy-operation'), busy ? state.backendOperation || state.localOperation || '处理中' : '');
  setText(testid('progress-label'), bar.label);
  const track = testid('progress-track');
  track.classList.toggle('indeterminate', bar.indeterminate);
  track.hidden = !state.progressStage;
  testid('progress-fill').style.width = bar.indeterminate ? '' : `${bar.percent.toFixed(2)}%`;
}

export function setupProgress() {
  onRefresh(render);
}
