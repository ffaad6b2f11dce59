// The page's operation log, fed by journal events and the page's own actions.

import { state } from './state.js';
import { timeOfDay } from './dom.js';

export const MAX_LOG_ROWS = 1200;

export const LOG_LEVEL_LABELS = { info: '记录', success: '完成', warning: '提醒', error: '错误' };

const listeners = new Set();

export function onLog(fn) {
  listeners.add(fn);
}

function notify(change) {
  for (const fn of listeners) fn(change);
}

export function addLog(level, message) {
  const entry = { level: LOG_LEVEL_LABELS[level] ? level : 'info', message: String(message ?? ''), time: timeOfDay() };
  state.logs.push(entry);
  const dropped = state.logs.length > MAX_LOG_ROWS ? state.logs.splice(0, state.logs.length - MAX_LOG_ROWS).length : 0;
  if (state.currentTab !== 'logs') state.unreadLogs += 1;
  notify({ entry, dropped });
}

export function markLogsRead() {
  state.unreadLogs = 0;
  notify({});
}

export function unreadBadgeText(count = state.unreadLogs) {
  if (count <= 0) return '';
  return count > 99 ? '99+' : String(count);
}
