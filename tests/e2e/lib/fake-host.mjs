// A stand-in for the GTK window's script bridge, installed into the page by the
// test before the page's own scripts run. Answers come from a table the test
// controls through window.__fakeHost.

// Runs inside the page.
function installFakeHost(answers) {
  const host = {
    answers,
    calls: [],
    held: [],
    callsOf(name) {
      return host.calls.filter((message) => message.call === name);
    },
    emit(event, payload) {
      window.__cpsReceive({ event, payload });
    },
    // Answers the oldest held call of `name`.
    release(name, answer) {
      const index = host.held.findIndex((held) => held.call === name);
      const [held] = host.held.splice(index, 1);
      window.__cpsReceive({ id: held.id, ...answer });
    },
  };
  window.__fakeHost = host;
  window.webkit = {
    messageHandlers: {
      cps: {
        postMessage(text) {
          const message = JSON.parse(text);
          host.calls.push(message);
          // As the backend does, a held call that is cancelled ends with the cancellation
          // (or with the answer `onCancel` says it gives instead).
          if (message.cancel !== undefined) {
            const index = host.held.findIndex((held) => held.id === message.cancel);
            if (index >= 0) {
              const [held] = host.held.splice(index, 1);
              const answer = host.answers[held.call]?.onCancel ?? { error: { name: 'CPS', code: 'canceled', message: 'dialog canceled' } };
              setTimeout(() => window.__cpsReceive({ id: held.id, ...answer }), 0);
            }
            return;
          }
          if (message.call === undefined) return;
          const answer = host.answers[message.call]
            ?? { error: { name: 'CPS', code: 'unknown_command', message: `未知命令 ${message.call}` } };
          if (answer.hold) {
            host.held.push(message);
            return;
          }
          setTimeout(() => window.__cpsReceive({ id: message.id, ...answer }), answer.delayMs ?? 0);
        },
      },
    },
  };
}

export const REGIONS = [
  { id: 'vfo', name: 'VFO 与频段窗口', address: 0x10000, size: 896, category: '常规配置', expert: false, description: '七段的 A/B VFO 记录，共 14 条、每条 64 B。' },
  { id: 'general', name: '通用设置', address: 0x13000, size: 296, category: '常规配置', expert: false, description: '128 + 128 + 40 B 的显示、守候、键锁等常规设置。' },
  { id: 'hidden', name: '隐藏参数', address: 0x19000, size: 168, category: '工程区域', expert: true, description: '频段策略、选呼抑制和锁频开关等隐藏参数。' },
];

export const IDLE_STATUS = { connected: false, busy: false, operation: '', lastError: '' };

export const CONNECTED_STATUS = {
  connected: true, transport: 'serial', hiddenUnlocked: false, hiddenUnlockSupported: true,
  aprsTxChannelABSupported: true, port: '/dev/ttyACM0', device: '/dev/ttyACM0', kind: '应用串口 36B7:0001',
  vid: '36b7', pid: '0001', product: '', version: '8.01.49', passwordValid: 0, startLockFlag: 0, paramsVersion: 0,
  authenticated: true, authenticationRequired: false, authenticationSupported: true, writeVersionSupported: true,
  rebootSupported: true, canWrite: true, normalRadio: true, offline: false, project: '', projectSha256: '',
  busy: false, operation: '', lastError: '',
};

export const RADIO_PORT = {
  path: '/dev/ttyACM0', device: '/dev/ttyACM0', kind: '应用串口 36B7:0001', vid: '36b7', pid: '0001',
  serial: 'TV-0001', manufacturer: '', product: '', normalRadio: true,
};

export function defaultAnswers({ status = IDLE_STATUS, ports = [] } = {}) {
  return {
    'window.info': { result: { height: 40, left: 0, right: 0, active: true, maximised: false } },
    bootstrap: { result: { version: 'test', platform: 'linux', architecture: 'amd64', channelCount: 999, regions: REGIONS, status } },
    status: { result: status },
    listPorts: { result: { ports } },
    pollConnection: { result: { ports, status } },
  };
}

// Opens the statically served page with the fake host answering `answers`, once it asks
// for the status (or, with `untilBootstrap`, once it asks for the bootstrap, which a test
// may hold).
export async function openWithFakeHost(openPage, browser, url, answers, { untilBootstrap = false, ...options } = {}) {
  const opened = await openPage(browser, { ...options, initScript: installFakeHost, initArg: answers });
  await opened.page.goto(url);
  await opened.page.waitForFunction((bootstrap) => (bootstrap ? window.__fakeHost.callsOf('bootstrap').length > 0
    : window.__fakeHost.callsOf('pollConnection').length > 0 || window.__fakeHost.callsOf('status').length > 0), untilBootstrap);
  return opened;
}

// Replaces answers inside the page.
export function setAnswers(page, answers) {
  return page.evaluate((next) => Object.assign(window.__fakeHost.answers, next), answers);
}

// The messages the page sent for `name`.
export function calls(page, name) {
  return page.evaluate((command) => window.__fakeHost.callsOf(command), name);
}
