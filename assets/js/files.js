// File choosing in the browser host: the backend asks for a file to upload or a
// name to save under, and later hands over a download, which the page fetches whole,
// acknowledges by its length and SHA-256 (the command succeeds only then) and saves.

import { fileHost, hostKind, on } from './bridge.js';
import { testid } from './dom.js';
import { errorMessage, PageError } from './ops.js';
import { toast } from './toast.js';

let current = null;
// Requests already answered and downloads already taken; the event stream may deliver
// either again after a reconnect.
const answered = new Set();

function dialog() {
  return testid('file-dialog');
}

function showError(message) {
  const node = testid('file-error');
  node.textContent = message;
  node.hidden = !message;
}

function acceptFrom(patterns) {
  const extensions = String(patterns ?? '').split(';').map((pattern) => pattern.trim().replace(/^\*/, ''))
    .filter((extension) => /^\.[^*.]+$/.test(extension));
  return [...new Set(extensions)].join(',');
}

function hintFor(request) {
  const filter = request.filterName ? `${request.filterName}（${request.patterns ?? ''}）` : '';
  const limit = request.limit ? `最大 ${Number(request.limit).toLocaleString('zh-CN')} B` : '';
  return [filter, limit].filter(Boolean).join(' · ');
}

function close() {
  current = null;
  if (dialog().open) dialog().close();
}

async function cancelCurrent() {
  const request = current;
  close();
  if (!request) return;
  answered.add(request.request);
  const cancel = request.kind === 'open' ? fileHost.cancelOpen : fileHost.cancelSave;
  await cancel(request.request).catch((error) => console.warn('file cancel:', error.message));
}

async function present(kind, request) {
  if (answered.has(request.request) || current?.request === request.request) return;
  if (current) await cancelCurrent();
  current = { ...request, kind };
  testid('file-title').textContent = request.title || (kind === 'open' ? '选择文件' : '保存文件');
  testid('file-open-field').hidden = kind !== 'open';
  testid('file-save-field').hidden = kind !== 'save';
  testid('file-hint').textContent = hintFor(request);
  testid('file-ok').textContent = kind === 'open' ? '上传' : '保存';
  const input = testid('file-input');
  input.value = '';
  input.accept = acceptFrom(request.patterns);
  testid('file-name').value = request.defaultName ?? '';
  showError('');
  dialog().showModal();
  (kind === 'open' ? input : testid('file-name')).focus();
}

async function submit(event) {
  event.preventDefault();
  const request = current;
  if (!request) return;
  let send;
  if (request.kind === 'open') {
    const file = testid('file-input').files[0];
    if (!file) return showError('请选择文件。');
    if (request.limit && file.size > request.limit) return showError(`文件超过 ${Number(request.limit).toLocaleString('zh-CN')} B 上限。`);
    send = () => fileHost.upload(request.request, file);
  } else {
    const name = testid('file-name').value.trim();
    if (!name) return showError('请输入文件名。');
    send = () => fileHost.saveAs(request.request, name);
  }
  close();
  answered.add(request.request);
  try {
    await send();
  } catch (error) {
    toast('error', request.title || '文件', errorMessage(error));
  }
}

function hex(buffer) {
  return [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name || '';
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the blob once the click has run; the address is not needed after.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

async function download({ key, url, name }) {
  if (answered.has(key)) return;
  answered.add(key);
  try {
    const response = await fetch(url);
    // Another tab of the program took it first: the command reports the outcome.
    if (response.status === 404) return;
    if (!response.ok) throw new PageError(`下载失败（HTTP ${response.status}）`);
    const blob = await response.blob();
    const digest = hex(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
    await fileHost.acknowledge(key, blob.size, digest);
    saveBlob(blob, name);
  } catch (error) {
    toast('error', name || '下载', error instanceof TypeError ? '浏览器下载中断，文件未保存' : errorMessage(error));
  }
}

export function setupFiles() {
  if (hostKind() !== 'browser') return;
  on('file.open', (request) => present('open', request));
  on('file.save', (request) => present('save', request));
  on('file.download', download);
  testid('file-form').addEventListener('submit', submit);
  testid('file-cancel').addEventListener('click', cancelCurrent);
  dialog().addEventListener('cancel', (event) => {
    event.preventDefault();
    cancelCurrent();
  });
}
