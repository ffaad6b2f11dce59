// Offline DAT project: open the maker's DAT file, start a blank project, export the
// current configuration (from a project or a connected radio) as a DAT file.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, isConnected, isReadable, onRefresh } from '../state.js';
import { runExclusive } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { addLog } from '../log.js';
import { toast } from '../toast.js';
import { clearDeviceViews } from '../device-views.js';
import { lossText } from '../project-state.js';
import { applyStatus } from '../status.js';
import { cancellable, withCancel } from '../cancel.js';
import { button, card, factList, shownPath, viewHeader } from './common.js';

const OPEN_CONFIRMATION = 'Talvex 手台';
const DAT_BYTES = 880640;
const SOURCE_TEXT = {
  radio: '在线电台的配置区',
  'dat-envelope': '打开的 DAT 原文件 + 配置区',
};

const ui = {};
const exportTask = cancellable();
let lastExport = null;
let lastWarnings = [];

function modeText(status) {
  if (isConnected(status) && status.offline) return '离线 DAT 工程';
  if (isConnected(status)) return '在线 · DAT 可导出';
  return '未打开工程';
}

function noteText(status) {
  if (isConnected(status) && status.offline) return '修改只保存在内存中的工程镜像里，导出 DAT 才会写到磁盘；关闭工程会丢弃未导出的修改。';
  if (isConnected(status)) {
    return 'DAT 导出读取 17 个配置区，不是 NOR 全片转储。打开或新建 DAT 会先关闭当前串口连接（不写入电台）。';
  }
  return '没有电台时可以打开官方 CPS 0.56 的 DAT 文件，或新建一个 FF 填充的空白工程。';
}

function draftsNote() {
  const loss = lossText('当前视图中尚未写入的草稿会被撤销。', '当前工程自上次导出后的修改尚未导出，会丢失。');
  return loss ? '\n' + loss : '';
}

function renderWarnings() {
  ui.warnings.replaceChildren(...lastWarnings.map((text) => h('li', { 'data-testid': 'project-warning', text })));
  ui.warningsCard.hidden = lastWarnings.length === 0;
}

function savingText(status) {
  if (status.projectChanged) return '有未导出的修改 · 通过「导出 DAT」保存';
  if (status.projectExported) return '已导出 · 之后没有修改';
  return '通过「导出 DAT」保存';
}

function showProject(values, status) {
  const offline = isConnected(status) && status.offline;
  ui.project.list.hidden = !offline;
  if (!offline) return;
  setText(values.name.value, status.project || '—');
  setText(values.digest.value, status.projectSha256 || '新建工程无源摘要');
  setText(values.storage.value, `内存 ${DAT_BYTES.toLocaleString('en-US')} B 配置镜像`);
  setText(values.saving.value, savingText(status));
}

function showExport(values) {
  ui.exported.list.hidden = !lastExport;
  ui.exportEmpty.hidden = Boolean(lastExport);
  if (!lastExport) return;
  setText(values.file.value, shownPath(lastExport.path) || lastExport.name || '—');
  setText(values.size.value, `${Number(lastExport.bytes ?? 0).toLocaleString('en-US')} B`);
  setText(values.sha256.value, lastExport.sha256 || '—');
  const source = SOURCE_TEXT[lastExport.source] ?? '新建工程 + 配置区';
  setText(values.source.value, `${source} · ${Number(lastExport.regionCount) || 17} 个配置区`);
}

function render() {
  if (!ui.mode) return;
  const status = state.status;
  setText(ui.mode, modeText(status));
  ui.mode.classList.toggle('warn', !isConnected(status));
  setText(ui.note, noteText(status));
  showProject(ui.project.values, status);
  showExport(ui.exported.values);
  ui.exportButton.disabled = !isReadable(status) || exportTask.running;
  ui.cancel.hidden = !exportTask.running;
}

// The page after a session swap: device views cleared, the new status applied.
function adoptProject(result, verb) {
  clearDeviceViews();
  applyStatus(result?.status ?? {});
  lastWarnings = Array.isArray(result?.warnings) ? result.warnings : [];
  lastExport = null;
  renderWarnings();
  render();
  toast('success', verb, result?.name ?? '');
}

async function openProject() {
  const body = 'DAT 文件没有机型标识或签名，只打开确认来自 Talvex 官方 CPS 0.56 的文件。'
    + (isConnected(state.status) && !state.status.offline ? '\n当前电台连接会先关闭，不会写入电台。' : '') + draftsNote();
  if (!(await askConfirm('打开官方 DAT 工程', body, '选择 DAT 文件'))) return;
  const outcome = await runExclusive('打开官方 DAT', () => call('openDAT', { confirmation: OPEN_CONFIRMATION }));
  if (outcome.ok) adoptProject(outcome.value, '已打开 DAT 工程');
}

async function newProject() {
  const body = '新工程的配置区全部为 FF，不会写入任何设备。'
    + (isConnected(state.status) && !state.status.offline ? '\n当前电台连接会先关闭。' : '') + draftsNote();
  if (!(await askConfirm('新建空白 DAT 工程', body, '新建工程'))) return;
  const outcome = await runExclusive('新建离线 DAT', () => call('newDAT'));
  if (outcome.ok) adoptProject(outcome.value, '已新建空白工程');
}

async function exportProject() {
  const outcome = await withCancel(exportTask, (signal) => {
    render();
    return runExclusive('导出官方 DAT', () => call('exportDAT', {}, { signal }));
  });
  render();
  if (!outcome.ok) {
    if (outcome.cancelled) addLog('info', '已取消 DAT 导出；没有写入文件。');
    return;
  }
  lastExport = outcome.value ?? {};
  if (lastExport.status) applyStatus(lastExport.status);
  lastWarnings = Array.isArray(lastExport.warnings) ? lastExport.warnings : [];
  renderWarnings();
  render();
  toast('success', '已导出 DAT', lastExport.name ?? '');
}

function build(section, title) {
  ui.mode = h('span', { class: 'chip', 'data-testid': 'project-mode' });
  ui.note = h('p', { class: 'card-note', 'data-testid': 'project-note' });
  ui.openButton = button('project-open', '打开 DAT…', openProject, { class: 'button primary', 'data-action': true });
  ui.newButton = button('project-new', '新建空白工程', newProject, { 'data-action': true });
  ui.exportButton = button('project-export', '导出 DAT…', exportProject, { 'data-action': true });
  ui.cancel = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'project-cancel', hidden: true,
    onclick: () => exportTask.cancel(), text: '取消导出' });
  ui.project = factList([['name', '工程文件'], ['digest', '源文件 SHA-256'], ['storage', '存储'], ['saving', '保存']], 'project');
  ui.exported = factList([['file', '文件'], ['size', '大小'], ['sha256', 'SHA-256'], ['source', '来源']], 'project-export');
  ui.exportEmpty = h('p', { class: 'empty-note', 'data-testid': 'project-export-empty', text: '尚未导出。' });
  ui.warnings = h('ul', { class: 'warning-list', 'data-testid': 'project-warnings' });
  ui.warningsCard = card('提示', ui.warnings);
  ui.warningsCard.hidden = true;

  section.append(
    viewHeader(title, '打开、新建和导出官方 DAT 离线工程。'),
    card('工程', h('div', { class: 'card-actions' }, ui.mode),
      ui.note,
      h('div', { class: 'card-actions' }, ui.openButton, ui.newButton, ui.exportButton, ui.cancel),
      ui.project.list),
    h('div', { class: 'grid two' }, card('最近一次导出', ui.exportEmpty, ui.exported.list), ui.warningsCard));
  render();
}

export const projectView = { build };

export function setupProject() {
  onRefresh(render);
}
