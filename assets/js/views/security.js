// Password and authentication: the state the radio reported, authentication with the
// programming password, and the start-up and programming password changes.

import { call } from '../bridge.js';
import { h, hex, setText } from '../dom.js';
import { state, isConnected, needsAuthentication, onRefresh } from '../state.js';
import { runExclusive, errorMessage } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { clearDeviceViews } from '../device-views.js';
import { applyStatus } from '../status.js';
import { toast } from '../toast.js';
import { writableNote, writePermission } from '../status-text.js';
import { card, factList, viewHeader } from './common.js';
import { checkProgrammingChange, checkStartupPassword } from '../password-rules.js';

const ui = {};

const RECONNECT_NOTE = '完成后连接会关闭，请重新连接设备。';

function passwordState(status) {
  const value = Number(status.passwordValid) || 0;
  if (value === 0) return '未设置';
  if (value === 1) return status.authenticated ? '已设置 · 已认证' : '已设置 · 需认证';
  return '未知 0x' + hex(value, 2);
}

function authenticationState(status) {
  if (status.offline) return '离线工程无需认证';
  if (!status.authenticationSupported) return '当前版本不支持认证';
  if (status.authenticated) return '已认证';
  return status.authenticationRequired ? '需要认证' : '无需认证';
}

function hasNoPassword(status) {
  return isConnected(status) && !status.offline && (Number(status.passwordValid) || 0) === 0;
}

function startLockState(status) {
  const flag = Number(status.startLockFlag) || 0;
  return flag === 0 ? '未报告锁定' : '开机密码保护 · 0x' + hex(flag, 2);
}

const FACTS = [
  ['password', '编程密码', passwordState],
  ['authentication', '认证状态', authenticationState],
  ['startLock', '开机锁定', startLockState],
  ['version', '版本', (status) => `APP ${status.version || '—'} · 参数 ${status.paramsVersion ?? 0}`],
  ['write', '写入状态', writePermission],
  ['note', '写入说明', writableNote],
];

// Why a form cannot be used now ('' when it can): the first rule that holds.
function firstBlocker(status, rules) {
  return rules.find(([blocked]) => blocked(status))?.[1] ?? '';
}

const NOT_CONNECTED = [(status) => !isConnected(status), '连接电台后可用。'];
const OLD_VERSION = [(status) => !status.writeVersionSupported, '当前版本只允许读取，写频支持 8.01.xx 和 8.02.xx'];

function authenticationBlocker(status) {
  return firstBlocker(status, [NOT_CONNECTED,
    [(s) => s.offline, '离线 DAT 工程没有设备编程密码'],
    [(s) => !s.authenticationSupported, '编程密码认证适用于 8.01.xx 和 8.02.xx 应用协议'],
    [hasNoPassword, '电台没有设置编程密码，无需认证。']]);
}

function startupBlocker(status) {
  return firstBlocker(status, [NOT_CONNECTED,
    [(s) => s.offline, '离线 DAT 工程没有设备开机密码存储'],
    OLD_VERSION,
    [(s) => needsAuthentication(s) || !s.authenticated, '请先完成编程密码认证。'],
    [(s) => Number(s.startLockFlag) !== 0, '电台报告开机密码保护。请在电台上完成开机解锁，再重新连接 CPS 修改密码'],
    [(s) => !s.canWrite, '当前状态不可写']]);
}

function programmingBlocker(status) {
  return firstBlocker(status, [NOT_CONNECTED,
    [(s) => s.offline, '离线 DAT 工程没有设备编程密码存储'],
    [(s) => !s.authenticationSupported, '修改编程密码适用于 8.01.xx 和 8.02.xx 应用协议'],
    OLD_VERSION]);
}

function showFormError(node, message) {
  setText(node, message);
  node.hidden = !message;
}

function clearInputs() {
  for (const input of ui.passwords) input.value = '';
  for (const box of [ui.startupDisable, ui.programmingClear]) box.checked = false;
  for (const node of ui.errors) showFormError(node, '');
  render();
}

function renderForm(form, blocker) {
  setText(form.blocker, blocker);
  form.blocker.hidden = !blocker;
  for (const control of form.controls) control.disabled = Boolean(blocker);
}

function render() {
  if (!ui.list) return;
  const status = state.status;
  const online = isConnected(status);
  ui.list.hidden = !online;
  ui.empty.hidden = online;
  if (online) for (const [key, , text] of FACTS) setText(ui.values[key].value, text(status));
  renderForm(ui.authForm, authenticationBlocker(status));
  renderForm(ui.startupForm, startupBlocker(status));
  renderForm(ui.programmingForm, programmingBlocker(status));
  for (const input of [ui.startupPassword, ui.startupConfirm]) input.disabled ||= ui.startupDisable.checked;
  for (const input of [ui.newPassword, ui.confirmPassword]) input.disabled ||= ui.programmingClear.checked;
  // Without a programming password there is no current one to enter and nothing to clear.
  const noPassword = hasNoPassword(status);
  ui.currentPassword.disabled ||= noPassword;
  ui.currentPassword.placeholder = noPassword ? '电台未设置编程密码，无需填写' : '';
  ui.programmingClear.disabled ||= noPassword;
}

// Runs a credential change the backend ends by closing the connection.
async function runCredentialChange(label, command, args, errorNode) {
  const outcome = await runExclusive(label, () => call(command, args), { inline: true });
  if (!outcome.ok) {
    if (outcome.error) showFormError(errorNode, errorMessage(outcome.error));
    return;
  }
  clearInputs();
  clearDeviceViews();
  applyStatus(outcome.value?.status ?? state.status);
  toast('success', label, outcome.value?.message ?? '');
}

async function authenticate(event) {
  event.preventDefault();
  showFormError(ui.authError, '');
  const password = ui.authPassword.value;
  ui.authPassword.value = '';
  const outcome = await runExclusive('认证编程密码', () => call('authenticate', { password }), { inline: true });
  if (!outcome.ok) {
    if (outcome.error) showFormError(ui.authError, errorMessage(outcome.error));
    return;
  }
  applyStatus(outcome.value?.status ?? state.status);
  toast('success', '认证成功', outcome.value?.writableNote ?? '');
}

async function changeStartup(event) {
  event.preventDefault();
  const disable = ui.startupDisable.checked;
  const error = checkStartupPassword(ui.startupPassword.value, ui.startupConfirm.value, disable);
  showFormError(ui.startupError, error);
  if (error) return;
  const body = disable
    ? `将在 0x17000 写入 FF FF FF FF，清除开机数字密码，并读回校验。\n${RECONNECT_NOTE}`
    : `将在 0x17000 写入新的 6 位开机数字密码，并读回校验。\n${RECONNECT_NOTE}`;
  if (!(await askConfirm('修改开机密码', body, '写入并断开'))) return;
  const password = disable ? '' : ui.startupPassword.value;
  await runCredentialChange('修改开机密码', 'changeStartupPassword', { password, disable }, ui.startupError);
}

async function changeProgramming(event) {
  event.preventDefault();
  const clear = ui.programmingClear.checked;
  const args = {
    currentPassword: ui.currentPassword.value,
    newPassword: clear ? '' : ui.newPassword.value,
    confirmPassword: clear ? '' : ui.confirmPassword.value,
  };
  const error = checkProgrammingChange(args, clear);
  showFormError(ui.programmingError, error);
  if (error) return;
  const body = clear
    ? `将在 0x18000 写入 16 个 FF，清除设备编程密码，并读回校验。\n${RECONNECT_NOTE}`
    : `将先用当前密码重新认证，再在 0x18000 写入新密码派生的 16 B key，读回校验后用新密码进行一次正常认证。\n${RECONNECT_NOTE}`;
  if (!(await askConfirm('修改编程密码', body, '写入并断开'))) return;
  await runCredentialChange('修改编程密码', 'changeProgrammingPassword', args, ui.programmingError);
}

function passwordField(label, testId, extra = {}) {
  const input = h('input', { type: 'password', class: 'text-field', 'data-testid': testId, autocomplete: 'off', ...extra });
  ui.passwords.push(input);
  return { input, field: h('label', { class: 'dialog-field' }, h('span', { class: 'field-label', text: label }), input) };
}

function checkbox(label, testId) {
  const input = h('input', { type: 'checkbox', 'data-testid': testId, onchange: render });
  return { input, field: h('label', { class: 'check-field' }, input, h('span', { text: label })) };
}

// A form card: note, fields, a submit button, the reason it is locked and its error line.
function formCard(title, note, prefix, fields, submitLabel, onsubmit) {
  const submit = h('button', { type: 'submit', class: 'button primary', 'data-testid': `${prefix}-submit`, 'data-action': true, text: submitLabel });
  const blocker = h('p', { class: 'card-note', 'data-testid': `${prefix}-blocked`, hidden: true });
  const error = h('p', { class: 'form-error', 'data-testid': `${prefix}-error`, hidden: true });
  ui.errors.push(error);
  const form = h('form', { class: 'security-form', 'data-testid': `${prefix}-form`, onsubmit },
    h('p', { class: 'card-note', text: note }), ...fields.map((entry) => entry.field), blocker, error,
    h('div', { class: 'card-actions' }, submit));
  return { node: card(title, form), error, form: { blocker, controls: [...fields.map((entry) => entry.input), submit] } };
}

function build(section, title) {
  ui.passwords = [];
  ui.errors = [];
  ({ list: ui.list, values: ui.values } = factList(FACTS, 'security'));
  ui.empty = h('p', { class: 'empty-note', text: '连接设备后显示' });

  const auth = passwordField('编程密码', 'security-auth-password');
  ui.authPassword = auth.input;
  const authCard = formCard('编程密码认证', '电台设置了编程密码时，读写前须先认证。密码只用于本次连接，不保存。',
    'security-auth', [auth], '认证', authenticate);

  const digits = { inputmode: 'numeric', maxlength: 6 };
  const startup = passwordField('新开机密码（6 位数字）', 'security-startup-password', digits);
  const startupConfirm = passwordField('确认新开机密码', 'security-startup-confirm', digits);
  const disable = checkbox('清除开机密码', 'security-startup-disable');
  ui.startupPassword = startup.input;
  ui.startupConfirm = startupConfirm.input;
  ui.startupDisable = disable.input;
  const startupCard = formCard('开机密码', '电台开机时要求输入的 6 位数字密码，写在 0x17000。',
    'security-startup', [startup, startupConfirm, disable], '写入开机密码', changeStartup);

  const current = passwordField('当前编程密码', 'security-current-password');
  const next = passwordField('新编程密码', 'security-new-password');
  const confirm = passwordField('确认新编程密码', 'security-confirm-password');
  const clear = checkbox('清除编程密码', 'security-programming-clear');
  Object.assign(ui, { currentPassword: current.input, newPassword: next.input, confirmPassword: confirm.input, programmingClear: clear.input });
  const programmingCard = formCard('编程密码', '写频软件读写电台前须输入的密码，派生 key 写在 0x18000。未设置时当前密码留空。',
    'security-programming', [current, next, confirm, clear], '修改编程密码', changeProgramming);

  ui.authForm = authCard.form;
  ui.authError = authCard.error;
  ui.startupForm = startupCard.form;
  ui.startupError = startupCard.error;
  ui.programmingForm = programmingCard.form;
  ui.programmingError = programmingCard.error;

  section.append(viewHeader(title, '编程密码认证、开机密码与编程密码修改。'),
    h('div', { class: 'grid two security-grid' }, card('设备报告的状态', ui.empty, ui.list), authCard.node),
    h('div', { class: 'grid two' }, startupCard.node, programmingCard.node));
  render();
}

export const securityView = { build, onHide: clearInputs };

export function setupSecurity() {
  onRefresh(render);
}
