// Lists and contacts: the 32 scan lists, the DTMF and five-tone contact books and the
// 64 preset messages, one pane each; an entry is edited, previewed and written through
// the region transaction, then its table is read again.

import { h, setText, showError } from '../dom.js';
import { state, deviceBusy, isReadable, isWritable, onRefresh } from '../state.js';
import { editorsChanged, markEditorFilled, registerDeviceView } from '../device-views.js';
import { registerReader } from '../read-all.js';
import { registerDraftWriter } from '../write-all.js';
import { cancellableCall, editPreview, stopButton, writeEdit } from '../preview-write.js';
import {
  CURRENT_CHANNEL, MESSAGE_BYTES, NO_PRIORITY, blankText, contactCodeError, isUnused, membersText, messageDetail, messageStatus, messageStorage,
  messageText, parseMembers, parsePriority, priorityText,
} from '../list-fields.js';
import { ASCII, byteCountText, guardTextInput, refusalNote } from '../text-fields.js';
import { changeTexts } from '../field-changes.js';
import { button, card, viewHeader } from './common.js';

const PANES = [['scan', '扫描列表'], ['contacts', '联系人'], ['messages', '预置短信']];
const CONTACT_KINDS = [['dtmf', 'DTMF 联系人'], ['five_tone', '五音联系人']];

const ui = { scan: {}, contacts: {}, messages: {} };

function field(label, control, note = null) {
  return h('label', { class: 'form-field' }, h('span', { class: 'form-label', text: label }), control, note);
}

function textInput(testId, label, extra = {}) {
  return h('input', { type: 'text', class: 'form-input', 'data-testid': testId, 'aria-label': label, spellcheck: 'false', autocomplete: 'off', ...extra });
}

function table(testId, head, body) {
  return h('div', { class: 'band-table-wrap list-table-wrap' },
    h('table', { class: 'band-table', 'data-testid': testId }, h('thead', {}, h('tr', {}, head.map((text) => h('th', { text })))), body));
}

function editButton(testId, onclick) {
  return h('button', { type: 'button', class: 'button subtle small', 'data-testid': testId, text: '编辑', onclick });
}

// Rows of a pane's table; the row being edited is marked.
function renderTable(pane, rows, editing, cellsOf, open, titleOf = () => undefined) {
  pane.rows.replaceChildren(...rows.map((row, index) => h('tr', { 'data-testid': `${pane.prefix}-row`, 'data-index': index, class: index === editing ? 'selected' : '', title: titleOf(row) },
    cellsOf(row).map((text) => h('td', { text })), h('td', {}, editButton(`${pane.prefix}-edit`, () => open(index))))));
  pane.empty.hidden = rows.length > 0;
}

// Opens a pane's editor with no old refusal showing and brings it into view.
function showEditor(pane) {
  showError(pane.error, '');
  renderAll();
  markEditorFilled(pane.editor);
  pane.editor.scrollIntoView({ block: 'nearest' });
}

async function readInto(label, command, args, apply) {
  const epoch = state.deviceEpoch;
  const outcome = await cancellableCall(label, command, args);
  if (!outcome.ok || epoch !== state.deviceEpoch) return;
  apply(outcome.value ?? {});
  renderAll();
}

// The confirmation's lines: what is written, then each change.
function changeDetail(what, changes) {
  return [`${what}：`, ...changes].join('\n');
}

function shownName(name) {
  return name ? `“${name}”` : '（空）';
}

// A text input that keeps to what its field holds, with the note that says what it refused.
function guardedInput(testId, label, encoding, bytes, changed) {
  const input = textInput(testId, label);
  const note = refusalNote(`${testId}-refused`);
  guardTextInput(input, { encoding, bytes, note, changed });
  return { input, note };
}

// ---- scan lists ----

function scanCells(list) {
  return [String(Number(list.index) + 1), list.name ?? '', String(list.members?.length ?? 0), priorityText(list.priorities?.[0]), priorityText(list.priorities?.[1]), membersText(list.members)];
}

function openScan(index) {
  const list = state.lists.scan[index];
  const pane = ui.scan;
  state.lists.scanEditing = index;
  setText(pane.title, `编辑扫描列表 ${index + 1}`);
  pane.name.value = list.name ?? '';
  pane.priorities.forEach((input, i) => { input.value = priorityText(list.priorities?.[i] ?? NO_PRIORITY); });
  pane.members.value = membersText(list.members);
  showEditor(pane);
}

function readScanLists() {
  return readInto('读取扫描列表', 'readScanLists', {}, (value) => {
    state.lists.scan = value.lists ?? [];
    state.lists.scanEditing = null;
  });
}

function scanEdit() {
  const pane = ui.scan;
  const list = state.lists.scan[state.lists.scanEditing];
  const members = parseMembers(pane.members.value);
  const priorities = pane.priorities.map((input, i) => parsePriority(input.value, list.priorities?.[i]));
  const error = members.error ?? priorities.find((p) => p.error)?.error;
  if (error) {
    showError(pane.error, error);
    return { refused: error };
  }
  const changes = changeTexts([
    ['名称', shownName(list.name), shownName(pane.name.value)],
    ...priorities.map((p, i) => [`优先信道 ${i + 1}`, priorityText(list.priorities?.[i] ?? NO_PRIORITY), priorityText(p.value)]),
    ['成员', membersText(list.members) || '（无）', membersText(members.members) || '（无）'],
  ]);
  return {
    label: '预检扫描列表', command: 'previewScanList', title: '保存扫描列表', detail: changeDetail(`扫描列表 ${list.index + 1}`, changes), errorNode: pane.error, reread: readScanLists,
    args: { edit: { index: list.index, name: pane.name.value, priorities: priorities.map((p) => p.value), members: members.members } },
  };
}

function buildScanPane() {
  const pane = ui.scan;
  pane.prefix = 'scan';
  pane.read = button('scan-read', '读取扫描列表', readScanLists, { class: 'button primary', 'data-action': true });
  pane.rows = h('tbody');
  pane.empty = h('p', { class: 'empty-note', text: '读取后显示 32 组扫描列表。' });
  pane.title = h('h3', { class: 'band-editor-title' });
  ({ input: pane.name, note: pane.nameNote } = guardedInput('scan-name', '名称', 'gbk', 10));
  const choices = h('datalist', { id: 'scan-priority-choices' }, [NO_PRIORITY, CURRENT_CHANNEL].map((value) => h('option', { value: priorityText(value) })));
  pane.priorities = [1, 2].map((n) => textInput(`scan-priority-${n}`, `优先信道 ${n}`, { list: 'scan-priority-choices', placeholder: '空 / 未指定、当前信道或 CH001' }));
  pane.members = h('textarea', { class: 'form-input list-members', 'data-testid': 'scan-members', 'aria-label': '成员', rows: 3, spellcheck: 'false', placeholder: 'CH001, CH002 CH010；最多 48 个' });
  pane.error = h('p', { class: 'form-error', 'data-testid': 'scan-error', hidden: true });
  pane.apply = button('scan-apply', '预检并写入', () => writeEdit(scanEdit()), { class: 'button primary', 'data-action': true });
  pane.editor = h('div', { class: 'band-editor', 'data-testid': 'scan-editor', hidden: true }, pane.title,
    h('div', { class: 'form-grid' }, field('名称（最多 10 字节，汉字占 2 字节）', pane.name, pane.nameNote), field('优先信道 1', pane.priorities[0]), field('优先信道 2', pane.priorities[1])),
    choices, field('成员（空格、逗号或分号分隔）', pane.members), pane.error,
    h('div', { class: 'card-actions' }, pane.apply, stopButton('scan-editor-stop'), button('scan-cancel', '取消', () => closeEditor('scanEditing'), { class: 'button subtle' })));
  return h('div', { 'data-testid': 'pane-scan' }, h('div', { class: 'toolbar-row' }, pane.read, stopButton('scan-stop')),
    table('scan-table', ['列表', '名称', '成员数', '优先 1', '优先 2', '成员', ''], pane.rows), pane.empty, pane.editor);
}

// ---- contacts ----

function openContact(index) {
  const contact = state.lists.contacts[index];
  const pane = ui.contacts;
  state.lists.contactEditing = index;
  setText(pane.title, `编辑${state.lists.contactLabel} ${index + 1}`);
  pane.name.value = contact.name ?? '';
  pane.code.value = contact.code ?? '';
  showEditor(pane);
}

function readContacts() {
  const kind = ui.contacts.kind.value;
  return readInto('读取联系人', 'readContacts', { kind }, (value) => {
    state.lists.contacts = value.contacts ?? [];
    state.lists.contactKind = kind;
    state.lists.contactLabel = value.label ?? '';
    state.lists.contactEditing = null;
  });
}

function contactEdit() {
  const pane = ui.contacts;
  const index = state.lists.contactEditing;
  const error = contactCodeError(pane.code.value);
  if (error) {
    showError(pane.error, error);
    return { refused: error };
  }
  const contact = state.lists.contacts[index];
  const changes = changeTexts([['名称', shownName(contact.name), shownName(pane.name.value)], ['代码', contact.code || '（空）', pane.code.value || '（空）']]);
  return {
    label: '预检联系人', command: 'previewContact', title: '保存联系人', detail: changeDetail(`${state.lists.contactLabel} ${index + 1}`, changes), errorNode: pane.error, reread: readContacts,
    args: { kind: state.lists.contactKind, edit: { index, name: pane.name.value, code: pane.code.value } },
  };
}

function buildContactsPane() {
  const pane = ui.contacts;
  pane.prefix = 'contact';
  pane.kind = h('select', { class: 'toolbar-select', 'data-testid': 'contact-kind', 'aria-label': '联系人类型' },
    CONTACT_KINDS.map(([value, text]) => h('option', { value, text })));
  pane.kind.addEventListener('change', () => {
    state.lists.contacts = [];
    state.lists.contactEditing = null;
    renderAll();
  });
  pane.read = button('contact-read', '读取联系人', readContacts, { class: 'button primary', 'data-action': true });
  pane.rows = h('tbody');
  pane.empty = h('p', { class: 'empty-note', text: '选择类型后读取 16 条联系人。' });
  pane.title = h('h3', { class: 'band-editor-title' });
  ({ input: pane.name, note: pane.nameNote } = guardedInput('contact-name', '名称', 'gbk', 16));
  pane.code = textInput('contact-code', '代码', { inputmode: 'numeric', class: 'form-input mono' });
  pane.error = h('p', { class: 'form-error', 'data-testid': 'contact-error', hidden: true });
  pane.apply = button('contact-apply', '预检并写入', () => writeEdit(contactEdit()), { class: 'button primary', 'data-action': true });
  pane.editor = h('div', { class: 'band-editor', 'data-testid': 'contact-editor', hidden: true }, pane.title,
    h('div', { class: 'form-grid' }, field('名称（最多 16 字节，汉字占 2 字节）', pane.name, pane.nameNote), field('代码（0–8 位数字）', pane.code)), pane.error,
    h('div', { class: 'card-actions' }, pane.apply, stopButton('contact-editor-stop'), button('contact-cancel', '取消', () => closeEditor('contactEditing'), { class: 'button subtle' })));
  return h('div', { 'data-testid': 'pane-contacts', hidden: true }, h('div', { class: 'toolbar-row' }, pane.kind, pane.read, stopButton('contact-stop')),
    table('contact-table', ['序号', '名称', '代码', ''], pane.rows), pane.empty, pane.editor);
}

// ---- messages ----

function messageCells(message) {
  const text = blankText(message) ? '' : message.text ?? '';
  return [String(Number(message.index) + 1), messageStatus(message), text, messageDetail(message)];
}

function renderByteCount() {
  const pane = ui.messages;
  setText(pane.count, byteCountText(pane.text.value, ASCII, MESSAGE_BYTES));
}

function openMessage(index) {
  const message = state.lists.messages[index];
  const pane = ui.messages;
  state.lists.messageEditing = index;
  setText(pane.title, `编辑预置短信 ${index + 1}`);
  pane.active.checked = Boolean(message.active);
  pane.text.value = messageText(message);
  showError(pane.textNote, '');
  const undecodable = !message.textEncodingValid && !blankText(message);
  setText(pane.detail, messageDetail(message) + (undecodable ? `；原文本 ${message.text}` : ''));
  pane.detail.title = messageStorage(message);
  pane.detail.classList.toggle('erased', isUnused(message));
  pane.warning.hidden = Boolean(message.cpsVisible) || isUnused(message);
  renderByteCount();
  showEditor(pane);
}

function readMessages() {
  return readInto('读取预置短信', 'readMessages', {}, (value) => {
    state.lists.messages = value.messages ?? [];
    state.lists.messageEditing = null;
  });
}

function messageEdit() {
  const pane = ui.messages;
  const index = state.lists.messageEditing;
  const message = state.lists.messages[index];
  const after = { ...message, active: pane.active.checked, text: pane.text.value, textEncodingValid: true };
  const changes = changeTexts([['状态', messageStatus(message), messageStatus(after)],
    ['文本', shownName(messageText(message)), shownName(pane.text.value)]]);
  return {
    label: '预检预置短信', command: 'previewMessage', title: '保存预置短信', detail: changeDetail(`预置短信 ${index + 1}`, changes), errorNode: pane.error, reread: readMessages,
    args: { edit: { index, active: pane.active.checked, text: pane.text.value } },
  };
}

function buildMessagesPane() {
  const pane = ui.messages;
  pane.prefix = 'message';
  pane.read = button('message-read', '读取预置短信', readMessages, { class: 'button primary', 'data-action': true });
  pane.rows = h('tbody');
  pane.empty = h('p', { class: 'empty-note', text: '读取后显示 64 条预置短信。' });
  pane.title = h('h3', { class: 'band-editor-title' });
  pane.active = h('input', { type: 'checkbox', 'data-testid': 'message-active' });
  pane.text = textInput('message-text', '文本', { class: 'form-input mono' });
  pane.textNote = refusalNote('message-text-refused');
  guardTextInput(pane.text, { encoding: ASCII, bytes: MESSAGE_BYTES, note: pane.textNote, changed: renderByteCount });
  pane.count = h('span', { class: 'toolbar-note list-byte-count', 'data-testid': 'message-bytes' });
  pane.detail = h('p', { class: 'card-note list-detail', 'data-testid': 'message-detail' });
  pane.warning = h('p', { class: 'lock-note', 'data-testid': 'message-warning', hidden: true, text: '原厂写频软件可能不会列出此条及之后的短信。' });
  pane.error = h('p', { class: 'form-error', 'data-testid': 'message-error', hidden: true });
  pane.apply = button('message-apply', '预检并写入', () => writeEdit(messageEdit()), { class: 'button primary', 'data-action': true });
  pane.editor = h('div', { class: 'band-editor', 'data-testid': 'message-editor', hidden: true }, pane.title, pane.detail, pane.warning,
    h('label', { class: 'check-field' }, pane.active, h('span', { text: '启用' })),
    h('div', { class: 'list-text-row' }, field(`文本（英文字母、数字和符号，最多 ${MESSAGE_BYTES} 个）`, pane.text, pane.textNote), pane.count), pane.error,
    h('div', { class: 'card-actions' }, pane.apply, stopButton('message-editor-stop'), button('message-cancel', '取消', () => closeEditor('messageEditing'), { class: 'button subtle' })));
  return h('div', { 'data-testid': 'pane-messages', hidden: true }, h('div', { class: 'toolbar-row' }, pane.read, stopButton('message-stop')),
    table('message-table', ['序号', '状态', '文本', '详情', ''], pane.rows), pane.empty, pane.editor);
}

// ---- the view ----

function closeEditor(key) {
  state.lists[key] = null;
  renderAll();
}

function showPane(id) {
  state.lists.pane = id;
  renderAll();
}

function renderAll() {
  if (!ui.tabs) return;
  const lists = state.lists;
  for (const tab of ui.tabs.children) tab.classList.toggle('active', tab.dataset.pane === lists.pane);
  for (const [id, node] of Object.entries(ui.panes)) node.hidden = id !== lists.pane;
  renderTable(ui.scan, lists.scan, lists.scanEditing, scanCells, openScan);
  renderTable(ui.contacts, lists.contacts, lists.contactEditing, (c) => [String(Number(c.index) + 1), c.name ?? '', c.code ?? ''], openContact);
  renderTable(ui.messages, lists.messages, lists.messageEditing, messageCells, openMessage, messageStorage);
  ui.scan.editor.hidden = lists.scanEditing === null;
  ui.contacts.editor.hidden = lists.contactEditing === null;
  ui.messages.editor.hidden = lists.messageEditing === null;
  renderState();
}

function renderState() {
  if (!ui.tabs) return;
  const readable = isReadable() && !deviceBusy();
  const editable = isWritable() && !deviceBusy();
  for (const pane of [ui.scan, ui.contacts, ui.messages]) {
    pane.read.disabled = !readable;
    pane.apply.disabled = !editable;
    for (const edit of pane.rows.querySelectorAll('button')) edit.disabled = !editable;
  }
}

function clearLists() {
  state.lists = {
    pane: state.lists?.pane ?? 'scan', scan: [], scanEditing: null, contacts: [], contactKind: 'dtmf', contactLabel: '', contactEditing: null,
    messages: [], messageEditing: null,
  };
  renderAll();
}

function build(section, title) {
  ui.tabs = h('div', { class: 'list-tabs', role: 'tablist' }, PANES.map(([id, label]) => h('button', {
    type: 'button', class: 'list-tab', role: 'tab', 'data-pane': id, 'data-testid': `lists-tab-${id}`, text: label, onclick: () => showPane(id),
  })));
  ui.panes = { scan: buildScanPane(), contacts: buildContactsPane(), messages: buildMessagesPane() };
  section.append(viewHeader(title, '扫描列表、DTMF 与五音联系人、预置短信；修改先预检差异，确认后写入并校验。'),
    card('', ui.tabs, ...Object.values(ui.panes)));
  clearLists();
}

export const listsView = { build };

export function setupLists() {
  registerDeviceView({ hasDrafts: () => editorsChanged(ui.scan.editor, ui.contacts.editor, ui.messages.editor), clear: clearLists });
  registerReader('扫描列表', readScanLists);
  registerReader('联系人', readContacts);
  registerReader('预置短信', readMessages);
  registerDraftWriter('扫描列表', { hasDrafts: () => editorsChanged(ui.scan.editor), preview: editPreview(scanEdit), written: readScanLists });
  registerDraftWriter('联系人', { hasDrafts: () => editorsChanged(ui.contacts.editor), preview: editPreview(contactEdit), written: readContacts });
  registerDraftWriter('预置短信', { hasDrafts: () => editorsChanged(ui.messages.editor), preview: editPreview(messageEdit), written: readMessages });
  onRefresh(renderState);
}
