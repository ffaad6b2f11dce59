// The hidden-settings unlock dialog.

import { call } from './bridge.js';
import { testid } from './dom.js';
import { state, isConnected, isWritable, onRefresh } from './state.js';
import { runExclusive, errorMessage } from './ops.js';
import { applyStatus } from './status.js';
import { toast } from './toast.js';

function dialog() {
  return testid('hidden-dialog');
}

function showError(message) {
  const node = testid('hidden-error');
  node.textContent = message;
  node.hidden = !message;
}

export function closeHiddenUnlock() {
  testid('hidden-password').value = '';
  showError('');
  if (dialog().open) dialog().close();
}

// Opens only where an unlock can succeed; answers whether it opened.
export function openHiddenUnlock() {
  const status = state.status;
  if (!status.hiddenUnlockSupported || status.hiddenUnlocked || !isWritable(status)) return false;
  showError('');
  if (!dialog().open) dialog().showModal();
  testid('hidden-password').focus();
  return true;
}

async function submit(event) {
  event.preventDefault();
  const password = testid('hidden-password').value;
  const outcome = await runExclusive('认证隐藏功能', () => call('unlockHidden', { password }), { inline: true });
  if (outcome.ok) {
    closeHiddenUnlock();
    applyStatus(outcome.value?.status ?? state.status);
    toast('success', '隐藏功能已解锁', '本次连接内可修改隐藏参数和工程区域。');
  } else if (outcome.error) {
    showError(errorMessage(outcome.error));
  }
}

export function setupHiddenUnlock() {
  testid('hidden-form').addEventListener('submit', submit);
  testid('hidden-cancel').addEventListener('click', closeHiddenUnlock);
  dialog().addEventListener('close', closeHiddenUnlock);
  onRefresh(() => {
    if (!isConnected() && dialog().open) closeHiddenUnlock();
  });
}
