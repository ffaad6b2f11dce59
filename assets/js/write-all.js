// 一键写入: every view's drafts previewed in turn, each preview held by the backend so
// that the next one does not replace it, then merged into one region transaction that
// is confirmed once, listed by view, and written with one progress bar and one cancel.
// Views register their drafts as they are set up, in the order of the navigation.

import { call } from './bridge.js';
import { state, deviceBusy, isWritable, onRefresh } from './state.js';
import { addLog } from './log.js';
import { toast } from './toast.js';
import { testid } from './dom.js';
import { runExclusive } from './ops.js';
import { beginSequence, endSequence, sequenceCancelled, sequenceStep } from './progress.js';
import { runTransaction } from './transaction.js';

const TITLE = '一键写入';
const writers = [];

// hasDrafts(): whether the view holds changes not yet written.
// preview(): the view's own preview of its drafts (it shows its refusals itself):
//   null when it has nothing to write after all, {preview, lines} with the backend's
//   preview and the changes as the view's own confirmation lists them, {refused: text}
//   or {cancelled: true}.
// written(): after the write: drops the drafts and reads the view again.
export function registerDraftWriter(label, { hasDrafts, preview, written }) {
  writers.push({ label, hasDrafts, preview, written });
}

function stopped(text) {
  addLog('warning', `${TITLE}已停止：${text}`);
  toast('warning', `${TITLE}已停止`, `${text}尚未写入任何内容。`);
}

// Each view's preview, held under its label; the first starts a new round.
async function previewAll(pending) {
  const drafts = [];
  for (const [index, writer] of pending.entries()) {
    if (sequenceCancelled()) return { cancelled: true };
    sequenceStep(index, `预检${writer.label}`);
    const draft = await writer.preview();
    if (draft?.cancelled || sequenceCancelled()) return { cancelled: true };
    if (draft?.refused) return { refused: `${writer.label}：${draft.refused}` };
    if (!draft) continue;
    const held = await runExclusive(TITLE, () => call('holdTransaction', { view: writer.label, token: draft.preview.token, fresh: drafts.length === 0 }));
    if (!held.ok) return held.cancelled ? { cancelled: true } : { refused: '' };
    drafts.push({ writer, lines: draft.lines });
  }
  return { drafts };
}

async function mergeAll(count) {
  sequenceStep(count, '合并各视图的修改');
  return runExclusive(TITLE, () => call('mergeHeldTransactions'));
}

// The views' changes, each under its name and the regions it writes.
function detailByView(drafts, views) {
  const regions = new Map((views ?? []).map((view) => [view.view, view.regions ?? []]));
  const lines = [`共 ${drafts.length} 个视图的修改一起写入：`];
  for (const { writer, lines: changes } of drafts) {
    const written = regions.get(writer.label) ?? [];
    lines.push('', `【${writer.label}】` + (written.length ? `写入 ${written.join('、')}` : ''), ...changes);
  }
  lines.push('');
  return lines.join('\n');
}

async function previewAndMerge(pending) {
  beginSequence(TITLE, pending.length + 1);
  try {
    const held = await previewAll(pending);
    if (!held.drafts) return held;
    if (held.drafts.length === 0) return { drafts: [] };
    const merged = await mergeAll(pending.length);
    if (!merged.ok) return merged.cancelled ? { cancelled: true } : { refused: '' };
    return { drafts: held.drafts, merged: merged.value };
  } finally {
    endSequence();
  }
}

export async function writeEverything() {
  if (deviceBusy() || !isWritable()) return;
  const pending = writers.filter((writer) => writer.hasDrafts());
  if (pending.length === 0) {
    toast('info', '没有草稿', '各视图中没有尚未写入的修改。');
    return;
  }
  const epoch = state.deviceEpoch;
  const outcome = await previewAndMerge(pending);
  if (epoch !== state.deviceEpoch) return;
  if (outcome.cancelled) return stopped('已取消预检。');
  if ('refused' in outcome) return stopped(outcome.refused ? `${outcome.refused}。` : '');
  if (!outcome.merged) return toast('info', '无需写入', '各视图的草稿与电台当前内容一致。');
  const written = await runTransaction(outcome.merged, { title: TITLE, detail: detailByView(outcome.drafts, outcome.merged.views) });
  if (!written.written || epoch !== state.deviceEpoch) return;
  for (const { writer } of outcome.drafts) {
    if (epoch === state.deviceEpoch) await writer.written();
  }
}

// The connection bar's 一键写入 button.
export function setupWriteEverything() {
  const button = testid('write-all');
  button.addEventListener('click', writeEverything);
  onRefresh(() => { button.disabled = deviceBusy() || !isWritable(); });
}
