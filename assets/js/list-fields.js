// Page-side rules of the scan lists, contacts and messages: member text, priority
// choices, contact codes and message byte counts.

import { slotLabel } from './channel-fields.js';

export const MAX_MEMBERS = 48;
export const NO_PRIORITY = 0xffff;
export const CURRENT_CHANNEL = 0x5a5a;
export const MESSAGE_BYTES = 48;

const MEMBER_SEPARATORS = /[\s,，;；]+/;
const MEMBER_TEXT = /^(?:CH)?(\d{1,3})$/i;
const CONTACT_CODE = /^\d{0,8}$/;

// {members: zero-based channel indexes} or {error}.
export function parseMembers(text) {
  const words = String(text ?? '').split(MEMBER_SEPARATORS).filter(Boolean);
  const members = [];
  for (const word of words) {
    const match = MEMBER_TEXT.exec(word);
    const number = match ? Number(match[1]) : NaN;
    if (!match) return { error: `成员“${word}”不是信道编号（CH001–CH999）` };
    if (number < 1 || number > 999) return { error: `成员 ${word} 超出 CH001–CH999` };
    if (members.includes(number - 1)) return { error: `成员 ${slotLabel(number)} 重复` };
    members.push(number - 1);
  }
  if (members.length > MAX_MEMBERS) return { error: `扫描列表最多 ${MAX_MEMBERS} 个成员，当前 ${members.length} 个` };
  return { members };
}

export function membersText(members) {
  return (members ?? []).map((index) => slotLabel(Number(index) + 1)).join(', ');
}

// A priority's text: the two sentinels, a channel, or the raw value.
export function priorityText(value) {
  if (value === NO_PRIORITY) return '空 / 未指定';
  if (value === CURRENT_CHANNEL) return '当前信道';
  if (value >= 0 && value <= 998) return slotLabel(value + 1);
  return `原值 ${value}`;
}

// The value of a priority field: "空 / 未指定", "当前信道", a CH number, or an unchanged raw value.
export function parsePriority(text, original) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '' || trimmed === priorityText(NO_PRIORITY)) return { value: NO_PRIORITY };
  if (trimmed === priorityText(CURRENT_CHANNEL)) return { value: CURRENT_CHANNEL };
  if (trimmed === priorityText(original)) return { value: original };
  const match = MEMBER_TEXT.exec(trimmed);
  const number = match ? Number(match[1]) : 0;
  if (number < 1 || number > 999) return { error: '优先信道须为“空 / 未指定”“当前信道”或 CH001–CH999' };
  return { value: number - 1 };
}

export function contactCodeError(code) {
  return CONTACT_CODE.test(String(code ?? '')) ? '' : '联系人代码只能包含数字 0–9，最多 8 位。';
}

// A text field never written holds 0xFF bytes, which the backend shows as "\xff" each.
const ERASED_TEXT = /^(?:\\xff)*$/;

// Whether the message's text is blank: empty, or bytes never written.
export function blankText(message) {
  return ERASED_TEXT.test(String(message.text ?? ''));
}

// A message never written or cleared: inactive and without text.
export function isUnused(message) {
  return !message.active && blankText(message);
}

// The text to show and edit: blank for bytes never written; undecodable bytes are not offered.
export function messageText(message) {
  return blankText(message) || !message.textEncodingValid ? '' : message.text ?? '';
}

export function messageStatus(message) {
  if (isUnused(message)) return '未使用';
  return message.active ? '启用' : '停用';
}

// The detail line of a message, in words: whether the maker's software lists it and
// whether its text could be read.
export function messageDetail(message) {
  if (isUnused(message)) return '空白';
  return [
    message.cpsVisible ? '原厂软件可见' : '原厂软件可能不列出',
    message.textEncodingValid || blankText(message) ? '' : '文本含无法显示的字节',
  ].filter(Boolean).join(' · ');
}

// How the record is stored, for a tooltip: its index word and whether it is in range.
export function messageStorage(message) {
  const raw = Number(message.indexRaw) >>> 0;
  return `原始索引 0x${raw.toString(16).toUpperCase().padStart(8, '0')}（${message.valid ? '有效' : '无效'}）`;
}
