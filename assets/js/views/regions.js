// Configuration regions: the catalogue from bootstrap, raw reading and a hex
// editor whose changes go through the region transaction.

import { call } from '../bridge.js';
import { h, hex, setText } from '../dom.js';
import { state, isReadable, isWritable, onRefresh } from '../state.js';
import { runExclusive } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { registerDeviceView } from '../device-views.js';
import { runTransaction } from '../transaction.js';
import { openHiddenUnlock } from '../hidden.js';
import { base64ToBytes, bytesToBase64, formatHexLines, parseHexText } from '../hex.js';
import { card, viewHeader } from './common.js';

// Regions whose changes need the hidden-settings unlock.
const HIDDEN_SETTINGS_REGIONS = new Set(['hidden', 'band_groups', 'power_option']);

const ui = {};

function selectedRegion() {
  return state.regionIndex.get(state.selectedRegionId) ?? null;
}

function isDirty() {
  return Boolean(state.region && ui.editor.value !== state.region.text);
}

function regionAddress(region) {
  return '0x' + hex(region.address, 6);
}

function parsedEditor() {
  const region = selectedRegion();
  if (!state.region || !region) return { error: '' };
  const parsed = parseHexText(ui.editor.value);
  if (parsed.error) return parsed;
  if (parsed.bytes.length !== region.size) return { error: `长度不符：${parsed.bytes.length} B，应为 ${region.size} B` };
  return parsed;
}

function renderList() {
  const groups = new Map();
  for (const region of state.boot?.regions ?? []) {
    const category = region.category || '其他区域';
    if (!groups.has(category)) groups.set(category, []);
    groups.get(category).push(region);
  }
  ui.list.replaceChildren(...[...groups].map(([category, regions]) => h('div', { class: 'region-group' },
    h('div', { class: 'region-group-label', text: category }),
    regions.map((region) => h('button', {
      type: 'button', class: 'region-item', 'data-testid': 'region-item', 'data-region': region.id,
      onclick: () => selectRegion(region.id),
    },
    h('span', { class: 'region-name', text: region.name }, region.expert ? h('span', { class: 'badge warn', text: '工程' }) : null),
    h('span', { class: 'region-meta', text: `${regionAddress(region)} · ${region.size} B` }))))));
}

function renderEditorState() {
  const parsed = parsedEditor();
  const dirty = isDirty();
  ui.parse.classList.toggle('error', Boolean(parsed.error));
  if (!state.region) setText(ui.parse, '尚未读取。');
  else if (parsed.error) setText(ui.parse, parsed.error);
  else setText(ui.parse, `${state.region.bytes.length} B · ${Math.ceil(state.region.bytes.length / 128)} 块 · SHA-256 ${state.region.sha256}` + (dirty ? ' · 有未写入的修改' : ''));
  ui.preview.disabled = !(isWritable() && state.region && !parsed.error);
  ui.revert.disabled = !dirty;
  ui.read.disabled = !(isReadable() && selectedRegion());
  const status = state.status;
  ui.unlock.hidden = !(HIDDEN_SETTINGS_REGIONS.has(state.selectedRegionId) && status.hiddenUnlockSupported && !status.hiddenUnlocked);
  ui.unlock.disabled = !isWritable();
}

function render() {
  if (!ui.list) return;
  const region = selectedRegion();
  for (const item of ui.list.querySelectorAll('.region-item')) item.classList.toggle('active', item.dataset.region === state.selectedRegionId);
  setText(ui.title, region ? region.name : '未选择区域');
  setText(ui.description, region?.description ?? '');
  setText(ui.meta, region ? `${regionAddress(region)}–0x${hex(region.address + region.size - 1, 6)} · ${region.size} B · ${Math.ceil(region.size / 128)} 块` : '');
  ui.editor.disabled = !state.region;
  renderEditorState();
}

function showRegionData(view) {
  const region = selectedRegion();
  const bytes = base64ToBytes(view.dataBase64);
  const text = formatHexLines(bytes, region.address);
  state.region = { id: region.id, bytes, sha256: view.sha256 ?? '', text };
  ui.editor.value = text;
  render();
}

async function readSelected() {
  const id = state.selectedRegionId;
  const epoch = state.deviceEpoch;
  const outcome = await runExclusive('读取配置区域', () => call('readRegion', { id }));
  if (!outcome.ok || id !== state.selectedRegionId || epoch !== state.deviceEpoch) return;
  showRegionData(outcome.value);
}

async function previewSelected() {
  const region = selectedRegion();
  const parsed = parsedEditor();
  if (!region || parsed.error) return;
  const epoch = state.deviceEpoch;
  const outcome = await runExclusive('预检配置写入', () => call('previewRegionWrite', { id: region.id, dataBase64: bytesToBase64(parsed.bytes) }));
  if (!outcome.ok || epoch !== state.deviceEpoch || region.id !== state.selectedRegionId) return;
  const written = await runTransaction(outcome.value, {
    title: '写入' + region.name,
    detail: `${region.name}（${regionAddress(region)}，${region.size} B）`,
  });
  if (written.written) await readSelected();
}

export async function selectRegion(id) {
  if (id === state.selectedRegionId) return;
  if (isDirty() && !(await askConfirm('放弃未写入的修改', '当前区域的十六进制修改尚未写入，切换区域会丢弃这些修改。', '放弃并切换'))) return;
  state.selectedRegionId = id;
  clearRegion();
}

function clearRegion() {
  state.region = null;
  if (!ui.editor) return;
  ui.editor.value = '';
  render();
}

// Called when a bootstrap record arrives: the list follows the catalogue.
export function applyRegionCatalogue() {
  if (!ui.list) return;
  renderList();
  const first = state.boot?.regions?.[0]?.id ?? '';
  if (!state.regionIndex.has(state.selectedRegionId)) {
    state.selectedRegionId = first;
    clearRegion();
  }
  render();
}

function build(section, title) {
  ui.list = h('nav', { class: 'region-list', 'data-testid': 'region-list', 'aria-label': '配置区域' });
  ui.title = h('h2', { class: 'card-title', 'data-testid': 'region-title' });
  ui.description = h('p', { class: 'card-note', 'data-testid': 'region-description' });
  ui.meta = h('p', { class: 'card-meta', 'data-testid': 'region-meta' });
  ui.read = h('button', { type: 'button', class: 'button primary', 'data-testid': 'region-read', 'data-action': true, onclick: readSelected, text: '读取区域' });
  ui.preview = h('button', { type: 'button', class: 'button', 'data-testid': 'region-preview', 'data-action': true, onclick: previewSelected, text: '预检写入' });
  ui.revert = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'region-revert',
    onclick: () => { ui.editor.value = state.region.text; render(); }, text: '撤销修改' });
  ui.unlock = h('button', { type: 'button', class: 'button subtle', 'data-testid': 'region-unlock', onclick: openHiddenUnlock, text: '认证隐藏功能' });
  ui.editor = h('textarea', { class: 'hex-editor', 'data-testid': 'region-editor', spellcheck: 'false', 'aria-label': '十六进制内容', wrap: 'off' });
  ui.editor.addEventListener('input', renderEditorState);
  ui.parse = h('p', { class: 'hex-status', 'data-testid': 'region-status' });
  section.classList.add('fill');
  section.append(viewHeader(title, '按区域查看原始字节；修改会先预检差异，确认后逐块写入并校验。'),
    h('div', { class: 'regions-layout' },
      card('', ui.list),
      h('section', { class: 'card region-detail' },
        h('div', { class: 'region-head' }, h('div', {}, ui.title, ui.meta), h('div', { class: 'card-actions' }, ui.read, ui.preview, ui.revert, ui.unlock)),
        ui.description, ui.editor, ui.parse)));
  renderList();
  render();
}

export const regionsView = { build };

export function setupRegions() {
  registerDeviceView({ hasDrafts: isDirty, clear: clearRegion });
  onRefresh(render);
}
