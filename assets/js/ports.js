// Serial-port list rules: labels, the default choice and finding a lost port again.

export function portLabel(port) {
  return port.normalRadio ? `${port.path} · 电台 USB` : port.path;
}

export function defaultPort(ports) {
  return ports.find((port) => port.normalRadio) ?? ports[0] ?? null;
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
