// Operation log view: time, level and message of every entry.

import { h, setText } from '../dom.js';
import { state } from '../state.js';
import { LOG_LEVEL_LABELS, MAX_LOG_ROWS, onLog } from '../log.js';
import { viewHeader } from './common.js';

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
}

function onAppend({ entry, dropped }) {
  if (!entry) return;
  for (let i = 0; i < dropped && ui.list.firstElementChild; i += 1) ui.list.firstElementChild.remove();
  ui.list.append(row(entry));
  renderCount();
  if (state.currentTab === 'logs') scrollToEnd();
}

function build(section, title) {
  ui.count = h('span', { class: 'log-count', 'data-testid': 'log-count' });
  ui.list = h('ol', { class: 'log-list', 'data-testid': 'log-list' });
  ui.empty = h('p', { class: 'empty-note', text: '还没有记录。' });
  ui.scroller = h('div', { class: 'log-scroller' }, ui.empty, ui.list);
  section.classList.add('fill');
  section.append(viewHeader(title, '后台与页面操作的记录，最新的在最下方。'), h('div', { class: 'card log-card' },
    h('div', { class: 'log-toolbar' }, ui.count), ui.scroller));
  ui.list.append(...state.logs.map(row));
  renderCount();
  onLog(onAppend);
}

export const logsView = { build, onShow: () => requestAnimationFrame(scrollToEnd) };
