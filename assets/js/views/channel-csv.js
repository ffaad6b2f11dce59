// CSV import and export of the channel table: import plans all 999 slots in the
// backend (the maker's layout or the common multi-radio one, told apart by the
// header) and hands back a transaction; the maker's rule empties the slots its file
// does not list, so that is asked first. Export renders either layout and asks before
// saving a file that leaves channels out.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, isReadable, isWritable } from '../state.js';
import { errorMessage, runExclusive } from '../ops.js';
import { addLog } from '../log.js';
import { toast } from '../toast.js';
import { runTransaction } from '../transaction.js';
import { askConfirm } from '../confirm.js';
import { cancellable, withCancel } from '../cancel.js';

const ui = {};
const task = cancellable();

const LAYOUT_NAMES = { official: '官方 CPS 0.56', common: '通用多机型' };
const layoutOf = (csv) => (csv?.layout === 'common' ? 'common' : 'official');
const importTitle = (csv) => (layoutOf(csv) === 'common' ? '导入通用多机型 CSV' : '导入官方 CSV');
const exportTitle = (layout) => (layout === 'common' ? '导出通用多机型 CSV' : '导出官方 CSV');

const refusedOf = (csv) => (Array.isArray(csv?.refused) ? csv.refused : []);
const slotName = (n) => `CH${String(n).padStart(3, '0')}`;
const usedAttribute = (a) => a !== 0xff && (a & 0x0f) < 7;

// The slots the import empties that hold a channel now.
function deletedSlots(csv) {
  const updates = Array.isArray(csv?.updates) ? csv.updates : [];
  return updates.filter((u) => u.empty && usedAttribute(Number(u.beforeAttribute))).map((u) => Number(u.number));
}

// Slot numbers in order as runs: "CH004–CH010、CH020".
export function slotRanges(numbers) {
  const runs = [];
  for (const n of numbers) {
    const last = runs.at(-1);
    if (last && n === last[1] + 1) last[1] = n;
    else runs.push([n, n]);
  }
  return runs.map(([a, b]) => (a === b ? slotName(a) : `${slotName(a)}–${slotName(b)}`)).join('、');
}

function deletionLine(csv) {
  const slots = deletedSlots(csv);
  if (slots.length === 0) return '';
  return `将删除 ${slots.length} 个文件未列出的信道：${slotRanges(slots)}`;
}

function summaryLine(csv) {
  const common = layoutOf(csv) === 'common';
  const refused = refusedOf(csv).length;
  return `${csv.fileName || 'CSV'}：${common ? '通用 CSV，' : ''}${csv.rows ?? 0} 行（空行 ${csv.emptyRows ?? 0}），`
    + `${csv.changed ?? 0} 个槽位变化，新建 ${csv.created ?? 0}，删除 ${csv.deleted ?? 0}`
    + (refused ? `，拒绝 ${refused} 行` : '');
}

const refusalText = (r) => `第 ${r.row} 行${r.number ? `（${slotName(r.number)}）` : ''}：${r.message}`;

function showList(list, items, testid) {
  list.replaceChildren(...items.map((text) => h('li', { 'data-testid': testid, text })));
  list.hidden = items.length === 0;
}

function showSummary(csv) {
  const warnings = Array.isArray(csv?.warnings) ? csv.warnings : [];
  ui.summary.hidden = !csv;
  if (!csv) return;
  setText(ui.summaryText, summaryLine(csv));
  setText(ui.warningCount, warnings.length ? `${warnings.length} 条提示` : '没有提示');
  setText(ui.deletion, deletionLine(csv));
  ui.deletion.hidden = !ui.deletion.textContent;
  showList(ui.refused, refusedOf(csv).map(refusalText), 'channel-csv-refused');
  showList(ui.warnings, warnings, 'channel-csv-warning');
}

// A file in the maker's layout with bad rows: the backend names each on a line of its own.
function showBadRows(error) {
  const [head, ...rows] = String(error.message ?? '').split('\n');
  ui.summary.hidden = false;
  setText(ui.summaryText, head);
  setText(ui.warningCount, '');
  ui.deletion.hidden = true;
  showList(ui.refused, rows, 'channel-csv-refused');
  showList(ui.warnings, [], 'channel-csv-warning');
  toast('error', 'CSV 有错误行，未导入', `${rows.length} 行需要修改，见信道表上方的列表。`);
}

function run(label, name, args, refresh, options) {
  return withCancel(task, (signal) => {
    refresh();
    return runExclusive(label, () => call(name, args, { signal }), options);
  });
}

// The question before an import that empties slots: by the maker's rule, only the listed slots, or not at all.
function askDeletion(csv) {
  const slots = deletedSlots(csv);
  const count = slots.length || Number(csv.deleted) || 0;
  setText(ui.deleteTitle, `导入会删除 ${count} 个信道`);
  setText(ui.deleteText, `文件没有列出${slots.length ? `这些槽位：${slotRanges(slots)}` : '这些槽位'}。`
    + '按原厂规则，文件未列出的槽位会被清空。');
  setText(ui.deleteRule, `按原厂规则导入（删除 ${count} 个）`);
  return new Promise((resolve) => {
    ui.deleteAnswer = (answer) => {
      ui.deleteAnswer = null;
      if (ui.deleteDialog.open) ui.deleteDialog.close();
      resolve(answer);
    };
    ui.deleteDialog.showModal();
    ui.deleteRule.focus();
  });
}

function deletionDialog() {
  const answer = (value) => () => ui.deleteAnswer?.(value);
  ui.deleteTitle = h('h2', { class: 'dialog-title', 'data-testid': 'csv-delete-title' });
  ui.deleteText = h('div', { class: 'dialog-text csv-delete-text', 'data-testid': 'csv-delete-text' });
  ui.deleteListed = h('button', { type: 'button', class: 'button', 'data-testid': 'csv-delete-listed',
    onclick: answer('listed'), text: '只更新文件中列出的信道' });
  ui.deleteRule = h('button', { type: 'button', class: 'button primary', 'data-testid': 'csv-delete-rule', onclick: answer('rule') });
  ui.deleteDialog = h('dialog', { class: 'dialog csv-delete-dialog', 'data-testid': 'csv-delete-dialog',
    oncancel: (event) => { event.preventDefault(); ui.deleteAnswer?.(null); } },
  h('div', { class: 'dialog-body' }, ui.deleteTitle, ui.deleteText,
    h('div', { class: 'dialog-actions' },
      h('button', { type: 'button', class: 'button', 'data-testid': 'csv-delete-cancel', onclick: answer(null), text: '取消' }),
      ui.deleteListed, ui.deleteRule)));
  return ui.deleteDialog;
}

// The import as the user chose it: the maker's rule, or only the slots the file lists.
async function chooseDeletion(imported, refresh) {
  const { csv } = imported;
  if (layoutOf(csv) === 'common' || !(Number(csv.deleted) > 0)) return imported;
  const answer = await askDeletion(csv);
  if (answer === 'rule') return imported;
  if (answer === null) {
    addLog('info', `${importTitle(csv)}已取消；尚未写入任何区域。`);
    return null;
  }
  const outcome = await run(importTitle(csv), 'restageChannelCSV', { listedOnly: true }, refresh);
  refresh();
  return outcome.ok ? outcome.value : null;
}

function failedImport(label, error) {
  if (error?.code === 'csv_rows_refused') showBadRows(error);
  else toast('error', label, errorMessage(error));
}

// afterWrite: re-reads the grid once the import's transaction is written.
export async function importCSV({ refresh, afterWrite }) {
  if (state.channelDrafts.size > 0) {
    toast('warning', '请先处理草稿', '导入 CSV 前请写入或撤销表格中的草稿。');
    return;
  }
  const epoch = state.deviceEpoch;
  const outcome = await run('导入 CSV', 'importChannelCSV', { everyBadRow: true }, refresh, { inline: true });
  refresh();
  if (!outcome.ok) {
    if (outcome.error) failedImport('导入 CSV', outcome.error);
    return;
  }
  if (epoch !== state.deviceEpoch) return;
  showSummary(outcome.value?.csv);
  const chosen = await chooseDeletion(outcome.value ?? {}, refresh);
  if (!chosen || epoch !== state.deviceEpoch) return;
  const { csv, transaction } = chosen;
  showSummary(csv);
  addLog('info', `CSV 预检：${summaryLine(csv ?? {})}`);
  for (const r of refusedOf(csv)) addLog('warning', `未导入 ${refusalText(r)}`);
  const detail = [summaryLine(csv ?? {}), deletionLine(csv)].filter(Boolean).join('\n');
  const written = await runTransaction(transaction, { title: importTitle(csv), detail });
  if (written.written && epoch === state.deviceEpoch) await afterWrite();
}

// The question before saving an export that leaves channels out.
function askLeavingOut(layout, refused) {
  const lines = [`${refused.length} 个信道无法用${LAYOUT_NAMES[layout]} 信道表表达，不会写入文件：`,
    ...refused.map((r) => r.message)];
  if (layout === 'official') {
    lines.push('文件中这些槽位只留序号。按原厂规则重新导入会清空它们；导入时可选“只更新文件中列出的信道”。');
  }
  return askConfirm('部分信道无法导出', lines.join('\n'), '导出其余信道');
}

export async function exportCSV({ refresh }, layout = 'official') {
  const label = exportTitle(layout);
  const review = await run(label, 'exportChannelCSV', { layout, review: true }, refresh);
  refresh();
  if (!review.ok) return;
  const refused = Array.isArray(review.value?.refused) ? review.value.refused : [];
  if (refused.length && !(await askLeavingOut(layout, refused))) {
    addLog('info', `${label}已取消；没有写入文件。`);
    return;
  }
  const outcome = await run(label, 'exportChannelCSV', { layout, token: review.value?.token ?? '' }, refresh);
  refresh();
  if (!outcome.ok) return;
  const result = outcome.value ?? {};
  const size = `${result.name ?? ''} · ${Number(result.bytes ?? 0).toLocaleString('en-US')} B`;
  const done = layout === 'common' ? '已导出通用 CSV' : '已导出官方 CSV';
  if (refused.length) toast('warning', `${done}，部分信道未导出`, `${size} · ${refused.length} 个信道无法表达，见操作日志`);
  else toast('success', done, size);
}

export function forgetCSVSummary() {
  if (ui.summary) showSummary(null);
}

export function renderCSVButtons() {
  if (!ui.importButton) return;
  ui.importButton.disabled = !isWritable() || state.channelDrafts.size > 0 || task.running;
  ui.importButton.title = state.channelDrafts.size > 0 ? '有草稿时不能导入 CSV' : '';
  ui.exportButton.disabled = !isReadable() || task.running;
  ui.exportCommonButton.disabled = ui.exportButton.disabled;
  ui.cancel.hidden = !task.running;
}

export function csvButtons(actions) {
  ui.importButton = h('button', { type: 'button', class: 'button', 'data-testid': 'channel-csv-import', 'data-action': true,
    onclick: () => importCSV(actions), text: '导入 CSV…' });
  ui.exportButton = h('button', { type: 'button', class: 'button', 'data-testid': 'channel-csv-export', 'data-action': true,
    title: '官方 CPS 0.56 的 22 列信道表（序号、名称、接收频率…）', onclick: () => exportCSV(actions), text: '导出 CSV…' });
  ui.exportCommonButton = h('button', { type: 'button', class: 'button', 'data-testid': 'channel-csv-export-common',
    'data-action': true, title: '多数多机型写频软件使用的 Location/Name/Frequency… 信道表',
    onclick: () => exportCSV(actions, 'common'), text: '导出通用 CSV…' });
  ui.cancel = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'channel-csv-cancel', hidden: true,
    onclick: () => task.cancel(), text: '取消' });
  return [ui.importButton, ui.exportButton, ui.exportCommonButton, ui.cancel];
}

export function csvSummary() {
  ui.summaryText = h('span', { class: 'csv-summary-text', 'data-testid': 'channel-csv-summary-text' });
  ui.warningCount = h('span', { class: 'toolbar-note', 'data-testid': 'channel-csv-warning-count' });
  ui.deletion = h('div', { class: 'csv-deletion', 'data-testid': 'channel-csv-deletion', hidden: true });
  ui.refused = h('ul', { class: 'warning-list refused-list scroll', 'data-testid': 'channel-csv-refusals', hidden: true });
  ui.warnings = h('ul', { class: 'warning-list scroll', 'data-testid': 'channel-csv-warnings' });
  ui.summary = h('div', { class: 'csv-summary', 'data-testid': 'channel-csv-summary', hidden: true },
    h('div', { class: 'csv-summary-head' }, h('span', { class: 'toolbar-label', text: 'CSV 导入' }), ui.summaryText, ui.warningCount),
    ui.deletion, ui.refused, ui.warnings);
  // In the body: the summary it would sit in may be hidden when it opens.
  if (!ui.deleteDialog) document.body.append(deletionDialog());
  return ui.summary;
}
