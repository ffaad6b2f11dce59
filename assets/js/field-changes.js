// How a write's confirmation names what changes: each field whose value changes, as
// "label before → after" in the words the view shows it in.

export function changeText(label, before, after) {
  return `${label} ${before} → ${after}`;
}

// [label, before, after] rows as shown; the texts of those whose before and after differ.
export function changeTexts(rows) {
  return rows.filter(([, before, after]) => before !== after).map(([label, before, after]) => changeText(label, before, after));
}
