// Building blocks shared by the views.

import { h } from '../dom.js';

export const PLACEHOLDER_TEXT = '此功能将在后续版本提供';

export function viewHeader(title, description) {
  return h('header', { class: 'view-header' },
    h('h1', { class: 'view-title', text: title }),
    description ? h('p', { class: 'view-description', text: description }) : null);
}

export function placeholderNotice() {
  return h('div', { class: 'placeholder', 'data-testid': 'placeholder' },
    h('div', { class: 'placeholder-icon', 'aria-hidden': 'true' }),
    h('p', { class: 'placeholder-text', text: PLACEHOLDER_TEXT }));
}

// A definition list row: label and a value node that views update.
export function fact(label, testId) {
  const value = h('dd', { class: 'fact-value', 'data-testid': testId, text: '—' });
  return { row: h('div', { class: 'fact' }, h('dt', { class: 'fact-label', text: label }), value), value };
}

export function card(title, ...children) {
  return h('section', { class: 'card' }, title ? h('h2', { class: 'card-title', text: title }) : null, ...children);
}
