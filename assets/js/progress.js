// Busy strip and progress bar, driven by the backend's busy and progress events. The
// strip keeps its place when idle (it only turns invisible), so the view never moves.

import { state, deviceBusy, refresh, onRefresh } from './state.js';
import { setText, testid } from './dom.js';
import { call, cancelOperationCalls, on } from './bridge.js';
import { addLog } from './log.js';

const RESET_DELAY_MS = 900;

const bar = { percent: 0, indeterminate: false, label: '' };

// Several operations run as one (一键读取): the bar spans all of them, each step's own
// progress filling its share, and the strip's cancel stops the whole sequence.
const sequence = { label: '', total: 0, index: 0, step: '', cancelled: false };

export function beginSequence(label, total) {
  Object.assign(sequence, { label, total, index: 0, step: '', cancelled: false });
  state.sequenceRunning = true;
  refresh();
}

export function sequenceStep(index, step) {
  Object.assign(sequence, { index, step });
  resetProgress();
}

export const sequenceCancelled = () => sequence.cancelled;

export function endSequence() {
  state.sequenceRunning = false;
  state.cancelRequested = false;
  sequence.label = '';
  refresh();
  resetProgress();
}

function sequenceBar(fraction, text) {
  const share = (sequence.index + Math.min(1, Math.max(0, fraction))) / sequence.total;
  Object.assign(bar, { percent: share * 100, indeterminate: false,
    label: `${sequence.index + 1}/${sequence.total} ${sequence.step}` + (text ? `：${text}` : '') });
}

export function resetProgress() {
  clearTimeout(state.progressResetTimer);
  Object.assign(bar, { percent: 0, indeterminate: false, label: '' });
  state.progressStage = state.sequenceRunning ? 'sequence' : '';
  if (state.sequenceRunning) sequenceBar(0, '');
  render();
}

// The backend's busy state as a busy event or a Status record (busy, operation,
// cancelNote) reports it; an operation starts out cancellable.
export function applyBackendBusy(busy, operation, cancelNote = '') {
  state.backendBusy = Boolean(busy);
  state.backendOperation = state.backendBusy ? operation ?? '' : '';
  state.backendCancelNote = state.backendBusy ? cancelNote ?? '' : '';
  if (!state.backendBusy) {
    state.cancelRequested = false;
    clearTimeout(state.progressResetTimer);
    state.progressResetTimer = setTimeout(() => {
      if (!deviceBusy()) resetProgress();
    }, RESET_DELAY_MS);
  }
}

// A Status record read while no busy event arrived settles a missed one (an event sent
// during the bootstrap or in the event stream's reconnect gap).
export function reconcileBackendBusy(status) {
  if (Boolean(status?.busy) === state.backendBusy) return;
  applyBackendBusy(status.busy, status.operation, status.cancelNote);
  refresh();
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
  if (state.sequenceRunning) sequenceBar(total > 0 ? done / total : 0, total > 0 ? progressLabel(text, done, total) : text);
  else if (total > 0) {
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

// The backend's operation has reached a part that runs to its end (a restore, a write).
function onUncancellableEvent(payload) {
  if (!state.backendBusy) return;
  state.backendCancelNote = payload?.cancelNote || '此操作不能中途取消，请等待完成';
  refresh();
}

// The page that started an operation holds its calls and cancels them through the bridge.
function ownsOperation() {
  return state.localActions > 0 || state.sequenceRunning;
}

function cancelOwnCalls() {
  const operation = sequence.label || state.backendOperation || state.localOperation || '当前操作';
  if (state.sequenceRunning) sequence.cancelled = true;
  if (cancelOperationCalls() === 0 && !state.sequenceRunning) return;
  state.cancelRequested = state.backendBusy || state.sequenceRunning;
  addLog('warning', `已请求取消：${operation}。当前数据块完成后停止。`);
  refresh();
}

// Another page's (or an earlier page's) operation: the backend stops whatever holds the
// gate, and says so in the log of every page.
async function cancelBackendOperation() {
  state.cancelRequested = true;
  refresh();
  try {
    // Named, so that an operation begun since the click is left alone.
    const answer = await call('cancelOperation', { operation: state.backendOperation });
    if (answer?.cancelled) return;
    state.cancelRequested = false;
    if (answer?.reason) {
      state.backendCancelNote = answer.reason;
      addLog('warning', `${answer.operation}：${answer.reason}`);
    }
  } catch (error) {
    state.cancelRequested = false;
    addLog('error', `取消：${error.message}`);
  }
  refresh();
}

function cancelOperation() {
  if (state.cancelRequested || state.backendCancelNote) return;
  if (ownsOperation()) cancelOwnCalls();
  else if (state.backendBusy) void cancelBackendOperation();
}

function renderCancel(busy) {
  const button = testid('busy-cancel');
  button.hidden = !busy;
  const note = state.backendBusy ? state.backendCancelNote : '';
  button.disabled = state.cancelRequested || Boolean(note) || (!ownsOperation() && !state.backendBusy);
  setText(button, state.cancelRequested ? '正在取消…' : '取消');
  button.title = note || '在当前数据块完成后停止';
  setText(testid('busy-cancel-note'), busy ? note : '');
}

function render() {
  const strip = testid('busy-strip');
  const busy = deviceBusy();
  strip.classList.toggle('is-hidden', !busy && !state.progressStage);
  strip.classList.toggle('is-idle', !busy);
  setText(testid('busy-operation'), busy ? sequence.label || state.backendOperation || state.localOperation || '处理中' : '');
  setText(testid('progress-label'), bar.label);
  const track = testid('progress-track');
  track.classList.toggle('indeterminate', bar.indeterminate);
  track.hidden = !state.progressStage;
  testid('progress-fill').style.width = bar.indeterminate ? '' : `${bar.percent.toFixed(2)}%`;
  renderCancel(busy);
}

export function setupProgress() {
  testid('busy-cancel').addEventListener('click', cancelOperation);
  on('uncancellable', onUncancellableEvent);
  onRefresh(render);
}
