// Page operations: one at a time, failures reported from the backend's message.

import { state, refresh } from './state.js';
import { BridgeError, call } from './bridge.js';
import { addLog } from './log.js';
import { dismissToasts, toast } from './toast.js';
import { resetProgress } from './progress.js';

// A failure the page itself detected, worded for the user.
export class PageError extends Error {
  constructor(message, code = 'page') {
    super(message);
    this.name = 'PageError';
    this.code = code;
  }
}

const CANCELLED = /dialog canceled|context canceled|operation canceled|已取消/i;

export function isCancelled(error) {
  if (error?.name === 'AbortError' || error?.code === 'canceled') return true;
  // A coded failure that tells of a cancel (a write stopped between blocks) is a failure.
  return !error?.code && CANCELLED.test(error?.message ?? '');
}

// The text shown for a failure: the backend's (or the page's own) message, never a raw exception.
export function errorMessage(error) {
  if (error instanceof BridgeError || error instanceof PageError) return error.message;
  console.error(error);
  return '页面处理结果时出错，请查看操作日志后重试。';
}

let hiddenUnlockOpener = () => false;

export function setHiddenUnlockOpener(open) {
  hiddenUnlockOpener = open;
}

function reportFailure(label, error, options) {
  const message = errorMessage(error);
  addLog('error', `${label}：${message}`);
  if (options.inline) return;
  const special = options.toast?.(error);
  const keyed = { key: label };
  if (special) toast('error', special.title, message, special.ms, keyed);
  else if (error.code === 'hidden_unlock_required' && hiddenUnlockOpener()) return;
  else if (error.code === 'busy') toast('warning', '操作冲突', message, undefined, keyed);
  else if (error.code === 'confirmation_required') toast('warning', '需要确认', message, undefined, keyed);
  else toast('error', label, message, undefined, keyed);
}

// Runs `task` as the page's one operation. Resolves {ok, value} or {ok: false, cancelled|busy|error}.
// options.inline: the form shows the message itself, only the log gets it;
// options.toast(error): a {title, ms} for failures that need a special notice.
export async function runExclusive(label, task, options = {}) {
  if (state.localActions > 0) {
    toast('warning', '当前繁忙', '另一项操作正在进行。');
    return { ok: false, busy: true };
  }
  state.localActions += 1;
  state.actionRevision += 1;
  state.localOperation = label;
  if (!state.backendBusy) resetProgress();
  refresh();
  try {
    const value = await task();
    // An earlier failure of the same operation is stale now.
    dismissToasts(label);
    return { ok: true, value };
  } catch (error) {
    if (isCancelled(error)) return { ok: false, cancelled: true };
    reportFailure(label, error, options);
    return { ok: false, error };
  } finally {
    state.localActions -= 1;
    if (state.localActions === 0) state.localOperation = '';
    state.actionRevision += 1;
    refresh();
  }
}

// A bridge call run as the page's operation that a view's cancel button can abort:
// while it runs `holder.abort` holds the controller and `holder.running` names it
// (`options.running`, by default the label); `changed()` redraws the view. Other
// options go to runExclusive.
export async function runCancellable(holder, changed, label, name, args, { running = label, ...options } = {}) {
  const controller = new AbortController();
  holder.abort = controller;
  holder.running = running;
  changed();
  try {
    return await runExclusive(label, () => call(name, args, { signal: controller.signal }), options);
  } finally {
    holder.abort = null;
    holder.running = '';
    changed();
  }
}
