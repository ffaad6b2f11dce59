// The printable channel list: every slot that shows a channel (drafts included), in slot
// order, as a plain table that only the print style sheet shows. It is rebuilt when
// printing starts, from the window's print command or the page's own button.

import { h, setText } from './dom.js';
import { state } from './state.js';
import { showsNoChannel, slotView } from './channel-drafts.js';
import { COLUMN_BY_KEY, cellChoices, slotLabel } from './channel-fields.js';

const PRINTED = ['name', 'rxMHz', 'txMHz', 'rxValue', 'txValue', 'power', 'narrow', 'audio', 'step', 'scanList'];

const sheet = { node: null, context: () => ({}) };

function choiceLabel(column, value, context) {
  return cellChoices(column, value, context).find(([choice]) => choice === value)?.[1] ?? String(value);
}

function cellText(column, values, context) {
  const value = values[column.key];
  if (column.kindKey) {
    const kind = values[column.kindKey];
    return Number(kind) === 0 ? '—' : `${choiceLabel(COLUMN_BY_KEY.get(column.kindKey), kind, context)} ${value}`;
  }
  if (column.kind === 'choice') return choiceLabel(column, value, context);
  if (column.key === 'txMHz' && value === '') return values.rxMHz;
  return String(value);
}

const HEADS = PRINTED.map((key) => COLUMN_BY_KEY.get(key).label);

export function usedSlots() {
  const slots = [];
  for (let slot = 1; slot <= state.channelSlotCount; slot += 1) if (!showsNoChannel(slot)) slots.push(slot);
  return slots;
}

function buildSheet() {
  const context = sheet.context();
  const slots = state.channelsLoaded ? usedSlots() : [];
  const rows = slots.map((slot) => {
    const { values } = slotView(slot);
    return h('tr', { 'data-testid': 'print-row' }, h('td', { class: 'print-slot', text: slotLabel(slot) }),
      PRINTED.map((key) => h('td', { text: cellText(COLUMN_BY_KEY.get(key), values, context) })));
  });
  setText(sheet.title, `信道表 · 共 ${slots.length} 个信道`);
  setText(sheet.note, `打印于 ${new Date().toLocaleString('zh-CN')}` + (state.channelDrafts.size ? ' · 含未写入的草稿' : ''));
  sheet.body.replaceChildren(...rows);
  sheet.node.hidden = slots.length === 0;
}

export function printChannels() {
  buildSheet();
  window.print();
}

// Places the (hidden) sheet in the page; `context()` gives the grid's choice context.
export function setupChannelPrint(context) {
  sheet.context = context;
  sheet.title = h('h1', { class: 'print-title', 'data-testid': 'print-title' });
  sheet.note = h('p', { class: 'print-note' });
  sheet.body = h('tbody');
  sheet.node = h('section', { class: 'print-sheet', 'data-testid': 'channel-print', hidden: true }, sheet.title, sheet.note,
    h('table', { class: 'print-table' }, h('thead', {}, h('tr', {}, h('th', { text: '信道' }), HEADS.map((text) => h('th', { text })))), sheet.body));
  document.body.append(sheet.node);
  window.addEventListener('beforeprint', buildSheet);
  window.matchMedia('print').addEventListener('change', (event) => {
    if (event.matches) buildSheet();
  });
}
