// CSV import and export of the channel table: import plans all 999 slots in the
// backend (the maker's layout or the common multi-radio one, told apart by the
// header) and hands back a transaction; export writes either layout.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, isReadable, isWritable } from '../state.js';
import { runExclusive } from '../ops.js';
import { addLog } from '../log.js';
import { toast } from '../toast.js';
import { runTransaction } from '../transaction.js';
import { cancellable, withCancel } from '../cancel.js';

const ui = {};
const task = cancellable();

const refusedOf = (csv) => (Array.isArray(csv?.refused) ? csv.refused : []);

function summaryLine(csv) {
  const common = csv.layout === 'common';
  const refused = refusedOf(csv).length;
  return `${csv.fileName || 'CSV'}：${common ? '通用 CSV，' : ''}${csv.rows ?? 0} 行（空行 ${csv.emptyRows ?? 0}），`
    + `${csv.changed ?? 0} 个槽位变化，新建 ${csv.created ?? 0}，删除 ${csv.deleted ?? 0}`
    + (refused ? `，拒绝 ${refused} 行` : '');
}

const refusalText = (r) => `第 ${r.row} 行${r.number ? `（CH${String(r.number).padStart(3, '0')}）` : ''}：${r.message}`;

function showSummary(csv) {
  const warnings = Array.isArray(csv?.warnings) ? csv.warnings : [];
  const refused = refusedOf(csv);
  ui.summary.hidden = !csv;
  if (!csv) return;
  setText(ui.summaryText, summaryLine(csv));
  setText(ui.warningCount, warnings.length ? `${warnings.length} 条提示` : '没有提示');
  ui.refused.replaceChildren(...refused.map((r) => h('li', { 'data-testid': 'channel-csv-refused', text: refusalText(r) })));
  ui.refused.hidden = refused.length === 0;
  ui.warnings.replaceChildren(...warnings.map((text) => h('li', { 'data-testid': 'channel-csv-warning', text })));
  ui.warnings.hidden = warnings.length === 0;
}

function run(label, name, args, refresh) {
  return withCancel(task, (signal) => {
    refresh();
    return runExclusive(label, () => call(name, args, { signal }));
  });
}

// afterWrite: re-reads the grid once the import's transaction is written.
export async function importCSV({ refresh, afterWrite }) {
  if (state.channelDrafts.size > 0) {
    toast('warning', '请先处理草稿', '导入 CSV 前请写入或撤销表格中的草稿。');
    return;
  }
  const epoch = state.deviceEpoch;
  const outcome = await run('导入官方 CSV', 'importChannelCSV', {}, refresh);
  refresh();
  if (!outcome.ok || epoch !== state.deviceEpoch) return;
  const { csv, transaction } = outcome.value ?? {};
  showSummary(csv);
  addLog('info', `CSV 预检：${summaryLine(csv ?? {})}`);
  for (const r of refusedOf(csv)) addLog('warning', `未导入 ${refusalText(r)}`);
  const written = await runTransaction(transaction, { title: '导入官方 CSV', detail: summaryLine(csv ?? {}) });
  if (written.written && epoch === state.deviceEpoch) await afterWrite();
}

export async function exportCSV({ refresh }, layout = 'official') {
  const common = layout === 'common';
  const outcome = await run(common ? '导出通用 CSV' : '导出官方 CSV', 'exportChannelCSV', { layout }, refresh);
  refresh();
  if (!outcome.ok) return;
  const result = outcome.value ?? {};
  const refused = Array.isArray(result.refused) ? result.refused : [];
  const size = `${result.name ?? ''} · ${Number(result.bytes ?? 0).toLocaleString('en-US')} B`;
  if (refused.length) toast('warning', '已导出通用 CSV，部分信道未导出', `${size} · ${refused.length} 个信道无法表达，见操作日志`);
  else toast('success', common ? '已导出通用 CSV' : '已导出官方 CSV', size);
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
    title: '官方 CPS 0.56 的 22 列信道表', onclick: () => exportCSV(actions), text: '导出 CSV…' });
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
  ui.refused = h('ul', { class: 'warning-list refused-list scroll', 'data-testid': 'channel-csv-refusals', hidden: true });
  ui.warnings = h('ul', { class: 'warning-list scroll', 'data-testid': 'channel-csv-warnings' });
  ui.summary = h('div', { class: 'csv-summary', 'data-testid': 'channel-csv-summary', hidden: true },
    h('div', { class: 'csv-summary-head' }, h('span', { class: 'toolbar-label', text: 'CSV 导入' }), ui.summaryText, ui.warningCount),
    ui.refused, ui.warnings);
  return ui.summary;
}
