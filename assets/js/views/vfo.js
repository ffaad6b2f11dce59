// VFO records: the A and B record of each of the seven bands, edited one at a time in
// the channel form and written through the region transaction.

import { h, setText, showError } from '../dom.js';
import { state, deviceBusy, isReadable, isWritable, onRefresh } from '../state.js';
import { editorsChanged, markEditorFilled, registerDeviceView } from '../device-views.js';
import { DEMODULATION_LABELS, POWER_LABELS } from '../labels.js';
import { formatMHz, toneText } from '../channel-fields.js';
import { FORM_COLUMNS, channelForm, encodeForm, formValues } from '../channel-form.js';
import { columnChanges } from '../channel-changes.js';
import { cancellableCall, editPreview, stopButton, writeEdit } from '../preview-write.js';
import { card, viewHeader } from './common.js';
import { registerReader } from '../read-all.js';
import { registerDraftWriter } from '../write-all.js';

const ui = {};

// The backend's label, else band number and side ("B3A").
export function vfoLabel(vfo) {
  return vfo.label || `B${Number(vfo.band) + 1}${Number(vfo.side) === 1 ? 'B' : 'A'}`;
}

function cells(vfo) {
  const channel = vfo.channel ?? {};
  if (vfo.empty) return [vfoLabel(vfo), '', '', '', '', '', '空/待初始化'];
  return [vfoLabel(vfo), channel.name ?? '', formatMHz(channel.frequencyHz), DEMODULATION_LABELS[channel.audio] ?? `原值 ${channel.audio}`,
    POWER_LABELS[channel.power] ?? `原值 ${channel.power}`, channel.narrow ? '窄带' : '宽带', '有记录'];
}

function formContext() {
  return { steps: state.vfoSteps.length ? state.vfoSteps : state.boot?.steps ?? [], aprsTxChannelABSupported: Boolean(state.status.aprsTxChannelABSupported) };
}

function renderRows() {
  ui.rows.replaceChildren(...state.vfos.map((vfo, index) => h('tr', {
    'data-testid': 'vfo-row', 'data-index': index, class: index === state.vfoEditing ? 'selected' : '',
  }, cells(vfo).map((text) => h('td', { text })), h('td', {}, h('button', {
    type: 'button', class: 'button subtle small', 'data-testid': 'vfo-edit', text: '编辑', onclick: () => openEditor(index),
  })))));
  ui.empty.hidden = state.vfos.length > 0;
}

function renderState() {
  if (!ui.read) return;
  ui.read.disabled = !isReadable() || deviceBusy();
  const editable = isWritable() && !deviceBusy();
  for (const button of ui.rows.querySelectorAll('[data-testid="vfo-edit"]')) button.disabled = !editable;
  ui.apply.disabled = !editable;
  ui.editor.hidden = state.vfoEditing === null;
}

function openEditor(index) {
  const vfo = state.vfos[index];
  state.vfoEditing = index;
  setText(ui.editorTitle, `编辑 ${vfoLabel(vfo)}`);
  ui.form.fill(formValues(vfo.empty ? null : vfo.channel), formContext());
  showError(ui.error, '');
  renderRows();
  renderState();
  markEditorFilled(ui.editor);
  ui.editor.scrollIntoView({ block: 'nearest' });
}

function closeEditor() {
  state.vfoEditing = null;
  renderRows();
  renderState();
}

async function readVFOs() {
  const epoch = state.deviceEpoch;
  const outcome = await cancellableCall('读取 VFO', 'readVFO', {});
  if (!outcome.ok || epoch !== state.deviceEpoch) return;
  state.vfos = outcome.value?.vfos ?? [];
  state.vfoSteps = outcome.value?.steps ?? [];
  closeEditor();
}

// The record and each field that changes, as "label before → after"; frequencies and
// tones as the form shows them after a read, so that "145.5" is no change of "145.50000".
function changeDetail(vfo, values, edit) {
  const before = formValues(vfo.empty ? null : vfo.channel);
  const after = { ...values, rxMHz: formatMHz(edit.frequencyHz), offsetMHz: formatMHz(edit.offsetHz), rxValue: toneText(edit.rxTone), txValue: toneText(edit.txTone) };
  return [`${vfoLabel(vfo)}${vfo.empty ? '（原为空记录）' : ''}：`, ...columnChanges(FORM_COLUMNS, before, after, formContext())].join('\n');
}

// The open editor's record as previewAndWrite takes it, or {refused} shown beside it.
function editedRecord() {
  const vfo = state.vfos[state.vfoEditing];
  const values = ui.form.read();
  const encoded = encodeForm(values);
  if (encoded.error) {
    showError(ui.error, encoded.error);
    return { refused: encoded.error };
  }
  return {
    label: '预检 VFO', command: 'previewVFO', args: { edit: { band: vfo.band, side: vfo.side, channel: encoded.edit } },
    title: 'VFO 写入', detail: changeDetail(vfo, values, encoded.edit), errorNode: ui.error, reread: readVFOs,
  };
}

function clearVFOs() {
  state.vfos = [];
  state.vfoSteps = [];
  state.vfoEditing = null;
  if (ui.rows) {
    renderRows();
    renderState();
  }
}

function build(section, title) {
  ui.read = h('button', { type: 'button', class: 'button primary', 'data-testid': 'vfo-read', 'data-action': true, onclick: readVFOs, text: '读取 VFO' });
  ui.rows = h('tbody');
  ui.empty = h('p', { class: 'empty-note', text: '读取后显示七个频段的 A/B 记录。' });
  ui.form = channelForm('vfo-form');
  ui.editorTitle = h('h3', { class: 'band-editor-title', 'data-testid': 'vfo-editor-title' });
  ui.error = h('p', { class: 'form-error', 'data-testid': 'vfo-error', hidden: true });
  ui.apply = h('button', { type: 'button', class: 'button primary', 'data-testid': 'vfo-apply', 'data-action': true, onclick: () => writeEdit(editedRecord()), text: '预检并写入' });
  ui.editor = h('div', { class: 'band-editor', 'data-testid': 'vfo-editor', hidden: true }, ui.editorTitle, ui.form.node, ui.error,
    h('div', { class: 'card-actions' }, ui.apply, stopButton('vfo-editor-stop'), h('button', { type: 'button', class: 'button subtle', 'data-testid': 'vfo-cancel', text: '取消', onclick: closeEditor })));
  const head = ['记录', '名称', '频率 MHz', '解调', '功率', '带宽', '状态', ''];
  const table = h('table', { class: 'band-table', 'data-testid': 'vfo-table' }, h('thead', {}, h('tr', {}, head.map((text) => h('th', { text })))), ui.rows);
  section.append(viewHeader(title, '七个频段各有 A/B 两条频率模式记录；修改先预检差异，确认后写入并校验。'),
    card('', h('div', { class: 'toolbar-row' }, ui.read, stopButton('vfo-stop')), h('div', { class: 'band-table-wrap vfo-table-wrap' }, table), ui.empty, ui.editor));
  clearVFOs();
}

export const vfoView = { build };

export function setupVFO() {
  registerDeviceView({ hasDrafts: () => editorsChanged(ui.editor), clear: clearVFOs });
  registerReader('VFO', readVFOs);
  registerDraftWriter('VFO', { hasDrafts: () => editorsChanged(ui.editor), preview: editPreview(editedRecord), written: readVFOs });
  onRefresh(renderState);
}
