// Tiny DOM helpers.

export function testid(id, root = document) {
  return root.querySelector(`[data-testid="${id}"]`);
}

// h('div', {class: 'x', 'data-testid': 'y', onclick: fn}, child, 'text', ...)
export function h(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (value === true) node.setAttribute(key, '');
    else node.setAttribute(key, String(value));
  }
  node.append(...children.flat().filter((child) => child !== null && child !== undefined && child !== false));
  return node;
}

export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// A message beside a control, hidden while there is none.
export function showError(node, message) {
  setText(node, message);
  node.hidden = !message;
}

export function hex(value, digits) {
  return Number(value).toString(16).toUpperCase().padStart(digits, '0');
}

export function timeOfDay(date = new Date()) {
  return date.toLocaleTimeString('zh-CN', { hour12: false });
}
