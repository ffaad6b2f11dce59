// Entry of the page: builds the views, wires the backend events, starts up.

import { call, connectHost, hostKind, missingHostAdvice, on, windowAction } from './js/bridge.js';
import { state, deviceBusy, onRefresh, refresh } from './js/state.js';
import { addJournalEntry, addLog, loadJournalBacklog } from './js/log.js';
import { setupToasts, toast } from './js/toast.js';
import { errorMessage, setHiddenUnlockOpener } from './js/ops.js';
import { setupConfirm } from './js/confirm.js';
import { reconcileBackendBusy, onBusyEvent, onProgressEvent, setupProgress } from './js/progress.js';
import { setupClosing } from './js/closing.js';
import { checkChineseGlyphs } from './js/fonts.js';
import { applyStatus } from './js/status.js';
import { buildNavigation, registerView, showView } from './js/nav.js';
import { refreshPorts, refreshStatus, setupConnectionBar, startPolling } from './js/connection.js';
import { applyTitleBar, reapplyTitleBar, setupTitleBar } from './js/titlebar.js';
import { openHiddenUnlock, setupHiddenUnlock } from './js/hidden.js';
import { setupBluetooth } from './js/bluetooth.js';
import { setupFiles } from './js/files.js';
import { setupReadEverything } from './js/read-all.js';
import { setupWriteEverything } from './js/write-all.js';
import { overviewView, setupOverview } from './js/views/overview.js';
import { logsView } from './js/views/logs.js';
import { regionsView, setupRegions, applyRegionCatalogue } from './js/views/regions.js';
import { securityView, setupSecurity } from './js/views/security.js';
import { channelsView, setupChannels } from './js/views/channels.js';
import { settingsView, setupSettings } from './js/views/settings.js';
import { bandsView, setupBands } from './js/views/bands.js';
import { firmwareView, setupFirmware } from './js/views/firmware.js';
import { broadcastView, setupBroadcast } from './js/views/broadcast.js';
import { norView, setupNor } from './js/views/nor.js';
import { backupView, setupBackup } from './js/views/backup.js';
import { vfoView, setupVFO } from './js/views/vfo.js';
import { listsView, setupLists } from './js/views/lists.js';
import { projectView, setupProject } from './js/views/project.js';
import { resourceView, setupResource } from './js/views/resource.js';
import { pictureView, setupPicture } from './js/views/picture.js';

function buildViews() {
  registerView('overview', overviewView);
  registerView('channels', channelsView);
  registerView('vfo', vfoView);
  registerView('data', listsView);
  registerView('bands', bandsView);
  registerView('settings', settingsView);
  registerView('security', securityView);
  registerView('regions', regionsView);
  registerView('logs', logsView);
  registerView('firmware', firmwareView);
  registerView('broadcast', broadcastView);
  registerView('nor', norView);
  registerView('backup', backupView);
  registerView('project', projectView);
  registerView('resource', resourceView);
  registerView('picture', pictureView);
  buildNavigation();
  setupToasts();
  setupConfirm();
  setupProgress();
  setupReadEverything();
  setupWriteEverything();
  setupConnectionBar();
  setupHiddenUnlock();
  setupBluetooth();
  setHiddenUnlockOpener(openHiddenUnlock);
  setupOverview();
  setupSecurity();
  setupChannels();
  setupVFO();
  setupLists();
  setupProject();
  setupSettings();
  setupBands();
  setupRegions();
  setupFirmware();
  setupBroadcast();
  setupNor();
  setupBackup();
  setupResource();
  setupPicture();
  onRefresh(() => document.body.classList.toggle('device-busy', deviceBusy()));
  showView('overview');
}

function subscribe() {
  on('window.titlebar', applyTitleBar);
  on('busy', onBusyEvent);
  on('progress', onProgressEvent);
  on('journal', addJournalEntry);
  on('status', (status) => applyStatus(status));
  on('closing-blocked', (payload) => toast('warning', '窗口暂不能关闭', payload?.message ?? ''));
}

// busyRevision: the busy events' count when the bootstrap was asked; a later event wins.
function applyBootstrap(boot, busyRevision) {
  state.boot = boot ?? {};
  state.regionIndex = new Map((state.boot.regions ?? []).map((region) => [region.id, region]));
  applyRegionCatalogue();
  reapplyTitleBar();
  // A page opened while an operation runs shows it at once; later busy events keep it current.
  const status = state.boot.status ?? {};
  if (state.busyRevision === busyRevision) reconcileBackendBusy(status);
  applyStatus(status);
}

// Without a CJK font every label is a box; the notice is in English for that reason.
function reportChineseGlyphs() {
  const ok = checkChineseGlyphs();
  windowAction('fonts', { chineseGlyphs: ok ? 'ok' : 'missing' });
  if (ok) return;
  toast('error', 'Chinese font missing · 缺少中文字体', 'Install a CJK font, e.g. sudo apt install fonts-noto-cjk, then restart.', 30000);
  addLog('error', '缺少中文字体：界面文字显示为方框。请安装 fonts-noto-cjk 后重新启动。');
}

async function askTitleBar() {
  try {
    const info = await call('window.info');
    if (!state.titleBarKnown) applyTitleBar(info);
  } catch (error) {
    console.warn('window.info:', error.message);
  }
}

async function start() {
  buildViews();
  subscribe();
  document.addEventListener('contextmenu', (event) => event.preventDefault());
  if (!connectHost()) {
    toast('error', '桥接未加载', missingHostAdvice(), 12000);
    addLog('error', `未检测到桥接：${missingHostAdvice()}`);
    refresh();
    return;
  }
  setupTitleBar();
  setupFiles();
  setupClosing(hostKind());
  await askTitleBar();
  try {
    const busyRevision = state.busyRevision;
    applyBootstrap(await call('bootstrap'), busyRevision);
  } catch (error) {
    const message = errorMessage(error);
    addLog('error', `初始化：${message}`);
    toast('error', '初始化', message);
  }
  // Measuring glyphs lays out text; after the bootstrap the window is already showing.
  reportChineseGlyphs();
  await refreshPorts({ silent: true });
  await refreshStatus();
  await loadJournalBacklog();
  startPolling();
}

start();
