// Broadcast presets: per receiver chip the banks of the bands, each a header and its
// stations. Station edits are kept as drafts by band and index and written as one
// batch; a header is written on its own. Both go through the region transaction and
// the banks are read again, keeping the drafts the write did not cover.

import { call } from '../bridge.js';
import { h, setText, showError } from '../dom.js';
import { state, deviceBusy, isReadable, isWritable, onRefresh } from '../state.js';
import { errorMessage, runCancellable, runExclusive } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { registerDeviceView } from '../device-views.js';
import { registerReader } from '../read-all.js';
import { registerDraftWriter } from '../write-all.js';
import { runTransaction } from '../transaction.js';
import {
  CHIPS, DEMODULATIONS, HEADER_MEMBERS, chipBands, draftKey, headerChanges, headerEdit, headerEditable, isFm, sameTexts, stationChanges,
  stationEdit, stationLabel, stationStatus, stationTexts,
} from '../broadcast-rules.js';
import { card, viewHeader } from './common.js';

const ui = {};
// Per draft key of the shown band: {row, inputs, status}.
const rows = new Map();

function broadcast() {
  return state.broadcast;
}

function currentBank() {
  return broadcast().banks.get(broadcast().band) ?? null;
}

function canEdit() {
  return broadcast().loaded && isWritable() && !deviceBusy();
}

function draftCount() {
  return broadcast().drafts.size;
}

function headerValues(bank) {
  return broadcast().headerDrafts.get(bank.band) ?? { ...bank.header };
}

function hasDrafts() {
  return draftCount() > 0 || broadcast().headerDrafts.size > 0;
}

// A choice list that also shows a stored value outside it.
function choiceOptions(choices, value) {
  const options = choices.map(([v, label]) => h('option', { value: String(v), text: label }));
  if (!choices.some(([v]) => v === Number(value))) options.push(h('option', { value: String(value), text: `原值 ${value}` }));
  return options;
}

function renderChip() {
  ui.chip.value = broadcast().chip;
}

function renderBands() {
  const bands = chipBands(broadcast().chip);
  ui.bands.replaceChildren(...bands.map((band) => {
    const bank = broadcast().banks.get(band);
    const pending = [...broadcast().drafts.keys()].filter((key) => key.startsWith(`${band}:`)).length;
    const active = band === broadcast().band;
    return h('button', {
      type: 'button', class: 'band-scope radio-band' + (active ? ' active' : ''), 'data-testid': 'radio-band', 'data-band': band,
      'aria-pressed': active ? 'true' : 'false', onclick: () => selectBand(band),
    }, h('span', { class: 'band-scope-label', text: bank?.label ?? band.toUpperCase() }),
    h('span', { class: 'band-scope-note', text: pending ? `${pending} 项待写入` : bank ? `${bank.presetCount} 个预置` : '' }));
  }));
}

function renderHeader() {
  const bank = currentBank();
  ui.headerCard.hidden = !bank;
  if (!bank) return;
  const values = headerValues(bank);
  setText(ui.headerTitle, `${bank.label} 头部参数`);
  ui.headerFields.replaceChildren(...HEADER_MEMBERS.map((member) => {
    const select = h('select', { class: 'setting-input', 'data-testid': `radio-header-${member.key}`, 'aria-label': member.label },
      choiceOptions(member.choices(bank), values[member.key]));
    select.value = String(values[member.key]);
    select.disabled = !canEdit() || !headerEditable(member, broadcast().chip, bank.band);
    select.addEventListener('change', () => {
      const next = { ...headerValues(bank), [member.key]: Number(select.value) };
      if (Object.keys(headerEdit(bank, broadcast().chip, next)).length) broadcast().headerDrafts.set(bank.band, next);
      else broadcast().headerDrafts.delete(bank.band);
      showError(ui.headerError, '');
      renderState();
    });
    return h('label', { class: 'radio-header-field' }, h('span', { class: 'field-label', text: member.label }), select);
  }));
}

function rowTexts(key, station) {
  return broadcast().drafts.get(key) ?? stationTexts(station);
}

function updateRow(key, station) {
  const entry = rows.get(key);
  if (!entry) return;
  const draft = broadcast().drafts.get(key);
  const error = broadcast().errors.get(key) ?? '';
  entry.row.classList.toggle('changed', Boolean(draft));
  entry.row.classList.toggle('invalid', Boolean(error));
  setText(entry.status, stationStatus(station, draft, error));
  entry.status.title = entry.status.textContent;
}

function onStationInput(bank, station, key) {
  const { inputs } = rows.get(key);
  const stored = stationTexts(station);
  const texts = { frequency: inputs.frequency.value, demodulation: inputs.demodulation ? Number(inputs.demodulation.value) : stored.demodulation,
    bfo: inputs.bfo ? inputs.bfo.value : stored.bfo };
  if (sameTexts(texts, stored)) broadcast().drafts.delete(key);
  else broadcast().drafts.set(key, texts);
  broadcast().errors.delete(key);
  updateRow(key, station);
  renderBands();
  renderState();
}

function stationRow(bank, station) {
  const key = draftKey(bank.band, station.index);
  const texts = rowTexts(key, station);
  const disabled = !canEdit();
  const inputs = {
    frequency: h('input', { type: 'text', class: 'cell-input mono radio-frequency', 'data-testid': 'radio-frequency', inputmode: 'decimal',
      spellcheck: 'false', autocomplete: 'off', 'aria-label': `台位 ${station.index} 频率 MHz`, disabled }),
  };
  inputs.frequency.value = texts.frequency;
  const cells = [h('td', { class: 'cell-slot', text: stationLabel(station) }), h('td', {}, inputs.frequency)];
  if (!isFm(bank.band)) {
    inputs.demodulation = h('select', { class: 'cell-select', 'data-testid': 'radio-demodulation', 'aria-label': `台位 ${station.index} 解调`, disabled },
      choiceOptions(DEMODULATIONS, texts.demodulation));
    inputs.demodulation.value = String(texts.demodulation);
    inputs.bfo = h('input', { type: 'text', class: 'cell-input mono radio-bfo', 'data-testid': 'radio-bfo', inputmode: 'numeric',
      spellcheck: 'false', autocomplete: 'off', 'aria-label': `台位 ${station.index} BFO Hz`, disabled });
    inputs.bfo.value = texts.bfo;
    cells.push(h('td', {}, inputs.demodulation), h('td', {}, inputs.bfo));
  }
  const status = h('td', { class: 'cell-status', 'data-testid': 'radio-status' });
  const row = h('tr', { 'data-testid': 'radio-station', 'data-band': bank.band, 'data-index': station.index }, ...cells, status);
  for (const input of Object.values(inputs)) input.addEventListener('input', () => onStationInput(bank, station, key));
  rows.set(key, { row, inputs, status });
  updateRow(key, station);
  return row;
}

function renderStations() {
  rows.clear();
  const bank = currentBank();
  ui.stationsCard.hidden = !bank;
  ui.empty.hidden = Boolean(bank);
  if (!bank) return;
  setText(ui.stationsTitle, `${bank.label} 台位 · ${(bank.minHz / 1e6).toString()}–${(bank.maxHz / 1e6).toString()} MHz`);
  const head = ['台位', '频率 MHz', ...(isFm(bank.band) ? [] : ['解调', 'BFO Hz']), '状态'];
  ui.stationHead.replaceChildren(h('tr', {}, ...head.map((text) => h('th', { text }))));
  ui.stationBody.replaceChildren(...bank.stations.map((station) => stationRow(bank, station)));
}

function renderState() {
  if (!ui.read) return;
  const current = broadcast();
  const busy = deviceBusy();
  ui.read.disabled = !isReadable() || busy;
  ui.chip.disabled = busy;
  ui.cancel.hidden = !current.running;
  ui.write.disabled = !(canEdit() && draftCount() > 0);
  ui.revert.disabled = !hasDrafts() || busy;
  const bank = currentBank();
  ui.headerApply.disabled = !(bank && canEdit() && current.headerDrafts.has(bank.band));
  for (const select of ui.headerFields.querySelectorAll('select')) {
    const member = HEADER_MEMBERS.find((m) => `radio-header-${m.key}` === select.dataset.testid);
    select.disabled = !canEdit() || !bank || !headerEditable(member, current.chip, bank.band);
  }
  for (const { inputs } of rows.values()) for (const input of Object.values(inputs)) input.disabled = !canEdit();
  const status = current.loaded
    ? `${current.banks.size} 个频段 · ${draftCount() ? `${draftCount()} 个台位待写入` : '台位无修改'}`
    : '尚未读取。';
  setText(ui.status, status);
}

function render() {
  renderChip();
  renderBands();
  renderHeader();
  renderStations();
  renderState();
}

function selectBand(band) {
  broadcast().band = band;
  render();
}

// Drafts that now equal what was read are done; the rest stay.
function applyRead(result) {
  const current = broadcast();
  current.banks = new Map((result.banks ?? []).map((bank) => [bank.band, bank]));
  current.sha256 = result.sha256 ?? '';
  current.loaded = true;
  for (const [key, texts] of current.drafts) {
    const [band, index] = key.split(':');
    const station = current.banks.get(band)?.stations?.[Number(index)];
    if (!station || sameTexts(texts, stationTexts(station))) current.drafts.delete(key);
  }
  for (const [band, values] of current.headerDrafts) {
    const bank = current.banks.get(band);
    if (!bank || Object.keys(headerEdit(bank, current.chip, values)).length === 0) current.headerDrafts.delete(band);
  }
  current.errors.clear();
  if (!current.banks.has(current.band)) current.band = chipBands(current.chip)[0];
  render();
}

async function readBanks() {
  const current = broadcast();
  const epoch = state.deviceEpoch;
  const outcome = await runCancellable(current, renderState, '读取广播存台', 'readRadioBanks', { chip: current.chip });
  if (outcome.ok && epoch === state.deviceEpoch && current === broadcast()) applyRead(outcome.value);
}

async function changeChip() {
  const chip = ui.chip.value;
  if (chip === broadcast().chip) return;
  if (hasDrafts() && !(await askConfirm('切换接收芯片', '切换芯片会撤销当前广播草稿。', '撤销并切换'))) {
    renderChip();
    return;
  }
  clearBroadcast(chip);
  if (isReadable()) await readBanks();
}

// Draft keys in band order, then by station index.
function orderedDraftKeys() {
  const bands = chipBands(broadcast().chip);
  const position = (key) => {
    const [band, index] = key.split(':');
    return bands.indexOf(band) * 1000 + Number(index);
  };
  return [...broadcast().drafts.keys()].sort((a, b) => position(a) - position(b));
}

// {changes, failed}: every draft as a {band, edit} change, or the drafts that cannot be sent.
function collectStationChanges() {
  const changes = [];
  const failed = [];
  for (const key of orderedDraftKeys()) {
    const texts = broadcast().drafts.get(key);
    const [band, index] = key.split(':');
    const bank = broadcast().banks.get(band);
    const station = bank?.stations?.[Number(index)];
    if (!station) continue;
    const encoded = stationEdit(bank, station, texts);
    if (encoded.error) failed.push([key, encoded.error]);
    else changes.push({ key, band, label: `${bank.label} ${stationLabel(station)}`, lines: stationChanges(bank, station, encoded.edit), change: { band, edit: encoded.edit } });
  }
  return { changes, failed };
}

function showStationErrors(failed) {
  broadcast().errors = new Map(failed);
  const [firstKey] = failed[0];
  const band = firstKey.split(':')[0];
  if (band !== broadcast().band) selectBand(band);
  else render();
  rows.get(firstKey)?.row.scrollIntoView({ block: 'nearest' });
}

// The station drafts' preview: null when there are none, {preview, lines, keys}, or
// {refused} / {cancelled} with the refusal shown.
async function previewStations() {
  const { changes, failed } = collectStationChanges();
  showError(ui.error, '');
  if (failed.length > 0) {
    showStationErrors(failed);
    return { refused: `${failed.length} 个台位有误` };
  }
  if (changes.length === 0) return null;
  const current = broadcast();
  const args = { chip: current.chip, sha256: current.sha256, changes: changes.map((c) => c.change) };
  const outcome = await runExclusive('检查广播台位', () => call('previewRadioStations', args), { inline: true });
  if (!outcome.ok) return shownRefusal(ui.error, outcome);
  const lines = [`修改 ${changes.length} 个台位：`, ...changes.map((c) => `${c.label}：${c.lines.join('，')}`)];
  return { preview: outcome.value, lines, keys: changes.map((c) => c.key) };
}

function shownRefusal(node, outcome) {
  if (outcome.error) showError(node, errorMessage(outcome.error));
  return outcome.cancelled ? { cancelled: true } : { refused: outcome.error ? errorMessage(outcome.error) : '' };
}

// The written drafts are done; the banks are read again.
async function stationsWritten(keys) {
  for (const key of keys) broadcast().drafts.delete(key);
  await readBanks();
}

async function writeStations() {
  const current = broadcast();
  const epoch = state.deviceEpoch;
  const draft = await previewStations();
  if (!draft?.preview || epoch !== state.deviceEpoch) return;
  const written = await runTransaction(draft.preview, { title: '写入广播台位', detail: draft.lines.join('\n') });
  if (written.written && current === broadcast()) await stationsWritten(draft.keys);
}

// The header draft of `band`'s bank: its preview as previewStations returns it.
async function previewHeader(band) {
  const current = broadcast();
  const bank = current.banks.get(band);
  const values = bank && current.headerDrafts.get(band);
  if (!values) return null;
  const edit = headerEdit(bank, current.chip, values);
  showError(ui.headerError, '');
  const args = { chip: current.chip, band, sha256: current.sha256, edit };
  const outcome = await runExclusive('预检广播头部', () => call('previewRadioHeader', args), { inline: true });
  if (!outcome.ok) return shownRefusal(ui.headerError, outcome);
  return { preview: outcome.value, lines: headerChanges(bank, edit), title: `写入广播头部 · ${bank.label}` };
}

async function headerWritten(band) {
  broadcast().headerDrafts.delete(band);
  await readBanks();
}

async function applyHeader() {
  const band = currentBank()?.band;
  const current = broadcast();
  const epoch = state.deviceEpoch;
  const draft = band ? await previewHeader(band) : null;
  if (!draft?.preview || epoch !== state.deviceEpoch) return;
  const written = await runTransaction(draft.preview, { title: draft.title, detail: draft.lines.join('\n') });
  if (written.written && current === broadcast()) await headerWritten(band);
}

function revert() {
  broadcast().drafts.clear();
  broadcast().headerDrafts.clear();
  broadcast().errors.clear();
  showError(ui.error, '');
  showError(ui.headerError, '');
  render();
}

function clearBroadcast(chip = state.broadcast?.chip ?? CHIPS[0].id) {
  state.broadcast = {
    chip, loaded: false, abort: null, running: '', banks: new Map(), sha256: '', band: chipBands(chip)[0],
    drafts: new Map(), headerDrafts: new Map(), errors: new Map(),
  };
  if (ui.read) render();
}

function build(section, title) {
  ui.chip = h('select', { class: 'toolbar-select', 'data-testid': 'radio-chip', 'aria-label': '接收芯片', onchange: changeChip },
    CHIPS.map((chip) => h('option', { value: chip.id, text: chip.label })));
  ui.read = h('button', { type: 'button', class: 'button primary', 'data-testid': 'radio-read', 'data-action': true, onclick: readBanks, text: '读取广播存台' });
  ui.cancel = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'radio-cancel', hidden: true, text: '取消读取',
    onclick: () => broadcast().abort?.abort() });
  ui.write = h('button', { type: 'button', class: 'button', 'data-testid': 'radio-write', 'data-action': true, onclick: writeStations, text: '写入台位修改' });
  ui.revert = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'radio-revert', onclick: revert, text: '撤销修改' });
  ui.status = h('span', { class: 'toolbar-note', 'data-testid': 'radio-status-line' });
  ui.error = h('p', { class: 'form-error', 'data-testid': 'radio-error', hidden: true });
  ui.bands = h('nav', { class: 'radio-bands', 'data-testid': 'radio-bands', 'aria-label': '广播频段' });

  ui.headerTitle = h('h2', { class: 'card-title' });
  ui.headerFields = h('div', { class: 'radio-header-fields', 'data-testid': 'radio-header' });
  ui.headerError = h('p', { class: 'form-error', 'data-testid': 'radio-header-error', hidden: true });
  ui.headerApply = h('button', { type: 'button', class: 'button', 'data-testid': 'radio-header-apply', 'data-action': true, onclick: applyHeader, text: '写入头部' });
  ui.headerCard = h('section', { class: 'card radio-header-card', hidden: true },
    ui.headerTitle, h('p', { class: 'card-note', text: 'BK1080 只开放模式、当前预置和 FM 步进；AM/SSB 参数只用于 Si4732 的 LW、MW、SW。' }),
    ui.headerFields, ui.headerError, h('div', { class: 'card-actions' }, ui.headerApply));

  ui.stationsTitle = h('h2', { class: 'card-title' });
  ui.stationHead = h('thead');
  ui.stationBody = h('tbody');
  ui.stationsCard = h('section', { class: 'card radio-stations-card', hidden: true }, ui.stationsTitle,
    h('div', { class: 'radio-scroller' }, h('table', { class: 'channel-table radio-table', 'data-testid': 'radio-stations' }, ui.stationHead, ui.stationBody)));
  ui.empty = h('p', { class: 'empty-note', text: '读取广播存台后显示各频段的头部参数与台位。' });

  section.append(viewHeader(title, 'SI4732 / BK1080 广播接收的头部参数与预置台位；台位修改按频段和序号保存为草稿，一次预检写入。'),
    card('', h('div', { class: 'toolbar-row' }, h('span', { class: 'toolbar-label', text: '接收芯片' }), ui.chip, ui.read, ui.cancel,
      ui.write, ui.revert, ui.status), ui.error, ui.bands, ui.empty),
    h('div', { class: 'radio-layout' }, ui.headerCard, ui.stationsCard));
  clearBroadcast();
}

export const broadcastView = { build };

export function setupBroadcast() {
  registerDeviceView({ hasDrafts, clear: () => clearBroadcast() });
  registerReader('广播预设', readBanks);
  registerDraftWriter('广播台位', { hasDrafts: () => draftCount() > 0, preview: previewStations, written: () => stationsWritten([...broadcast().drafts.keys()]) });
  for (const band of new Set(CHIPS.flatMap((chip) => chip.bands))) {
    registerDraftWriter(`广播头部 · ${band.toUpperCase()}`, { hasDrafts: () => broadcast().headerDrafts.has(band), preview: () => previewHeader(band), written: () => headerWritten(band) });
  }
  onRefresh(renderState);
}
