// Leaving the page with unsaved drafts or an offline project changed since its export
// asks first: the GTK window asks the page before it closes, the browser asks through
// beforeunload.

import { windowAction } from './bridge.js';
import { askConfirm } from './confirm.js';
import { lossText, unsavedWork } from './project-state.js';
import { state, deviceBusy } from './state.js';

// Answers the window's close request: true when the window may go on closing now (the
// backend still refuses while an operation runs); false while the page asks the user,
// who closes the window from the dialog.
async function confirmClose() {
  if (await askConfirm('关闭窗口', lossText('尚未写入电台的草稿会丢失。', '离线工程自上次导出后的修改会丢失。'), '放弃草稿并关闭')) windowAction('close', { confirmed: true });
}

function closeRequest() {
  if (state.backendBusy || !unsavedWork()) return true;
  confirmClose();
  return false;
}

export function setupClosing(kind) {
  window.__cpsCloseRequest = closeRequest;
  if (kind !== 'browser') return;
  window.addEventListener('beforeunload', (event) => {
    if (!deviceBusy() && !unsavedWork()) return;
    event.preventDefault();
    event.returnValue = '';
  });
}
