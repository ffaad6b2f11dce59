// Backup and restore: saving a backup of the radio, loading and checking a backup
// file, seeing what a restore would change, and restoring it.

import { call } from '../bridge.js';
import { h, hex, setText } from '../dom.js';
import { state, isConnected, isReadable, isWritable, deviceBusy, onRefresh } from '../state.js';
import { runCancellable, runExclusive } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { addLog } from '../log.js';
import { toast } from '../toast.js';
import { writeFailureToast } from '../transaction.js';
import { card, factList, shownPath, viewHeader } from './common.js';

const ui = {};
const view = {
  saved: null,      // summary of the last saved backup
  chosen: null,     // summary of the chosen backup file
  staged: false,    // whether the backend still holds it for a restore
  comparison: null, // the last comparison of the staged backup
  result: null,     // counts of the last restore
  abort: null,      // cancels the running capture or comparison
  running: '',      // which of the two it is: 'save' or 'compare'
};

// Channel rows shown at most; the rest are counted.
const MAX_CHANNEL_ROWS = 200;

const SUMMARY_FACTS = [
  ['file', '文件'], ['format', '格式'], ['createdAt', '创建时间'], ['version', '应用版本'], ['port', '端口'],
  ['size', '大小'], ['sha256', 'SHA-256'], ['regions', '配置区域'], ['channels', '信道'], ['resources', '资源窗口'],
  ['window', '整窗数据'], ['ranges', '读取范围'],
];

const CHANGE_LABELS = { changed: '改写', added: '新建', deleted: '删除', kept: '保留（897–999 不删除）' };

function bytesText(value) {
  return `${Number(value || 0).toLocaleString('zh-CN')} B`;
}

function formatLabel(format) {
  if (format === 'talvex-cps-full-backup-1') return '完整数据备份（talvex-cps-full-backup-1）';
  if (format === 'talvex-cps-backup-1') return '分区备份（talvex-cps-backup-1）';
  return format || '—';
}

function rangeText(range) {
  return `0x${hex(range.address, 6)}–0x${hex(range.address + range.size - 1, 6)}`;
}

// `livePort`: the port of the connection a backup was just read from, which a
// partitioned backup does not record.
function renderSummary(facts, summary, livePort = '') {
  facts.list.hidden = !summary;
  if (!summary) return;
  const full = Boolean(summary.windowBytes);
  const text = {
    file: shownPath(summary.filePath) || '—',
    format: formatLabel(summary.format),
    createdAt: summary.createdAt || '—',
    version: summary.version || '—',
    port: summary.port || livePort || '未记录',
    size: bytesText(summary.fileBytes),
    sha256: summary.sha256 || '—',
    regions: `${summary.regions?.length ?? 0} 个`,
    channels: summary.hasChannels ? `包含 · 有效 ${summary.validChannels ?? 0} 条` : '未包含',
    resources: summary.hasResources ? bytesText(summary.resourceBytes) : '未包含',
    window: full ? bytesText(summary.windowBytes) : '',
    ranges: full ? (summary.windowRanges ?? []).map(rangeText).join('，') : '',
  };
  for (const [key] of SUMMARY_FACTS) {
    facts.values[key].row.hidden = text[key] === '';
    setText(facts.values[key].value, text[key]);
  }
}

function channelSide(side) {
  if (!side) return '—';
  if (!side.decoded) return '（记录无法解码）';
  const tx = side.txMHz && side.txMHz !== side.rxMHz ? ` / 发 ${side.txMHz}` : '';
  return `${side.name || '（无名称）'} · ${side.rxMHz} MHz${tx}`;
}

// One line per kind of change, for the view and the confirmation.
function comparisonLines(comparison) {
  const lines = [];
  const regions = comparison.regions ?? [];
  lines.push(comparison.changedRegions
    ? `配置区域：${comparison.changedRegions} / ${regions.length} 个不同，共 ${comparison.changedBytes} B、${comparison.changedBlocks} 块`
    : `配置区域：${regions.length} 个全部相同`);
  const channels = comparison.channels ?? {};
  lines.push(channels.compared
    ? `信道：改写 ${channels.changed} 条，新建 ${channels.added} 条，删除 ${channels.deleted} 条，保留 ${channels.kept} 条`
    : '信道：备份或对比对象不含信道表，不对比');
  const resources = comparison.resources ?? {};
  lines.push(resources.compared
    ? `资源窗口：${resources.changedBytes} B、${resources.changedBlocks} 块不同`
    : '资源窗口：不对比（备份或对比对象不含资源）');
  return lines;
}

function sourceText(source) {
  if (!source) return '';
  if (source.kind === 'radio') return `电台 ${source.port || ''} · APP ${source.version || '—'}`.trim();
  return `文件 ${shownPath(source.filePath)} · APP ${source.version || '—'}`;
}

function renderComparison() {
  const comparison = view.comparison;
  ui.compareCard.hidden = !comparison;
  if (!comparison) return;
  setText(ui.compareSource, `对比对象：${sourceText(comparison.source)} → 备份 ${shownPath(comparison.target?.filePath)}`);
  ui.compareLines.replaceChildren(...comparisonLines(comparison).map((line) => h('li', { text: line })));
  const differing = (comparison.regions ?? []).filter((region) => region.changedBytes > 0);
  ui.regionRows.replaceChildren(...differing.map((region) => h('tr', { 'data-testid': 'compare-region' },
    h('td', { text: region.name || region.id }),
    h('td', { class: 'num', text: `0x${hex(region.address, 6)}` }),
    h('td', { class: 'num', text: String(region.changedBytes) }),
    h('td', { class: 'num', text: String(region.changedBlocks) }))));
  ui.regionTable.hidden = differing.length === 0;
  const slots = comparison.channels?.slots ?? [];
  ui.channelRows.replaceChildren(...slots.slice(0, MAX_CHANNEL_ROWS).map((slot) => h('tr', { 'data-testid': 'compare-channel', 'data-change': slot.change },
    h('td', { class: 'num', text: `CH${String(slot.number).padStart(3, '0')}` }),
    h('td', { text: CHANGE_LABELS[slot.change] ?? slot.change }),
    h('td', { text: channelSide(slot.before) }),
    h('td', { text: channelSide(slot.after) }))));
  ui.channelTable.hidden = slots.length === 0;
  setText(ui.channelMore, slots.length > MAX_CHANNEL_ROWS ? `另有 ${slots.length - MAX_CHANNEL_ROWS} 个槽位未列出。` : '');
}

function renderResult() {
  const result = view.result;
  ui.result.hidden = !result;
  if (!result) return;
  setText(ui.result, `恢复完成：区域 ${result.regionsWritten} 个（${result.regionBlocksWritten} 块），写入信道 ${result.channelsWritten} 条，`
    + `删除 ${result.channelsDeleted} 条，保留高位槽位 ${result.highSlotsSkipped} 个，资源 ${bytesText(result.resourceBytes)}。`
    + '再次恢复请重新选择文件。');
}

function render() {
  if (!ui.save) return;
  const status = state.status;
  const offline = isConnected(status) && Boolean(status.offline);
  const busy = deviceBusy();
  ui.full.disabled = offline || busy;
  if (offline) ui.full.checked = false;
  const full = ui.full.checked;
  for (const box of [ui.channels, ui.resources]) box.disabled = full || busy;
  if (full) {
    ui.channels.checked = false;
    ui.resources.checked = false;
  }
  setText(ui.saveNote, full
    ? '整窗读取 0x000000–0x016FFF 与 0x019000–0x1FEFFF（16,288 块），密码区不读取；恢复时只写回其中的配置区域、信道和资源窗口。'
    : '保存 13 个配置区域，可选 999 条信道记录与属性表、384 KiB 资源窗口（0x050000–0x0AFFFF）。');
  ui.save.disabled = busy || !isReadable(status);
  ui.choose.disabled = busy;
  ui.compareRadio.disabled = busy || !view.staged || !isReadable(status);
  ui.compareFile.disabled = busy || !view.staged;
  ui.restore.disabled = busy || !view.staged || !isWritable(status);
  ui.cancelSave.hidden = view.running !== 'save';
  ui.cancelCompare.hidden = view.running !== 'compare';
  renderSummary(ui.savedFacts, view.saved, view.savedPort);
  ui.savedEmpty.hidden = Boolean(view.saved);
  renderSummary(ui.chosenFacts, view.chosen);
  ui.chosenEmpty.hidden = Boolean(view.chosen);
  renderComparison();
  renderResult();
}

async function saveBackup() {
  const fullWindow = ui.full.checked;
  const port = state.status.port ?? '';
  const outcome = await runCancellable(view, render, '保存电台备份', 'saveBackup', {
    fullWindow, includeChannels: !fullWindow && ui.channels.checked, includeResources: !fullWindow && ui.resources.checked,
  }, { running: 'save' });
  if (outcome.cancelled) addLog('warning', '保存电台备份：已取消，未写入文件。');
  if (!outcome.ok) return;
  view.saved = outcome.value;
  view.savedPort = port;
  toast('success', '备份已保存', shownPath(outcome.value?.filePath));
  render();
}

async function chooseBackup() {
  const outcome = await runExclusive('载入备份', () => call('chooseBackup'));
  if (!outcome.ok) return;
  view.chosen = outcome.value;
  view.staged = true;
  view.comparison = null;
  view.result = null;
  render();
}

async function compare(against) {
  const outcome = await runCancellable(view, render, '对比备份', 'compareBackup', { against }, { running: 'compare' });
  if (outcome.cancelled) addLog('warning', '对比备份：已取消。');
  if (!outcome.ok) return null;
  view.comparison = outcome.value;
  render();
  ui.compareCard.scrollIntoView({ block: 'nearest' });
  addLog('info', `对比 ${sourceText(outcome.value.source)}：${comparisonLines(outcome.value).join('；')}`);
  return outcome.value;
}

function confirmationBody(chosen, comparison, status) {
  return [
    `源文件：${shownPath(chosen.filePath)}`,
    `源版本：APP ${chosen.version || '—'} · ${formatLabel(chosen.format)}`,
    `目标：${status.port || (status.offline ? '离线工程' : '当前连接')} · APP ${status.version || '—'}`,
    '恢复将改变：',
    ...comparisonLines(comparison).map((line) => `· ${line}`),
    '只写入与电台不同的块，每块写后读回核对；中途失败可再次恢复。',
  ].join('\n');
}

async function restoreBackup() {
  const chosen = view.chosen;
  if (!chosen) return;
  const comparison = await compare('radio');
  if (!comparison || view.chosen !== chosen) return;
  if (!(await askConfirm('恢复备份', confirmationBody(chosen, comparison, state.status), '恢复到电台'))) return;
  const outcome = await runExclusive('恢复电台备份', () => call('restoreBackup', { confirmation: chosen.restoreConfirmation }),
    { toast: writeFailureToast });
  if (!outcome.ok) return;
  const result = outcome.value?.result ?? {};
  view.result = result;
  view.staged = false;
  view.comparison = null;
  addLog('success', `恢复完成：区域 ${result.regionsWritten} 个、区域块 ${result.regionBlocksWritten}、信道 ${result.channelsWritten} 条、资源 ${result.resourceBytes} B`);
  toast('success', '备份已恢复', '请重新读取信道与配置核对。');
  render();
}

function checkbox(label, testId, checked) {
  const input = h('input', { type: 'checkbox', 'data-testid': testId, checked, onchange: render });
  return { input, field: h('label', { class: 'check-field' }, input, h('span', { text: label })) };
}

function table(testId, headings, body) {
  return h('table', { class: 'compare-table', 'data-testid': testId, hidden: true },
    h('thead', {}, h('tr', {}, headings.map((text) => h('th', { text })))), body);
}

function build(section, title) {
  const full = checkbox('完整数据备份', 'backup-full', false);
  full.input.addEventListener('change', () => {
    if (full.input.checked) return;
    ui.channels.checked = true;
    ui.resources.checked = true;
    render();
  });
  const channels = checkbox('包含 999 条信道', 'backup-channels', true);
  const resources = checkbox('包含资源窗口（384 KiB）', 'backup-resources', true);
  Object.assign(ui, { full: full.input, channels: channels.input, resources: resources.input });
  ui.saveNote = h('p', { class: 'card-note', 'data-testid': 'backup-save-note' });
  ui.save = h('button', { type: 'button', class: 'button primary', 'data-testid': 'backup-save', onclick: saveBackup, text: '保存备份' });
  const cancelButton = (testId) => h('button', { type: 'button', class: 'button', 'data-testid': testId, hidden: true,
    onclick: () => view.abort?.abort(), text: '取消' });
  ui.cancelSave = cancelButton('backup-cancel');
  ui.cancelCompare = cancelButton('backup-compare-cancel');
  ui.savedFacts = factList(SUMMARY_FACTS, 'backup-saved');
  ui.savedEmpty = h('p', { class: 'card-note', text: '尚未保存备份。' });

  ui.choose = h('button', { type: 'button', class: 'button', 'data-testid': 'backup-choose', onclick: chooseBackup, text: '选择备份文件' });
  ui.compareRadio = h('button', { type: 'button', class: 'button', 'data-testid': 'backup-compare-radio', onclick: () => compare('radio'), text: '与电台对比' });
  ui.compareFile = h('button', { type: 'button', class: 'button', 'data-testid': 'backup-compare-file', onclick: () => compare('file'), text: '与另一备份文件对比' });
  ui.restore = h('button', { type: 'button', class: 'button primary', 'data-testid': 'backup-restore', onclick: restoreBackup, text: '恢复到电台' });
  ui.chosenFacts = factList(SUMMARY_FACTS, 'backup-chosen');
  ui.chosenEmpty = h('p', { class: 'card-note', text: '选择备份文件后，会在后台完整校验并显示摘要；恢复前先与电台对比。' });
  ui.result = h('p', { class: 'card-note backup-result', 'data-testid': 'backup-result', hidden: true });

  ui.compareSource = h('p', { class: 'card-note', 'data-testid': 'compare-source' });
  ui.compareLines = h('ul', { class: 'compare-lines', 'data-testid': 'compare-lines' });
  ui.regionRows = h('tbody');
  ui.regionTable = table('compare-regions', ['区域', '地址', '不同字节', '不同块'], ui.regionRows);
  ui.channelRows = h('tbody');
  ui.channelTable = table('compare-channels', ['槽位', '变化', '电台 / 对比文件', '备份'], ui.channelRows);
  ui.channelMore = h('p', { class: 'card-note', 'data-testid': 'compare-more' });
  ui.compareCard = card('恢复将改变', ui.compareSource, ui.compareLines, ui.regionTable, ui.channelTable, ui.channelMore);
  ui.compareCard.dataset.testid = 'backup-comparison';

  section.append(viewHeader(title, '保存电台配置备份，并从备份文件恢复。恢复只写入与电台不同的部分，每块写后读回核对。'),
    h('div', { class: 'grid two backup-grid' },
      card('保存备份', full.field, channels.field, resources.field, ui.saveNote,
        h('div', { class: 'card-actions' }, ui.save, ui.cancelSave), ui.savedEmpty, ui.savedFacts.list),
      card('恢复备份', h('div', { class: 'card-actions' }, ui.choose, ui.compareRadio, ui.compareFile, ui.restore, ui.cancelCompare),
        ui.chosenEmpty, ui.chosenFacts.list, ui.result)),
    h('div', { class: 'grid' }, ui.compareCard));
  render();
}

export const backupView = { build };

export function setupBackup() {
  onRefresh(render);
}
