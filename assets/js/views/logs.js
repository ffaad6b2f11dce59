// Operation log view: time, level and message of every entry; copy or save the whole log.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state } from '../state.js';
import { LOG_LEVEL_LABELS, MAX_LOG_ROWS, logText, onLog } from '../log.js';
import { errorMessage, isCancelled } from '../ops.js';
import { toast } from '../toast.js';
import { shownPath, viewHeader } from './common.js';

const ui = {};

function row(entry) {
  return h('li', { class: `log-row level-${entry.level}`, 'data-testid': 'log-entry', 'data-level': entry.level },
    h('span', { class: 'log-time', text: entry.time }),
    h('span', { class: 'log-level', text: LOG_LEVEL_LABELS[entry.level] }),
    h('span', { class: 'log-message', text: entry.message }));
}

function scrollToEnd() {
  ui.scroller.scrollTop = ui.scroller.scrollHeight;
}

function renderCount() {
  setText(ui.count, `共 ${state.logs.length} 条（最多保留 ${MAX_LOG_ROWS} 条）`);
  ui.empty.hidden = state.logs.length > 0;
  ui.copy.disabled = state.logs.length === 0;
  ui.save.disabled = state.logs.length === 0;
}

function onAppend({ entry, dropped, reset }) {
  if (reset) ui.list.replaceChildren(...state.logs.map(row));
  else if (!entry) return;
  else {
    for (let i = 0; i < dropped && ui.list.firstElementChild; i += 1) ui.list.firstElementChild.remove();
    ui.list.append(row(entry));
  }
  renderCount();
  if (state.currentTab === 'logs') scrollToEnd();
}

// Pages served over plain http outside localhost have no asynchronous clipboard.
function copyWithSelection(text) {
  const area = h('textarea', { class: 'offscreen-copy', readonly: true });
  area.value = text;
  document.body.append(area);
  area.select();
  const copied = document.execCommand('copy');
  area.remove();
  return copied;
}

async function copyToClipboard(text) {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch (error) {
      console.warn('copy log:', error?.message);
    }
  }
  return copyWithSelection(text);
}

async function copyLog() {
  if (await copyToClipboard(logText())) toast('success', '日志已复制', `${state.logs.length} 条记录已复制到剪贴板。`);
  else toast('error', '复制日志', '无法访问剪贴板，请改用“保存日志”。');
}

function fileStamp(date = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
}

async function saveLog() {
  try {
    const saved = await call('saveLog', { text: logText(), name: `talvex-cps-log-${fileStamp()}.txt` });
    toast('success', '日志已保存', shownPath(saved?.path));
  } catch (error) {
    if (!isCancelled(error)) toast('error', '保存日志', errorMessage(error));
  }
}

function build(section, title) {
  ui.count = h('span', { class: 'log-count', 'data-testid': 'log-count' });
  ui.copy = h('button', { type: 'button', class: 'button', 'data-testid': 'log-copy', onclick: copyLog, text: '复制日志' });
  ui.save = h('button', { type: 'button', class: 'button', 'data-testid': 'log-save', onclick: saveLog, text: '保存日志…' });
  ui.list = h('ol', { class: 'log-list', 'data-testid': 'log-list' });
  ui.empty = h('p', { class: 'empty-note', text: '还没有记录。' });
  ui.scroller = h('div', { class: 'log-scroller' }, ui.empty, ui.list);
  section.classList.add('fill');
  section.append(viewHeader(title, '后台与页面操作的记录，最新的在最下方；页面打开之前的近期记录也在其中。'), h('div', { class: 'card log-card' },
    h('div', { class: 'log-toolbar' }, ui.count, h('span', { class: 'toolbar-actions' }, ui.copy, ui.save)), ui.scroller));
  ui.list.append(...state.logs.map(row));
  renderCount();
  onLog(onAppend);
}

export const logsView = { build, onShow: () => requestAnimationFrame(scrollToEnd) };
