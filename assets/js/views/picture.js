// The startup picture: the radio's current 128 × 64 picture, a BMP converted for it,
// and writing the converted picture after confirmation.

import { call } from '../bridge.js';
import { h } from '../dom.js';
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
  pending: null,     // choosePicture's result, staged for writePicture
  abort: null,
};

const CURRENT_FACTS = [['container', '容器'], ['sha256', 'SHA-256']];
const PENDING_FACTS = [['path', '文件'], ['source', '源图'], ['container', '目标容器'], ['sha256', 'SHA-256']];

function containerText(info) {
  return `${Number(info.containerBytes).toLocaleString('zh-CN')} B · 0x045000 · ${info.width}×${info.height}`;
}

function showPicture(frame, info, emptyText) {
  const image = info ? h('img', { src: `data:image/png;base64,${info.pngBase64}`, alt: '开机图预览', width: 128, height: 64 }) : null;
  frame.replaceChildren(image ?? h('span', { text: emptyText }));
}

function render() {
  if (!ui.read) return;
  const busy = deviceBusy();
  ui.read.disabled = busy || !isReadable(state.status);
  ui.choose.disabled = busy;
  ui.write.disabled = busy || !view.pending || !isWritable(state.status);
  ui.cancel.hidden = !view.abort;
  showFacts(ui.currentFacts, view.current && { container: containerText(view.current), sha256: view.current.containerSha256 });
  showFacts(ui.pendingFacts, view.pending && {
    path: shownPath(view.pending.path),
    source: `${view.pending.sourceWidth}×${view.pending.sourceHeight} · ${view.pending.sourceBpp} 位`,
    container: containerText(view.pending),
    sha256: view.pending.containerSha256,
  });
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
  const outcome = await runExclusive('载入开机图', () => call('choosePicture'));
  if (!outcome.ok) return;
  view.pending = outcome.value;
  showPicture(ui.pendingFrame, view.pending, '');
  render();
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
  view.pending = null;
  showPicture(ui.pendingFrame, null, '选择 BMP 后在此预览');
  setCurrent(outcome.value);
  addLog('success', `开机图已写入并读回：${outcome.value.containerSha256}`);
  toast('success', '开机图已写入', '已读回核对');
}

function build(section, title) {
  const button = (testId, text, onclick, primary = false) =>
    h('button', { type: 'button', class: primary ? 'button primary' : 'button', 'data-testid': testId, onclick, text });
  ui.read = button('picture-read', '读取电台开机图', readPicture);
  ui.choose = button('picture-choose', '选择 BMP', choosePicture);
  ui.write = button('picture-write', '写入电台', writePicture, true);
  ui.cancel = h('button', { type: 'button', class: 'button', 'data-testid': 'picture-cancel', hidden: true,
    onclick: () => view.abort?.abort(), text: '取消' });
  ui.currentFrame = h('div', { class: 'picture-frame', 'data-testid': 'picture-current' });
  ui.pendingFrame = h('div', { class: 'picture-frame', 'data-testid': 'picture-pending' });
  ui.currentFacts = factList(CURRENT_FACTS, 'picture-current');
  ui.pendingFacts = factList(PENDING_FACTS, 'picture-pending');
  section.append(viewHeader(title, '读取并写入 128×64 单色开机图。'),
    h('div', { class: 'grid two picture-grid' },
      card('电台中的开机图', h('div', { class: 'card-actions' }, ui.read, ui.cancel), ui.currentFrame, ui.currentFacts.list),
      card('转换 BMP',
        h('p', { class: 'card-note', text: '任意尺寸的未压缩 1/8/24/32 位 BMP 会拉伸为 128×64（不保持比例），灰度不高于 127 的深色像素点亮。' }),
        h('div', { class: 'card-actions' }, ui.choose, ui.write), ui.pendingFrame, ui.pendingFacts.list)));
  showPicture(ui.currentFrame, null, '尚未读取');
  showPicture(ui.pendingFrame, null, '选择 BMP 后在此预览');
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
