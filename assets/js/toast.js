// Notifications: at most four on screen, each closing itself.

import { h, testid } from './dom.js';

const MAX_TOASTS = 4;
const DEFAULT_MS = 5200;

export function toast(kind, title, body = '', ms = DEFAULT_MS) {
  const container = testid('toasts');
  const node = h('div', { class: `toast toast-${kind}`, 'data-testid': 'toast', 'data-kind': kind, role: kind === 'error' ? 'alert' : 'status' },
    h('div', { class: 'toast-text' },
      h('div', { class: 'toast-title', 'data-testid': 'toast-title', text: title }),
      body ? h('div', { class: 'toast-body', 'data-testid': 'toast-body', text: body }) : null),
    h('button', { type: 'button', class: 'toast-close', 'data-testid': 'toast-close', 'aria-label': '关闭', text: '×' }));
  const close = () => {
    clearTimeout(timer);
    node.remove();
  };
  const timer = setTimeout(close, ms);
  node.querySelector('.toast-close').addEventListener('click', close);
  container.append(node);
  while (container.children.length > MAX_TOASTS) container.firstElementChild.remove();
  return close;
}
