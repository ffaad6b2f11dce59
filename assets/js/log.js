// The page's operation log, fed by journal events, the backend's kept journal (what
// happened before the page opened) and the page's own actions.

import { call } from './bridge.js';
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

// Journal entries (by their backend sequence number) the page already holds.
const journalSeen = new Set();

function logEntry(level, message, time) {
  return { level: LOG_LEVEL_LABELS[level] ? level : 'info', message: String(message ?? ''), time: time || timeOfDay() };
}

function trim() {
  return state.logs.length > MAX_LOG_ROWS ? state.logs.splice(0, state.logs.length - MAX_LOG_ROWS).length : 0;
}

function append(entry) {
  state.logs.push(entry);
  const dropped = trim();
  if (state.currentTab !== 'logs') state.unreadLogs += 1;
  notify({ entry, dropped });
}

export function addLog(level, message) {
  append(logEntry(level, message));
}

// A `journal` event: {seq, time, level, message}.
export function addJournalEntry(event) {
  if (event?.seq != null) {
    if (journalSeen.has(event.seq)) return;
    journalSeen.add(event.seq);
  }
  append(logEntry(event?.level, event?.message, event?.time));
}

// Puts the backend's kept entries the page has not seen before everything the page logged itself.
export async function loadJournalBacklog() {
  let entries = [];
  try {
    entries = (await call('readJournal'))?.entries ?? [];
  } catch (error) {
    console.warn('readJournal:', error.message);
    return;
  }
  const missed = entries.filter((entry) => !journalSeen.has(entry.seq));
  if (missed.length === 0) return;
  for (const entry of missed) journalSeen.add(entry.seq);
  state.logs.unshift(...missed.map((entry) => logEntry(entry.level, entry.message, entry.time)));
  trim();
  notify({ reset: true });
}

// The log as text, one entry a line: "12:00:01 [完成] message".
export function logText(entries = state.logs) {
  return entries.map((entry) => `${entry.time} [${LOG_LEVEL_LABELS[entry.level]}] ${entry.message}`).join('\n') + (entries.length ? '\n' : '');
}

export function markLogsRead() {
  state.unreadLogs = 0;
  notify({});
}

export function unreadBadgeText(count = state.unreadLogs) {
  if (count <= 0) return '';
  return count > 99 ? '99+' : String(count);
}
