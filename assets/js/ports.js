// Serial-port list rules: labels, the default choice and finding a lost port again.

export function portLabel(port) {
  return port.normalRadio ? `${port.path} · 电台 USB` : port.path;
}

// Only a port that looks like the radio is preselected: a built-in serial port or
// another USB adapter never is the radio, and connecting to it would only time out.
export function defaultPort(ports) {
  return ports.find((port) => port.normalRadio) ?? null;
}

export const NO_RADIO_PLACEHOLDER = '未发现电台：插入 USB 数据线后点「刷新」';
// A port name as the system spells it, for the boxes' placeholders.
export function examplePortName(platform) {
  return platform === 'windows' ? 'COM3' : '/dev/ttyACM0';
}

export function portPlaceholder(ports, platform) {
  return defaultPort(ports) ? `串口，例如 ${examplePortName(platform)}` : NO_RADIO_PLACEHOLDER;
}

// The box's value once the list went from `previous` to `ports`: a value that named a
// listed port stays while that port does, a path typed by hand stays, and an empty box
// or a port that went away gives the default.
export function portAfterListChange(value, previous, ports) {
  const chosen = String(value ?? '').trim();
  const listed = (list) => list.some((port) => port.path === chosen);
  if (chosen && (listed(ports) || !listed(previous))) return chosen;
  return defaultPort(ports)?.path ?? '';
}

// The lost port (path, serial, vid, pid, normalRadio) among the listed ones, or null.
export function findRememberedPort(ports, lost) {
  const matches = ports.filter((port) => (lost.serial
    ? port.serial === lost.serial && port.vid === lost.vid && port.pid === lost.pid
    : port.path === lost.path || (lost.normalRadio && port.normalRadio)));
  return matches.find((port) => port.path === lost.path) ?? (matches.length === 1 ? matches[0] : null);
}

export function normalizePorts(ports) {
  return (Array.isArray(ports) ? ports : []).map((port) => ({ ...port, path: String(port.path ?? '').trim() }));
}
