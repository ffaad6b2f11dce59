// Texts derived from a Status record.

import { hex } from './dom.js';
import { isConnected, isWritable, needsAuthentication } from './state.js';

export function connectionText(status) {
  if (!isConnected(status)) return '未连接';
  if (status.offline) return '离线工程';
  const base = status.transport === 'bluetooth' ? '蓝牙已连接' : '已连接';
  if (needsAuthentication(status)) return base + ' · 待认证';
  if (!isWritable(status)) return base + ' · 只读';
  return base;
}

export function writableNote(status) {
  if (!isConnected(status)) return '连接设备后显示';
  if (status.offline) return '离线工程 · 不写设备';
  if (status.canWrite) return '可写 · 凭据区在认证页修改';
  if (needsAuthentication(status)) return '需要编程密码';
  const password = Number(status.passwordValid) || 0;
  if (password !== 0 && password !== 1) return '密码状态 0x' + hex(password, 2) + ' · 不发送猜测密码';
  if (!status.writeVersionSupported) return '当前版本只允许读取，写频支持 8.01.xx 和 8.02.xx';
  return '当前状态不可写';
}

export function writePermission(status) {
  if (isWritable(status)) return '可写';
  if (needsAuthentication(status)) return '待认证';
  return '只读';
}

export function transportLabel(status) {
  if (status.offline) return '离线工程';
  return status.transport === 'bluetooth' ? '低功耗蓝牙' : 'USB / 串口';
}

export function deviceHeadline(status) {
  if (!isConnected(status)) return '未连接电台';
  if (status.offline) return status.project || '离线工程';
  if (status.transport === 'bluetooth') return status.bluetooth?.name || 'Talvex 写频设备';
  return status.port || '串口设备';
}

export function deviceMeta(status) {
  if (!isConnected(status)) return '在上方选择或输入串口路径后点击「连接」；也可在「离线工程」中打开 DAT 文件。';
  const parts = [];
  if (status.offline) parts.push('离线 DAT 工程');
  else if (status.transport === 'bluetooth') parts.push(status.bluetooth?.address ?? '');
  else parts.push(status.kind || '手动输入的串口');
  if (status.version) parts.push('APP ' + status.version);
  return parts.filter(Boolean).join(' · ');
}

export function warningChips(status) {
  const chips = [];
  if (needsAuthentication(status)) chips.push('需要编程密码');
  if (isConnected(status) && !status.offline && Number(status.startLockFlag)) chips.push('开机密码保护');
  return chips;
}
