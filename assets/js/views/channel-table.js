// The channel grid's table: one row per visible slot with a control per column. Rows are
// built when the page changes and synchronised in place while the user edits them.

import { h } from '../dom.js';
import { state } from '../state.js';
import { COLUMNS, cellChoices, cellError, slotLabel } from '../channel-fields.js';
import { slotStatus, slotView } from '../channel-drafts.js';
import { toneListId } from '../tone-lists.js';

// The name stays in view beside the slot when the grid scrolls sideways.
const PINNED = COLUMNS.filter((column) => column.pinned);
const SCROLLING = COLUMNS.filter((column) => !column.pinned);

function columnClass(column) {
  return `cell cell-${column.kind}${column.pinned ? ' cell-pinned' : ''}`;
}

const CONTROL_CLASS = { text: 'cell-input', mhz: 'cell-input mono', tone: 'cell-input mono', choice: 'cell-select', check: 'cell-check' };

function control(column) {
  const attrs = { class: CONTROL_CLASS[column.kind], 'data-key': column.key, 'data-testid': `cell-${column.key}`, 'aria-label': column.label };
  if (column.kind === 'choice') return h('select', attrs);
  if (column.kind === 'check') return h('input', { ...attrs, type: 'checkbox' });
  const text = h('input', { ...attrs, type: 'text', spellcheck: 'false', autocomplete: 'off', placeholder: column.placeholder });
  // Names are checked in GBK bytes as the user types, not cut at a character count.
  if (column.kind !== 'text') text.inputMode = 'decimal';
  return text;
}

function buildRow(slot) {
  const handle = h('span', { class: 'drag-handle', 'data-testid': 'channel-handle', title: '拖到同页另一行：整段草稿轮换一位', 'aria-hidden': 'true' });
  return h('tr', { class: 'channel-row', 'data-slot': slot, 'data-testid': 'channel-row' },
    h('td', { class: 'cell-fixed cell-handle' }, handle),
    h('td', { class: 'cell-fixed cell-pick' }, h('input', { type: 'checkbox', class: 'cell-check', 'data-pick': true, 'data-testid': 'channel-pick', 'aria-label': '选择' + slotLabel(slot) })),
    h('td', { class: 'cell-fixed cell-slot', text: slotLabel(slot) }),
    PINNED.map((column) => h('td', { class: columnClass(column) }, control(column))),
    h('td', { class: 'cell-status', 'data-testid': 'channel-status' }),
    SCROLLING.map((column) => h('td', { class: columnClass(column) }, control(column))));
}

function choicesSignature(choices) {
  return choices.map(([value, label]) => `${value}=${label}`).join('|');
}

function syncSelect(select, column, value, context) {
  const choices = cellChoices(column, value, context);
  const signature = choicesSignature(choices);
  if (select.dataset.choices !== signature) {
    select.replaceChildren(...choices.map(([, label]) => h('option', { text: label })));
    select.dataset.choices = signature;
    select.choiceValues = choices.map(([choice]) => choice);
  }
  const index = select.choiceValues.indexOf(value);
  if (select.selectedIndex !== index) select.selectedIndex = index;
}

// A tone value offers the standard list of its kind; typing any other value still works.
function syncToneList(input, kind) {
  const list = toneListId(kind);
  if (list) input.setAttribute('list', list);
  else input.removeAttribute('list');
}

function syncControl(input, column, values, context) {
  const value = values[column.key];
  if (column.kind === 'choice') syncSelect(input, column, value, context);
  else if (column.kind === 'check') input.checked = Boolean(value);
  else if (input.value !== value) input.value = value;
  if (column.kind === 'tone') syncToneList(input, values[column.kindKey]);
  input.disabled = !context.editable || (column.kind === 'tone' && Number(values[column.kindKey]) === 0);
}

// Brings a row's controls, marks and status in line with the slot's draft.
export function syncRow(row, context) {
  const slot = Number(row.dataset.slot);
  const { values, draft, changed } = slotView(slot);
  const cleared = Boolean(draft?.clear);
  row.classList.toggle('row-draft', Boolean(draft) && !cleared);
  row.classList.toggle('row-clear', cleared);
  row.classList.toggle('row-issue', !draft && state.channelIssueMap.has(slot));
  row.classList.toggle('row-empty', !draft && !state.channelOriginals.has(slot) && !state.channelIssueMap.has(slot));
  row.querySelector('[data-testid="channel-status"]').textContent = slotStatus(slot);
  const pick = row.querySelector('[data-pick]');
  pick.checked = state.selectedChannels.has(slot);
  // Dragging rotates slots in slot order, so it waits while the rows are sorted otherwise.
  row.querySelector('.drag-handle').draggable = context.editable && context.slotOrder;
  for (const column of COLUMNS) {
    const input = row.querySelector(`[data-key="${column.key}"]`);
    syncControl(input, column, values, context);
    const error = draft && !cleared ? cellError(column, values) : '';
    const cell = input.parentElement;
    cell.classList.toggle('changed', changed.has(column.key));
    cell.classList.toggle('invalid', Boolean(error));
    cell.title = error;
  }
}

export function renderRows(body, slots, context) {
  body.replaceChildren(...slots.map(buildRow));
  for (const row of body.rows) syncRow(row, context);
}

function sortHead(key, label, className) {
  return h('th', { class: className, 'data-sort': key },
    h('button', { type: 'button', class: 'sort-head', 'data-testid': `channel-sort-${key}`, title: `按${label}排序`, text: label }));
}

// The table head; a click on a column's name calls onSort(key).
export function tableHead(pickAll, onSort) {
  const head = h('thead', {},
    h('tr', {},
      h('th', { class: 'cell-fixed cell-handle', 'aria-label': '拖动' }),
      h('th', { class: 'cell-fixed cell-pick' }, pickAll),
      sortHead('slot', '信道', 'cell-fixed cell-slot'),
      PINNED.map((column) => sortHead(column.key, column.label, columnClass(column))),
      sortHead('status', '状态', 'cell-status'),
      SCROLLING.map((column) => sortHead(column.key, column.label, columnClass(column)))));
  head.addEventListener('click', (event) => {
    const key = event.target.closest?.('[data-sort]')?.dataset.sort;
    if (key) onSort(key);
  });
  return head;
}

// Marks the sorted column's head (aria-sort), the others as unsorted.
export function markSort(head, sort) {
  for (const th of head.querySelectorAll('[data-sort]')) {
    if (th.dataset.sort === sort.key) th.setAttribute('aria-sort', sort.descending ? 'descending' : 'ascending');
    else th.removeAttribute('aria-sort');
  }
}

function rowOf(event) {
  return event.target.closest?.('tr[data-slot]') ?? null;
}

function cellValue(input) {
  if (input.tagName === 'SELECT') return input.choiceValues[input.selectedIndex];
  return input.type === 'checkbox' ? input.checked : input.value;
}

// handlers: cell(slot, key, value, typing), pick(slot, checked), drop(fromSlot, toSlot).
export function wireTable(body, handlers) {
  const edit = (event) => {
    const row = rowOf(event);
    const input = event.target;
    if (!row) return;
    const slot = Number(row.dataset.slot);
    if (input.dataset.pick !== undefined) {
      if (event.type === 'change') handlers.pick(slot, input.checked);
      return;
    }
    const textual = input.tagName === 'INPUT' && input.type === 'text';
    if (input.dataset.key && (event.type === 'input') === textual) handlers.cell(slot, input.dataset.key, cellValue(input), textual);
  };
  body.addEventListener('input', edit);
  body.addEventListener('change', edit);
  body.addEventListener('dragstart', (event) => {
    const row = rowOf(event);
    if (!row || !event.target.classList?.contains('drag-handle')) return;
    state.channelDrag = Number(row.dataset.slot);
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', row.dataset.slot);
    event.dataTransfer.setDragImage(row, 12, 12);
  });
  body.addEventListener('dragover', (event) => {
    const row = rowOf(event);
    if (!row || !state.channelDrag) return;
    event.preventDefault();
    for (const marked of body.querySelectorAll('.drop-target')) if (marked !== row) marked.classList.remove('drop-target');
    row.classList.add('drop-target');
  });
  body.addEventListener('drop', (event) => {
    const row = rowOf(event);
    const from = state.channelDrag;
    if (!row || !from) return;
    event.preventDefault();
    state.channelDrag = 0;
    handlers.drop(from, Number(row.dataset.slot));
  });
  body.addEventListener('dragend', () => {
    state.channelDrag = 0;
    for (const marked of body.querySelectorAll('.drop-target')) marked.classList.remove('drop-target');
  });
}
