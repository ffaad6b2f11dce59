// The one transport between the page and the CPS backend. Two hosts exist:
// the GTK window (WebKit script-message handler "cps", answers through
// window.__cpsReceive) and the browser shell (HTTP on loopback with a per-run
// token, events over server-sent events).

const HOST_BRIDGE_NAME = 'Talvex CPS';

export class BridgeError extends Error {
  constructor({ name, code, message } = {}) {
    super(message || '');
    this.name = name || 'CPS';
    this.code = code || '';
  }
}

const pending = new Map();
// Calls that are no part of an operation (state reads, the cancel itself); cancelling
// "the operation" leaves them alone.
const QUIET_CALLS = new Set(['window.info', 'bootstrap', 'status', 'listPorts', 'pollConnection', 'cancelOperation']);
const listeners = new Map();
let nextId = 1;
let transport = null;

function canceledError() {
  return new BridgeError({ name: 'AbortError', code: 'canceled', message: 'operation canceled' });
}

// The backend answers a cancelled call as well: with the cancellation where it stopped
// cleanly, with what happened where it could not (a write stopped between blocks says
// what it left behind, an operation that runs to its end gives its result). The call
// ends with that answer, never before it.
function cancelPending(id) {
  const entry = pending.get(id);
  if (!entry || entry.cancelling) return;
  entry.cancelling = true;
  entry.signal?.removeEventListener('abort', entry.onAbort);
  transport.cancel(id);
}

// Asks the backend to stop every call of the page's operation (it stops between blocks).
// Returns how many calls were cancelled.
export function cancelOperationCalls() {
  const ids = [...pending].filter(([, entry]) => !QUIET_CALLS.has(entry.name)).map(([id]) => id);
  ids.forEach(cancelPending);
  return ids.length;
}

function dispatch(event, payload) {
  for (const handler of listeners.get(event) ?? []) handler(payload);
}

function settle(id, answer) {
  const entry = pending.get(id);
  if (!entry) return;
  pending.delete(id);
  entry.signal?.removeEventListener('abort', entry.onAbort);
  if (answer && answer.error) entry.reject(new BridgeError(answer.error));
  else entry.resolve(answer ? answer.result ?? null : null);
}

function receive(message) {
  const data = typeof message === 'string' ? JSON.parse(message) : message;
  if (!data || typeof data !== 'object') return;
  if (typeof data.event === 'string') dispatch(data.event, data.payload ?? {});
  else if (data.id !== undefined) settle(data.id, data);
}

function gtkTransport(handler) {
  window.__cpsReceive = receive;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  return {
    kind: 'gtk',
    send: (id, call, args) => post({ id, call, args }),
    cancel: (id) => post({ cancel: id }),
    windowAction: (action, extra) => post({ window: action, ...extra }),
  };
}

// The launch address carries the token in its fragment. It is taken once and removed
// from the address bar (and so from history and bookmarks), and kept for the life of
// the tab in sessionStorage, so that a reload reconnects: only scripts of this origin
// read it, and the only ones here are the page's own.
const TOKEN_KEY = 'talvex-cps-token';

function tabStorage(use) {
  try {
    return use(sessionStorage);
  } catch {
    return null;
  }
}

function launchToken() {
  const fromAddress = new URLSearchParams(location.hash.slice(1)).get('token');
  if (!fromAddress) return tabStorage((storage) => storage.getItem(TOKEN_KEY));
  history.replaceState(null, '', location.pathname + location.search);
  tabStorage((storage) => storage.setItem(TOKEN_KEY, fromAddress));
  return fromAddress;
}

// What to tell a page that found no host: a served page lost its token (a new tab),
// a page opened as a file was never started by the program.
export function missingHostAdvice() {
  if (location.protocol === 'http:' || location.protocol === 'https:') {
    return '此页面没有连接凭据：请打开 CPS 主程序启动时打印的地址（url: http://127.0.0.1:…/#token=…），或重新启动 CPS 主程序。';
  }
  return '请通过 CPS 主程序启动，不要直接打开 HTML。';
}

function httpFailure(status) {
  return new BridgeError({ code: 'bridge_http', message: `CPS 后台拒绝了请求（HTTP ${status}）` });
}

function unreachable() {
  return new BridgeError({ code: 'bridge_unreachable', message: '与 CPS 后台的连接已中断，请确认程序仍在运行。' });
}

// The event stream cannot send a header; it opens with a one-time ticket that an
// authenticated call hands out, and a stream that ends is opened again with a new one.
const EVENTS_RETRY_MS = 1000;

function openEvents(post) {
  const retry = () => setTimeout(() => openEvents(post), EVENTS_RETRY_MS);
  post('/api/ticket', '{}')
    .then((response) => response.json())
    .then(({ ticket }) => {
      const events = new EventSource('/api/events?ticket=' + encodeURIComponent(ticket));
      events.onmessage = (message) => receive(message.data);
      events.onerror = () => {
        events.close();
        retry();
      };
    }, retry);
}

function browserTransport(token) {
  const post = async (path, body, headers = { 'Content-Type': 'application/json' }) => {
    let response;
    try {
      response = await fetch(path, { method: 'POST', headers: { ...headers, 'X-Talvex-Token': token }, body });
    } catch {
      throw unreachable();
    }
    if (!response.ok) {
      const answer = await response.json().catch(() => null);
      throw answer?.error?.message ? new BridgeError(answer.error) : httpFailure(response.status);
    }
    return response;
  };
  openEvents(post);
  return {
    kind: 'browser',
    send: (id, call, args) => {
      post('/api/call', JSON.stringify({ id, call, args }))
        .then((response) => response.json().catch(() => ({ error: { code: 'bridge_http', message: 'CPS 后台返回了无法解析的应答' } })))
        .then((answer) => settle(id, answer), (error) => settle(id, { error }));
    },
    cancel: (id) => {
      post('/api/cancel', JSON.stringify({ id })).catch((error) => console.warn('cancel', id, error.message));
    },
    windowAction: () => {},
    upload: (request, file) => post('/api/upload?request=' + encodeURIComponent(request), file,
      { 'X-File-Name': encodeURIComponent(file.name) }),
    acknowledge: (key, bytes, sha256) => post('/api/downloaded', JSON.stringify({ key, bytes, sha256 })),
    saveAs: (request, name) => post('/api/save?request=' + encodeURIComponent(request), JSON.stringify({ name })),
    cancelFile: (kind, request) => post(`/api/${kind}?request=${encodeURIComponent(request)}&cancel=1`, null, {}),
  };
}

function detectTransport() {
  const handler = window.webkit?.messageHandlers?.cps;
  if (handler && typeof handler.postMessage === 'function') return gtkTransport(handler);
  if (location.protocol === 'http:' || location.protocol === 'https:') {
    const token = launchToken();
    if (token) return browserTransport(token);
  }
  return null;
}

// Finds the host once; later calls return the same answer.
export function connectHost() {
  transport ??= detectTransport();
  return transport !== null;
}

export function hostKind() {
  return transport?.kind ?? '';
}

export function call(name, args = {}, { signal } = {}) {
  if (!transport) {
    return Promise.reject(new BridgeError({
      code: 'bridge_missing',
      message: '未检测到 ' + HOST_BRIDGE_NAME + ' 桥接。请从 CPS 主程序启动界面。',
    }));
  }
  if (signal?.aborted) return Promise.reject(canceledError());
  const id = nextId++;
  return new Promise((resolve, reject) => {
    const entry = { name, resolve, reject, signal, onAbort: null };
    if (signal) {
      entry.onAbort = () => cancelPending(id);
      signal.addEventListener('abort', entry.onAbort, { once: true });
    }
    pending.set(id, entry);
    transport.send(id, name, args ?? {});
  });
}

export function on(event, handler) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(handler);
  return () => listeners.get(event).delete(handler);
}

export function windowAction(action, extra = {}) {
  transport?.windowAction(action, extra);
}

// File choosing of the browser host: the backend asks, the page answers.
export const fileHost = {
  upload: (request, file) => transport.upload(request, file),
  saveAs: (request, name) => transport.saveAs(request, name),
  acknowledge: (key, bytes, sha256) => transport.acknowledge(key, bytes, sha256),
  cancelOpen: (request) => transport.cancelFile('upload', request),
  cancelSave: (request) => transport.cancelFile('save', request),
};
