// The page's one state record and the availability predicates derived from it.

export const state = {
  boot: null,
  regionIndex: new Map(),
  ports: [],
  reconnectPort: null,
  portBusy: false,
  portRevision: 0,
  status: {},
  statusPolling: false,
  pollTimer: 0,
  backendBusy: false,
  backendOperation: '',
  // Why the backend's running operation can no longer be cancelled; empty while it can.
  backendCancelNote: '',
  busyRevision: 0,
  cancelRequested: false,
  localActions: 0,
  localOperation: '',
  // Several operations run as one (一键读取); the page stays busy between them.
  sequenceRunning: false,
  actionRevision: 0,
  currentTab: 'overview',
  rebootUnavailable: false,
  deviceInfo: null,
  deviceEpoch: 0,
  channelsLoaded: false,
  channelSlotCount: 0,
  channelToken: '',
  channelOriginals: new Map(),
  channelIssueMap: new Map(),
  channelDrafts: new Map(),
  channelClipboard: null,
  channelDrag: 0,
  channelPage: 1,
  channelPageCount: 1,
  channelPageSize: 50,
  channelVisibleSlots: [],
  channelFilter: { scope: 'all', band: 'all', search: '' },
  channelSort: { key: 'slot', descending: false },
  selectedChannels: new Set(),
  selectedRegionId: '',
  region: null,
  logs: [],
  unreadLogs: 0,
  confirmDialog: null,
  progressStage: '',
  progressResetTimer: 0,
  titleBarKnown: false,
};

export function isConnected(status = state.status) {
  return Boolean(status.connected);
}

export function needsAuthentication(status = state.status) {
  return isConnected(status) && !status.offline && Boolean(status.authenticationRequired) && !status.authenticated;
}

export function isReadable(status = state.status) {
  return isConnected(status) && !needsAuthentication(status);
}

export function isWritable(status = state.status) {
  return isConnected(status) && Boolean(status.canWrite);
}

export function isSerialSession(status = state.status) {
  return isConnected(status) && status.transport === 'serial';
}

export function deviceBusy() {
  return state.backendBusy || state.localActions > 0 || state.sequenceRunning;
}

const refreshers = new Set();

// Views register what they recompute on every state change.
export function onRefresh(fn) {
  refreshers.add(fn);
}

export function refresh() {
  for (const fn of refreshers) fn();
}
