// Busy strip and progress bar, driven by the backend's busy and progress events. The
// strip keeps its place when idle (it only turns invisible), so the view never moves.

import { state, deviceBusy, refresh, onRefresh } from './state.js';
import { setText, testid } from './dom.js';
import { cancelOperationCalls } from './bridge.js';
import { addLog } from './log.js';

const RESET_DELAY_MS = 900;

const bar = { percent: 0, indeterminate: false, label: '' };

export function resetProgress() {
  clearTimeout(state.progressResetTimer);
  state.progressStage = '';
  Object.assign(bar, { percent: 0, indeterminate: false, label: '' });
  render();
}

// The backend's busy state as a busy event or a Status record (busy, operation) reports it.
export function applyBackendBusy(busy, operation) {
  state.backendBusy = Boolean(busy);
  state.backendOperation = state.backendBusy ? operation ?? '' : '';
  if (!state.backendBusy) {
    state.cancelRequested = false;
    clearTimeout(state.progressResetTimer);
    state.progressResetTimer = setTimeout(() => {
      if (!deviceBusy()) resetProgress();
    }, RESET_DELAY_MS);
  }
}

export function onBusyEvent(payload) {
  state.busyRevision += 1;
  applyBackendBusy(payload?.busy, payload?.operation);
  refresh();
}

// "读取已启用信道 16/999" already carries its count; it is not repeated after it.
function carriesCount(text, done, total) {
  return new RegExp(`(^|\\D)${done}\\s*/\\s*${total}(\\D|$)`).test(text);
}

export function progressLabel(text, done, total) {
  return carriesCount(text, done, total) ? text : `${text} · ${done} / ${total}`;
}

export function onProgressEvent(progress) {
  const total = Number(progress?.total) || 0;
  const done = Number(progress?.done) || 0;
  const text = progress?.message || progress?.stage || '';
  state.progressStage = progress?.stage || 'progress';
  if (total > 0) {
    bar.indeterminate = false;
    bar.percent = Math.min(100, Math.max(0, (done / total) * 100));
    bar.label = progressLabel(text, done, total);
  } else {
    bar.indeterminate = true;
    bar.percent = 0;
    bar.label = text || '处理中…';
  }
  render();
}

// Only the page that started an operation holds its calls; one opened later sees it run.
function ownsOperation() {
  return state.localActions > 0;
}

function cancelOperation() {
  if (!ownsOperation() || state.cancelRequested) return;
  const operation = state.backendOperation || state.localOperation || '当前操作';
  if (cancelOperationCalls() === 0) return;
  state.cancelRequested = state.backendBusy;
  addLog('warning', `已请求取消：${operation}。当前数据块完成后停止。`);
  refresh();
}

function renderCancel(busy) {
  const button = testid('busy-cancel');
  button.hidden = !busy;
  const owned = ownsOperation() || state.cancelRequested;
  button.disabled = !owned || state.cancelRequested;
  setText(button, state.cancelRequested ? '正在取消…' : '取消');
  button.title = owned ? '在当前数据块完成后停止' : '此操作由之前打开的页面发起，请等待完成';
}

function render() {
  const strip = testid('busy-strip');
  const busy = deviceBusy();
  strip.classList.toggle('is-hidden', !busy && !state.progressStage);
  strip.classList.toggle('is-idle', !busy);
  setText(testid('busy-operation'), busy ? state.backendOperation || state.localOperation || '处理中' : '');
  setText(testid('progress-label'), bar.label);
  const track = testid('progress-track');
  track.classList.toggle('indeterminate', bar.indeterminate);
  track.hidden = !state.progressStage;
  testid('progress-fill').style.width = bar.indeterminate ? '' : `${bar.percent.toFixed(2)}%`;
  renderCancel(busy);
}

export function setupProgress() {
  testid('busy-cancel').addEventListener('click', cancelOperation);
  onRefresh(render);
}
