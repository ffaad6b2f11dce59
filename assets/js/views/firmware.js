// Firmware upgrade: the chosen container's checks, and the wizard that finds the radio's
// boot loader and writes the image: port → probe → target → review → write → result.

import { call } from '../bridge.js';
import { h, setText } from '../dom.js';
import { state, deviceBusy, onRefresh, refresh } from '../state.js';
import { runCancellable, runExclusive, errorMessage } from '../ops.js';
import { askConfirm } from '../confirm.js';
import { disconnect, refreshStatus } from '../connection.js';
import { examplePortName, normalizePorts, portLabel } from '../ports.js';
import { DEFAULT_BOOT_VERSION, firmwareBlocker, portTakenBySession, probeOutcome } from '../firmware-rules.js';
import { button, card, factList, shownPath, viewHeader } from './common.js';

const STEPS = [['port', '端口'], ['probe', '检测'], ['target', '目标'], ['review', '核对'], ['write', '写入'], ['result', '结果']];
const AUTO = '';
const MANUAL = '__manual__';

const FIRMWARE_FACTS = [
  ['format', '容器格式', (r) => r.format],
  ['version', '版本', (r) => r.version],
  ['crc', 'CRC-16/XMODEM', (r) => `${r.crc16Xmodem} · ${r.crcValid ? '通过' : '不符'}`],
  ['program', '程序', (r) => `${Number(r.rawBytes).toLocaleString('zh-CN')} B · SHA-256 ${r.rawSha256}`],
  ['container', '容器 SHA-256', (r) => r.containerSha256],
  ['base', '应用基址', (r) => r.applicationBase],
  ['end', '镜像结束', (r) => r.imageEndExclusive],
  ['sp', '初始 SP', (r) => r.initialSp],
  ['reset', '复位向量', (r) => r.resetVector],
  ['vectors', '向量数', (r) => String(r.vectorCount)],
  ['checks', '结构检查', (r) => r.structuralChecks],
  ['capacity', '容量检查', (r) => (r.fitsConservativeLimit ? '在 0x0801FF00 保守上限内' : '超过 0x0801FF00 保守上限，不提供刷写')],
];

const ui = {};
const wizard = { step: 'port', message: '', results: [], ready: [], target: '', abort: null, running: '', stopping: false, outcome: null };

const bootVersion = () => state.boot?.bootVersion || DEFAULT_BOOT_VERSION;

function selectedPort() {
  return ui.portSelect.value === MANUAL ? ui.portInput.value.trim() : ui.portSelect.value;
}

function go(step, message = '') {
  wizard.step = step;
  wizard.message = message;
  render();
}

async function chooseFirmware() {
  const outcome = await runExclusive('载入升级程序', () => call('chooseFirmware'));
  if (!outcome.ok) return;
  state.firmware = outcome.value;
  state.firmwareFlashed = false;
  render();
}

async function probe() {
  const port = selectedPort();
  if (portTakenBySession(state.status, port)) return;
  go('probe');
  const outcome = await runCancellable(wizard, render, '检测升级模式', 'probeBootMode', { port }, { inline: true });
  if (!outcome.ok) {
    go('port', outcome.cancelled ? '已取消检测。' : outcome.busy ? '另一项操作正在进行。' : errorMessage(outcome.error));
    return;
  }
  if (Array.isArray(outcome.value?.ports)) state.ports = normalizePorts(outcome.value.ports);
  wizard.results = outcome.value?.results ?? [];
  const next = probeOutcome(wizard.results, bootVersion());
  wizard.ready = next.ready;
  wizard.target = next.target;
  go(next.step, next.message ?? '');
}

// The page learns of an abort at once; the backend finishes the block it is sending first.
function backendIdle() {
  return new Promise((resolve) => {
    if (!state.backendBusy) return resolve();
    const timer = setInterval(() => {
      if (state.backendBusy) return;
      clearInterval(timer);
      resolve();
    }, 50);
  });
}

function writeWarning(target) {
  return `将升级程序 ${state.firmware.report.version} 写入 ${target}（BL ${bootVersion()}）。\n`
    + '当前电台连接会先断开。写入期间请保持手台通电、不要拔线；中途停止后手台停留在升级模式，可从第 1 块重新写入。';
}

async function write() {
  const target = wizard.target;
  if (firmwareBlocker(state.firmware) || !target) return;
  if (!(await askConfirm('升级固件', writeWarning(target), '开始写入'))) return;
  wizard.stopping = false;
  go('write');
  const args = { port: target, confirmation: state.firmware.confirmation };
  const outcome = await runCancellable(wizard, render, '升级固件', 'flashFirmware', args, { inline: true });
  if (outcome.ok) {
    wizard.outcome = { ok: true, text: outcome.value?.message ?? '', detail: `BL ${outcome.value?.bootVersion} · 应用 ${outcome.value?.applicationVersion}` };
    state.firmwareFlashed = true;
  } else if (outcome.cancelled) {
    await backendIdle();
    wizard.outcome = { ok: false, text: '升级已停止。手台停留在升级模式，请保持通电；已确认的块数见操作日志。固件仍已载入，可从第 1 块重新写入。' };
  } else {
    wizard.outcome = { ok: false, text: outcome.busy ? '另一项操作正在进行。' : errorMessage(outcome.error), detail: '固件仍已载入，可从第 1 块重新写入。' };
  }
  go('result');
  refreshStatus();
}

function stop() {
  if (!wizard.abort) return;
  wizard.stopping = wizard.step === 'write';
  wizard.abort.abort();
  render();
}

function buildFirmwareCard() {
  ({ list: ui.facts, values: ui.factValues } = factList(FIRMWARE_FACTS, 'firmware'));
  ui.firmwareState = h('p', { class: 'card-note', 'data-testid': 'firmware-state' });
  return card('升级程序',
    h('div', { class: 'card-actions' }, button('firmware-choose', '选择升级程序', chooseFirmware, { class: 'button primary' })),
    ui.firmwareState, ui.facts);
}

function buildPortStep() {
  ui.portSelect = h('select', { class: 'select', 'data-testid': 'firmware-port-select', onchange: render });
  ui.portInput = h('input', { type: 'text', class: 'input', 'data-testid': 'firmware-port-input', oninput: render });
  ui.portTaken = h('div', { class: 'wizard-note warn', 'data-testid': 'firmware-port-taken' },
    h('span', { text: '该端口由当前电台会话占用，断开后可检测。' }),
    button('firmware-disconnect', '断开连接', disconnect));
  ui.probeButton = button('firmware-probe', '检测升级模式', probe, { class: 'button primary' });
  return h('div', { class: 'wizard-step', 'data-step': 'port' },
    h('label', { class: 'field' }, h('span', { class: 'field-label', text: '升级串口' }), ui.portSelect),
    ui.portInput, ui.portTaken, h('div', { class: 'card-actions' }, ui.probeButton));
}

function buildSteps() {
  ui.steps = new Map();
  ui.stepper = h('ol', { class: 'wizard-steps', 'data-testid': 'firmware-steps' },
    STEPS.map(([id, label]) => {
      const item = h('li', { class: 'wizard-step-label', 'data-step': id, text: label });
      ui.steps.set(id, item);
      return item;
    }));
  ui.message = h('p', { class: 'wizard-message', 'data-testid': 'firmware-message', role: 'status' });
  ui.probeText = h('p', { class: 'card-note', 'data-testid': 'firmware-probe-text' });
  ui.targets = h('div', { class: 'wizard-targets', 'data-testid': 'firmware-targets' });
  ({ list: ui.review, values: ui.reviewValues } = factList([['file', '升级程序'], ['version', '版本'], ['size', '程序大小'],
    ['port', '目标端口'], ['boot', 'BL 版本']], 'firmware-review'));
  ui.reviewBlocker = h('p', { class: 'card-note warn', 'data-testid': 'firmware-blocker' });
  ui.writeButton = button('firmware-write', '开始写入', write, { class: 'button primary' });
  ui.writeText = h('p', { class: 'card-note', 'data-testid': 'firmware-write-text' });
  ui.result = h('div', { class: 'wizard-result', 'data-testid': 'firmware-result' });
  ui.bodies = new Map([
    ['port', buildPortStep()],
    ['probe', h('div', { class: 'wizard-step' }, ui.probeText, h('div', { class: 'card-actions' }, button('firmware-probe-cancel', '取消检测', stop)))],
    ['target', h('div', { class: 'wizard-step' }, h('p', { class: 'card-note', text: '多个端口处于升级模式，请选择要写入的一个。' }), ui.targets,
      h('div', { class: 'card-actions' }, button('firmware-target-next', '下一步', () => wizard.target && go('review'), { class: 'button primary' }), button('firmware-target-back', '返回', () => go('port'))))],
    ['review', h('div', { class: 'wizard-step' }, ui.review, ui.reviewBlocker,
      h('div', { class: 'card-actions' }, ui.writeButton, button('firmware-review-back', '返回', () => go('port'))))],
    ['write', h('div', { class: 'wizard-step' }, ui.writeText, h('div', { class: 'card-actions' }, button('firmware-write-cancel', '停止写入', stop)))],
    ['result', h('div', { class: 'wizard-step' }, ui.result, h('div', { class: 'card-actions' }, button('firmware-restart', '重新开始', () => go('port'))))],
  ]);
  return card('升级向导', ui.stepper, ui.message, ...ui.bodies.values());
}

function build(section, title) {
  ui.instructions = h('p', { class: 'card-note', 'data-testid': 'firmware-instructions' });
  section.append(viewHeader(title, '通过手台的升级模式（BL）写入新的应用固件。'), ui.instructions,
    h('div', { class: 'firmware-layout' }, buildFirmwareCard(), buildSteps()));
}

function renderFirmware() {
  const info = state.firmware;
  for (const [key, , value] of FIRMWARE_FACTS) setText(ui.factValues[key].value, info ? value(info.report) : '—');
  const blocker = firmwareBlocker(info);
  setText(ui.firmwareState, state.firmwareFlashed ? '该升级程序已刷写完成；再次升级请重新选择文件。'
    : info ? (blocker || `${shownPath(info.path)} · 可用于升级`) : '尚未选择升级程序。');
  ui.firmwareState.classList.toggle('warn', Boolean(info) && Boolean(blocker));
}

function renderPortOptions() {
  const current = ui.portSelect.value;
  const options = [[AUTO, '自动检测'], ...state.ports.map((port) => [port.path, portLabel(port)]), [MANUAL, '其他端口…']];
  const key = options.map(([value, label]) => value + '\u0000' + label).join('\u0001');
  if (ui.portSelect.dataset.key !== key) {
    ui.portSelect.replaceChildren(...options.map(([value, label]) => h('option', { value, text: label })));
    ui.portSelect.dataset.key = key;
    ui.portSelect.value = options.some(([value]) => value === current) ? current : AUTO;
  }
  ui.portInput.hidden = ui.portSelect.value !== MANUAL;
  ui.portInput.placeholder = examplePortName(state.boot?.platform);
  const taken = portTakenBySession(state.status, selectedPort());
  ui.portTaken.hidden = !taken;
  ui.probeButton.disabled = taken || deviceBusy() || (ui.portSelect.value === MANUAL && !selectedPort());
}

function renderTargets() {
  const items = wizard.ready.map((port) => h('label', { class: 'check' },
    h('input', { type: 'radio', name: 'firmware-target', value: port, 'data-testid': 'firmware-target', checked: port === wizard.target,
      onchange: () => { wizard.target = port; render(); } }),
    h('span', { text: `${port} · BL ${bootVersion()}` })));
  ui.targets.replaceChildren(...items);
}

// The file's own name, without its folder or the browser page's "upload:".
function fileName(path) {
  return shownPath(path).split(/[\\/]/).pop() || '—';
}

function renderReview() {
  const info = state.firmware;
  const values = { file: info ? fileName(info.path) : '—', version: info?.report?.version ?? '—',
    size: info ? `${Number(info.report.rawBytes).toLocaleString('zh-CN')} B` : '—', port: wizard.target || '—', boot: bootVersion() };
  for (const [key, text] of Object.entries(values)) setText(ui.reviewValues[key].value, text);
  const blocker = state.firmwareFlashed ? '该升级程序已刷写；再次升级请重新选择文件。' : firmwareBlocker(info);
  setText(ui.reviewBlocker, blocker);
  ui.reviewBlocker.hidden = !blocker;
  ui.writeButton.disabled = Boolean(blocker) || deviceBusy();
}

function renderResult() {
  const outcome = wizard.outcome ?? { ok: false, text: '' };
  ui.result.dataset.ok = outcome.ok ? 'true' : 'false';
  ui.result.replaceChildren(h('p', { class: outcome.ok ? 'result-ok' : 'result-error', 'data-testid': 'firmware-result-text', text: outcome.text }),
    outcome.detail ? h('p', { class: 'card-note', 'data-testid': 'firmware-result-detail', text: outcome.detail }) : null);
}

function render() {
  if (!ui.bodies) return;
  setText(ui.instructions, state.boot?.bootEntryInstructions ?? '');
  renderFirmware();
  const order = STEPS.map(([id]) => id);
  const at = order.indexOf(wizard.step);
  for (const [id, item] of ui.steps) {
    item.classList.toggle('current', id === wizard.step);
    item.classList.toggle('done', order.indexOf(id) < at);
  }
  for (const [id, body] of ui.bodies) body.hidden = id !== wizard.step;
  ui.stepper.dataset.step = wizard.step;
  setText(ui.message, wizard.message);
  ui.message.hidden = !wizard.message;
  renderPortOptions();
  setText(ui.probeText, `正在监听 BL ${bootVersion()} 就绪帧，每个端口最长约 4 秒…`);
  renderTargets();
  renderReview();
  setText(ui.writeText, wizard.stopping ? '已请求在当前块完成后停止。请保持手台通电，不要拔线。'
    : '正在逐块写入并等待 BL 确认。请保持手台通电，不要拔线。');
  renderResult();
}

export const firmwareView = { build, onShow: render };

export function setupFirmware() {
  onRefresh(render);
}
