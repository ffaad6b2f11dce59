// The Bluetooth dialog: scan for radios, pick one, connect; closing it aborts a running
// scan or connect.

import { call } from './bridge.js';
import { h, setText, showError, testid } from './dom.js';
import { state, isConnected, deviceBusy, onRefresh } from './state.js';
import { runExclusive, errorMessage } from './ops.js';
import { askConfirm } from './confirm.js';
import { anyDrafts, clearDeviceViews } from './device-views.js';
import { applyStatus } from './status.js';
import { toast } from './toast.js';

const DEFAULT_NAME = 'Talvex 写频设备';
const LOST_PREFIX = '蓝牙连接已断开';

const ble = {
  devices: [],
  selected: '',
  phase: 'idle', // 'scanning' | 'connecting'
  controller: null,
  scanned: false, // a scan has answered with its list, which may be empty
};

const dialog = () => testid('ble-dialog');

function setError(message) {
  showError(testid('ble-error'), message);
}

function setHint(text) {
  setText(testid('ble-hint'), text);
}

function visibleDevices() {
  return testid('ble-show-all').checked ? ble.devices : ble.devices.filter((device) => device.matched);
}

function rssiText(device) {
  return Number.isInteger(device.rssi) ? `${device.rssi} dBm` : '信号未知';
}

function deviceRow(device) {
  const selected = device.address === ble.selected;
  return h('li', {
    class: `ble-device${selected ? ' selected' : ''}${device.matched ? '' : ' other'}`,
    'data-testid': 'ble-device',
    'data-address': device.address,
    role: 'option',
    'aria-selected': String(selected),
    onclick: () => {
      ble.selected = device.address;
      render();
    },
    ondblclick: () => {
      ble.selected = device.address;
      connect();
    },
  },
  h('span', { class: 'ble-name', text: device.name || DEFAULT_NAME }),
  h('span', { class: 'ble-address', text: device.address }),
  h('span', { class: 'ble-rssi', text: rssiText(device) }));
}

function emptyText() {
  if (ble.phase === 'scanning') return '正在搜索…';
  if (!ble.scanned) return '';
  const others = ble.devices.length - ble.devices.filter((device) => device.matched).length;
  if (others > 0 && !testid('ble-show-all').checked) return `未发现电台；另有 ${others} 台其他设备`;
  return '未发现设备。请确认手台已打开蓝牙写频页后重新搜索。';
}

function render() {
  const devices = visibleDevices();
  if (!devices.some((device) => device.address === ble.selected)) ble.selected = '';
  const rows = devices.map(deviceRow);
  testid('ble-list').replaceChildren(...(rows.length ? rows : [h('li', { class: 'ble-empty', text: emptyText() })]));
  const idle = ble.phase === 'idle';
  testid('ble-rescan').disabled = !idle;
  testid('ble-connect').disabled = !idle || !ble.selected;
}

function setPhase(phase, hint) {
  ble.phase = phase;
  setHint(hint);
  render();
}

function abortRunning() {
  ble.controller?.abort();
  ble.controller = null;
}

async function scan() {
  abortRunning();
  const controller = new AbortController();
  ble.controller = controller;
  ble.devices = [];
  ble.scanned = false;
  setError('');
  setPhase('scanning', '正在搜索低功耗蓝牙设备（约 6 秒）…');
  const outcome = await runExclusive('扫描蓝牙电台', () => call('scanBluetooth', {}, { signal: controller.signal }), { inline: true });
  if (ble.controller !== controller) return;
  ble.controller = null;
  // A scan that failed found nothing out about the radio: no hint blames it.
  ble.scanned = outcome.ok;
  if (outcome.ok) {
    ble.devices = Array.isArray(outcome.value?.devices) ? outcome.value.devices : [];
    const radios = ble.devices.filter((device) => device.matched).length;
    ble.selected = radios === 1 ? ble.devices.find((device) => device.matched).address : '';
    setPhase('idle', radios > 0 ? `发现 ${radios} 台电台，选择后点击连接。` : '');
  } else {
    if (outcome.error) setError(errorMessage(outcome.error));
    setPhase('idle', '');
  }
}

async function connect() {
  if (ble.phase !== 'idle' || !ble.selected) return;
  const controller = new AbortController();
  ble.controller = controller;
  setError('');
  setPhase('connecting', '正在连接并等待手台握手…');
  const address = ble.selected;
  const outcome = await runExclusive('连接蓝牙电台', () => call('connectBluetooth', { address }, { signal: controller.signal }), { inline: true });
  if (ble.controller !== controller) return;
  ble.controller = null;
  if (outcome.ok) {
    clearDeviceViews();
    applyStatus(outcome.value?.status);
    closeBluetooth();
    toast('success', '已通过蓝牙连接', 'APP ' + (state.status.version ?? '') + '。请先保存备份。');
    return;
  }
  if (outcome.error) setError(errorMessage(outcome.error));
  setPhase('idle', '');
}

export function closeBluetooth() {
  abortRunning();
  ble.phase = 'idle';
  setHint('');
  setError('');
  if (dialog().open) dialog().close();
}

// Opens only while disconnected and idle, after unsaved drafts are given up.
export async function openBluetooth() {
  if (isConnected() || deviceBusy()) {
    toast('warning', '蓝牙连接', '请先断开当前连接并等待操作结束。');
    return;
  }
  if (anyDrafts() && !(await askConfirm('蓝牙连接', '连接成功后将清除上一连接未保存的草稿。', '清除草稿并继续'))) return;
  testid('ble-show-all').checked = false;
  if (!dialog().open) dialog().showModal();
  scan();
}

// The bootstrap says whether this system has Bluetooth. Until it has, the button takes no
// room, so that where there is none the bar never shows it and never closes up.
function bluetoothOffered() {
  return state.boot !== null && state.boot.bluetoothAvailable !== false;
}

let hadBluetoothSession = false;

// The backend ended a Bluetooth session that it lost: say so where the user looks.
function noticeLostLink() {
  const status = state.status;
  const lost = hadBluetoothSession && !isConnected(status) && String(status.lastError ?? '').startsWith(LOST_PREFIX);
  hadBluetoothSession = isConnected(status) && status.transport === 'bluetooth';
  if (!lost) return;
  toast('warning', LOST_PREFIX, status.lastError.slice(LOST_PREFIX.length).replace(/^：/, '') || '请重新连接。');
}

export function setupBluetooth() {
  testid('ble-open').addEventListener('click', openBluetooth);
  testid('ble-rescan').addEventListener('click', scan);
  testid('ble-connect').addEventListener('click', connect);
  testid('ble-close').addEventListener('click', closeBluetooth);
  testid('ble-show-all').addEventListener('change', render);
  dialog().addEventListener('close', closeBluetooth);
  onRefresh(() => {
    testid('ble-open').hidden = !bluetoothOffered();
    testid('ble-open').disabled = isConnected() || deviceBusy();
    noticeLostLink();
  });
  render();
}
