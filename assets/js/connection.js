// Connection bar, port list, connect/disconnect/reboot, status polling and
// unplug handling.

import { call, on } from './bridge.js';
import { h, setText, testid } from './dom.js';
import { state, isConnected, isSerialSession, deviceBusy, onRefresh, refresh } from './state.js';
import { runExclusive, errorMessage } from './ops.js';
import { askConfirm, dismissConfirm } from './confirm.js';
import { anyDrafts, clearDeviceViews } from './device-views.js';
import { applyStatus, sameRecord } from './status.js';
import { toast } from './toast.js';
import { addLog } from './log.js';
import { reconcileBackendBusy } from './progress.js';
import { connectionText } from './status-text.js';
import { findRememberedPort, normalizePorts, portAfterListChange, portLabel, portPlaceholder } from './ports.js';
import { closedProjectNotice, lossText } from './project-state.js';

const POLL_INTERVAL_MS = 1250;

const portInput = () => testid('port-input');
const portMenu = () => testid('port-menu');

function setMenuOpen(open) {
  portMenu().hidden = !open;
  portInput().setAttribute('aria-expanded', String(open));
}

function renderPortMenu() {
  const items = state.ports.map((port) => h('li', {
    role: 'option', class: 'port-option', 'data-testid': 'port-option', 'data-path': port.path, text: portLabel(port),
    onmousedown: (event) => event.preventDefault(),
    onclick: () => {
      portInput().value = port.path;
      setMenuOpen(false);
    },
  }));
  portMenu().replaceChildren(...(items.length ? items : [h('li', { class: 'port-empty', text: '未发现串口，可直接输入设备路径' })]));
}

// While connected the box shows the session's port; while the user types in it, it is
// theirs.
function choosePortAfterListChange(previous) {
  const input = portInput();
  input.placeholder = portPlaceholder(state.ports, state.boot?.platform);
  if (state.reconnectPort) {
    const match = findRememberedPort(state.ports, state.reconnectPort);
    if (match) {
      input.value = match.path;
      state.reconnectPort = null;
    }
    return;
  }
  if (!isConnected() && document.activeElement !== input) input.value = portAfterListChange(input.value, previous, state.ports);
}

function applyPorts(ports) {
  const previous = state.ports;
  state.ports = normalizePorts(ports);
  renderPortMenu();
  choosePortAfterListChange(previous);
}

// A change reported while the list is being read is read again after it.
let portsChangedMeanwhile = false;

export async function refreshPorts({ silent = false } = {}) {
  if (state.portBusy) {
    portsChangedMeanwhile = true;
    return;
  }
  state.portBusy = true;
  state.portRevision += 1;
  try {
    applyPorts((await call('listPorts'))?.ports);
  } catch (error) {
    if (silent) console.warn('listPorts:', error.message);
    else toast('error', '刷新串口', errorMessage(error));
  } finally {
    state.portBusy = false;
    state.portRevision += 1;
    refresh();
  }
  if (portsChangedMeanwhile) {
    portsChangedMeanwhile = false;
    refreshPorts({ silent: true });
  }
}

export async function refreshStatus() {
  if (state.statusPolling) return;
  state.statusPolling = true;
  const busyRevision = state.busyRevision;
  try {
    const status = await call('status');
    if (state.busyRevision === busyRevision) reconcileBackendBusy(status);
    applyStatus(status);
  } catch (error) {
    console.warn('status:', error.message);
  } finally {
    state.statusPolling = false;
  }
}

function rememberLostPort(previous) {
  const listed = state.ports.find((port) => port.path === previous.port);
  state.reconnectPort = {
    path: previous.port ?? '',
    serial: listed?.serial ?? '',
    vid: listed?.vid ?? previous.vid ?? '',
    pid: listed?.pid ?? previous.pid ?? '',
    normalRadio: Boolean(previous.normalRadio),
  };
}

function handleUnplug(previous, next) {
  rememberLostPort(previous);
  const keepDrafts = anyDrafts();
  if (!keepDrafts) clearDeviceViews();
  dismissConfirm();
  applyStatus(next, { keepDrafts: true });
  addLog('warning', `串口 ${previous.port} 已断开`);
  toast('warning', '串口已断开', keepDrafts ? '草稿暂留在当前页面。插回后可建立新连接。' : '插回数据线后可直接点击连接。');
}

function applyPoll(result) {
  const previous = state.status;
  let lost = false;
  if (result.status) {
    reconcileBackendBusy(result.status);
    if (isSerialSession(previous) && !isConnected(result.status)) {
      lost = true;
      handleUnplug(previous, result.status);
    } else if (previous.busy !== result.status.busy || !sameRecord(previous, result.status)) {
      applyStatus(result.status);
    }
  }
  if (Array.isArray(result.ports)) {
    const ports = normalizePorts(result.ports);
    if (lost || !sameRecord(ports, state.ports)) applyPorts(ports);
  }
}

async function pollTick() {
  if (document.hidden || state.statusPolling || state.portBusy || state.localActions > 0) return;
  state.statusPolling = true;
  const before = { status: state.status, busy: state.busyRevision, ports: state.portRevision, actions: state.actionRevision };
  try {
    const result = await call('pollConnection');
    const changed = state.status !== before.status || state.busyRevision !== before.busy
      || state.portRevision !== before.ports || state.actionRevision !== before.actions;
    if (!changed) applyPoll(result ?? {});
  } catch (error) {
    console.warn('pollConnection:', error.message);
  } finally {
    state.statusPolling = false;
  }
}

export function startPolling() {
  clearInterval(state.pollTimer);
  state.pollTimer = setInterval(pollTick, POLL_INTERVAL_MS);
}

async function connect() {
  if (isConnected()) return;
  if (anyDrafts() && !(await askConfirm('重新连接电台', '连接成功后将清除上一连接未保存的草稿。', '清除草稿并连接'))) return;
  const port = portInput().value.trim();
  if (!port) {
    toast('warning', '请选择串口');
    return;
  }
  setMenuOpen(false);
  const outcome = await runExclusive('连接电台', () => call('connectRadio', { port }));
  if (!outcome.ok) {
    if (outcome.error) refreshStatus();
    return;
  }
  state.reconnectPort = null;
  clearDeviceViews();
  applyStatus(outcome.value?.status);
  toast('success', '已连接', 'APP ' + (state.status.version ?? '') + '。请先保存备份。');
  refreshPorts({ silent: true });
}

export async function disconnect() {
  const offline = Boolean(state.status.offline);
  const title = offline ? '关闭工程' : '断开电台';
  const loss = lossText('尚未保存的表格草稿会被撤销。', '工程自上次导出后的修改尚未导出为 DAT，关闭后会丢失。');
  if (loss && !(await askConfirm(title, loss, '撤销并继续'))) return;
  const closing = state.status;
  const outcome = await runExclusive(title, () => call('disconnectRadio'));
  if (!outcome.ok) return;
  clearDeviceViews();
  applyStatus(outcome.value?.status);
  if (offline) toast('success', '工程已关闭', closedProjectNotice(closing));
  else toast('success', '已断开电台', '串口已释放。');
}

async function reboot() {
  const body = '将发送 0x05DD 并关闭串口会话。\n该命令无应答；发送后观察设备屏幕并重新连接。';
  if (!(await askConfirm('发送重启命令', body, '发送并断开'))) return;
  const outcome = await runExclusive('重启电台', () => call('rebootRadio', { confirmation: 'REBOOT' }));
  if (!outcome.ok) {
    if (outcome.error?.code === 'unknown_command') {
      state.rebootUnavailable = true;
      refresh();
    }
    return;
  }
  clearDeviceViews();
  applyStatus(outcome.value?.status);
  toast('info', '已发送重启命令', outcome.value?.message || '观察设备屏幕，重启完成后重新连接。');
}

// While a serial session runs the box shows its port and cannot be edited: connecting
// again would drop the working session.
function renderPortBox(status) {
  const input = portInput();
  const serial = isSerialSession(status);
  if (serial && status.port && input.value !== status.port) input.value = status.port;
  input.readOnly = isConnected(status);
  input.title = serial ? '当前连接的串口；断开后可选择其他串口' : (input.value ? '' : input.placeholder);
  testid('port-toggle').disabled = isConnected(status);
  if (isConnected(status)) setMenuOpen(false);
}

// Every button keeps its place in every state; one that does not apply is disabled, the
// reboot button that the radio lacks only turns invisible.
function renderConnectionBar() {
  const status = state.status;
  const connected = isConnected(status);
  const dot = testid('conn-dot');
  dot.classList.toggle('connected', connected);
  dot.classList.toggle('busy', deviceBusy());
  setText(testid('conn-text'), connectionText(status));
  renderPortBox(status);
  const connectButton = testid('connect');
  connectButton.disabled = connected;
  connectButton.title = connected ? '已连接；要换串口请先断开' : '';
  const disconnectButton = testid('disconnect');
  setText(disconnectButton, status.offline ? '关闭工程' : '断开连接');
  disconnectButton.disabled = !connected;
  const rebootButton = testid('reboot');
  rebootButton.classList.toggle('is-absent', !status.rebootSupported || state.rebootUnavailable);
  rebootButton.disabled = !connected || !status.rebootSupported || state.rebootUnavailable;
}

export function setupConnectionBar() {
  const input = portInput();
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown') setMenuOpen(true);
    else if (event.key === 'Escape') setMenuOpen(false);
    else if (event.key === 'Enter' && !isConnected()) connect();
  });
  input.addEventListener('blur', () => setMenuOpen(false));
  testid('port-toggle').addEventListener('mousedown', (event) => event.preventDefault());
  testid('port-toggle').addEventListener('click', () => {
    setMenuOpen(portMenu().hidden);
    input.focus();
  });
  testid('refresh-ports').addEventListener('click', () => refreshPorts());
  // The backend's monitor saw a USB serial device come or go.
  on('portsChanged', () => refreshPorts({ silent: true }));
  testid('connect').addEventListener('click', connect);
  testid('disconnect').addEventListener('click', disconnect);
  testid('reboot').addEventListener('click', reboot);
  renderPortMenu();
  input.placeholder = portPlaceholder(state.ports, state.boot?.platform);
  onRefresh(renderConnectionBar);
}
