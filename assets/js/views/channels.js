// Channel grid: read all slots, edit drafts per cell, sort, clear, rotate, insert and
// delete rows, copy and paste, print, then write the drafts through the region
// transaction and read the grid again.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, deviceBusy, isReadable, isWritable, needsAuthentication, onRefresh } from '../state.js';
import { showView } from '../nav.js';
import { runExclusive } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { addLog } from '../log.js';
import { toast } from '../toast.js';
import { registerDeviceView } from '../device-views.js';
import { runTransaction } from '../transaction.js';
import { BAND_LABELS } from '../labels.js';
import { ISSUE_IN_RANGE, allDraftProblems, anyIssue, clearSlot, contentAsDraft, deleteRow, encodeDrafts, insertRow, slotView, forgetOriginalValues, placeDraft, revertSlot, rotate, setCell } from '../channel-drafts.js';
import { DEFAULT_FILTER, PAGE_SIZES, computePage, filteredSlots, pageOfSlot } from '../channel-pages.js';
import { markSort, renderRows, syncRow, tableHead, wireTable } from './channel-table.js';
import { isSlotOrder, nextSort } from '../channel-sort.js';
import { printChannels, setupChannelPrint } from '../channel-print.js';
import { toneDataLists } from '../tone-lists.js';
import { registerReader } from '../read-all.js';
import { registerDraftWriter } from '../write-all.js';
import { wireGridKeys } from './grid-keys.js';
import { canRedo, canUndo, closeDraftGroup, forgetDraftHistory, recordDrafts, redoDrafts, undoDrafts } from '../grid-history.js';
import { parseBlock, pastedValue } from '../channel-paste.js';
import { changeLines } from '../channel-changes.js';
import { COLUMNS, COLUMN_BY_KEY, slotLabel } from '../channel-fields.js';
import { button, foldingMenu, viewHeader } from './common.js';
import { csvButtons, csvSummary, forgetCSVSummary, renderCSVButtons } from './channel-csv.js';

const ui = {};

// Drafts stay put while an operation runs: a write confirms and sends the drafts it
// previewed, and the grid read after it replaces the rest.
function gridEditable() {
  return isWritable() && state.channelsLoaded && !deviceBusy();
}

function tableContext() {
  return {
    editable: gridEditable(),
    steps: state.boot?.steps ?? [],
    aprsTxChannelABSupported: Boolean(state.status.aprsTxChannelABSupported),
    slotOrder: isSlotOrder(),
  };
}

function contextSignature(context) {
  return JSON.stringify(context);
}

function sortedSelection() {
  return [...state.selectedChannels].sort((a, b) => a - b);
}

function pasteRange() {
  const count = state.channelClipboard?.length ?? 0;
  const first = Number(ui.pasteTarget.value);
  const allowed = count > 0 && Number.isInteger(first) && first >= 1 && first + count - 1 <= state.channelSlotCount;
  return { count, first, allowed };
}

const LISTED_PROBLEMS = 12;

function problemList(messages) {
  if (messages.length === 1) return messages[0];
  const listed = messages.slice(0, LISTED_PROBLEMS);
  const more = messages.length - listed.length;
  return [`写入前请修正 ${messages.length} 处问题：`, ...listed, ...(more > 0 ? [`…另有 ${more} 处`] : [])].join('\n');
}

function showError(message) {
  setText(ui.error, message);
  ui.error.hidden = !message;
}

function renderPager(total, first) {
  const shown = state.channelVisibleSlots.length;
  setText(ui.pageStatus, total === 0 ? '没有符合条件的槽位'
    : `第 ${state.channelPage} / ${state.channelPageCount} 页 · 第 ${first + 1}–${first + shown} 行，共 ${total} 行`);
  ui.previous.disabled = state.channelPage <= 1;
  ui.next.disabled = state.channelPage >= state.channelPageCount;
}

function renderPickAll() {
  const visible = state.channelVisibleSlots;
  const picked = visible.filter((slot) => state.selectedChannels.has(slot)).length;
  ui.pickAll.checked = visible.length > 0 && picked === visible.length;
  ui.pickAll.indeterminate = picked > 0 && picked < visible.length;
}

function renderTable() {
  if (!ui.body) return;
  ui.clearRange();
  const { total, first } = computePage();
  const context = tableContext();
  ui.contextSignature = contextSignature(context);
  const active = document.activeElement;
  const focusedCell = ui.body.contains(active) ? [active.closest('tr')?.dataset.slot, active.dataset.key] : null;
  renderRows(ui.body, state.channelVisibleSlots, context);
  // Rebuilt rows keep the keyboard where it was.
  if (focusedCell) ui.body.querySelector(`tr[data-slot="${focusedCell[0]}"] [data-key="${focusedCell[1]}"]`)?.focus();
  renderPager(total, first);
  renderControls();
}

function syncRows(slots) {
  const context = tableContext();
  for (const slot of slots) {
    const row = ui.body.querySelector(`tr[data-slot="${slot}"]`);
    if (row) syncRow(row, context);
  }
  renderControls();
}

function emptyNote() {
  if (needsAuthentication()) return '电台设置了编程密码：请先在「密码与认证」中认证，再读取信道。';
  return isReadable() ? '点击「读取信道」载入 999 个槽位。' : '连接电台或打开离线工程后读取信道。';
}

function renderControls() {
  const loaded = state.channelsLoaded;
  const writable = gridEditable();
  const idle = !deviceBusy();
  const selection = state.selectedChannels.size;
  const drafts = state.channelDrafts.size;
  ui.empty.hidden = loaded;
  ui.grid.hidden = !loaded;
  setText(ui.emptyText, emptyNote());
  ui.toSecurity.hidden = !needsAuthentication();
  ui.read.disabled = !isReadable();
  ui.write.disabled = !(writable && state.channelToken && drafts > 0);
  setText(ui.summary, loaded ? `草稿 ${drafts} 个槽位 · 已选 ${selection} 个` : '');
  const problems = loaded ? allDraftProblems().length : 0;
  setText(ui.problems, problems ? `${problems} 处待修正` : '');
  ui.problems.hidden = problems === 0;
  ui.copy.disabled = !(loaded && selection > 0);
  ui.clear.disabled = !(loaded && writable && selection > 0);
  ui.revert.disabled = !(loaded && idle && sortedSelection().some((slot) => state.channelDrafts.has(slot)));
  ui.fill.disabled = !(loaded && writable && selection > 1 && ui.lastKey);
  ui.insert.disabled = !(loaded && writable && selection > 0);
  ui.delete.disabled = ui.insert.disabled;
  ui.print.disabled = !loaded;
  ui.undo.disabled = !(loaded && idle && canUndo());
  ui.redo.disabled = !(loaded && idle && canRedo());
  const paste = pasteRange();
  ui.paste.disabled = !(loaded && writable && paste.allowed);
  ui.pasteTarget.max = String(Math.max(1, state.channelSlotCount - paste.count + 1));
  setText(ui.clipboard, paste.count ? `剪贴板 ${paste.count} 个槽位` : '剪贴板为空');
  for (const input of ui.filters) input.disabled = !loaded;
  renderCSVButtons();
  renderPickAll();
}

function render() {
  if (!ui.body) return;
  if (state.channelsLoaded && contextSignature(tableContext()) !== ui.contextSignature) renderTable();
  else renderControls();
}

function forgetGrid() {
  Object.assign(state, {
    channelsLoaded: false, channelSlotCount: 0, channelToken: '', channelClipboard: null, channelDrag: 0, channelPage: 1,
  });
  state.channelOriginals = new Map();
  state.channelIssueMap = new Map();
  state.channelDrafts = new Map();
  state.selectedChannels = new Set();
  forgetOriginalValues();
  forgetDraftHistory();
  if (ui.error) showError('');
}

function resetGrid() {
  forgetGrid();
  forgetCSVSummary();
  renderTable();
}

function applyGrid(grid, keepPage) {
  const page = state.channelPage;
  forgetGrid();
  state.channelOriginals = new Map((grid?.channels ?? []).map((channel) => [Number(channel.number), channel]));
  state.channelIssueMap = new Map((grid?.issues ?? []).map((issue) => [Number(issue.number), issue.reason ?? '']));
  state.channelSlotCount = Number(grid?.slotCount) || state.boot?.channelCount || 999;
  state.channelToken = grid?.token ?? '';
  state.channelsLoaded = true;
  state.channelPage = keepPage ? page : 1;
  addLog('success', `已读取信道表：${state.channelOriginals.size} 个信道` + (state.channelIssueMap.size ? `，${state.channelIssueMap.size} 个异常槽位` : ''));
  renderTable();
}

async function readGrid({ keepPage = false, askDrafts = true } = {}) {
  if (askDrafts && state.channelDrafts.size > 0
    && !(await askConfirm('重新读取信道', '重新读取会撤销当前表格中的草稿。', '撤销并读取'))) return;
  const epoch = state.deviceEpoch;
  const outcome = await runExclusive('读取信道表', () => call('readChannelGrid'));
  if (!outcome.ok || epoch !== state.deviceEpoch) return;
  applyGrid(outcome.value, keepPage);
}

function showSlot(slot) {
  let index = filteredSlots().indexOf(slot);
  if (index < 0) {
    setFilter({ ...DEFAULT_FILTER });
    index = slot - 1;
  }
  state.channelPage = Math.floor(index / state.channelPageSize) + 1;
  renderTable();
  revealSlot(slot);
}

function revealSlot(slot) {
  ui.body.querySelector(`tr[data-slot="${slot}"]`)?.scrollIntoView({ block: 'nearest' });
}

// The drafts' preview: {preview, lines}, or {refused} / {cancelled} with the bad cells shown.
async function previewDrafts() {
  const encoded = encodeDrafts();
  if (encoded.problems) {
    showError(problemList(encoded.problems.map((problem) => problem.message)));
    showSlot(encoded.problems[0].slot);
    return { refused: `${encoded.problems.length} 处草稿有误` };
  }
  showError('');
  const lines = [`${encoded.changes.length} 个槽位有草稿`, ...changeLines(tableContext())];
  const outcome = await runExclusive('预检信道表', () => call('previewChannelGrid', { token: state.channelToken, changes: encoded.changes }));
  if (outcome.ok) return { preview: outcome.value, lines };
  return outcome.cancelled ? { cancelled: true } : { refused: '' };
}

const rereadGrid = () => readGrid({ keepPage: true, askDrafts: false });

async function writeGrid() {
  const epoch = state.deviceEpoch;
  const draft = await previewDrafts();
  if (!draft.preview || epoch !== state.deviceEpoch) return;
  const written = await runTransaction(draft.preview, { title: '写入信道表', detail: draft.lines.join('\n') });
  if (written.written && epoch === state.deviceEpoch) await rereadGrid();
}

// Typing into one cell is one undo step; every other edit is a step of its own.
function editCell(slot, key, value, typing) {
  recordDrafts(typing ? `${slot}:${key}` : '');
  setCell(slot, key, value);
  syncRows([slot]);
}

// A cell that takes no value now: a tone value whose kind is "无".
function cellIdle(slot, column) {
  return Boolean(column.kindKey) && Number(slotView(slot).values[column.kindKey]) === 0;
}

function fillCells(source, slots, key) {
  const column = COLUMN_BY_KEY.get(key);
  const targets = slots.filter((slot) => slot !== source && !state.channelIssueMap.has(slot) && !cellIdle(slot, column));
  if (!gridEditable() || !column || targets.length === 0) return;
  const value = slotView(source).values[key];
  recordDrafts();
  for (const slot of targets) setCell(slot, key, value);
  syncRows(targets);
}

function fillSelection() {
  const [source, ...targets] = sortedSelection();
  if (ui.lastKey && targets.length) fillCells(source, targets, ui.lastKey);
}

// A block of cells from a spreadsheet becomes drafts from the cell it is pasted into,
// over consecutive slots and the columns to the right.
function pasteBlock(startSlot, startKey, block) {
  if (!gridEditable()) return;
  const context = tableContext();
  const first = COLUMNS.findIndex((column) => column.key === startKey);
  const problems = [];
  let cells = 0;
  recordDrafts();
  block.forEach((texts, rowIndex) => {
    const slot = startSlot + rowIndex;
    if (slot > state.channelSlotCount) return;
    if (state.channelIssueMap.has(slot)) {
      problems.push(`${slotLabel(slot)}：${ISSUE_IN_RANGE}，未粘贴`);
      return;
    }
    texts.forEach((text, offset) => {
      const column = COLUMNS[first + offset];
      // A tone kind sits left of its value, so an idle value is known once its kind is pasted.
      if (!column || cellIdle(slot, column)) return;
      const pasted = pastedValue(column, text, context);
      if (pasted.error) problems.push(`${slotLabel(slot)} ${column.label}：${pasted.error}`);
      else {
        setCell(slot, column.key, pasted.value);
        cells += 1;
      }
    });
  });
  renderTable();
  showError(problems.length ? problemList(problems) : '');
  toast('info', '已粘贴为草稿', `${cells} 个单元格` + (problems.length ? `，${problems.length} 个未能识别` : ''));
}

function onPaste(event) {
  const row = event.target.closest?.('tr[data-slot]');
  const key = event.target.dataset?.key;
  const block = row && key ? parseBlock(event.clipboardData?.getData('text/plain')) : null;
  if (!block) return;
  event.preventDefault();
  pasteBlock(Number(row.dataset.slot), key, block);
}

function stepHistory(step) {
  if (!state.channelsLoaded || deviceBusy() || !step()) return;
  renderTable();
}

// Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) in the grid, or with nothing focused (rows rebuilt
// under the focus leave it on the page's body); other fields keep their own undo.
function onGridShortcut(event) {
  if (state.currentTab !== 'channels' || !(event.ctrlKey || event.metaKey) || event.altKey) return;
  if (event.target !== document.body && !ui.grid.contains(event.target)) return;
  if (event.target === ui.pasteTarget) return;
  const key = event.key.toLowerCase();
  const redo = key === 'y' || (key === 'z' && event.shiftKey);
  if (key !== 'z' && key !== 'y') return;
  event.preventDefault();
  stepHistory(redo ? redoDrafts : undoDrafts);
}

function pick(slot, checked) {
  if (checked) state.selectedChannels.add(slot);
  else state.selectedChannels.delete(slot);
  renderControls();
}

function pickPage() {
  const select = ui.pickAll.checked;
  for (const slot of state.channelVisibleSlots) {
    if (select) state.selectedChannels.add(slot);
    else state.selectedChannels.delete(slot);
  }
  syncRows(state.channelVisibleSlots);
}

function dropRow(from, to) {
  if (!gridEditable() || from === to) return;
  const slots = state.channelVisibleSlots;
  const [start, end] = [slots.indexOf(from), slots.indexOf(to)].sort((a, b) => a - b);
  if (start < 0) return;
  const range = slots.slice(start, end + 1);
  if (anyIssue(range)) {
    toast('warning', ISSUE_IN_RANGE);
    return;
  }
  recordDrafts();
  rotate(slots, from, to);
  syncRows(range);
}

// An empty row above the first selected slot, or the selected rows deleted (the lowest
// first, so that each shift leaves the others where they were); one undo step.
function shiftRows(slots, apply) {
  if (!gridEditable() || slots.length === 0) return;
  recordDrafts();
  for (const slot of slots) {
    const { error } = apply(slot);
    if (error) {
      toast('warning', error);
      break;
    }
  }
  renderTable();
}

function insertRows() {
  shiftRows(sortedSelection().slice(0, 1), insertRow);
}

function deleteRows() {
  shiftRows(sortedSelection().reverse(), deleteRow);
}

function sortBy(key) {
  state.channelSort = nextSort(key);
  markSort(ui.head, state.channelSort);
  renderTable();
}

function forSelection(apply) {
  if (deviceBusy()) return;
  const slots = sortedSelection();
  recordDrafts();
  slots.forEach(apply);
  syncRows(slots);
}

function copySelection() {
  const slots = sortedSelection();
  if (slots.length === 0) return;
  if (anyIssue(slots)) {
    toast('warning', ISSUE_IN_RANGE);
    return;
  }
  state.channelClipboard = slots.map(contentAsDraft);
  toast('info', '已复制', `${slots.length} 个槽位（${slots.length === 1 ? '' : '按编号排序，'}含草稿）。输入目标起始槽位后粘贴。`);
  renderControls();
}

function pasteClipboard() {
  const { first, allowed } = pasteRange();
  if (!allowed || !gridEditable()) return;
  recordDrafts();
  state.channelClipboard.forEach((item, index) => placeDraft(first + index, item));
  setFilter({ ...DEFAULT_FILTER });
  state.channelPage = pageOfSlot(first);
  renderTable();
  revealSlot(first);
}

function setFilter(filter) {
  state.channelFilter = filter;
  ui.scope.value = filter.scope;
  ui.band.value = filter.band;
  ui.search.value = filter.search;
}

function changeFilter() {
  state.channelFilter = { scope: ui.scope.value, band: ui.band.value, search: ui.search.value };
  state.channelPage = 1;
  renderTable();
}

function turnPage(delta) {
  state.channelPage += delta;
  renderTable();
}

function selectControl(testId, label, options, value) {
  const select = h('select', { class: 'toolbar-select', 'data-testid': testId, 'aria-label': label },
    options.map(([optionValue, text]) => h('option', { value: optionValue, text })));
  select.value = value;
  return select;
}

function buildToolbar() {
  ui.read = button('channel-read', '读取信道', () => readGrid(), { class: 'button primary', 'data-action': true });
  ui.write = button('channel-write', '写入信道表', writeGrid, { class: 'button primary', 'data-action': true });
  ui.scope = selectControl('channel-scope', '范围', [['all', '全部槽位'], ['used', '已用槽位']], DEFAULT_FILTER.scope);
  ui.band = selectControl('channel-band', '频段', [['all', '全部频段'], ...BAND_LABELS.map((label, index) => [String(index), label])], DEFAULT_FILTER.band);
  ui.search = h('input', { type: 'search', class: 'toolbar-search', 'data-testid': 'channel-search', placeholder: '搜索信道、名称、频率或状态', 'aria-label': '搜索' });
  ui.pageSize = selectControl('channel-page-size', '每页行数', PAGE_SIZES.map((size) => [String(size), `每页 ${size} 行`]), String(state.channelPageSize));
  ui.filters = [ui.scope, ui.band, ui.search, ui.pageSize];
  ui.scope.addEventListener('change', changeFilter);
  ui.band.addEventListener('change', changeFilter);
  ui.search.addEventListener('input', changeFilter);
  ui.pageSize.addEventListener('change', () => {
    state.channelPageSize = Number(ui.pageSize.value);
    changeFilter();
  });
  const [importButton, exportButton, exportCommonButton, cancelCSV] = csvButtons({ refresh: renderControls, afterWrite: () => readGrid({ keepPage: true, askDrafts: false }) });
  ui.print = button('channel-print-button', '打印信道表…', printChannels, { title: '打印或另存为 PDF：已用信道的一览表' });
  const files = foldingMenu('channel-file-menu', '文件 ▾', [importButton, exportButton, exportCommonButton, ui.print], 'menu-files');
  return h('div', { class: 'toolbar-row channel-toolbar' }, ui.read, ui.write, buildEditMenu(), files, cancelCSV,
    h('span', { class: 'toolbar-gap filters-gap' }), ui.scope, ui.band, ui.search);
}

// The selection's actions: a second toolbar line in a wide window, a menu in a small one.
function buildEditMenu() {
  ui.copy = button('channel-copy', '复制', copySelection);
  ui.clear = button('channel-clear', '清空', () => forSelection(clearSlot));
  ui.revert = button('channel-revert', '撤销草稿', () => forSelection(revertSlot), { class: 'button subtle' });
  ui.insert = button('channel-insert', '插入空行', insertRows, { title: '在第一个选中槽位处插入空行：其下连续的信道各下移一位，占用下方第一个空槽位' });
  ui.delete = button('channel-delete', '删除行', deleteRows, { title: '删除选中的信道：其下连续的信道各上移一位' });
  ui.pasteTarget = h('input', { type: 'number', class: 'toolbar-number', min: 1, step: 1, 'data-testid': 'channel-paste-target', 'aria-label': '目标起始槽位', placeholder: '起始槽位' });
  ui.pasteTarget.addEventListener('input', renderControls);
  ui.paste = button('channel-paste', '粘贴', pasteClipboard);
  ui.fill = button('channel-fill', '向下填充', fillSelection, { title: '把第一个选中槽位的当前列填入其余选中槽位（单元格内 Ctrl+D）' });
  ui.undo = button('channel-undo', '撤销', () => stepHistory(undoDrafts), { class: 'button subtle', title: 'Ctrl+Z' });
  ui.redo = button('channel-redo', '重做', () => stepHistory(redoDrafts), { class: 'button subtle', title: 'Ctrl+Shift+Z' });
  ui.clipboard = h('span', { class: 'toolbar-note', 'data-testid': 'channel-clipboard' });
  return foldingMenu('channel-edit-menu', '编辑 ▾', [h('span', { class: 'toolbar-break' }), h('span', { class: 'toolbar-label', text: '选中槽位' }),
    ui.copy, ui.clear, ui.revert, ui.fill, ui.insert, ui.delete, ui.undo, ui.redo,
    h('span', { class: 'toolbar-gap' }), h('span', { class: 'menu-line' }, h('span', { class: 'toolbar-label', text: '粘贴到' }), ui.pasteTarget, ui.paste, ui.clipboard)], 'menu-edit');
}

function build(section, title) {
  const toolbar = buildToolbar();
  ui.emptyText = h('span', { 'data-testid': 'channel-empty-text' });
  ui.toSecurity = button('channel-to-security', '前往密码与认证', () => showView('security'), { class: 'button small' });
  ui.empty = h('p', { class: 'empty-note', 'data-testid': 'channel-empty' }, ui.emptyText, ' ', ui.toSecurity);
  ui.error = h('p', { class: 'form-error', 'data-testid': 'channel-error', hidden: true });
  ui.pickAll = h('input', { type: 'checkbox', class: 'cell-check', 'data-testid': 'channel-pick-page', 'aria-label': '选择本页', onchange: pickPage });
  ui.body = h('tbody', { 'data-testid': 'channel-rows' });
  wireTable(ui.body, { cell: editCell, pick, drop: dropRow });
  ui.clearRange = wireGridKeys(ui.body, { fill: fillCells });
  ui.body.addEventListener('paste', onPaste);
  ui.body.addEventListener('focusin', (event) => {
    if (!event.target.dataset?.key || ui.lastKey === event.target.dataset.key) return;
    ui.lastKey = event.target.dataset.key;
    renderControls();
  });
  ui.body.addEventListener('focusout', closeDraftGroup);
  ui.summary = h('span', { class: 'toolbar-note', 'data-testid': 'channel-summary' });
  ui.problems = h('span', { class: 'toolbar-note problems', 'data-testid': 'channel-problems', hidden: true });
  ui.pageStatus = h('span', { class: 'pager-status', 'data-testid': 'channel-page-status' });
  ui.previous = button('channel-previous', '上一页', () => turnPage(-1));
  ui.next = button('channel-next', '下一页', () => turnPage(1));
  ui.head = tableHead(ui.pickAll, sortBy);
  markSort(ui.head, state.channelSort);
  ui.grid = h('div', { class: 'channel-grid' }, ui.error,
    h('div', { class: 'channel-scroller' }, h('table', { class: 'channel-table', 'data-testid': 'channel-table' }, ui.head, ui.body)),
    h('div', { class: 'pager' }, ui.summary, ui.problems, h('span', { class: 'pager-fill' }), ui.pageSize, ui.previous, ui.pageStatus, ui.next));
  section.classList.add('fill', 'wide');
  section.append(viewHeader(title, '修改先存为草稿；写入前预检差异，确认后逐块写入并校验。'),
    h('section', { class: 'card channel-card' }, toolbar, csvSummary(), ui.empty, ui.grid), ...toneDataLists());
  renderTable();
}

export const channelsView = { build };

export function setupChannels() {
  registerDeviceView({ hasDrafts: () => state.channelDrafts.size > 0, clear: resetGrid });
  document.addEventListener('keydown', onGridShortcut);
  setupChannelPrint(tableContext);
  registerReader('信道', () => readGrid({ askDrafts: false }));
  registerDraftWriter('信道', { hasDrafts: () => state.channelDrafts.size > 0, preview: previewDrafts, written: rereadGrid });
  onRefresh(render);
}
