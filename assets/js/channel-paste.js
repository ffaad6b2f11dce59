// Cells pasted from a spreadsheet: rows by line, cells by tab, each text taken the way the
// column's control takes it (a choice by its label or its number, a check box by yes/no words).

const YES = new Set(['1', 'true', 'yes', 'y', 'on', '是', '开', '开启', '✓', '√', 'x']);
const NO = new Set(['', '0', 'false', 'no', 'n', 'off', '否', '关', '关闭']);

// The block of a clipboard text, or null when it is a single cell (an ordinary paste).
export function parseBlock(text) {
  const lines = String(text ?? '').replace(/\r\n?/g, '\n').split('\n');
  if (lines.at(-1) === '') lines.pop();
  const rows = lines.map((line) => line.split('\t'));
  return rows.length > 1 || rows[0]?.length > 1 ? rows : null;
}

// {value} for a column's control, or {error}.
export function pastedValue(column, text, context) {
  const trimmed = String(text ?? '').trim();
  if (column.kind === 'check') {
    const word = trimmed.toLowerCase();
    if (YES.has(word)) return { value: true };
    if (NO.has(word)) return { value: false };
    return { error: `“${trimmed}”不是 是/否` };
  }
  if (column.kind !== 'choice') return { value: column.kind === 'text' ? String(text ?? '') : trimmed };
  const choices = column.choices(context);
  const match = choices.find(([, label]) => label === trimmed) ?? choices.find(([value]) => String(value) === trimmed);
  return match ? { value: match[0] } : { error: `“${trimmed}”不是可选的${column.label}` };
}
