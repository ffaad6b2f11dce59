// The hex text of the region editor, and Base64 for the bridge.

import { hex } from './dom.js';

const BYTES_PER_LINE = 16;
const LEADING_ADDRESS = /^(?:0x)?[0-9a-f]{6,8}(?::|\s{2,})/i;

export function formatHexLines(bytes, baseAddress) {
  const lines = [];
  for (let offset = 0; offset < bytes.length; offset += BYTES_PER_LINE) {
    const pairs = Array.from(bytes.subarray(offset, offset + BYTES_PER_LINE), (byte) => hex(byte, 2));
    lines.push(`${hex(baseAddress + offset, 6)}  ${pairs.join(' ')}`);
  }
  return lines.join('\n');
}

function lineDigits(line) {
  let text = line;
  const bar = text.indexOf('|');
  if (bar >= 0) text = text.slice(0, bar);
  const comment = text.indexOf('//');
  if (comment >= 0) text = text.slice(0, comment);
  text = text.trim();
  return text.replace(LEADING_ADDRESS, '').replace(/\s+/g, '');
}

// Resolves to {bytes} or {error}; `error` is the message the editor shows.
export function parseHexText(text) {
  const bytes = [];
  const lines = text.split(/\r?\n/);
  for (let index = 0; index < lines.length; index += 1) {
    const digits = lineDigits(lines[index]);
    if (digits === '') continue;
    if (!/^[0-9a-f]*$/i.test(digits)) return { error: `第 ${index + 1} 行含非十六进制字符` };
    if (digits.length % 2 !== 0) return { error: `第 ${index + 1} 行的十六进制位数不是偶数` };
    for (let i = 0; i < digits.length; i += 2) bytes.push(parseInt(digits.slice(i, i + 2), 16));
  }
  return { bytes: Uint8Array.from(bytes) };
}

export function base64ToBytes(text) {
  const binary = atob(text ?? '');
  return Uint8Array.from(binary, (char) => char.charCodeAt(0));
}

export function bytesToBase64(bytes) {
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}
