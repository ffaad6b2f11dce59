// Radio settings: controls built from the backend's schema fields, grouped as the
// backend orders them; changed values go through previewSettings and the region
// transaction, then the settings are read again.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, deviceBusy, isReadable, isWritable, onRefresh } from '../state.js';
import { errorMessage, runExclusive } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { registerDeviceView } from '../device-views.js';
import { registerReader } from '../read-all.js';
import { registerDraftWriter } from '../write-all.js';
import { runTransaction } from '../transaction.js';
import { openHiddenUnlock } from '../hidden.js';
import {
  choiceEntries, controlKind, controlText, fieldError, fieldLabel, fieldMeta, fieldOfMessage, inputLimits, parseControl, refusalText, sameValue,
  storageHelp, textLimits, valueText,
} from '../setting-fields.js';
import { changeText } from '../field-changes.js';
import { guardTextInput, refusalNote } from '../text-fields.js';
import { card, viewHeader } from './common.js';

const LOCKED_GROUP = 'advanced';
const TITLE = '保存常规设置';

const ui = {};
// Per field id: {field, control, error, row}.
const controls = new Map();
// Whether the rows show where each field is stored; kept across reads.
let expert = false;

function settings() {
  return state.settings;
}

function groupLocked(group) {
  return group === LOCKED_GROUP && !state.status.hiddenUnlocked;
}

function editable(field) {
  return isWritable() && field.writable && !groupLocked(field.group);
}

// Every field's message is kept by id, so that the bad fields of all groups stay marked
// at once; the rows of the group shown display theirs.
function showFieldError(id, message) {
  if (message) settings().errors.set(id, message);
  else settings().errors.delete(id);
  const entry = controls.get(id);
  if (!entry) return;
  setText(entry.error, message);
  entry.error.hidden = !message;
  entry.row.classList.toggle('invalid', Boolean(message));
}

function showFormError(message) {
  setText(ui.error, message);
  ui.error.hidden = !message;
}

function clearErrors() {
  for (const id of [...settings().errors.keys()]) showFieldError(id, '');
  showFormError('');
}

function fieldById(id) {
  return settings().fields.find((field) => field.id === id);
}

function isDraft(field, text) {
  return text !== controlText(field, settings().original.get(field.id));
}

// {changes, errors, fields, lines}: every editable field whose draft differs from the
// value read, and each change as the confirmation names it.
function collectChanges() {
  const changes = {};
  const errors = [];
  const fields = [];
  const lines = [];
  for (const [id, text] of settings().drafts) {
    const field = fieldById(id);
    if (!field || !editable(field)) continue;
    const original = settings().original.get(id);
    const error = fieldError(field, text);
    const parsed = parseControl(field, text);
    if (error) errors.push([id, error]);
    else if (!sameValue(field, parsed.value, original)) {
      changes[id] = parsed.value;
      fields.push(field);
      lines.push(changeText(fieldLabel(field), valueText(field, original), valueText(field, parsed.value)));
    }
  }
  return { changes, errors, fields, lines };
}

function changedCount() {
  return settings().drafts.size;
}

function buildControl(field, value) {
  const kind = controlKind(field);
  const attrs = { class: 'setting-input', id: `setting-${field.id}`, 'data-testid': `setting-${field.id}` };
  if (kind === 'choice' || kind === 'switch') {
    return h('select', attrs, choiceEntries(field, value).map(([text, label]) => h('option', { value: text, text: label })));
  }
  if (kind === 'text') return h('input', { ...attrs, type: 'text', spellcheck: 'false', autocomplete: 'off' });
  return h('input', { ...attrs, type: 'number', ...inputLimits(field), class: 'setting-input mono' });
}

function fieldRow(field, value) {
  const control = buildControl(field, value);
  control.value = settings().drafts.get(field.id) ?? controlText(field, value);
  const error = h('p', { class: 'form-error setting-error', 'data-testid': `setting-error-${field.id}`, hidden: true });
  const meta = fieldMeta(field);
  const help = storageHelp(field) ? '' : field.help;
  const refused = refusalNote(`setting-refused-${field.id}`);
  const row = h('div', { class: 'setting-row', 'data-testid': 'setting-row', 'data-field': field.id },
    h('div', { class: 'setting-head' },
      h('label', { class: 'setting-label', for: `setting-${field.id}`, title: [meta, storageHelp(field) ? field.help : ''].filter(Boolean).join('\n') },
        h('span', { 'data-testid': 'setting-label', text: fieldLabel(field) }),
        field.writable ? null : h('span', { class: 'badge warn', text: '只读' })),
      expert ? h('span', { class: 'setting-meta', 'data-testid': 'setting-meta', text: meta }) : null),
    control,
    help ? h('p', { class: 'setting-help', text: help }) : null,
    expert && storageHelp(field) ? h('p', { class: 'setting-help', text: field.help }) : null,
    refused,
    error);
  const markDraft = () => {
    if (isDraft(field, control.value)) settings().drafts.set(field.id, control.value);
    else settings().drafts.delete(field.id);
    row.classList.toggle('changed', settings().drafts.has(field.id));
  };
  markDraft();
  controls.set(field.id, { field, control, error, row });
  showFieldError(field.id, settings().errors.get(field.id) ?? '');
  const text = textLimits(field);
  if (text) guardTextInput(control, { ...text, note: refused });
  control.addEventListener('input', () => {
    markDraft();
    showFieldError(field.id, settings().drafts.has(field.id) ? fieldError(field, control.value) : '');
    showFormError('');
    renderGroups();
    renderState();
  });
  return row;
}

// The number of bad fields per group.
function errorCounts() {
  const counts = new Map();
  for (const id of settings().errors.keys()) {
    const group = fieldById(id)?.group;
    counts.set(group, (counts.get(group) ?? 0) + 1);
  }
  return counts;
}

function renderGroups() {
  const { groups, group } = settings();
  const counts = errorCounts();
  ui.groups.replaceChildren(...groups.map((g) => h('button', {
    type: 'button', class: 'setting-group' + (g.id === group ? ' active' : ''), 'data-testid': 'settings-group', 'data-group': g.id,
    'aria-pressed': g.id === group ? 'true' : 'false', onclick: () => selectGroup(g.id),
  }, h('span', { text: g.label }), g.id === LOCKED_GROUP ? h('span', { class: 'badge warn', text: '隐藏' }) : null,
  counts.get(g.id) ? h('span', { class: 'badge danger', 'data-testid': 'settings-group-errors', text: `${counts.get(g.id)} 项有误` }) : null)));
}

function renderFields() {
  controls.clear();
  const { fields, group } = settings();
  const rows = fields.filter((field) => field.group === group).map((field) => fieldRow(field, settings().original.get(field.id)));
  ui.fields.replaceChildren(...(rows.length ? rows : [h('p', { class: 'empty-note', text: settings().loaded ? '该分组没有字段。' : '读取设置后显示。' })]));
}

function renderState() {
  if (!ui.read) return;
  const { loaded, group } = settings();
  const changed = changedCount();
  ui.read.disabled = !isReadable() || deviceBusy();
  const bad = settings().errors.size;
  ui.save.disabled = !(loaded && isWritable() && changed > 0) || deviceBusy();
  ui.revert.disabled = changed === 0;
  const locked = loaded && groupLocked(group);
  ui.lock.hidden = !locked;
  ui.unlock.disabled = !(isWritable() && state.status.hiddenUnlockSupported);
  for (const { field, control } of controls.values()) control.disabled = !editable(field);
  const pending = changed ? `${changed} 项待保存` : '无修改';
  setText(ui.status, loaded ? `${settings().fields.length} 项设置 · ${pending}${bad ? ` · ${bad} 项有误` : ''}` : '尚未读取。');
}

function render() {
  renderGroups();
  renderFields();
  renderState();
}

function selectGroup(id) {
  settings().group = id;
  render();
}

function applyRead(result) {
  const current = settings();
  const groups = result.groups ?? [];
  current.groups = groups;
  current.fields = result.fields ?? [];
  current.original = new Map(current.fields.map((field) => [field.id, field.value]));
  current.drafts = new Map();
  current.errors = new Map();
  current.loaded = true;
  if (!groups.some((g) => g.id === current.group)) current.group = groups[0]?.id ?? '';
  clearErrors();
  render();
}

async function readSettings({ confirmDrafts = true } = {}) {
  if (confirmDrafts && changedCount() > 0
    && !(await askConfirm('重新读取设置', '重新读取会撤销尚未保存的设置修改。', '撤销并读取'))) return;
  const epoch = state.deviceEpoch;
  const outcome = await runExclusive('读取常规设置', () => call('readSettings', { group: '' }));
  if (outcome.ok && epoch === state.deviceEpoch) applyRead(outcome.value);
}

// Shows the message under the field, switching to the field's group if need be.
function showErrorAt(field, message) {
  showFieldError(field.id, message);
  if (field.group !== settings().group) selectGroup(field.group);
  else renderGroups();
}

function showRefusal(error, fields) {
  const message = errorMessage(error);
  if (error.code === 'hidden_unlock_required') openHiddenUnlock();
  const field = fieldOfMessage(fields, message);
  if (field) showErrorAt(field, refusalText(field, message));
  else showFormError(message);
}

// Marks every bad field and turns to the first one's group unless the group shown has one.
function showAllErrors(errors) {
  for (const [id, message] of errors) showFieldError(id, message);
  const shown = errors.some(([id]) => fieldById(id).group === settings().group);
  if (!shown) selectGroup(fieldById(errors[0][0]).group);
  else render();
  showFormError(`${errors.length} 项设置有误，请先修改标出的字段。`);
}

// The drafts' preview: null when nothing changed, {preview, lines}, or {refused} /
// {cancelled} with the refusal shown at its fields.
async function previewDrafts() {
  clearErrors();
  const { changes, errors, fields, lines } = collectChanges();
  if (errors.length > 0) {
    showAllErrors(errors);
    return { refused: `${errors.length} 项设置有误` };
  }
  if (fields.length === 0) return null;
  const outcome = await runExclusive('预检常规设置', () => call('previewSettings', { changes }), { inline: true });
  if (outcome.ok) return { preview: outcome.value, lines: [`修改 ${fields.length} 项：`, ...lines] };
  if (outcome.error) showRefusal(outcome.error, fields);
  return outcome.cancelled ? { cancelled: true } : { refused: outcome.error ? errorMessage(outcome.error) : '' };
}

async function saveSettings() {
  const epoch = state.deviceEpoch;
  const draft = await previewDrafts();
  if (!draft?.preview || epoch !== state.deviceEpoch) return;
  const written = await runTransaction(draft.preview, { title: TITLE, detail: draft.lines.join('\n') });
  if (written.written) await readSettings({ confirmDrafts: false });
}

function revert() {
  settings().drafts.clear();
  clearErrors();
  render();
}

function clearSettings() {
  state.settings = { groups: [], fields: [], group: '', loaded: false, original: new Map(), drafts: new Map(), errors: new Map() };
  if (ui.fields) render();
}

function build(section, title) {
  ui.read = h('button', { type: 'button', class: 'button primary', 'data-testid': 'settings-read', 'data-action': true, onclick: () => readSettings(), text: '读取设置' });
  ui.save = h('button', { type: 'button', class: 'button', 'data-testid': 'settings-save', 'data-action': true, onclick: saveSettings, text: '保存修改' });
  ui.revert = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'settings-revert', onclick: revert, text: '撤销修改' });
  ui.status = h('span', { class: 'toolbar-note', 'data-testid': 'settings-status' });
  ui.expert = h('input', { type: 'checkbox', 'data-testid': 'settings-expert', onchange: () => { expert = ui.expert.checked; render(); } });
  ui.error = h('p', { class: 'form-error', 'data-testid': 'settings-error', hidden: true });
  ui.groups = h('div', { class: 'setting-groups', 'data-testid': 'settings-groups', role: 'toolbar', 'aria-label': '设置分组' });
  ui.unlock = h('button', { type: 'button', class: 'button', 'data-testid': 'settings-unlock', onclick: openHiddenUnlock, text: '认证隐藏功能' });
  ui.lock = h('div', { class: 'lock-note', 'data-testid': 'settings-locked', hidden: true },
    h('span', { text: '隐藏设置需先用机身特殊设置口令认证隐藏功能，认证前只能查看。' }), ui.unlock);
  ui.fields = h('div', { class: 'setting-list', 'data-testid': 'settings-fields' });
  section.append(viewHeader(title, '按设置表读取和修改显示、按键、信令、APRS 等电台设置；保存前先预检差异。'),
    card('', h('div', { class: 'toolbar-row' }, ui.read, ui.save, ui.revert, ui.status,
      h('label', { class: 'check-field settings-expert', title: '在每项设置旁显示它在电台存储中的类型、长度和地址' }, ui.expert, h('span', { text: '显示存储位置' }))), ui.error, ui.groups, ui.lock, ui.fields));
  clearSettings();
}

export const settingsView = { build };

export function setupSettings() {
  registerDeviceView({ hasDrafts: () => changedCount() > 0, clear: clearSettings });
  registerReader('电台设置', () => readSettings({ confirmDrafts: false }));
  registerDraftWriter('电台设置', { hasDrafts: () => changedCount() > 0, preview: previewDrafts, written: () => readSettings({ confirmDrafts: false }) });
  onRefresh(renderState);
}
