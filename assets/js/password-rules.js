// The checks the page makes before it sends a password change.

// The white space the backend strips from both ends of a programming password.
const EDGE_SPACE = /^[\u0009-\u000D\u0020\u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+|[\u0009-\u000D\u0020\u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+$/g;
const MAX_PASSWORD_BYTES = 32;
const TOO_LONG = 'CPS 编程密码去除首尾空白后不得超过 32 B UTF-8';

function normalized(password) {
  return String(password ?? '').replace(EDGE_SPACE, '');
}

function tooLong(password) {
  return new TextEncoder().encode(normalized(password)).length > MAX_PASSWORD_BYTES;
}

// '' when fine, else the message shown next to the form. The password is typed twice:
// a typo in it would lock the user out of the radio at power-on.
export function checkStartupPassword(text, confirmText, disable) {
  if (disable) return '';
  if (!/^[0-9]{6}$/.test(text)) return '开机密码请输入 6 位数字';
  return text === confirmText ? '' : '两次输入的开机密码不一致';
}

export function checkProgrammingChange({ currentPassword, newPassword, confirmPassword }, clear) {
  if (tooLong(currentPassword)) return '当前编程密码：' + TOO_LONG;
  if (clear) return '';
  if (normalized(newPassword) === '') return '请输入新编程密码；要清除密码请勾选「清除编程密码」。';
  if (tooLong(newPassword)) return TOO_LONG;
  if (normalized(newPassword) !== normalized(confirmPassword)) return '新编程密码与确认输入不一致';
  return '';
}
