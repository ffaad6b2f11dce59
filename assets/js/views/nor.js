// NOR flash: the static map of the radio's flash, and the calibration sector: read
// and shown per band and for the whole radio, one value fine-tuned at a time through
// the region transaction, and the raw sector saved to a file.

import { call } from '../bridge.js';
import { h, setText, showError } from '../dom.js';
import { state, deviceBusy, isReadable, isWritable, onRefresh } from '../state.js';
import { errorMessage, runCancellable, runExclusive } from '../ops.js';
import { registerDeviceView } from '../device-views.js';
import { runTransaction } from '../transaction.js';
import { NOR_MAP } from '../nor-map.js';
import {
  WHOLE_RADIO, addressText, bandChoices, entryOf, fieldsFor, parseCalibrationValue, rangeText,
} from '../calibration-rules.js';
import { card, factList, shownPath, viewHeader } from './common.js';

const SQUELCH_SETS = ['RSSI 开启', 'RSSI 关闭', '噪声开启', '噪声关闭', '毛刺开启', '毛刺关闭'];
const POWER_LEVELS = ['低功率', '高功率', '超高功率'];
const WHOLE_RADIO_FACTS = [
  ['battery', '电池 ADC 门限'], ['voxOpen', 'VOX 开启门限'], ['voxClose', 'VOX 关闭门限'], ['micGain', '话筒增益'],
  ['crystal', '晶振校正（步）'], ['broadcastClock', '广播参考时钟（Hz）'], ['afGain', '接收音频增益'], ['dacGain', '接收 DAC 增益'],
];
const SAVED_FACTS = [['path', '文件'], ['bytes', '大小'], ['version', '电台版本'], ['sha256', 'SHA-256']];

const ui = {};

function calibration() {
  return state.calibration;
}

function values() {
  return calibration().values;
}

function canTune() {
  return Boolean(values()) && calibration().editable && isWritable() && !deviceBusy();
}

function renderMap() {
  ui.mapRows.replaceChildren(...NOR_MAP.map(([range, use, contents]) => h('tr', { 'data-testid': 'nor-map-row' },
    h('td', { class: 'mono nor-range', text: range }), h('td', { text: use }), h('td', { class: 'nor-contents', text: contents }))));
}

function bandRow(band) {
  return h('tr', { 'data-testid': 'calibration-band', 'data-band': band.index, class: band.rssiValid ? '' : 'invalid' },
    h('td', { class: 'cell-slot', text: band.name }),
    h('td', { class: 'mono', 'data-testid': 'calibration-rssi', text: band.rssiValid ? String(band.rssiZero) : `${band.rssiZero}（无效）` }),
    ...band.squelch.map(([base, slope]) => h('td', { class: 'mono', text: `${base}/${slope}` })),
    ...band.powerPoints.map((points) => h('td', { class: 'mono', text: points.join('/') })),
    h('td', { class: 'mono', text: String(band.paGain) }),
    h('td', { class: 'mono', text: `${band.noiseBase}/${band.noiseSlope}` }));
}

function renderValues() {
  const current = values();
  ui.valuesCard.hidden = !current;
  if (!current) return;
  ui.bandRows.replaceChildren(...current.bands.map(bandRow));
  for (const [key] of WHOLE_RADIO_FACTS) {
    const value = current[key];
    setText(ui.whole.values[key].value, Array.isArray(value) ? value.join(' · ') : String(value));
  }
}

function selectedBand() {
  return Number(ui.band.value);
}

function selectedField() {
  return fieldsFor(values(), selectedBand()).find((field) => field.id === ui.field.value) ?? null;
}

function renderFieldChoices() {
  const fields = fieldsFor(values(), selectedBand());
  const previous = ui.field.value;
  const groups = new Map();
  for (const field of fields) {
    if (!groups.has(field.group)) groups.set(field.group, h('optgroup', { label: field.group }));
    groups.get(field.group).append(h('option', { value: field.id, text: field.name }));
  }
  ui.field.replaceChildren(...groups.values());
  ui.field.value = fields.some((field) => field.id === previous) ? previous : fields[0]?.id ?? '';
}

function renderEntry() {
  const field = selectedField();
  const entry = entryOf(field, selectedBand());
  setText(ui.address, entry ? addressText(entry.address) : '—');
  setText(ui.current, entry ? String(entry.value) : '—');
  setText(ui.range, entry ? (entry.valid ? rangeText(entry) : `${rangeText(entry)}（原始值或相邻门限无效）`) : '—');
  setText(ui.note, field?.note ?? '');
  ui.value.min = entry ? String(entry.min) : '';
  ui.value.max = entry ? String(entry.max) : '';
}

function renderTuning() {
  ui.tuneCard.hidden = !values();
  if (!values()) return;
  const band = ui.band.value;
  ui.band.replaceChildren(...bandChoices(values()).map(([value, label]) => h('option', { value: String(value), text: label })));
  ui.band.value = band === '' ? String(WHOLE_RADIO) : band;
  renderFieldChoices();
  renderEntry();
}

function renderSaved() {
  const saved = calibration().saved;
  ui.savedFacts.list.hidden = !saved;
  if (!saved) return;
  const shown = { ...saved, bytes: `${saved.bytes} B`, path: shownPath(saved.path) };
  for (const [key] of SAVED_FACTS) setText(ui.savedFacts.values[key].value, String(shown[key] ?? ''));
}

function renderState() {
  if (!ui.read) return;
  const current = calibration();
  const busy = deviceBusy();
  const online = isReadable() && !state.status.offline;
  ui.read.disabled = !online || busy;
  ui.save.disabled = !online || busy;
  ui.cancel.hidden = !current.running;
  ui.offline.hidden = !state.status.offline;
  const tunable = canTune();
  for (const control of [ui.band, ui.field, ui.value, ui.apply]) control.disabled = !tunable;
  ui.readOnly.hidden = !values() || tunable || busy;
  setText(ui.status, values() ? `SHA-256 ${current.sha256.slice(0, 16)}…` : '尚未读取。');
}

function render() {
  renderValues();
  renderTuning();
  renderSaved();
  renderState();
}

// Runs a cancellable backend call as the page's one operation.
function cancellable(label, command, args = {}) {
  return runCancellable(calibration(), renderState, label, command, args);
}

async function readCalibration() {
  const current = calibration();
  const epoch = state.deviceEpoch;
  const outcome = await cancellable('读取校准', 'readCalibration');
  if (!outcome.ok || epoch !== state.deviceEpoch || current !== calibration()) return;
  current.values = outcome.value.values;
  current.sha256 = outcome.value.sha256 ?? '';
  current.editable = Boolean(outcome.value.editable);
  showError(ui.tuneError, '');
  render();
}

async function saveCalibration() {
  const current = calibration();
  const outcome = await cancellable('备份校准文件', 'saveCalibration');
  if (!outcome.ok || current !== calibration()) return;
  current.saved = outcome.value;
  renderSaved();
}

async function applyTuning() {
  const field = selectedField();
  const band = selectedBand();
  const entry = entryOf(field, band);
  const parsed = parseCalibrationValue(entry, ui.value.value);
  showError(ui.tuneError, parsed.error ?? '');
  if (parsed.error) return;
  const epoch = state.deviceEpoch;
  const args = { band, field: field.id, value: parsed.value, sha256: calibration().sha256 };
  const outcome = await runExclusive('预检校准微调', () => call('previewCalibration', args), { inline: true });
  if (!outcome.ok) {
    if (outcome.error) showError(ui.tuneError, errorMessage(outcome.error));
    return;
  }
  if (epoch !== state.deviceEpoch) return;
  const where = band === WHOLE_RADIO ? '整机' : values().bands[band].name;
  const detail = `${where} · ${addressText(entry.address)}：${entry.value} → ${parsed.value}`;
  const written = await runTransaction(outcome.value, { title: `保存${field.name}`, detail });
  if (!written.written) return;
  ui.value.value = '';
  await readCalibration();
}

function clearCalibration() {
  state.calibration = { values: null, sha256: '', editable: false, saved: null, abort: null, running: '' };
  if (ui.read) render();
}

function buildTuning() {
  ui.band = h('select', { class: 'toolbar-select', 'data-testid': 'calibration-band-choice', 'aria-label': '频段',
    onchange: () => { renderFieldChoices(); renderEntry(); } });
  ui.field = h('select', { class: 'toolbar-select calibration-field', 'data-testid': 'calibration-field', 'aria-label': '校准项目', onchange: renderEntry });
  ui.value = h('input', { type: 'number', class: 'toolbar-number', 'data-testid': 'calibration-value', 'aria-label': '新值', step: '1' });
  ui.apply = h('button', { type: 'button', class: 'button primary', 'data-testid': 'calibration-apply', 'data-action': true, onclick: applyTuning, text: '预检并写入' });
  ui.address = h('span', { class: 'mono', 'data-testid': 'calibration-address' });
  ui.current = h('span', { class: 'mono', 'data-testid': 'calibration-current' });
  ui.range = h('span', { class: 'mono', 'data-testid': 'calibration-range' });
  ui.note = h('p', { class: 'card-note', 'data-testid': 'calibration-note' });
  ui.tuneError = h('p', { class: 'form-error', 'data-testid': 'calibration-error', hidden: true });
  ui.readOnly = h('p', { class: 'card-note warn-note', 'data-testid': 'calibration-read-only', hidden: true, text: '当前连接不可写，只能查看校准值。' });
  const fact = (label, node) => h('span', { class: 'calibration-fact' }, h('span', { class: 'toolbar-label', text: label }), node);
  ui.tuneCard = h('section', { class: 'card', 'data-testid': 'calibration-tuning', hidden: true },
    h('h2', { class: 'card-title', text: '单项微调' }),
    h('p', { class: 'card-note', text: '每次只改一个已核实的校准值；写入前重新读取校准扇区并核对，写入后逐块回读校验。' }),
    h('div', { class: 'toolbar-row' }, ui.band, ui.field, ui.value, ui.apply),
    h('div', { class: 'toolbar-row calibration-facts' }, fact('地址', ui.address), fact('当前值', ui.current), fact('范围', ui.range)),
    ui.note, ui.tuneError, ui.readOnly);
}

function buildValues() {
  ui.bandRows = h('tbody');
  const head = ['频段', 'RSSI 零点', ...SQUELCH_SETS, ...POWER_LEVELS.map((level) => `${level}偏置`), 'PA 增益', '噪声基值/斜率'];
  ui.whole = factList(WHOLE_RADIO_FACTS, 'calibration');
  ui.valuesCard = h('section', { class: 'card', 'data-testid': 'calibration-values', hidden: true },
    h('h2', { class: 'card-title', text: '分频段校准' }),
    h('p', { class: 'card-note', text: '静噪各列为 基值/斜率；功放偏置各列为 低/中/高频点。' }),
    h('div', { class: 'calibration-scroller' }, h('table', { class: 'channel-table calibration-table', 'data-testid': 'calibration-table' },
      h('thead', {}, h('tr', {}, ...head.map((text) => h('th', { text })))), ui.bandRows)),
    h('h2', { class: 'card-title calibration-whole-title', text: '整机校准' }), ui.whole.list);
}

function build(section, title) {
  ui.mapRows = h('tbody');
  ui.read = h('button', { type: 'button', class: 'button primary', 'data-testid': 'calibration-read', 'data-action': true, onclick: readCalibration, text: '读取校准' });
  ui.save = h('button', { type: 'button', class: 'button', 'data-testid': 'calibration-save', 'data-action': true, onclick: saveCalibration, text: '保存校准扇区' });
  ui.cancel = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'calibration-cancel', hidden: true, text: '取消',
    onclick: () => calibration().abort?.abort() });
  ui.status = h('span', { class: 'toolbar-note mono', 'data-testid': 'calibration-status' });
  ui.offline = h('p', { class: 'card-note warn-note', 'data-testid': 'calibration-offline', hidden: true, text: '离线工程不读写校准，请连接电台。' });
  ui.savedFacts = factList(SAVED_FACTS, 'calibration-saved');
  ui.savedFacts.list.hidden = true;
  ui.savedFacts.list.classList.add('calibration-saved');
  buildValues();
  buildTuning();
  renderMap();
  section.append(viewHeader(title, 'NOR 存储区地址图；读取、备份和逐项微调 0x020000–0x020FFF 的硬件校准扇区。'),
    card('NOR 地址图', h('p', { class: 'card-note', text: '4 MiB NOR 闪存；官方读取窗口止于 0x1FEFFF。' }),
      h('div', { class: 'nor-map-wrap' }, h('table', { class: 'band-table nor-map', 'data-testid': 'nor-map' },
        h('thead', {}, h('tr', {}, h('th', { text: '地址范围' }), h('th', { text: '用途' }), h('th', { text: '内容' }))), ui.mapRows))),
    h('div', { class: 'grid' },
      card('硬件校准', h('div', { class: 'toolbar-row' }, ui.read, ui.save, ui.cancel, ui.status), ui.offline, ui.savedFacts.list),
      ui.valuesCard, ui.tuneCard));
  clearCalibration();
}

export const norView = { build };

export function setupNor() {
  registerDeviceView({ hasDrafts: () => false, clear: clearCalibration });
  onRefresh(renderState);
}
