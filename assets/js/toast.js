// Notifications: at most four on screen, each closing itself, none twice. A failure toast may carry a
// key (the operation's label) and goes once that operation succeeds. The stack sits where it
// covers no toolbar control, pager, submit or primary button: down the right edge of the views,
// then the left.

import { h, testid } from './dom.js';
import { onRefresh } from './state.js';

const MAX_TOASTS = 4;
const DEFAULT_MS = 5200;
const GAP = 14;
const STEP = 16;
const KEEP_CLEAR = ['.toolbar-row button', '.toolbar-row input', '.toolbar-row select', '.pager button', '.pager select',
  'button[type="submit"]', '.button.primary', '.busy-cancel'].join(', ');

function shown(node) {
  const rect = node.getBoundingClientRect();
  return rect.width > 0 && rect.height > 0 && getComputedStyle(node).visibility !== 'hidden' && !node.closest('dialog:not([open])');
}

function keptClear() {
  return [...document.querySelectorAll(KEEP_CLEAR)].filter(shown).map((node) => node.getBoundingClientRect());
}

// With a margin, so that a toast sliding in never touches the button either.
const MARGIN = 8;

function overlaps(left, top, width, height, rect) {
  return left < rect.right + MARGIN && left + width > rect.left - MARGIN
    && top < rect.bottom + MARGIN && top + height > rect.top - MARGIN;
}

// Places to try, best first: the right edge of the views from the bottom up, then the left edge.
function places(width, height) {
  const area = testid('views').getBoundingClientRect();
  const tops = [];
  for (let top = area.bottom - GAP - height; top > area.top + GAP; top -= STEP) tops.push(top);
  tops.push(area.top + GAP);
  return [area.right - GAP - width, area.left + GAP].flatMap((left) => tops.map((top) => [left, top]));
}

function freePlace(container, avoid) {
  const { width, height } = container.getBoundingClientRect();
  return places(width, height).find(([x, y]) => !avoid.some((rect) => overlaps(x, y, width, height, rect)));
}

// Where the whole stack fits nowhere, its oldest toasts go first (the log keeps their text).
export function placeToasts() {
  const container = testid('toasts');
  if (!container.children.length) return;
  const avoid = keptClear();
  let place = freePlace(container, avoid);
  while (!place && container.children.length > 1) {
    container.firstElementChild.remove();
    place = freePlace(container, avoid);
  }
  const [left, top] = place ?? places(0, 0)[0];
  container.style.left = `${Math.max(0, left)}px`;
  container.style.top = `${Math.max(0, top)}px`;
}

export function toast(kind, title, body = '', ms = DEFAULT_MS, { key = '' } = {}) {
  const container = testid('toasts');
  const node = h('div', { class: `toast toast-${kind}`, 'data-testid': 'toast', 'data-kind': kind, 'data-key': key || null, role: kind === 'error' ? 'alert' : 'status' },
    h('div', { class: 'toast-text' },
      h('div', { class: 'toast-title', 'data-testid': 'toast-title', text: title }),
      body ? h('div', { class: 'toast-body', 'data-testid': 'toast-body', text: body }) : null),
    h('button', { type: 'button', class: 'toast-close', 'data-testid': 'toast-close', 'aria-label': '关闭', text: '×' }));
  const close = () => {
    clearTimeout(timer);
    node.remove();
    placeToasts();
  };
  const timer = setTimeout(close, ms);
  node.querySelector('.toast-close').addEventListener('click', close);
  // The same notice again replaces the one on screen rather than stacking a copy.
  node.dataset.notice = JSON.stringify([kind, title, body]);
  for (const twin of [...container.children]) if (twin.dataset.notice === node.dataset.notice) twin.remove();
  container.append(node);
  while (container.children.length > MAX_TOASTS) container.firstElementChild.remove();
  placeToasts();
  return close;
}

// Removes the toasts of a problem that no longer holds.
export function dismissToasts(key) {
  const container = testid('toasts');
  for (const node of [...container.children]) if (node.dataset.key === key) node.remove();
  placeToasts();
}

// Views change their layout as state changes and move as they scroll; the stack follows.
export function setupToasts() {
  window.addEventListener('resize', placeToasts);
  testid('views').addEventListener('scroll', placeToasts, { passive: true });
  onRefresh(placeToasts);
}
