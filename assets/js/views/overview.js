// Device overview: connection facts, device information, shortcuts.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, isConnected, isReadable, onRefresh } from '../state.js';
import { runExclusive } from '../ops.js';
import { addLog } from '../log.js';
import { registerDeviceView } from '../device-views.js';
import { showView } from '../nav.js';
import { card, factList, viewHeader } from './common.js';
import { deviceHeadline, deviceMeta, transportLabel, warningChips, writableNote, writePermission } from '../status-text.js';

const ui = {};

function show(item, text) {
  item.row.hidden = text === null;
  if (text !== null) setText(item.value, text);
}

async function readDeviceInfo() {
  const epoch = state.deviceEpoch;
  const outcome = await runExclusive('读取设备信息', () => call('readDeviceInfo'));
  if (!outcome.ok || epoch !== state.deviceEpoch) return;
  state.deviceInfo = outcome.value ?? {};
  addLog('success', `已读取设备信息：${state.deviceInfo.name || '未命名'}，已存信道 ${state.deviceInfo.savedChannels ?? 0} / ${state.deviceInfo.channelSlots ?? 999}`);
  render();
}

function renderConnection(status) {
  setText(ui.headline, deviceHeadline(status));
  setText(ui.meta, deviceMeta(status));
  ui.chips.replaceChildren(...warningChips(status).map((text) => h('span', { class: 'chip warn', 'data-testid': 'warning-chip', text })));
  ui.hero.classList.toggle('connected', isConnected(status));
  const online = isConnected(status);
  const bluetooth = online && status.transport === 'bluetooth';
  const serial = online && !status.offline && !bluetooth;
  const { values } = ui.connection;
  show(values.version, online && !status.offline ? status.version || '—' : null);
  show(values.params, online && !status.offline ? String(status.paramsVersion ?? 0) : null);
  show(values.transport, online ? transportLabel(status) : null);
  show(values.permission, online ? writePermission(status) : null);
  show(values.port, serial ? status.port || '—' : null);
  show(values.kind, serial ? status.kind || '手动输入的串口' : null);
  show(values.address, bluetooth ? status.bluetooth?.address || '—' : null);
  show(values.rssi, bluetooth && status.bluetooth?.rssi !== undefined ? `${status.bluetooth.rssi} dBm` : null);
  show(values.note, writableNote(status));
}

function deviceInfoHint(status) {
  if (!isConnected(status)) return '连接电台后点击「读取设备信息」。';
  if (status.offline) return '离线工程没有可读取的设备信息。';
  if (!isReadable(status)) return '请先在「密码与认证」中完成认证，再读取设备信息。';
  return '点击「读取设备信息」查看机身名称、蓝牙名称与已存信道。';
}

function renderDeviceInfo(status) {
  const info = state.deviceInfo;
  const { values } = ui.device;
  ui.device.list.hidden = !info;
  ui.deviceEmpty.hidden = Boolean(info);
  setText(ui.deviceEmpty, deviceInfoHint(status));
  if (info) {
    show(values.name, info.name || '（未命名）');
    show(values.bluetoothName, info.bluetoothName && info.bluetoothName !== info.name ? info.bluetoothName : null);
    show(values.channels, `${info.savedChannels ?? 0} / ${info.channelSlots ?? 999}`);
    show(values.battery, info.battery !== undefined && info.battery !== null ? `${info.battery}%` : null);
  }
  ui.readButton.disabled = !(isReadable(status) && !status.offline);
}

function renderProgram() {
  const boot = state.boot;
  setText(ui.program.values.programVersion.value, boot?.version ?? '—');
  setText(ui.program.values.platform.value, boot ? `${boot.platform} / ${boot.architecture}` : '—');
}

function render() {
  if (!ui.hero) return;
  renderConnection(state.status);
  renderDeviceInfo(state.status);
  renderProgram();
}

function build(section, title) {
  ui.headline = h('div', { class: 'hero-headline', 'data-testid': 'device-headline' });
  ui.meta = h('div', { class: 'hero-meta', 'data-testid': 'device-meta' });
  ui.chips = h('div', { class: 'chips', 'data-testid': 'device-chips' });
  ui.hero = h('section', { class: 'card hero', 'data-testid': 'device-hero' },
    h('div', { class: 'hero-icon', 'aria-hidden': 'true' }), h('div', { class: 'hero-text' }, ui.headline, ui.meta, ui.chips));

  ui.connection = factList([['version', '固件版本'], ['params', '参数版本'], ['transport', '连接方式'], ['permission', '写入权限'],
    ['port', '串口'], ['kind', '端口类型'], ['address', '蓝牙地址'], ['rssi', '扫描信号'], ['note', '写入说明']], 'overview');

  ui.device = factList([['name', '机身名称'], ['bluetoothName', '蓝牙名称'], ['channels', '已存信道'], ['battery', '电量']], 'overview');
  ui.deviceEmpty = h('p', { class: 'empty-note', 'data-testid': 'device-info-empty' });
  ui.readButton = h('button', { type: 'button', class: 'button primary', 'data-testid': 'read-device-info', 'data-action': true,
    onclick: readDeviceInfo, text: '读取设备信息' });

  ui.program = factList([['programVersion', '程序版本'], ['platform', '平台']], 'overview');

  const shortcut = (id, label, text) => h('button', { type: 'button', class: 'shortcut', 'data-testid': `shortcut-${id}`, onclick: () => showView(id) },
    h('span', { class: 'shortcut-title', text: label }), h('span', { class: 'shortcut-text', text }));

  section.append(
    viewHeader(title, '连接状态、设备信息与常用入口。'),
    ui.hero,
    h('div', { class: 'grid two' },
      card('连接', ui.connection.list),
      card('设备信息', h('div', { class: 'card-actions' }, ui.readButton), ui.deviceEmpty, ui.device.list)),
    h('div', { class: 'grid two' },
      card('快捷入口', h('div', { class: 'shortcuts' },
        shortcut('backup', '备份与恢复', '写入前先保存一份电台备份。'),
        shortcut('project', '离线工程', '没有电台时打开或新建 DAT 工程。'))),
      card('本程序', ui.program.list)));
  render();
}

export const overviewView = { build };

export function setupOverview() {
  registerDeviceView({ hasDrafts: () => false, clear: () => { state.deviceInfo = null; } });
  onRefresh(render);
}
