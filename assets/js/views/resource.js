// The font/resource area: writing a .ZK file after a backup bound to it, exporting
// the window, and repairing known components (or restoring them from a repair backup)
// with a mandatory backup of the affected sectors first.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, isConnected, isReadable, isWritable, deviceBusy, onRefresh } from '../state.js';
import { runCancellable, runExclusive } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { addLog } from '../log.js';
import { toast } from '../toast.js';
import { button, card, factList, showFacts, shownPath, viewHeader } from './common.js';
import { registerDeviceView } from '../device-views.js';
import { writeFailureToast } from '../transaction.js';

const ui = {};
const view = {
  file: null,      // chooseResource's result for the staged file
  backup: null,    // backupBeforeResource's result, bound to that file until it is written
  written: null,   // writeResource's result
  exported: null,  // exportResource's result
  repair: null,    // the last repair preview
  repairBackup: '', // where the sectors it overwrites were saved
  repaired: null,  // writeResourceRepair's result
  abort: null,     // cancels the running call
  running: '',     // which card's call it is
};

const EXPORT_SIZES = [
  { size: 348160, label: '348,160 B · 官方 .ZK（0x050000–0x0A4FFF）' },
  { size: 393216, label: '393,216 B · 整个资源窗口（0x050000–0x0AFFFF）' },
];

const COMPONENTS = [
  { id: 'fonts', label: '字库' },
  { id: 'si4732', label: 'Si4732 补丁' },
  { id: 'aprs', label: 'APRS 图标名称表' },
];

const FILE_FACTS = [
  ['path', '文件'], ['bytes', '大小'], ['range', '写入范围'], ['blocks', '块数'], ['official', '官方 .ZK 长度'], ['sha256', 'SHA-256'],
];
const REPAIR_FACTS = [
  ['components', '项目'], ['sectors', '不同扇区'], ['bytes', '不同字节'], ['source', '备份来源'], ['backup', '修复前备份'],
];

function bytesText(value) {
  return `${Number(value || 0).toLocaleString('zh-CN')} B`;
}

function fileName(path) {
  return shownPath(path).split(/[\\/]/).pop();
}

function fileFacts() {
  const file = view.file;
  if (!file) return null;
  const preview = file.preview ?? {};
  return {
    path: shownPath(file.path) || '—',
    bytes: bytesText(preview.bytes),
    range: `${preview.start}–${preview.endInclusive}`,
    blocks: `${preview.blocks} 块 × 128 B`,
    official: preview.officialZk ? '是（348,160 B）' : '否',
    sha256: preview.sha256 || '—',
  };
}

function repairFacts() {
  const repair = view.repair;
  if (!repair) return null;
  return {
    components: (repair.components ?? []).join('、') || '—',
    sectors: `${repair.changedSectors} 个（4096 B）`,
    bytes: bytesText(repair.changedBytes),
    source: repair.sourcePath ? `${shownPath(repair.sourcePath)} · ${repair.sourcePort || '—'} · APP ${repair.sourceVersion || '—'}` : '',
    backup: shownPath(view.repairBackup) || (repair.changedSectors ? '写入前保存' : ''),
  };
}

function backupText() {
  if (!view.backup) return '尚未备份：写入前必须先保存一份完整备份，备份的 SHA-256 将绑定到本次写入。';
  const summary = view.backup.backup ?? {};
  return `已备份：${fileName(summary.filePath)} · SHA-256 ${summary.sha256}`;
}

function render() {
  if (!ui.choose) return;
  const status = state.status;
  const busy = deviceBusy();
  const online = isConnected(status) && !status.offline;
  ui.choose.disabled = busy;
  ui.backup.disabled = busy || !view.file || !isReadable(status);
  ui.write.disabled = busy || !view.file || !view.backup || !isWritable(status);
  ui.export.disabled = busy || !isReadable(status);
  const anyComponent = ui.components.some((box) => box.checked);
  ui.repair.disabled = busy || !anyComponent || !online || !isWritable(status);
  ui.restore.disabled = busy || !online || !isWritable(status);
  for (const [key, button] of Object.entries(ui.cancel)) button.hidden = view.running !== key;

  showFacts(ui.fileFacts, fileFacts());
  ui.fileEmpty.hidden = Boolean(view.file);
  setText(ui.backupNote, backupText());
  ui.backupNote.dataset.bound = view.backup ? 'yes' : 'no';
  setText(ui.writeResult, view.written ? `已写入并校验：${bytesText(view.written.preview?.bytes)} · SHA-256 ${view.written.sha256}` : '');
  ui.writeResult.hidden = !view.written;
  setText(ui.exportResult, view.exported ? `已导出：${shownPath(view.exported.path)} · ${bytesText(view.exported.preview?.bytes)} · SHA-256 ${view.exported.preview?.sha256}` : '');
  ui.exportResult.hidden = !view.exported;
  showFacts(ui.repairFacts, repairFacts());
  setText(ui.repairResult, repairResultText());
  ui.repairResult.hidden = !ui.repairResult.textContent;
  ui.repairNote.hidden = online || !isConnected(status);
}

function repairResultText() {
  if (view.repaired) return `已写入并回读核对 ${view.repaired.sectors} 个扇区。修复前备份：${shownPath(view.repairBackup)}`;
  if (view.repair && view.repair.changedSectors === 0) return '与参照数据一致，无需写入。';
  return '';
}

// Runs a call from one card with that card's cancel button shown; a write that stopped
// partway gets the notice that the radio may be partly updated.
function run(key, label, name, args) {
  return runCancellable(view, render, label, name, args, { running: key, toast: writeFailureToast });
}

async function chooseResource() {
  const outcome = await runExclusive('载入资源文件', () => call('chooseResource'));
  if (!outcome.ok) return;
  view.file = outcome.value;
  view.backup = null;
  view.written = null;
  render();
}

async function backupBeforeResource() {
  const outcome = await run('write', '写入资源前备份', 'backupBeforeResource');
  if (outcome.cancelled) addLog('warning', '写入资源前备份：已取消，未绑定备份。');
  if (!outcome.ok) return;
  view.backup = outcome.value;
  toast('success', '写入前备份已保存', fileName(view.backup.backup?.filePath));
  render();
}

async function writeResource() {
  const file = view.file;
  const backup = view.backup;
  if (!file || !backup) return;
  const preview = file.preview ?? {};
  const body = [
    `文件：${shownPath(file.path)}`,
    `写入范围：${preview.start}–${preview.endInclusive}（${bytesText(preview.bytes)}、${preview.blocks} 块）`,
    `目标：${state.status.port || '当前连接'} · APP ${state.status.version || '—'}`,
    `写入前备份：${fileName(backup.backup?.filePath)}（SHA-256 ${backup.backup?.sha256}）`,
    '从 0x050000 起按文件原样写入，只写与电台不同的块并逐块读回；不会填充到 384 KiB 窗口。',
  ].join('\n');
  if (!(await askConfirm('写入 .ZK 资源', body, '写入资源'))) return;
  const outcome = await run('write', '写入资源文件', 'writeResource', { backupDigest: backup.backup?.sha256 ?? '', confirmation: file.confirmation });
  if (outcome.cancelled) addLog('warning', '写入资源文件：已取消；已写入的块不会撤回，可用同一备份再次写入。');
  if (!outcome.ok) return;
  view.written = outcome.value;
  view.backup = null;
  toast('success', '资源已写入', `SHA-256 ${outcome.value.sha256}`);
  render();
}

async function exportResource() {
  const size = Number(ui.exportSizes.find((radio) => radio.checked)?.value ?? 348160);
  const outcome = await run('export', '导出资源窗口', 'exportResource', { size });
  if (outcome.cancelled) addLog('warning', '导出资源窗口：已取消，未写入文件。');
  if (!outcome.ok) return;
  view.exported = outcome.value;
  render();
}

function repairConfirmation(repair) {
  const lines = [
    `目标：${state.status.port || '当前连接'} · APP ${repair.version || state.status.version || '—'}`,
    `项目：${(repair.components ?? []).join('、')}`,
    `将改写 ${repair.changedSectors} 个 4096 B 扇区（${bytesText(repair.changedBytes)} 不同），每个扇区写后回读核对。`,
    `修复前备份：${fileName(view.repairBackup)}`,
  ];
  if (repair.sourcePath) lines.splice(1, 0, `来源：${shownPath(repair.sourcePath)}（${repair.sourcePort || '—'} · APP ${repair.sourceVersion || '—'}）`);
  if (repair.syntheticFactory) lines.push('注意：本程序内置的是测试用合成资源，不是原厂资源。');
  return lines.join('\n');
}

async function repair(restore) {
  const components = restore ? [] : COMPONENTS.filter((_, i) => ui.components[i].checked).map((c) => c.id);
  view.repair = null;
  view.repairBackup = '';
  view.repaired = null;
  render();
  const preview = await run('repair', '检查资源扇区', 'previewResourceRepair', { components, restore });
  if (preview.cancelled) addLog('warning', '检查资源扇区：已取消。');
  if (!preview.ok) return;
  view.repair = preview.value;
  render();
  if (!view.repair.token) {
    addLog('info', `资源扇区检查完成：${(view.repair.components ?? []).join('、')} 无需修复。`);
    return;
  }
  const token = view.repair.token;
  const saved = await run('repair', '保存资源修复前备份', 'saveResourceRepairBackup', { token });
  if (!saved.ok) {
    addLog('warning', '未保存修复前备份，不会写入资源扇区。');
    return;
  }
  view.repairBackup = saved.value.path;
  render();
  const title = restore ? '从修复备份恢复资源扇区' : '修复资源扇区';
  if (!(await askConfirm(title, repairConfirmation(view.repair), '写入并校验'))) return;
  const written = await run('repair', '写入并校验资源扇区', 'writeResourceRepair', { token });
  if (written.cancelled) addLog('warning', `写入资源扇区：已取消。可从备份 ${shownPath(view.repairBackup)} 恢复修复前数据。`);
  if (!written.ok) return;
  view.repaired = written.value;
  addLog('success', `资源扇区已写入并回读核对：${written.value.sectors} 个`);
  toast('success', restore ? '资源扇区已恢复' : '资源扇区已修复', `${written.value.sectors} 个扇区已回读核对`);
  render();
}

function cancelButton(key) {
  return h('button', { type: 'button', class: 'button', 'data-testid': `resource-${key}-cancel`, hidden: true,
    onclick: () => view.abort?.abort(), text: '取消' });
}

function writeCard() {
  ui.choose = button('resource-choose', '选择 .ZK 文件', chooseResource);
  ui.backup = button('resource-backup', '写入前备份', backupBeforeResource);
  ui.write = button('resource-write', '写入电台', writeResource, { class: 'button primary' });
  ui.fileFacts = factList(FILE_FACTS, 'resource-file');
  ui.fileEmpty = h('p', { class: 'card-note', text: '选择原厂 .ZK 资源文件后，会在后台校验长度并显示写入范围。' });
  ui.backupNote = h('p', { class: 'card-note', 'data-testid': 'resource-backup-note' });
  ui.writeResult = h('p', { class: 'card-note', 'data-testid': 'resource-write-result', hidden: true });
  return card('写入 .ZK 资源',
    h('p', { class: 'card-note', text: '写入从 0x050000 开始，按文件原样写入，不会填充到 384 KiB 资源窗口。' }),
    h('div', { class: 'card-actions' }, ui.choose, ui.backup, ui.write, ui.cancel.write),
    ui.fileEmpty, ui.fileFacts.list, ui.backupNote, ui.writeResult);
}

function exportCard() {
  ui.exportSizes = EXPORT_SIZES.map(({ size }, i) => h('input', { type: 'radio', name: 'resource-export-size', value: size,
    'data-testid': `resource-export-${size}`, checked: i === 0 }));
  const choices = EXPORT_SIZES.map(({ label }, i) => h('label', { class: 'check-field' }, ui.exportSizes[i], h('span', { text: label })));
  ui.export = button('resource-export', '导出', exportResource);
  ui.exportResult = h('p', { class: 'card-note', 'data-testid': 'resource-export-result', hidden: true });
  return card('导出资源窗口', ...choices, h('div', { class: 'card-actions' }, ui.export, ui.cancel.export), ui.exportResult);
}

function repairCard() {
  ui.components = COMPONENTS.map(({ id }) => h('input', { type: 'checkbox', value: id, 'data-testid': `resource-component-${id}`,
    checked: true, onchange: render }));
  const boxes = COMPONENTS.map(({ label }, i) => h('label', { class: 'check-field' }, ui.components[i], h('span', { text: label })));
  ui.repair = button('resource-repair', '检查并修复', () => repair(false), { class: 'button primary' });
  ui.restore = button('resource-restore', '从修复备份恢复', () => repair(true));
  ui.repairFacts = factList(REPAIR_FACTS, 'resource-repair');
  ui.repairFacts.list.hidden = true;
  ui.repairResult = h('p', { class: 'card-note', 'data-testid': 'resource-repair-result', hidden: true });
  ui.repairNote = h('p', { class: 'card-note', text: '资源修复只适用于已连接的电台，离线工程不可用。', hidden: true });
  return card('修复资源扇区',
    h('p', { class: 'card-note', text: '与程序内置的参照数据逐扇区比较，只改写不同的 4096 B 扇区；写入前必须先保存这些扇区的备份，之后可用“从修复备份恢复”写回。' }),
    h('div', { class: 'check-row' }, ...boxes),
    h('div', { class: 'card-actions' }, ui.repair, ui.restore, ui.cancel.repair),
    ui.repairNote, ui.repairFacts.list, ui.repairResult);
}

function build(section, title) {
  ui.cancel = { write: cancelButton('write'), export: cancelButton('export'), repair: cancelButton('repair') };
  section.append(viewHeader(title, '写入、导出 .ZK 字库与资源文件，修复资源扇区。每次写入前都必须先备份。'),
    h('div', { class: 'grid two resource-grid' }, writeCard(), h('div', { class: 'stack' }, exportCard(), repairCard())));
  render();
}

export const resourceView = { build };

export function setupResource() {
  onRefresh(render);
  // The chosen file stays; a backup or a repair belongs to the radio it was made on.
  registerDeviceView({
    hasDrafts: () => false,
    clear() {
      Object.assign(view, { backup: null, written: null, repair: null, repairBackup: '', repaired: null });
    },
  });
}
