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
