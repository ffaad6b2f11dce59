// Password and authentication: the state the radio reported. The password
// commands arrive in a later version.

import { h, hex, setText } from '../dom.js';
import { state, isConnected, onRefresh } from '../state.js';
import { writableNote, writePermission } from '../status-text.js';
import { card, factList, placeholderNotice, viewHeader } from './common.js';

const ui = {};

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

function render() {
  if (!ui.list) return;
  const status = state.status;
  const online = isConnected(status);
  ui.list.hidden = !online;
  ui.empty.hidden = online;
  if (online) for (const [key, , text] of FACTS) setText(ui.values[key].value, text(status));
}

function build(section, title) {
  ({ list: ui.list, values: ui.values } = factList(FACTS, 'security'));
  ui.empty = h('p', { class: 'empty-note', text: '连接设备后显示' });
  section.append(viewHeader(title, '编程密码认证、开机密码与编程密码修改。'),
    card('设备报告的状态', ui.empty, ui.list), placeholderNotice());
  render();
}

export const securityView = { build };

export function setupSecurity() {
  onRefresh(render);
}
