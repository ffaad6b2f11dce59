// Spreadsheet keys in the channel grid: the arrows, Enter and Tab move between cells (left
// and right leave a text cell only at its edge); Shift with up or down marks a range in one
// column; Ctrl+D fills the range with its top cell, or a single cell from the one above.

import { COLUMNS } from '../channel-fields.js';

const KEYS = COLUMNS.map((column) => column.key);

function cellOf(target) {
  const row = target.closest?.('tr[data-slot]');
  const key = target.dataset?.key;
  return row && key ? { row, key } : null;
}

const controlIn = (row, key) => row?.querySelector(`[data-key="${key}"]`) ?? null;
const usable = (control) => control && !control.disabled;

function focusCell(control) {
  control.focus();
  if (control.tagName === 'INPUT' && control.type === 'text') control.select();
}

// The next usable cell from (row, key) going by rows (dr) or columns (dc); Tab wraps rows.
function nextCell(row, key, dr, dc, wrap) {
  let index = KEYS.indexOf(key);
  let current = row;
  for (let steps = 0; steps < KEYS.length * 3; steps += 1) {
    if (dr) current = dr > 0 ? current.nextElementSibling : current.previousElementSibling;
    else {
      index += dc;
      if (index < 0 || index >= KEYS.length) {
        if (!wrap) return null;
        current = dc > 0 ? current.nextElementSibling : current.previousElementSibling;
        index = dc > 0 ? 0 : KEYS.length - 1;
      }
    }
    if (!current) return null;
    const control = controlIn(current, KEYS[index]);
    if (usable(control)) return control;
  }
  return null;
}

// A text cell is left sideways with the caret at its edge, or with all of it selected
// (as when the keys brought the focus there).
function atEdge(control, toLeft) {
  if (control.tagName !== 'INPUT' || control.type !== 'text') return true;
  const { selectionStart: start, selectionEnd: end, value } = control;
  if (start === 0 && end === value.length) return true;
  return start === end && (toLeft ? start === 0 : end === value.length);
}

const MOVES = {
  ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1], Enter: [1, 0], Tab: [0, 1],
};

// handlers.fill(sourceSlot, targetSlots, key). Returns the range's reset, for the
// grid to call whenever it redraws its rows.
export function wireGridKeys(body, handlers) {
  let range = null;  // {key, anchor, slots: [first, last]} over the rows on the page

  const markRange = () => {
    for (const cell of body.querySelectorAll('td.in-range')) cell.classList.remove('in-range');
    if (!range) return;
    const [first, last] = range.slots;
    for (const row of body.rows) {
      const slot = Number(row.dataset.slot);
      if (slot >= first && slot <= last) controlIn(row, range.key)?.parentElement.classList.add('in-range');
    }
  };

  const clearRange = () => {
    if (!range) return;
    range = null;
    markRange();
  };

  const extendRange = (row, key, target) => {
    const anchor = range?.key === key ? range.anchor : Number(row.dataset.slot);
    const to = Number(target.closest('tr').dataset.slot);
    range = { key, anchor, slots: [Math.min(anchor, to), Math.max(anchor, to)] };
    markRange();
  };

  const fillDown = (row, key) => {
    if (range && range.key === key && range.slots[0] !== range.slots[1]) {
      const slots = [...body.rows].map((r) => Number(r.dataset.slot)).filter((slot) => slot > range.slots[0] && slot <= range.slots[1]);
      handlers.fill(range.slots[0], slots, key);
      return;
    }
    const above = row.previousElementSibling;
    if (above) handlers.fill(Number(above.dataset.slot), [Number(row.dataset.slot)], key);
  };

  body.addEventListener('keydown', (event) => {
    // Keys that pick and commit an input method's candidates (pinyin) are the input method's.
    if (event.isComposing || event.keyCode === 229) return;
    const cell = cellOf(event.target);
    if (!cell) return;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'd') {
      event.preventDefault();
      fillDown(cell.row, cell.key);
      return;
    }
    const move = MOVES[event.key];
    if (!move || event.altKey || event.ctrlKey || event.metaKey) return;
    let [dr, dc] = move;
    if (event.shiftKey && (event.key === 'Enter' || event.key === 'Tab')) [dr, dc] = [-dr, -dc];
    if (dc && event.key !== 'Tab' && !atEdge(event.target, dc < 0)) return;
    const target = nextCell(cell.row, cell.key, dr, dc, event.key === 'Tab');
    if (!target) return;
    event.preventDefault();
    if (event.shiftKey && dr && event.key.startsWith('Arrow')) extendRange(cell.row, cell.key, target);
    else clearRange();
    focusCell(target);
  });
  body.addEventListener('mousedown', clearRange);
  return clearRange;
}
