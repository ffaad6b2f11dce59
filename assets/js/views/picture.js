// The startup picture: the radio's current 128 × 64 picture, a picture file fitted to
// it (crop, threshold or dithering, previewed as the radio will show it), and writing
// the fitted picture after confirmation.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, isReadable, isWritable, deviceBusy, onRefresh } from '../state.js';
import { errorMessage, runCancellable, runExclusive } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { addLog } from '../log.js';
import { toast } from '../toast.js';
import { card, factList, showFacts, shownPath, viewHeader } from './common.js';
import { registerDeviceView } from '../device-views.js';
import { writeFailureToast } from '../transaction.js';

const ui = {};
const view = {
  current: null,     // pictureInfo read from the radio
  currentNote: '',   // why there is none
  pending: null,     // the latest fitted pictureInfo, staged for writePicture
  source: null,      // { width, height, png } of the chosen file
  fit: { zoom: 1, panX: 0.5, panY: 0.5, stretch: false, dither: true, threshold: 128 },
  fitting: false,    // a convertPicture call is out
  refit: false,      // and the controls changed since it left
  abort: null,
};

const MAX_ZOOM = 8;
const CURRENT_FACTS = [['container', '容器'], ['sha256', 'SHA-256']];
const PENDING_FACTS = [['path', '文件'], ['source', '源图'], ['crop', '取景'], ['sha256', 'SHA-256']];
const EMPTY_PREVIEW = '选择图片后在此预览';

function containerText(info) {
  return `${Number(info.containerBytes).toLocaleString('zh-CN')} B · 0x045000 · ${info.width}×${info.height}`;
}

function pngSource(base64) {
  return `data:image/png;base64,${base64}`;
}

function showPicture(frame, info, emptyText) {
  const image = info ? h('img', { src: pngSource(info.pngBase64), alt: '开机图预览', width: 128, height: 64 }) : null;
  frame.replaceChildren(image ?? h('span', { text: emptyText }));
}

// The crop in the file's pixels: the radio's 2:1 shape at the zoom, placed by the pans,
// or the whole file when it is stretched.
function cropOf(source, fit) {
  if (fit.stretch) return { x: 0, y: 0, width: source.width, height: source.height };
  const width = Math.max(1, Math.round(Math.min(source.width, source.height * 2) / fit.zoom));
  const height = Math.max(1, Math.round(Math.min(source.height, source.width / 2) / fit.zoom));
  return {
    x: Math.round((source.width - width) * fit.panX),
    y: Math.round((source.height - height) * fit.panY),
    width,
    height,
  };
}

// The controls that give back the backend's first crop (the middle, filling the shape).
function fitFrom(conversion, source) {
  const { crop } = conversion;
  const fullWidth = Math.min(source.width, source.height * 2);
  const pan = (offset, spare) => (spare > 0 ? offset / spare : 0.5);
  return {
    ...view.fit,
    zoom: Math.max(1, Math.min(MAX_ZOOM, fullWidth / crop.width)),
    panX: pan(crop.x, source.width - crop.width),
    panY: pan(crop.y, source.height - crop.height),
    dither: conversion.dither,
    threshold: conversion.threshold,
  };
}

function conversionOf() {
  const { fit } = view;
  return { crop: cropOf(view.source, fit), dither: fit.dither, threshold: fit.threshold };
}

function showCropBox() {
  if (!view.source) return;
  const crop = cropOf(view.source, view.fit);
  const percent = (part, whole) => `${(part / whole) * 100}%`;
  Object.assign(ui.cropBox.style, {
    left: percent(crop.x, view.source.width),
    top: percent(crop.y, view.source.height),
    width: percent(crop.width, view.source.width),
    height: percent(crop.height, view.source.height),
  });
}

function showFitControls() {
  const { fit } = view;
  ui.zoom.value = String(Math.round(fit.zoom * 100));
  ui.panX.value = String(Math.round(fit.panX * 100));
  ui.panY.value = String(Math.round(fit.panY * 100));
  ui.stretch.checked = fit.stretch;
  ui.mode.value = fit.dither ? 'dither' : 'threshold';
  ui.threshold.value = String(fit.threshold);
  setText(ui.thresholdValue, String(fit.threshold));
  setText(ui.zoomValue, `${Math.round(fit.zoom * 100)}%`);
  showCropBox();
}

function showPending() {
  const pending = view.pending;
  for (const frame of [ui.preview1x, ui.preview4x]) showPicture(frame, pending, EMPTY_PREVIEW);
  const crop = pending?.conversion?.crop;
  showFacts(ui.pendingFacts, pending && {
    path: shownPath(pending.path),
    source: `${pending.sourceWidth}×${pending.sourceHeight} · ${pending.sourceBpp} 位`,
    crop: crop ? `${crop.width}×${crop.height}，自 (${crop.x}, ${crop.y})` : '',
    sha256: pending.containerSha256,
  });
}

function render() {
  if (!ui.read) return;
  const busy = deviceBusy();
  ui.read.disabled = busy || !isReadable(state.status);
  ui.choose.disabled = busy;
  ui.write.disabled = busy || !view.pending || view.fitting || !isWritable(state.status);
  ui.cancel.hidden = !view.abort;
  ui.fitPanel.hidden = !view.source;
  for (const control of [ui.zoom, ui.panX, ui.panY]) control.disabled = busy || view.fit.stretch;
  for (const control of [ui.stretch, ui.mode, ui.threshold]) control.disabled = busy;
  showFacts(ui.currentFacts, view.current && { container: containerText(view.current), sha256: view.current.containerSha256 });
}

function setCurrent(info, note = '') {
  view.current = info;
  view.currentNote = note;
  showPicture(ui.currentFrame, info, note || '尚未读取');
  render();
}

async function readPicture() {
  const outcome = await runCancellable(view, render, '读取开机图', 'readPicture', {}, { inline: true });
  if (outcome.ok) return setCurrent(outcome.value);
  if (!outcome.error) return;
  // An erased container (0xFF) holds no picture: not a failure worth a notice.
  if (outcome.error.message === '开机图签名不符') return setCurrent(null, '电台中没有开机图（容器为空或签名不符）');
  setCurrent(null, '读取失败');
  toast('error', '读取开机图', errorMessage(outcome.error));
}

async function choosePicture() {
  const outcome = await runExclusive('载入开机图', () => call('choosePicture', { anyImage: true }));
  if (!outcome.ok) return;
  const info = outcome.value;
  view.source = { width: info.sourceWidth, height: info.sourceHeight, png: info.sourcePngBase64 };
  view.fit = fitFrom(info.conversion, view.source);
  view.pending = info;
  ui.sourceImage.src = pngSource(info.sourcePngBase64);
  showFitControls();
  showPending();
  render();
}

// Fits the file again with the controls as they are; changes made while a fit is out
// are sent once it is back, so the preview ends at the last setting.
async function refit() {
  if (!view.source) return;
  showFitControls();
  if (view.fitting) {
    view.refit = true;
    return;
  }
  view.fitting = true;
  render();
  try {
    do {
      view.refit = false;
      view.pending = await call('convertPicture', conversionOf());
      showPending();
    } while (view.refit);
  } catch (error) {
    toast('error', '转换开机图', errorMessage(error));
  } finally {
    view.fitting = false;
    render();
  }
}

function changeFit(change) {
  Object.assign(view.fit, change);
  refit();
}

async function writePicture() {
  const pending = view.pending;
  if (!pending) return;
  const body = [
    `源文件：${shownPath(pending.path)}（${pending.sourceWidth}×${pending.sourceHeight}、${pending.sourceBpp} 位）`,
    `目标：${state.status.port || '当前连接'} · APP ${state.status.version || '—'}`,
    '将覆盖 0x045000 处 1,032 B 的开机图容器，逐块写入并读回核对。',
    `新容器 SHA-256：${pending.containerSha256}`,
  ].join('\n');
  if (!(await askConfirm('写入开机图', body, '写入开机图'))) return;
  const outcome = await runCancellable(view, render, '写开机图', 'writePicture', { confirmation: pending.confirmation },
    { toast: writeFailureToast });
  if (!outcome.ok) return;
  // The file stays chosen: another fit of it can be written again.
  view.pending = null;
  showPending();
  setCurrent(outcome.value);
  addLog('success', `开机图已写入并读回：${outcome.value.containerSha256}`);
  toast('success', '开机图已写入', '已读回核对');
}

// Dragging the crop box over the file moves the crop.
function dragCrop(event) {
  if (!view.source || view.fit.stretch || ui.zoom.disabled) return;
  event.preventDefault();
  const frame = ui.cropFrame.getBoundingClientRect();
  const box = ui.cropBox.getBoundingClientRect();
  const start = { x: event.clientX, y: event.clientY, panX: view.fit.panX, panY: view.fit.panY };
  const spareX = frame.width - box.width;
  const spareY = frame.height - box.height;
  const clamp = (value) => Math.min(1, Math.max(0, value));
  const move = (moved) => changeFit({
    panX: spareX > 0 ? clamp(start.panX + (moved.clientX - start.x) / spareX) : 0.5,
    panY: spareY > 0 ? clamp(start.panY + (moved.clientY - start.y) / spareY) : 0.5,
  });
  const stop = () => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', stop);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', stop);
}

function slider(testId, label, min, max, oninput, valueNode = null) {
  const input = h('input', { type: 'range', min, max, step: 1, 'data-testid': testId, oninput });
  return { input, field: h('label', { class: 'picture-slider' }, h('span', { class: 'field-label', text: label }), input, valueNode) };
}

function buildFitPanel() {
  ui.sourceImage = h('img', { alt: '所选图片', 'data-testid': 'picture-source', draggable: 'false' });
  ui.cropBox = h('div', { class: 'picture-crop-box', 'data-testid': 'picture-crop-box', onpointerdown: dragCrop });
  ui.cropFrame = h('div', { class: 'picture-crop-frame' }, ui.sourceImage, ui.cropBox);
  ui.zoomValue = h('span', { class: 'picture-slider-value', 'data-testid': 'picture-zoom-value' });
  ui.thresholdValue = h('span', { class: 'picture-slider-value', 'data-testid': 'picture-threshold-value' });
  const zoom = slider('picture-zoom', '放大', 100, MAX_ZOOM * 100, () => changeFit({ zoom: Number(ui.zoom.value) / 100 }), ui.zoomValue);
  const panX = slider('picture-pan-x', '左右', 0, 100, () => changeFit({ panX: Number(ui.panX.value) / 100 }));
  const panY = slider('picture-pan-y', '上下', 0, 100, () => changeFit({ panY: Number(ui.panY.value) / 100 }));
  const threshold = slider('picture-threshold', '明暗阈值', 1, 255,
    () => changeFit({ threshold: Number(ui.threshold.value) }), ui.thresholdValue);
  Object.assign(ui, { zoom: zoom.input, panX: panX.input, panY: panY.input, threshold: threshold.input });
  ui.stretch = h('input', { type: 'checkbox', 'data-testid': 'picture-stretch', onchange: () => changeFit({ stretch: ui.stretch.checked }) });
  ui.mode = h('select', { 'data-testid': 'picture-mode', onchange: () => changeFit({ dither: ui.mode.value === 'dither' }) },
    h('option', { value: 'dither', text: '抖动（适合照片）' }),
    h('option', { value: 'threshold', text: '黑白分界（适合文字、线条）' }));
  ui.fitPanel = h('div', { class: 'picture-fit', 'data-testid': 'picture-fit', hidden: true },
    ui.cropFrame,
    h('div', { class: 'picture-fit-controls' },
      h('p', { class: 'card-note', text: '拖动方框或用滑块选取景范围；方框外的部分不上屏。' }),
      zoom.field, panX.field, panY.field,
      h('label', { class: 'check-field' }, ui.stretch, h('span', { text: '整幅拉伸（不保持比例）' })),
      h('label', { class: 'picture-slider' }, h('span', { class: 'field-label', text: '转换方式' }), ui.mode),
      threshold.field));
}

function build(section, title) {
  const button = (testId, text, onclick, primary = false) =>
    h('button', { type: 'button', class: primary ? 'button primary' : 'button', 'data-testid': testId, onclick, text });
  ui.read = button('picture-read', '读取电台开机图', readPicture);
  ui.choose = button('picture-choose', '选择图片', choosePicture);
  ui.write = button('picture-write', '写入电台', writePicture, true);
  ui.cancel = h('button', { type: 'button', class: 'button', 'data-testid': 'picture-cancel', hidden: true,
    onclick: () => view.abort?.abort(), text: '取消' });
  ui.currentFrame = h('div', { class: 'picture-frame', 'data-testid': 'picture-current' });
  ui.preview1x = h('div', { class: 'picture-preview picture-preview-1x', 'data-testid': 'picture-pending' });
  ui.preview4x = h('div', { class: 'picture-preview picture-preview-4x', 'data-testid': 'picture-pending-4x' });
  ui.currentFacts = factList(CURRENT_FACTS, 'picture-current');
  ui.pendingFacts = factList(PENDING_FACTS, 'picture-pending');
  buildFitPanel();
  // The previews stand above the controls, so that both show while a slider moves.
  section.append(viewHeader(title, '读取电台的 128×64 单色开机图，或把一张图片做成开机图写入电台。'),
    card('做一张开机图',
      h('p', { class: 'card-note', text: 'PNG、JPEG 或任意 BMP 都可以：选取景范围，照片用抖动、文字和线条用黑白分界，再调明暗。预览就是电台上的样子。' }),
      h('div', { class: 'card-actions' }, ui.choose, ui.write),
      h('div', { class: 'picture-previews' },
        h('figure', { class: 'picture-figure' }, ui.preview1x, h('figcaption', { text: '原大 1:1' })),
        h('figure', { class: 'picture-figure' }, ui.preview4x, h('figcaption', { text: '放大 4 倍' }))),
      ui.fitPanel, ui.pendingFacts.list),
    card('电台中的开机图', h('div', { class: 'card-actions' }, ui.read, ui.cancel), ui.currentFrame, ui.currentFacts.list));
  showPicture(ui.currentFrame, null, '尚未读取');
  showPending();
  render();
}

export const pictureView = { build };

export function setupPicture() {
  onRefresh(render);
  registerDeviceView({
    hasDrafts: () => false,
    clear() {
      Object.assign(view, { current: null, currentNote: '' });
    },
  });
}
