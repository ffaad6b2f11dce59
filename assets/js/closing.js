// Leaving the page with unsaved drafts asks first: the GTK window asks the page before
// it closes, the browser asks through beforeunload.

import { windowAction } from './bridge.js';
import { askConfirm } from './confirm.js';
import { anyDrafts } from './device-views.js';
import { state, deviceBusy } from './state.js';

// Answers the window's close request: true when the window may go on closing now (the
// backend still refuses while an operation runs); false while the page asks the user,
// who closes the window from the dialog.
async function confirmClose() {
  if (await askConfirm('关闭窗口', '尚未写入电台的草稿会丢失。', '放弃草稿并关闭')) windowAction('close', { confirmed: true });
}

function closeRequest() {
  if (state.backendBusy || !anyDrafts()) return true;
  confirmClose();
  return false;
}

export function setupClosing(kind) {
  window.__cpsCloseRequest = closeRequest;
  if (kind !== 'browser') return;
  window.addEventListener('beforeunload', (event) => {
    if (!deviceBusy() && !anyDrafts()) return;
    event.preventDefault();
    event.returnValue = '';
  });
}
