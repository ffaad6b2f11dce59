// What a newcomer meets first: Chinese that renders, a port box that tells the truth,
// buttons and views that stay in place, drafts that are not thrown away on close or
// reload, a long operation that can be cancelled, and a page opened mid-operation that
// knows about it. Against a stand-in host, then against the program and the simulated radio.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { byTestId, launchBrowser, openPage, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, IDLE_STATUS, RADIO_PORT, calls, defaultAnswers, openWithFakeHost, setAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { startConnectedPage } from './lib/session.mjs';
import { startProgram } from './lib/processes.mjs';

const SERIAL_CONSOLE = { ...RADIO_PORT, path: '/dev/ttyS0', device: '/dev/ttyS0', normalRadio: false, serial: '', vid: '', pid: '', kind: 'USB 串口' };
const DEMO_PORT = { ...RADIO_PORT, path: '/dev/pts/7', device: '/dev/pts/7', serial: '', kind: '模拟电台（演示）' };
const DEMO_STATUS = { ...CONNECTED_STATUS, port: DEMO_PORT.path, device: DEMO_PORT.path, kind: DEMO_PORT.kind };
const GRID = { token: 'grid', slotCount: 999, issues: [], channels: [] };

let pages;

before(async () => {
  pages = await startFakeHostPages();
});

after(() => pages?.stop());

const connected = (extra = {}) => ({ ...defaultAnswers({ status: DEMO_STATUS, ports: [SERIAL_CONSOLE, DEMO_PORT] }), ...extra });
const box = (page, id) => byTestId(page, id).boundingBox();
const toastTitles = (page) => byTestId(page, 'toast-title').allTextContents();

async function makeChannelDraft(page) {
  await byTestId(page, 'nav-channels').click();
  await byTestId(page, 'channel-read').click();
  await page.locator('[data-testid="channel-row"][data-slot="1"] [data-key="name"]').fill('DRAFT');
  await page.locator('[data-testid="channel-row"][data-slot="1"] [data-key="rxMHz"]').fill('145.50000');
}

describe('Chinese text', () => {
  it('has real glyphs with the machine\'s fonts', async () => {
    await pages.withPage(defaultAnswers(), async (page) => {
      assert.equal(await page.evaluate(() => document.documentElement.dataset.chineseGlyphs), 'ok');
      assert.equal(await page.locator('[data-testid="toast"][data-kind="error"]').count(), 0);
    });
  });

  it('is reported as boxes when only a Latin font is known', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'talvex-latin-fonts-'));
    const config = join(dir, 'fonts.conf');
    await writeFile(config, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>
      <dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>${dir}/cache</cachedir></fontconfig>`);
    const browser = await launchBrowser({ env: { ...process.env, FONTCONFIG_FILE: config } });
    try {
      const opened = await openWithFakeHost(openPage, browser, pages.url, defaultAnswers());
      assert.equal(await opened.page.evaluate(() => document.documentElement.dataset.chineseGlyphs), 'missing');
      assert.deepEqual(await toastTitles(opened.page), ['Chinese font missing · 缺少中文字体']);
      await saveScreenshot(opened.page, 'first-use-latin-fonts.png');
      await opened.context.close();
    } finally {
      await browser.close();
      await rm(dir, { recursive: true, force: true });
    }
  });
});

describe('connection bar', () => {
  it('shows the connected port, not the first listed one, and refuses to connect again', async () => {
    await pages.withPage(connected(), async (page) => {
      await page.waitForFunction(() => document.querySelector('[data-testid="port-input"]').value !== '');
      assert.equal(await byTestId(page, 'port-input').inputValue(), DEMO_PORT.path);
      assert.ok(await byTestId(page, 'port-input').evaluate((input) => input.readOnly));
      assert.ok(await byTestId(page, 'connect').isDisabled(), '连接 while connected would drop the session');
      await byTestId(page, 'port-input').press('Enter');
      assert.equal((await calls(page, 'connectRadio')).length, 0);
      await saveScreenshot(page, 'first-use-connected.png');
    });
  });

  it('keeps every button and the view in place across idle, connected and busy', async () => {
    const ids = ['port-input', 'refresh-ports', 'connect', 'disconnect', 'reboot', 'views'];
    const places = async (page) => Object.fromEntries(await Promise.all(ids.map(async (id) => [id, await box(page, id)])));
    for (const viewport of WINDOW_SIZES) {
      let idle;
      await pages.withPage(defaultAnswers({ ports: [SERIAL_CONSOLE] }), async (page) => {
        idle = await places(page);
      }, { viewport });
      await pages.withPage(connected({ readDeviceInfo: { hold: true } }), async (page) => {
        await byTestId(page, 'conn-text').getByText('已连接').waitFor();
        assert.deepEqual(await places(page), idle, `connected at ${viewport.width}px`);
        await byTestId(page, 'read-device-info').click();
        await page.evaluate(() => window.__fakeHost.emit('busy', { busy: true, operation: '读取设备信息' }));
        await byTestId(page, 'busy-strip').waitFor();
        assert.deepEqual(await places(page), idle, `busy at ${viewport.width}px`);
        await saveScreenshot(page, `first-use-busy-${viewport.width}.png`);
        await page.evaluate(() => window.__fakeHost.release('readDeviceInfo', { result: {} }));
      }, { viewport });
    }
  });
});

describe('port box', () => {
  const NO_RADIO = '未发现电台：插入 USB 数据线后点「刷新」';
  const port = (path, extra = {}) => ({ ...RADIO_PORT, path, device: path, ...extra });
  const ttyS0 = SERIAL_CONSOLE;
  const ttyS1 = { ...SERIAL_CONSOLE, path: '/dev/ttyS1', device: '/dev/ttyS1' };
  const adapter = port('/dev/ttyUSB0', { normalRadio: false, vid: '1a86', pid: '7523', serial: 'CH340', kind: 'USB 串口 1A86:7523' });
  const acm0 = RADIO_PORT;
  const acm1 = port('/dev/ttyACM1', { serial: 'TV-0002' });
  const input = (page) => byTestId(page, 'port-input');

  it('preselects only a port that looks like the radio and keeps a choice while its port stays', async () => {
    // [what, box before, list before, list now, box now]
    const cases = [
      ['only built-in serial ports', '', [], [ttyS0, ttyS1], ''],
      ['a radio beside a built-in port', '', [], [ttyS0, acm0], acm0.path],
      ['a USB adapter that is not the radio', '', [], [adapter, ttyS0], ''],
      ['the radio after an adapter', '', [], [adapter, acm0], acm0.path],
      ['a chosen port that stays', adapter.path, [adapter, acm0], [adapter, acm0, acm1], adapter.path],
      ['a chosen radio that went away', acm1.path, [acm0, acm1], [acm0], acm0.path],
      ['a chosen adapter that went away', adapter.path, [adapter, ttyS0], [ttyS0], ''],
      ['a path typed by hand', '/dev/pts/7', [acm0], [], '/dev/pts/7'],
    ];
    await pages.withPage(defaultAnswers(), async (page) => {
      const chosen = await page.evaluate(async (table) => {
        const { portAfterListChange } = await import('/js/ports.js');
        return table.map(([, value, previous, ports]) => portAfterListChange(value, previous, ports));
      }, cases);
      assert.deepEqual(chosen, cases.map((entry) => entry[4]), cases.map((entry) => entry[0]).join(' / '));
    });
  });

  it('shows where to plug the radio in instead of preselecting a built-in port', async () => {
    await pages.withPage(defaultAnswers({ ports: [ttyS0] }), async (page) => {
      await page.waitForFunction(() => window.__fakeHost.callsOf('listPorts').length > 0);
      assert.equal(await input(page).inputValue(), '');
      assert.equal(await input(page).getAttribute('placeholder'), NO_RADIO);
      await byTestId(page, 'port-toggle').click();
      assert.deepEqual(await byTestId(page, 'port-option').allTextContents(), ['/dev/ttyS0'], 'the port can still be chosen');
      await saveScreenshot(page, 'first-use-no-radio.png');
    });
  });

  it('gives its example port name the way the system names ports', async () => {
    for (const [platform, example] of [['linux', '/dev/ttyACM0'], ['windows', 'COM3']]) {
      const answers = defaultAnswers({ ports: [{ ...acm0, path: example, device: example }] });
      answers.bootstrap.result.platform = platform;
      await pages.withPage(answers, async (page) => {
        await page.waitForFunction(() => window.__fakeHost.callsOf('listPorts').length > 0);
        assert.equal(await input(page).getAttribute('placeholder'), `串口，例如 ${example}`, platform);
        await byTestId(page, 'nav-firmware').click();
        await byTestId(page, 'firmware-port-select').selectOption('__manual__');
        assert.equal(await byTestId(page, 'firmware-port-input').getAttribute('placeholder'), example, platform);
      });
    }
  });

  it('reads the list again when the backend reports a port that came or went', async () => {
    // The poll would bring the list too; held, only the event does.
    const answers = { ...defaultAnswers({ ports: [ttyS0] }), pollConnection: { hold: true } };
    await pages.withPage(answers, async (page) => {
      const listed = (ports) => setAnswers(page, { listPorts: { result: { ports } } });
      const reported = async (count) => {
        await page.evaluate(() => window.__fakeHost.emit('portsChanged', {}));
        await page.waitForFunction((n) => document.querySelectorAll('[data-testid="port-option"]').length === n, count);
      };
      await page.waitForFunction(() => window.__fakeHost.callsOf('listPorts').length > 0);
      await listed([ttyS0, acm0]);
      await reported(2);
      assert.equal(await input(page).inputValue(), acm0.path, 'the radio plugged in is preselected');
      assert.equal(await input(page).getAttribute('placeholder'), '串口，例如 /dev/ttyACM0');

      await listed([ttyS0, adapter, acm0]);
      await reported(3);
      await byTestId(page, 'port-toggle').click();
      await page.locator(`[data-testid="port-option"][data-path="${adapter.path}"]`).click();
      await input(page).blur();
      await listed([ttyS0, adapter, acm0, acm1]);
      await reported(4);
      assert.equal(await input(page).inputValue(), adapter.path, 'the choice stays while its port does');

      await listed([ttyS0, acm0, acm1]);
      await reported(3);
      assert.equal(await input(page).inputValue(), acm0.path, 'a port that went away gives way to the radio');
      await listed([ttyS0]);
      await reported(1);
      assert.equal(await input(page).inputValue(), '');
      assert.equal(await input(page).getAttribute('placeholder'), NO_RADIO);
      assert.equal((await calls(page, 'listPorts')).length, 6, 'one read per report');
    });
  });
});

describe('leaving with drafts', () => {
  const channelAnswers = () => connected({ readChannelGrid: { result: GRID } });

  it('lets the window close at once without drafts', async () => {
    await pages.withPage(connected(), async (page) => {
      assert.equal(await page.evaluate(() => window.__cpsCloseRequest()), true);
    });
  });

  it('asks before the window closes over drafts and closes only on yes', async () => {
    await pages.withPage(channelAnswers(), async (page) => {
      await makeChannelDraft(page);
      assert.equal(await page.evaluate(() => window.__cpsCloseRequest()), false);
      assert.equal(await byTestId(page, 'confirm-title').textContent(), '关闭窗口');
      await byTestId(page, 'confirm-no').click();
      const closes = () => page.evaluate(() => window.__fakeHost.calls.filter((message) => message.window === 'close'));
      assert.deepEqual(await closes(), []);
      await page.evaluate(() => window.__cpsCloseRequest());
      await byTestId(page, 'confirm-yes').click();
      assert.deepEqual(await closes(), [{ window: 'close', confirmed: true }]);
    });
  });

  it('leaves the decision to the backend while it is busy', async () => {
    await pages.withPage(channelAnswers(), async (page) => {
      await makeChannelDraft(page);
      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: true, operation: '读取配置区域' }));
      assert.equal(await page.evaluate(() => window.__cpsCloseRequest()), true, 'the backend refuses with closing-blocked');
    });
  });
});

describe('busy strip', () => {
  it('cancels the running call through the bridge, silently', async () => {
    await pages.withPage(connected({ readDeviceInfo: { hold: true } }), async (page) => {
      await byTestId(page, 'read-device-info').click();
      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: true, operation: '读取设备信息' }));
      await byTestId(page, 'busy-cancel').click();
      const [held] = await calls(page, 'readDeviceInfo');
      const cancels = await page.evaluate(() => window.__fakeHost.calls.filter((message) => 'cancel' in message));
      assert.deepEqual(cancels, [{ cancel: held.id }]);
      assert.equal(await byTestId(page, 'busy-cancel').textContent(), '正在取消…');
      assert.ok(await byTestId(page, 'busy-cancel').isDisabled());
      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: false, operation: '' }));
      await byTestId(page, 'busy-strip').waitFor({ state: 'hidden' });
      assert.deepEqual(await toastTitles(page), [], 'a cancelled operation is not an error');
    });
  });

  it('shows an operation that was running when the page opened, and cancels it in the backend', async () => {
    const status = { ...IDLE_STATUS, busy: true, operation: '读取配置区域', cancellable: true };
    const answers = { ...defaultAnswers({ status }), cancelOperation: { hold: true } };
    await pages.withPage(answers, async (page) => {
      await byTestId(page, 'busy-operation').getByText('读取配置区域').waitFor();
      assert.ok(await byTestId(page, 'busy-strip').isVisible());
      await byTestId(page, 'busy-cancel').click();
      assert.deepEqual((await calls(page, 'cancelOperation')).map((message) => message.args), [{ operation: '读取配置区域' }]);
      assert.equal(await byTestId(page, 'busy-cancel').textContent(), '正在取消…');
      assert.ok(await byTestId(page, 'busy-cancel').isDisabled(), 'one request is enough');
      const cancels = await page.evaluate(() => window.__fakeHost.calls.filter((message) => 'cancel' in message));
      assert.deepEqual(cancels, [], 'the page holds no call of that operation');
      await page.evaluate(() => window.__fakeHost.release('cancelOperation', { result: { cancelled: true, operation: '读取配置区域' } }));
      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: false, operation: '' }));
      await byTestId(page, 'busy-strip').waitFor({ state: 'hidden' });
      assert.deepEqual(await toastTitles(page), []);
    });
  });

  it('disables 取消 with the reason while the operation runs to its end', async () => {
    const note = '恢复开始后不能取消，请等待完成';
    const cases = [
      ['a page opened during the restore', { ...IDLE_STATUS, busy: true, operation: '恢复电台备份', cancellable: false, cancelNote: note }, false],
      ['the restore reaching its writes', { ...IDLE_STATUS, busy: true, operation: '恢复电台备份', cancellable: true }, true],
    ];
    for (const [what, status, sendEvent] of cases) {
      await pages.withPage(defaultAnswers({ status }), async (page) => {
        await byTestId(page, 'busy-operation').getByText('恢复电台备份').waitFor();
        if (sendEvent) {
          assert.ok(await byTestId(page, 'busy-cancel').isEnabled(), what);
          await page.evaluate((cancelNote) => window.__fakeHost.emit('uncancellable', { operation: '恢复电台备份', cancelNote }), note);
        }
        await byTestId(page, 'busy-cancel-note').getByText(note).waitFor();
        assert.ok(await byTestId(page, 'busy-cancel').isDisabled(), what);
        assert.equal(await byTestId(page, 'busy-cancel').getAttribute('title'), note, what);
        await saveScreenshot(page, `first-use-uncancellable-${sendEvent ? 'event' : 'opened'}.png`);
        await page.evaluate(() => window.__fakeHost.emit('busy', { busy: true, operation: '读取信道' }));
        assert.ok(await byTestId(page, 'busy-cancel').isEnabled(), `${what}: the next operation may be cancelled`);
        assert.equal(await byTestId(page, 'busy-cancel-note').textContent(), '');
      });
    }
  });

  it('says why the backend refused to cancel', async () => {
    const status = { ...IDLE_STATUS, busy: true, operation: '写开机图', cancellable: true };
    const refusal = { cancelled: false, operation: '写开机图', reason: '开机图写入开始后不能取消，请等待完成' };
    await pages.withPage({ ...defaultAnswers({ status }), cancelOperation: { result: refusal } }, async (page) => {
      await byTestId(page, 'busy-operation').getByText('写开机图').waitFor();
      await byTestId(page, 'busy-cancel').click();
      await byTestId(page, 'busy-cancel-note').getByText(refusal.reason).waitFor();
      assert.ok(await byTestId(page, 'busy-cancel').isDisabled());
      assert.equal(await byTestId(page, 'busy-cancel').textContent(), '取消');
    });
  });
});

describe('passwords', () => {
  it('has nothing to authenticate on a radio without a programming password', async () => {
    await pages.withPage(connected(), async (page) => {
      await byTestId(page, 'nav-security').click();
      assert.equal(await byTestId(page, 'security-auth-blocked').textContent(), '电台没有设置编程密码，无需认证。');
      assert.ok(await byTestId(page, 'security-auth-submit').isDisabled());
      assert.ok(await byTestId(page, 'security-current-password').isDisabled(), 'no current password to enter');
      assert.ok(await byTestId(page, 'security-programming-clear').isDisabled(), 'nothing to clear');
      assert.ok(await byTestId(page, 'security-new-password').isEnabled(), 'a password can still be set');
      await saveScreenshot(page, 'first-use-security-no-password.png');
    });
  });

  it('points the channel view to 密码与认证 while authentication is needed', async () => {
    const locked = { ...DEMO_STATUS, passwordValid: 1, authenticationRequired: true, authenticated: false, canWrite: false };
    await pages.withPage(connected({ status: { result: locked }, bootstrap: { result: { ...defaultAnswers().bootstrap.result, status: locked } },
      pollConnection: { result: { ports: [DEMO_PORT], status: locked } } }), async (page) => {
      await byTestId(page, 'nav-channels').click();
      assert.equal(await byTestId(page, 'channel-empty-text').textContent(), '电台设置了编程密码：请先在「密码与认证」中认证，再读取信道。');
      await byTestId(page, 'channel-to-security').click();
      assert.ok(await byTestId(page, 'view-security').isVisible());
    });
  });
});

describe('with the program', () => {
  it('offers the demonstration radio\'s port and shows it connected', async () => {
    const program = await startProgram({ args: ['--demo'] });
    const browser = await launchBrowser();
    try {
      const { context, page, errors } = await openPage(browser);
      await page.goto(program.url);
      await byTestId(page, 'conn-text').getByText('已连接').waitFor({ timeout: 15000 });
      const port = await byTestId(page, 'port-input').inputValue();
      assert.match(port, /^\/dev\/pts\/\d+$/);
      assert.ok(await byTestId(page, 'connect').isDisabled());
      const options = await byTestId(page, 'port-option').evaluateAll((items) => items.map((item) => item.dataset.path));
      assert.ok(options.includes(port), `the menu lists ${port}: ${options}`);
      await saveScreenshot(page, 'first-use-demo.png');
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      await browser.close();
      await program.stop();
    }
  });

  describe('a long read', () => {
    let session;

    before(async () => {
      session = await startConnectedPage({ view: 'regions', image: { name: 'TV-CANCEL', bluetoothName: 'TV' }, simArgs: ['--wire-time'] });
    });

    after(() => session?.stop());

    it('stops at 取消 and the radio sees no further requests', async () => {
      const { page, radio } = session;
      await page.locator('[data-testid="region-item"][data-region="messages"]').click();
      await byTestId(page, 'region-read').click();
      // Progress counts blocks as they arrive, not one step for the whole region.
      await page.waitForFunction(() => /^读取预置短消息 · [1-9]\d* \/ 128$/.test(document.querySelector('[data-testid="progress-label"]').textContent));
      await byTestId(page, 'busy-cancel').click();
      await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 10000 });
      const reads = async () => Number(/reads=(\d+)/.exec(await radio.control('stats'))[1]);
      const stopped = await reads();
      await new Promise((done) => setTimeout(done, 1500));
      assert.equal(await reads(), stopped, 'no block requests after the cancel');
      assert.ok(stopped < 128, `the read stopped early (${stopped} reads)`);
      assert.equal(await byTestId(page, 'region-editor').inputValue(), '', 'nothing half-read is shown');
      assert.equal(await page.locator('[data-testid="toast"][data-kind="error"]').count(), 0);
      assert.deepEqual(session.errors, []);
    });

    it('is stopped from a page opened after it started', async () => {
      const { page, radio, program } = session;
      const reads = async () => Number(/reads=(\d+)/.exec(await radio.control('stats'))[1]);
      const before = await reads();
      await page.locator('[data-testid="region-item"][data-region="messages"]').click();
      await byTestId(page, 'region-read').click();
      await page.waitForFunction(() => /^读取预置短消息 · [1-9]\d* \/ 128$/.test(document.querySelector('[data-testid="progress-label"]').textContent));

      const browser = await launchBrowser();
      try {
        const later = await openPage(browser);
        await later.page.goto(program.url);
        await byTestId(later.page, 'busy-operation').getByText('读取配置区域').waitFor({ timeout: 10000 });
        await byTestId(later.page, 'busy-cancel').click();
        await byTestId(later.page, 'busy-strip').waitFor({ state: 'hidden', timeout: 10000 });
        await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 10000 });
        const stopped = await reads();
        await new Promise((done) => setTimeout(done, 1500));
        assert.equal(await reads(), stopped, 'no block requests after the cancel');
        assert.ok(stopped - before < 128, `the read stopped early (${stopped - before} reads)`);
        assert.equal(await byTestId(page, 'region-editor').inputValue(), '', 'the starting page shows nothing half-read');
        for (const shown of [page, later.page]) {
          assert.equal(await shown.locator('[data-testid="toast"][data-kind="error"]').count(), 0);
          const log = await byTestId(shown, 'log-entry').filter({ hasText: '已请求取消“读取配置区域”' });
          assert.equal(await log.count(), 1, 'both pages log the cancel once');
        }
        await saveScreenshot(page, 'first-use-cancelled-from-later-page.png');
        assert.deepEqual(later.errors, []);
        assert.deepEqual(session.errors, []);
      } finally {
        await browser.close();
      }
    });
  });
});

describe('channel validation as the user types', () => {
  const grid = {
    token: 'grid', slotCount: 999, issues: [],
    channels: [{ number: 1, frequencyHz: 145500000, offsetHz: 0, direction: 0, name: 'CALL', band: 2, bandName: '136–174 MHz', narrow: false,
      step: 0, scrambler: 0, power: 1, busyLockout: false, reverse: false, signaling: false, pttId: 0, audio: 0, scanList: 255, squelch: 1,
      rxTone: { kind: 0, value: 0 }, txTone: { kind: 0, value: 0 }, signalingSystem: 0, aprsPtt: 0, aprsTxChannel: 0, aprsReceive: false }],
  };
  const cellOf = (page, slot, key) => page.locator(`[data-testid="channel-row"][data-slot="${slot}"] [data-key="${key}"]`);
  const invalid = (page, slot, key) => cellOf(page, slot, key).evaluate((input) => [input.parentElement.classList.contains('invalid'), input.parentElement.title]);

  it('counts names in GBK bytes and checks bands, marking every bad cell at once', async () => {
    const cases = [
      ['name', '中继台一二三四', [false, '']],
      ['name', '中继台一二三四五', [false, '']],
      ['name', '中继台一二三四五六', [true, '信道名最长 16 B，中文通常最多 8 个汉字（当前 18 B）']],
      ['name', 'ABCDEFGHIJKLMNOPQ', [true, '信道名最长 16 B，中文通常最多 8 个汉字（当前 17 B）']],
      ['name', '😀', [true, '信道名含有无法编码为 GB2312/GBK 的字符 \'😀\'']],
      // As glibc's GBK encodes: no private-use characters, the euro sign as one byte (0x80).
      ['name', '\uE000', [true, '信道名含有无法编码为 GB2312/GBK 的字符 \'\uE000\'']],
      ['name', 'A\uE864', [true, '信道名含有无法编码为 GB2312/GBK 的字符 \'\uE864\'']],
      ['name', '€'.repeat(16), [false, '']],
      ['name', '中继台一二三四五€', [true, '信道名最长 16 B，中文通常最多 8 个汉字（当前 17 B）']],
      ['rxMHz', '80.00000', [true, '频率不在原厂七段信道频段内']],
      ['rxMHz', '438.50000', [false, '']],
      ['txMHz', '', [false, '']],
      ['txMHz', '338.50000', [true, '收发差频不能超过 99.99999 MHz']],
      ['txMHz', '430.90000', [false, '']],
    ];
    await pages.withPage(connected({ readChannelGrid: { result: grid } }), async (page) => {
      await byTestId(page, 'nav-channels').click();
      await byTestId(page, 'channel-read').click();
      for (const [key, text, expected] of cases) {
        await cellOf(page, 1, key).fill(text);
        assert.deepEqual(await invalid(page, 1, key), expected, `${key} = ${text}`);
      }
      await cellOf(page, 1, 'name').fill('中继台一二三四五六');
      await cellOf(page, 3, 'rxMHz').fill('600');
      await cellOf(page, 4, 'name').fill('NO FREQ');
      assert.equal(await byTestId(page, 'channel-problems').textContent(), '3 处待修正');
      await byTestId(page, 'channel-write').click();
      assert.equal(await byTestId(page, 'channel-error').textContent(), ['写入前请修正 3 处问题：',
        'CH001 名称：信道名最长 16 B，中文通常最多 8 个汉字（当前 18 B）', 'CH003 接收 MHz：频率不在原厂七段信道频段内',
        '请先填写 CH004 的接收频率'].join('\n'));
      assert.equal((await calls(page, 'previewChannelGrid')).length, 0, 'nothing goes to the backend');
      await saveScreenshot(page, 'first-use-grid-problems.png');
    });
  });
});

describe('notifications', () => {
  const failure = { error: { name: 'CPS', code: 'timeout', message: '等待应答超时（i/o timeout）' } };
  const keptClear = '.pager button, .pager select, button[type="submit"], .button.primary, .busy-cancel';
  const covered = (page) => page.evaluate((selector) => {
    const boxes = [...document.querySelectorAll('[data-testid="toast"]')].map((node) => node.getBoundingClientRect());
    const visible = (node) => node.getBoundingClientRect().width > 0 && getComputedStyle(node).visibility !== 'hidden';
    return [...document.querySelectorAll(selector)].filter(visible).filter((node) => {
      const rect = node.getBoundingClientRect();
      return boxes.some((box) => box.left < rect.right && box.right > rect.left && box.top < rect.bottom && box.bottom > rect.top);
    }).map((node) => node.dataset.testid || node.textContent);
  }, keptClear);

  it('keep the pager and the submit buttons uncovered', async () => {
    for (const viewport of WINDOW_SIZES) {
      await pages.withPage(connected({ readChannelGrid: { result: GRID }, readDeviceInfo: failure }), async (page) => {
        for (const view of ['channels', 'security', 'overview']) {
          await byTestId(page, `nav-${view}`).click();
          if (view === 'channels' && !(await byTestId(page, 'channel-table').isVisible())) {
            await byTestId(page, 'channel-read').click();
            await byTestId(page, 'channel-next').waitFor();
          }
          await page.evaluate(() => {
            for (let i = 1; i <= 4; i += 1) window.__fakeHost.emit('closing-blocked', { message: `操作 ${i} 尚未结束。请等待完成或点击取消后再关闭窗口。` });
          });
          assert.ok(await byTestId(page, 'toast').count() >= 1);
          assert.deepEqual(await covered(page), [], `${view} at ${viewport.width}px`);
          await saveScreenshot(page, `first-use-toasts-${view}-${viewport.width}.png`);
          while (await byTestId(page, 'toast-close').count() > 0) await byTestId(page, 'toast-close').first().click();
        }
      }, { viewport });
    }
  });

  it('show a notice that comes again once, not stacked', async () => {
    await pages.withPage(connected(), async (page) => {
      await page.evaluate(() => {
        for (let i = 0; i < 3; i += 1) window.__fakeHost.emit('closing-blocked', { message: '操作尚未结束。' });
      });
      assert.equal(await byTestId(page, 'toast').filter({ hasText: '窗口暂不能关闭' }).count(), 1);
    });
  });

  it('drop a failure once the same operation succeeds, and report a successful write', async () => {
    const preview = { token: 't', changedBytes: 3, changedBlocks: 1, regions: [{ region: { id: 'channels', name: '999 条信道记录' }, token: 'r', confirmation: 'c', changedBytes: 3, changedBlocks: 1 }] };
    await pages.withPage(connected({ readDeviceInfo: failure, readChannelGrid: { result: GRID }, previewChannelGrid: { result: preview },
      writeRegionTransaction: { result: { regions: ['channels'], blocks: 1, note: '' } } }), async (page) => {
      await byTestId(page, 'read-device-info').click();
      await page.locator('[data-testid="toast"][data-kind="error"]').getByText('读取设备信息').waitFor();
      await page.evaluate(() => Object.assign(window.__fakeHost.answers, { readDeviceInfo: { result: { name: 'TV', savedChannels: 1, channelSlots: 999 } } }));
      await byTestId(page, 'read-device-info').click();
      await byTestId(page, 'overview-name').getByText('TV').waitFor();
      assert.equal(await page.locator('[data-testid="toast"][data-kind="error"]').count(), 0, 'the stale failure is gone');
      await makeChannelDraft(page);
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-yes').click();
      await page.locator('[data-testid="toast"][data-kind="success"]').getByText('写入信道表完成').waitFor();
    });
  });

  it('say a progress count once', async () => {
    const cases = [
      [{ stage: 'channels', done: 16, total: 999, message: '读取已启用信道 16/999' }, '读取已启用信道 16/999'],
      [{ stage: 'write', done: 3, total: 40, message: '写入通用设置 3/40 块' }, '写入通用设置 3/40 块'],
      [{ stage: 'region-read', done: 1, total: 3, message: '读取预置短消息' }, '读取预置短消息 · 1 / 3'],
      [{ stage: 'x', done: 1, total: 16, message: '读取 116/999' }, '读取 116/999 · 1 / 16'],
    ];
    await pages.withPage(defaultAnswers(), async (page) => {
      for (const [progress, label] of cases) {
        await page.evaluate((payload) => window.__fakeHost.emit('progress', payload), progress);
        assert.equal(await byTestId(page, 'progress-label').textContent(), label);
      }
    });
  });
});
