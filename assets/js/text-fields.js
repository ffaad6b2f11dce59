// The radio's fixed-length text fields as the page checks them while the user types:
// ASCII fields hold the printable characters 0x20–0x7E, one byte each; every other
// encoding is GBK, where ASCII takes one byte and a Chinese character two.

import { h, setText } from './dom.js';
import { gbkSet } from './channel-fields.js';

export const ASCII = 'ascii';
// GBK as the backend's encoder has it gives the euro sign a one-byte code.
const EURO = '\u20ac';

const printableAscii = (character) => character >= ' ' && character <= '~';

// The bytes `character` takes in the encoding, or 0 when the field cannot hold it.
export function characterBytes(character, encoding) {
  if (printableAscii(character)) return 1;
  if (encoding === ASCII) return 0;
  if (character === EURO) return 1;
  return gbkSet().has(character) ? 2 : 0;
}

export function byteLength(text, encoding) {
  return [...String(text ?? '')].reduce((sum, character) => sum + characterBytes(character, encoding), 0);
}

function refusalText(character, encoding) {
  if (!(character >= ' ')) return '不能输入控制字符';
  return encoding === ASCII ? `“${character}”不能存入此字段（只能用英文字母、数字和符号）` : `“${character}”不能存入此字段（电台的中文编码里没有这个字）`;
}

// {text, refusal}: `text` keeping only what the field holds, in order, up to `bytes`; the
// refusal names the first character dropped ('' when none was).
export function fitText(text, encoding, bytes) {
  let kept = '';
  let used = 0;
  let refusal = '';
  for (const character of String(text ?? '')) {
    const size = characterBytes(character, encoding);
    if (size === 0) refusal ||= refusalText(character, encoding);
    else if (used + size > bytes) refusal ||= `最多 ${bytes} 字节，多出的字没有存入`;
    else {
      kept += character;
      used += size;
    }
  }
  return { text: kept, refusal };
}

// The first reason `text` cannot be stored as it is, or ''.
export function textError(text, encoding, bytes) {
  const fitted = fitText(text, encoding, bytes);
  return fitted.text === String(text ?? '') ? '' : fitted.refusal;
}

// Keeps `input` to what the field holds as the user types: a character it cannot hold
// is taken out again and `note` says why; `changed` runs after every input.
export function guardTextInput(input, { encoding, bytes, note, changed = () => {} }) {
  input.addEventListener('input', () => {
    const fitted = fitText(input.value, encoding, bytes);
    if (fitted.text !== input.value) {
      const caret = Math.max(0, (input.selectionStart ?? input.value.length) - (input.value.length - fitted.text.length));
      input.value = fitted.text;
      input.setSelectionRange?.(caret, caret);
    }
    showNote(note, fitted.refusal);
    changed();
  });
}

function showNote(note, text) {
  if (!note) return;
  setText(note, text);
  note.hidden = !text;
}

// The note under a guarded input.
export function refusalNote(testId) {
  return h('p', { class: 'form-error text-refusal', 'data-testid': testId, role: 'status', hidden: true });
}

// "12 / 48 B": the bytes the text takes in its field.
export function byteCountText(text, encoding, bytes) {
  return `${byteLength(text, encoding)} / ${bytes} B`;
}
