// The confirmation dialog: one at a time; a newer question answers the older one "no".

import { state } from './state.js';
import { testid } from './dom.js';

const DEFAULT_OK = '确认执行';

function dialog() {
  return testid('confirm-dialog');
}

function finish(answer) {
  const open = state.confirmDialog;
  if (!open) return;
  state.confirmDialog = null;
  if (dialog().open) dialog().close();
  open.resolve(answer);
}

export function askConfirm(title, body, okLabel = DEFAULT_OK) {
  finish(false);
  testid('confirm-title').textContent = title;
  testid('confirm-text').textContent = body;
  testid('confirm-yes').textContent = okLabel;
  return new Promise((resolve) => {
    state.confirmDialog = { resolve };
    dialog().showModal();
    testid('confirm-no').focus();
  });
}

export function dismissConfirm() {
  finish(false);
}

export function setupConfirm() {
  testid('confirm-yes').addEventListener('click', () => finish(true));
  testid('confirm-no').addEventListener('click', () => finish(false));
  dialog().addEventListener('cancel', (event) => {
    event.preventDefault();
    finish(false);
  });
}
