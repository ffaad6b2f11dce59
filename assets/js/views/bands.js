// Band plan: the bands in force, the global definition and the eight groups; band rows,
// group names and switches and the plan selection are previewed and written through
// the region transaction. Every edit waits for the hidden-settings unlock.

import { call } from '../bridge.js';
import { h, setText, showError } from '../dom.js';
import { state, deviceBusy, isReadable, isWritable, onRefresh } from '../state.js';
import { errorMessage, runExclusive } from '../ops.js';
import { editorsChanged, markEditorFilled, registerDeviceView } from '../device-views.js';
import { registerReader } from '../read-all.js';
import { registerDraftWriter } from '../write-all.js';
import { runTransaction } from '../transaction.js';
import { editPreview } from '../preview-write.js';
import { openHiddenUnlock } from '../hidden.js';
import { BAND_LABELS } from '../labels.js';
import {
  ACTIVE_SCOPE, currentSelection, frequencyInputs, groupChanges, rangeText, rowChanges, rowEdit, rowTexts, scopeBands, scopeEntries,
  selectionChanged, selectionChanges, selectionChoices, selectionRequest, sourceText,
} from '../band-plan.js';
import { guardTextInput, refusalNote } from '../text-fields.js';
import { card, viewHeader } from './common.js';

const ui = {};

function bands() {
  return state.bands;
}

function plan() {
  return bands().plan;
}

function unlocked() {
  return Boolean(state.status.hiddenUnlocked);
}

function canEdit() {
  return Boolean(plan()) && isWritable() && unlocked() && !deviceBusy();
}

function applyLabel() {
  return state.status.offline ? '应用到工程' : '应用到电台';
}

function renderScopes() {
  const { scope, group } = bands();
  ui.scopes.replaceChildren(...scopeEntries(plan()).map((entry) => {
    const active = entry.scope === scope && (entry.scope !== 'group' || entry.group === group);
    return h('button', {
      type: 'button', class: 'band-scope' + (active ? ' active' : ''), 'data-testid': 'band-scope', 'data-scope': entry.key,
      onclick: () => selectScope(entry),
    }, h('span', { class: 'band-scope-label', text: entry.label }), entry.note ? h('span', { class: 'band-scope-note', text: entry.note }) : null);
  }));
}

function renderTable() {
  const { scope, group, band } = bands();
  const rows = scopeBands(plan(), scope, group).map((row) => h('tr', { 'data-testid': 'band-row', 'data-band': row.index, class: row.index === band ? 'selected' : '' },
    h('td', { class: 'band-name', text: BAND_LABELS[row.index] ?? `频段 ${row.index + 1}` }),
    h('td', { 'data-testid': 'band-rx', text: rangeText(row.rxEnabled, row.rxStartHz, row.rxEndHz) }),
    h('td', { 'data-testid': 'band-tx', text: rangeText(row.txEnabled, row.txStartHz, row.txEndHz) }),
    h('td', {}, scope === ACTIVE_SCOPE ? null : h('button', {
      type: 'button', class: 'button subtle small', 'data-testid': 'band-edit', 'data-band': row.index, disabled: !canEdit(),
      onclick: () => openRow(row), text: '编辑',
    }))));
  ui.rows.replaceChildren(...rows);
  ui.tableEmpty.hidden = rows.length > 0;
}

function renderWarnings() {
  const warnings = plan()?.warnings ?? [];
  ui.warnings.replaceChildren(...warnings.map((text) => h('li', { text })));
  ui.warnings.hidden = warnings.length === 0;
}

function renderSelection() {
  const choices = selectionChoices(plan());
  const chosen = ui.selection.value || currentSelection(plan());
  ui.selection.replaceChildren(...choices.map(([value, label]) => h('option', { value, text: label })));
  ui.selection.value = choices.some(([value]) => value === chosen) ? chosen : currentSelection(plan());
}

function renderGroupEditor() {
  const { scope, group } = bands();
  const entry = plan()?.groups?.[group];
  ui.groupEditor.hidden = scope !== 'group' || !entry;
  if (ui.groupEditor.hidden) return;
  setText(ui.groupTitle, `方案 ${entry.selection}`);
  if (ui.groupEditor.dataset.group !== String(group)) {
    ui.groupEditor.dataset.group = String(group);
    ui.groupName.value = entry.name;
    ui.groupEnabled.checked = entry.enabled;
    markEditorFilled(ui.groupEditor);
  }
}

function renderState() {
  if (!ui.read) return;
  const loaded = Boolean(plan());
  ui.read.disabled = !isReadable() || deviceBusy();
  ui.lock.hidden = !loaded || unlocked();
  ui.unlock.disabled = !(isWritable() && state.status.hiddenUnlockSupported);
  setText(ui.status, loaded ? `当前生效：${sourceText(plan())} · 连续启用 ${plan().availableGroupCount} 组` : '尚未读取。');
  const editable = canEdit();
  for (const button of [ui.selectionApply, ui.rowApply, ui.groupApply]) setText(button, applyLabel());
  ui.selection.disabled = !editable;
  ui.selectionApply.disabled = !editable || !selectionChanged(plan(), ui.selection.value);
  for (const control of ui.rowEditor.querySelectorAll('input, button')) control.disabled = !editable && control !== ui.rowCancel;
  for (const control of [ui.groupName, ui.groupEnabled, ui.groupApply]) control.disabled = !editable;
  for (const button of ui.rows.querySelectorAll('[data-testid="band-edit"]')) button.disabled = !editable;
}

function render() {
  renderScopes();
  renderTable();
  renderWarnings();
  renderSelection();
  renderGroupEditor();
  renderRowEditor();
  renderState();
}

function selectScope(entry) {
  bands().scope = entry.scope;
  bands().group = entry.group;
  bands().band = null;
  render();
}

function openRow(row) {
  bands().band = row.index;
  const texts = rowTexts(row);
  ui.rxEnabled.checked = row.rxEnabled;
  ui.txEnabled.checked = row.txEnabled;
  for (const [key] of frequencyInputs()) ui.inputs[key].value = texts[key];
  showError(ui.rowError, '');
  render();
  markEditorFilled(ui.rowEditor);
  ui.rowEditor.scrollIntoView({ block: 'nearest' });
  ui.inputs.rxStartHz.focus();
}

function renderRowEditor() {
  const { band } = bands();
  ui.rowEditor.hidden = band === null || band === undefined;
  if (!ui.rowEditor.hidden) setText(ui.rowTitle, `编辑 ${BAND_LABELS[band]}`);
}

async function readBands() {
  const epoch = state.deviceEpoch;
  const outcome = await runExclusive('读取频率计划', () => call('readBands'));
  if (!outcome.ok || epoch !== state.deviceEpoch) return;
  bands().plan = outcome.value.plan;
  ui.selection.value = '';
  ui.groupEditor.dataset.group = '';
  render();
}

// One preview: {preview}, or {refused} / {cancelled} with the refusal shown in
// `errorNode` (and the unlock dialog when the backend asks for it).
async function previewBand({ label, command, args, errorNode }) {
  showError(errorNode, '');
  const outcome = await runExclusive(label, () => call(command, args), { inline: true });
  if (outcome.ok) return { preview: outcome.value };
  if (outcome.error?.code === 'hidden_unlock_required') openHiddenUnlock();
  if (outcome.error) showError(errorNode, errorMessage(outcome.error));
  return outcome.cancelled ? { cancelled: true } : { refused: outcome.error ? errorMessage(outcome.error) : '' };
}

async function rereadPlan() {
  bands().band = null;
  await readBands();
}

// Runs one preview of `edit` ({label, command, args, title, errorNode, detail}, or
// {refused}) and its transaction; re-reads the plan after a write.
async function previewAndWrite(edit) {
  if (edit.refused) return;
  const epoch = state.deviceEpoch;
  const outcome = await previewBand(edit);
  if (!outcome.preview || epoch !== state.deviceEpoch) return;
  const written = await runTransaction(outcome.preview, { title: edit.title, detail: edit.detail });
  if (written.written) await rereadPlan();
}

function rowDraft() {
  const { scope, group, band } = bands();
  const texts = Object.fromEntries(frequencyInputs().map(([key]) => [key, ui.inputs[key].value]));
  const parsed = rowEdit({ rxEnabled: ui.rxEnabled.checked, txEnabled: ui.txEnabled.checked, texts });
  if (parsed.error) {
    showError(ui.rowError, parsed.error);
    return { refused: parsed.error };
  }
  const row = scopeBands(plan(), scope, group).find((entry) => entry.index === band);
  return { label: '预检频段定义', command: 'previewBandRow', args: { scope, group, band, edit: parsed.edit },
    title: `写入频段定义 · ${BAND_LABELS[band]}`, errorNode: ui.rowError, detail: rowChanges(row, parsed.edit).join('\n') };
}

function groupDraft() {
  const index = bands().group;
  const edit = { index, name: ui.groupName.value, enabled: ui.groupEnabled.checked };
  return { label: '预检频段组', command: 'previewBandGroup', args: { edit }, title: `写入频段组 ${index + 1}`, errorNode: ui.groupError,
    detail: groupChanges(plan().groups[index], edit).join('\n') };
}

const applyRow = () => previewAndWrite(rowDraft());
const applyGroup = () => previewAndWrite(groupDraft());

function applySelection() {
  const choice = ui.selection.value;
  return previewAndWrite({ label: '预检频段选择', command: 'previewBandSelection', args: selectionRequest(plan(), choice), title: '写入频段选择',
    errorNode: ui.selectionError, detail: selectionChanges(plan(), choice).join('\n') });
}

function clearBands() {
  state.bands = { plan: null, scope: ACTIVE_SCOPE, group: 0, band: null };
  if (ui.rows) render();
}

function checkField(testid, label) {
  const input = h('input', { type: 'checkbox', 'data-testid': testid });
  return [input, h('label', { class: 'check-field' }, input, h('span', { text: label }))];
}

function buildRowEditor() {
  const [rxEnabled, rxField] = checkField('band-rx-enabled', '接收');
  const [txEnabled, txField] = checkField('band-tx-enabled', '发射');
  ui.rxEnabled = rxEnabled;
  ui.txEnabled = txEnabled;
  ui.inputs = {};
  const inputs = frequencyInputs().map(([key, label]) => {
    ui.inputs[key] = h('input', { type: 'text', class: 'band-input mono', 'data-testid': `band-${key}`, inputmode: 'decimal', spellcheck: 'false', 'aria-label': `${label} MHz` });
    return h('label', { class: 'dialog-field' }, h('span', { class: 'field-label', text: `${label} MHz` }), ui.inputs[key]);
  });
  ui.rowTitle = h('h3', { class: 'band-editor-title' });
  ui.rowError = h('p', { class: 'form-error', 'data-testid': 'band-row-error', hidden: true });
  ui.rowApply = h('button', { type: 'button', class: 'button primary', 'data-testid': 'band-row-apply', 'data-action': true, onclick: applyRow });
  ui.rowCancel = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'band-row-cancel', text: '取消',
    onclick: () => { bands().band = null; render(); } });
  ui.rowEditor = h('div', { class: 'band-editor', 'data-testid': 'band-row-editor', hidden: true },
    ui.rowTitle, h('div', { class: 'band-flags' }, rxField, txField), h('div', { class: 'band-inputs' }, inputs),
    ui.rowError, h('div', { class: 'card-actions' }, ui.rowApply, ui.rowCancel));
}

function buildGroupEditor() {
  ui.groupTitle = h('h3', { class: 'band-editor-title' });
  ui.groupName = h('input', { type: 'text', class: 'band-input', 'data-testid': 'band-group-name', spellcheck: 'false', autocomplete: 'off', 'aria-label': '组名' });
  const nameNote = refusalNote('band-group-name-refused');
  guardTextInput(ui.groupName, { encoding: 'gbk', bytes: 8, note: nameNote });
  const [enabled, enabledField] = checkField('band-group-enabled', '启用此组');
  ui.groupEnabled = enabled;
  ui.groupError = h('p', { class: 'form-error', 'data-testid': 'band-group-error', hidden: true });
  ui.groupApply = h('button', { type: 'button', class: 'button', 'data-testid': 'band-group-apply', 'data-action': true, onclick: applyGroup });
  ui.groupEditor = h('div', { class: 'band-editor', 'data-testid': 'band-group-editor', hidden: true },
    ui.groupTitle, h('label', { class: 'dialog-field' }, h('span', { class: 'field-label', text: '组名（最多 8 字节，汉字占 2 字节）' }), ui.groupName, nameNote),
    enabledField, ui.groupError, h('div', { class: 'card-actions' }, ui.groupApply));
}

function build(section, title) {
  ui.read = h('button', { type: 'button', class: 'button primary', 'data-testid': 'bands-read', 'data-action': true, onclick: readBands, text: '读取频率计划' });
  ui.status = h('span', { class: 'toolbar-note', 'data-testid': 'bands-status' });
  ui.unlock = h('button', { type: 'button', class: 'button', 'data-testid': 'bands-unlock', onclick: openHiddenUnlock, text: '认证隐藏功能' });
  ui.lock = h('div', { class: 'lock-note', 'data-testid': 'bands-locked', hidden: true },
    h('span', { text: '频率计划位于隐藏参数区域，修改前需先认证隐藏功能。' }), ui.unlock);
  ui.warnings = h('ul', { class: 'band-warnings', 'data-testid': 'bands-warnings', hidden: true });
  ui.selection = h('select', { class: 'toolbar-select', 'data-testid': 'band-selection', 'aria-label': '使用的方案', onchange: renderState });
  ui.selectionApply = h('button', { type: 'button', class: 'button', 'data-testid': 'band-selection-apply', 'data-action': true, onclick: applySelection });
  ui.selectionError = h('p', { class: 'form-error', 'data-testid': 'band-selection-error', hidden: true });
  ui.scopes = h('nav', { class: 'band-scopes', 'data-testid': 'band-scopes', 'aria-label': '频段方案' });
  ui.rows = h('tbody');
  ui.tableEmpty = h('p', { class: 'empty-note', text: '读取频率计划后显示。' });
  buildRowEditor();
  buildGroupEditor();
  const table = h('table', { class: 'band-table', 'data-testid': 'band-table' },
    h('thead', {}, h('tr', {}, h('th', { text: '频段' }), h('th', { text: '接收（MHz）' }), h('th', { text: '发射（MHz）' }), h('th', {}))), ui.rows);
  section.append(viewHeader(title, '原厂频段表、全局方案与 8 个自定义频段组；修改会先预检差异，确认后写入并校验。'),
    card('', h('div', { class: 'toolbar-row' }, ui.read, ui.status), ui.lock, ui.warnings,
      h('div', { class: 'toolbar-row band-selection-row' }, h('span', { class: 'toolbar-label', text: '使用的方案' }), ui.selection, ui.selectionApply),
      ui.selectionError),
    h('div', { class: 'bands-layout' }, card('', ui.scopes),
      h('section', { class: 'card' }, h('div', { class: 'band-table-wrap' }, table), ui.tableEmpty, ui.rowEditor, ui.groupEditor)));
  clearBands();
}

export const bandsView = { build };

export function setupBands() {
  registerDeviceView({ hasDrafts: () => editorsChanged(ui.rowEditor, ui.groupEditor), clear: clearBands });
  registerReader('频率计划', readBands);
  registerDraftWriter('频段定义', { hasDrafts: () => editorsChanged(ui.rowEditor), preview: editPreview(rowDraft, previewBand), written: rereadPlan });
  registerDraftWriter('频段组', { hasDrafts: () => editorsChanged(ui.groupEditor), preview: editPreview(groupDraft, previewBand), written: rereadPlan });
  onRefresh(renderState);
}
