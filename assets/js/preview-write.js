// The road of the VFO and list views' bridge calls: each can be stopped from the page,
// and an edit is previewed (a refusal is shown beside the editor), run through the
// transaction and re-read when it was written.

import { h, showError } from './dom.js';
import { state, refresh, onRefresh } from './state.js';
import { addLog } from './log.js';
import { errorMessage, runCancellable } from './ops.js';
import { runTransaction } from './transaction.js';

// The call these views are running, if any: its controller under `abort`.
const current = { abort: null, running: '' };

// One bridge call that the stop buttons can abort; a stop is logged.
export async function cancellableCall(label, command, args, options = {}) {
  const outcome = await runCancellable(current, refresh, label, command, args, options);
  if (outcome.cancelled) addLog('warning', `${label}：已停止`);
  return outcome;
}

// A "停止" button shown while one of these calls runs.
export function stopButton(testId) {
  const node = h('button', { type: 'button', class: 'button subtle', 'data-testid': testId, text: '停止', hidden: true, onclick: () => current.abort?.abort() });
  onRefresh(() => { node.hidden = current.abort === null; });
  return node;
}

// The edit's preview: {preview}, or {refused: text} or {cancelled: true}, shown beside
// the editor.
export async function previewEdit({ label, command, args, errorNode }) {
  showError(errorNode, '');
  const outcome = await cancellableCall(label, command, args, { inline: true });
  if (outcome.ok) return { preview: outcome.value };
  if (outcome.cancelled) {
    showError(errorNode, '已停止预检，未写入任何内容。');
    return { cancelled: true };
  }
  const refused = outcome.error ? errorMessage(outcome.error) : '';
  showError(errorNode, refused);
  return { refused };
}

// Returns whether the edit was written.
export async function previewAndWrite({ label, command, args, title, detail, errorNode, reread }) {
  const epoch = state.deviceEpoch;
  const outcome = await previewEdit({ label, command, args, errorNode });
  if (!outcome.preview || epoch !== state.deviceEpoch) return false;
  const written = await runTransaction(outcome.preview, { title, detail });
  if (written.written && epoch === state.deviceEpoch) await reread();
  return Boolean(written.written);
}

// An editor's edit: the arguments of previewAndWrite (label, command, args, title, detail,
// errorNode, reread), or {refused: text} when the form itself refuses it.
export async function writeEdit(edit) {
  if (!edit.refused) await previewAndWrite(edit);
}

// 一键写入's preview hook for an editor whose current edit `edited()` makes, previewed
// by `previewing` (previewEdit or a view's own road).
export function editPreview(edited, previewing = previewEdit) {
  return async () => {
    const edit = edited();
    if (edit.refused) return edit;
    const outcome = await previewing(edit);
    return outcome.preview ? { preview: outcome.preview, lines: edit.detail.split('\n') } : outcome;
  };
}
