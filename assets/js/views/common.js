// Building blocks shared by the views.

import { h, setText } from '../dom.js';

// A plain button; `extra` adds attributes or replaces the class (e.g. 'button primary').
export function button(testId, text, onclick, extra = {}) {
  return h('button', { type: 'button', class: 'button', 'data-testid': testId, onclick, text, ...extra });
}

export function viewHeader(title, description) {
  return h('header', { class: 'view-header' },
    h('h1', { class: 'view-title', text: title }),
    description ? h('p', { class: 'view-description', text: description }) : null);
}

// A definition list of [key, label] rows; `values[key].value` is the node a view updates.
export function factList(entries, testIdPrefix) {
  const list = h('dl', { class: 'facts' });
  const values = {};
  for (const [key, label] of entries) {
    const value = h('dd', { class: 'fact-value', 'data-testid': `${testIdPrefix}-${key}`, text: '—' });
    const row = h('div', { class: 'fact' }, h('dt', { class: 'fact-label', text: label }), value);
    list.append(row);
    values[key] = { row, value };
  }
  return { list, values };
}

export function card(title, ...children) {
  return h('section', { class: 'card' }, title ? h('h2', { class: 'card-title', text: title }) : null, ...children);
}

// Fills a factList from `text` (key to text): rows whose text is '' are hidden, and the
// whole list without any text.
export function showFacts(facts, text) {
  facts.list.hidden = !text;
  if (!text) return;
  for (const [key, { row, value }] of Object.entries(facts.values)) {
    row.hidden = text[key] === '';
    setText(value, text[key] ?? '—');
  }
}

// A file as the user knows it: the browser page's "upload:name" and "download:name"
// without their prefix.
export function shownPath(path) {
  return String(path || '').replace(/^(download|upload):/, '');
}

// Actions that stand in the toolbar in a wide window and fold behind one button in a
// small one (style.css decides which): the menu closes after an action, a click
// elsewhere or Escape.
export function foldingMenu(testId, label, items, extraClass = '') {
  const toggle = h('button', { type: 'button', class: 'button menu-toggle', 'data-testid': testId, 'aria-haspopup': 'true', 'aria-expanded': 'false', text: label });
  const panel = h('div', { class: 'menu-panel', 'data-testid': `${testId}-panel` }, ...items);
  const menu = h('div', { class: `folding-menu ${extraClass}`.trim() }, toggle, panel);
  const setOpen = (open) => {
    menu.classList.toggle('open', open);
    toggle.setAttribute('aria-expanded', String(open));
  };
  toggle.addEventListener('click', () => setOpen(!menu.classList.contains('open')));
  // Closed before the action runs, so that what the action shows (a toast placed clear of
  // the toolbar's controls) finds the menu gone.
  panel.addEventListener('click', (event) => {
    if (event.target.closest('button')) setOpen(false);
  }, true);
  document.addEventListener('pointerdown', (event) => {
    if (!menu.contains(event.target)) setOpen(false);
  });
  menu.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || !menu.classList.contains('open')) return;
    setOpen(false);
    toggle.focus();
  });
  return menu;
}
