// The page's own rules, driven through a stand-in host bridge: busy guard,
// log cap and badge, the transaction's confirmation and skip rules, unplug
// handling, error toasts. The page is served statically from assets/.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, openPage, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, IDLE_STATUS, RADIO_PORT, calls, defaultAnswers, setAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';

const GENERAL_BYTES = Buffer.alloc(296, 0x11);

let pages;

before(async () => {
  pages = await startFakeHostPages();
});

after(() => pages?.stop());

const withPage = (answers, body, options) => pages.withPage(answers, body, options);

const connected = (extra = {}) => ({ ...defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] }), ...extra });
const toastTitles = (page) => byTestId(page, 'toast-title').allTextContents();

async function readGeneralRegion(page) {
  await byTestId(page, 'nav-regions').click();
  await page.locator('[data-testid="region-item"][data-region="general"]').click();
  await byTestId(page, 'region-read').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="region-editor"]').value.length > 0);
}

describe('page shell', () => {
  it('renders the frame at both window sizes without console errors', async () => {
    for (const viewport of WINDOW_SIZES) {
      await withPage(defaultAnswers(), async (page) => {
        assert.equal(await page.title(), 'Talvex 写频');
        assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
        assert.equal(await page.locator('.nav-group').count(), 3);
        assert.equal(await page.locator('.nav-item').count(), 16);
        assert.deepEqual(await page.locator('.nav-group-label').allTextContents(), ['写频', '文件', '维护']);
        assert.equal(await byTestId(page, 'conn-text').textContent(), '未连接');
        assert.ok(await byTestId(page, 'window-buttons').isVisible(), 'the window host shows its own buttons');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `no horizontal overflow at ${viewport.width}px`);
        await saveScreenshot(page, `page-${viewport.width}x${viewport.height}.png`);
      }, { viewport });
    }
  });

  it('reports a page opened outside its host', async () => {
    const { context, page, errors } = await openPage(pages.browser);
    try {
      await page.goto(pages.url);
      await byTestId(page, 'toast').first().waitFor();
      assert.deepEqual(await toastTitles(page), ['桥接未加载']);
      // Served over HTTP with no token: a browser-shell page that lost its launch address.
      assert.equal(await byTestId(page, 'toast-body').first().textContent(),
        '此页面没有连接凭据：请打开 CPS 主程序启动时打印的地址（url: http://127.0.0.1:…/#token=…），或重新启动 CPS 主程序。');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  it('reports a failed bootstrap as 初始化 with the backend message', async () => {
    const answers = { ...defaultAnswers(), bootstrap: { error: { name: 'CPS', code: 'operation_failed', message: '后台初始化失败' } } };
    await withPage(answers, async (page) => {
      await byTestId(page, 'toast').first().waitFor();
      assert.deepEqual(await toastTitles(page), ['初始化']);
      assert.equal(await byTestId(page, 'toast-body').first().textContent(), '后台初始化失败');
    });
  });

  it('picks the first radio port of the list', async () => {
    const other = { ...RADIO_PORT, path: '/dev/ttyUSB0', normalRadio: false, serial: 'X', vid: '1a86', pid: '7523' };
    const ports = [other, RADIO_PORT];
    await withPage({ ...defaultAnswers({ ports }) }, async (page) => {
      await page.waitForFunction(() => document.querySelector('[data-testid="port-input"]').value !== '');
      assert.equal(await byTestId(page, 'port-input').inputValue(), '/dev/ttyACM0');
      await byTestId(page, 'port-toggle').click();
      assert.deepEqual(await byTestId(page, 'port-option').allTextContents(), ['/dev/ttyUSB0', '/dev/ttyACM0 · 电台 USB']);
    });
  });
});

describe('operations', () => {
  it('refuses a second click while one runs and sends nothing', async () => {
    await withPage(connected({ readDeviceInfo: { hold: true } }), async (page) => {
      await byTestId(page, 'read-device-info').click();
      await byTestId(page, 'read-device-info').click();
      assert.deepEqual(await toastTitles(page), ['当前繁忙']);
      assert.equal(await byTestId(page, 'toast-body').textContent(), '另一项操作正在进行。');
      assert.equal((await calls(page, 'readDeviceInfo')).length, 1);
      assert.equal(await byTestId(page, 'busy-operation').textContent(), '读取设备信息');
      await page.evaluate(() => window.__fakeHost.release('readDeviceInfo',
        { result: { name: 'TALVEX', bluetoothName: 'TALVEX', savedChannels: 12, channelSlots: 999, battery: 80 } }));
      await byTestId(page, 'overview-channels').getByText('12 / 999').waitFor();
      assert.equal(await byTestId(page, 'overview-battery').textContent(), '80%');
      assert.ok(await byTestId(page, 'overview-bluetoothName').isHidden(), 'an equal Bluetooth name is not repeated');
    });
  });

  it('shows the backend busy refusal as 操作冲突 with its message', async () => {
    const busy = { error: { name: 'CPS', code: 'busy', message: '正在执行“读取配置区域”，请等待完成或取消后再试' } };
    await withPage(connected({ readDeviceInfo: busy }), async (page) => {
      await byTestId(page, 'read-device-info').click();
      await byTestId(page, 'toast').waitFor();
      assert.deepEqual(await toastTitles(page), ['操作冲突']);
      assert.equal(await byTestId(page, 'toast-body').textContent(), busy.error.message);
      await byTestId(page, 'nav-logs').click();
      assert.deepEqual(await page.locator('.log-message').allTextContents(), [`读取设备信息：${busy.error.message}`]);
    });
  });

  it('keeps at most four toasts', async () => {
    // Six different failures: the same one again would replace its toast.
    const failure = (i) => ({ error: { name: 'CPS', code: 'timeout', message: `等待应答超时 ${i}` } });
    await withPage(connected({ readDeviceInfo: failure(0) }), async (page) => {
      for (let i = 0; i < 6; i += 1) {
        await page.evaluate((answer) => { window.__fakeHost.answers.readDeviceInfo = answer; }, failure(i));
        await byTestId(page, 'read-device-info').click();
        await page.waitForFunction((n) => window.__fakeHost.callsOf('readDeviceInfo').length === n
          && !document.body.classList.contains('device-busy'), i + 1);
      }
      assert.equal(await byTestId(page, 'toast').count(), 4);
    });
  });

  it('shows busy and progress events in the strip', async () => {
    await withPage(defaultAnswers(), async (page) => {
      await page.evaluate(() => {
        window.__fakeHost.emit('busy', { busy: true, operation: '读取配置区域' });
        window.__fakeHost.emit('progress', { stage: 'region-read', done: 1, total: 3, message: '读取预置短消息' });
      });
      assert.ok(await byTestId(page, 'busy-strip').isVisible());
      assert.equal(await byTestId(page, 'busy-operation').textContent(), '读取配置区域');
      assert.equal(await byTestId(page, 'progress-label').textContent(), '读取预置短消息 · 1 / 3');
      assert.equal(await byTestId(page, 'progress-fill').evaluate((node) => node.style.width), '33.33%');
      await page.evaluate(() => window.__fakeHost.emit('progress', { stage: 'open', done: 0, total: 0, message: '' }));
      assert.equal(await byTestId(page, 'progress-label').textContent(), 'open');
      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: false, operation: '' }));
      await byTestId(page, 'busy-strip').waitFor({ state: 'hidden' });
    });
  });

  // The page learns the backend went idle from a status poll when no busy:false event
  // reaches it (sent during the bootstrap, or in the event stream's reconnect gap).
  const missedIdle = [
    { name: 'busy at bootstrap', bootStatus: { ...IDLE_STATUS, busy: true, operation: '读取配置区域' }, event: null },
    { name: 'busy event', bootStatus: IDLE_STATUS, event: { busy: true, operation: '读取配置区域' } },
  ];
  for (const { name, bootStatus, event } of missedIdle) {
    it(`clears the strip when a poll reports idle after a ${name} without busy:false`, async () => {
      const answers = defaultAnswers({ status: bootStatus });
      await withPage(answers, async (page) => {
        if (event) await page.evaluate((payload) => window.__fakeHost.emit('busy', payload), event);
        await byTestId(page, 'busy-strip').waitFor({ state: 'visible' });
        assert.equal(await byTestId(page, 'busy-operation').textContent(), '读取配置区域');
        assert.ok(await page.evaluate(() => document.body.classList.contains('device-busy')));
        const before = (await calls(page, 'pollConnection')).length;
        await setAnswers(page, { pollConnection: { result: { ports: [], status: IDLE_STATUS } } });
        await page.waitForFunction((n) => window.__fakeHost.callsOf('pollConnection').length > n + 1, before);
        await byTestId(page, 'busy-strip').waitFor({ state: 'hidden' });
        assert.ok(await byTestId(page, 'busy-cancel').isHidden());
        assert.ok(!(await page.evaluate(() => document.body.classList.contains('device-busy'))));
      });
    });
  }

  it('lets a busy:false event sent while the bootstrap is answered win over its busy status', async () => {
    const answers = { ...defaultAnswers(), bootstrap: { hold: true }, status: { hold: true } };
    const busyBoot = { ...defaultAnswers({ status: { ...IDLE_STATUS, busy: true, operation: '读取配置区域' } }).bootstrap };
    await withPage(answers, async (page) => {
      await page.evaluate((boot) => {
        window.__fakeHost.emit('busy', { busy: false, operation: '' });
        window.__fakeHost.release('bootstrap', boot);
      }, busyBoot);
      await page.waitForFunction(() => window.__fakeHost.callsOf('status').length > 0);
      assert.ok(await byTestId(page, 'busy-strip').isHidden());
      assert.ok(!(await page.evaluate(() => document.body.classList.contains('device-busy'))));
    }, { untilBootstrap: true });
  });

  it('hides the reboot button once the backend does not know the command', async () => {
    await withPage(connected(), async (page) => {
      await byTestId(page, 'reboot').click();
      assert.equal(await byTestId(page, 'confirm-title').textContent(), '发送重启命令');
      assert.equal(await byTestId(page, 'confirm-text').textContent(),
        '将发送 0x05DD 并关闭串口会话。\n该命令无应答；发送后观察设备屏幕并重新连接。');
      await byTestId(page, 'confirm-yes').click();
      await byTestId(page, 'reboot').waitFor({ state: 'hidden' });
      assert.deepEqual((await calls(page, 'rebootRadio')).map((message) => message.args), [{ confirmation: 'REBOOT' }]);
      assert.deepEqual(await toastTitles(page), ['重启电台']);
    });
  });
});

describe('operation log', () => {
  it('counts unread entries, caps the badge at 99+ and keeps 1200 entries', async () => {
    await withPage(defaultAnswers(), async (page) => {
      const journal = (from, count) => page.evaluate(([start, n]) => {
        for (let i = start; i < start + n; i += 1) window.__fakeHost.emit('journal', { level: 'info', message: `第 ${i} 条` });
      }, [from, count]);
      await journal(1, 3);
      assert.equal(await byTestId(page, 'log-badge').textContent(), '3');
      await journal(4, 97);
      assert.equal(await byTestId(page, 'log-badge').textContent(), '99+');
      await byTestId(page, 'nav-logs').click();
      assert.ok(await byTestId(page, 'log-badge').isHidden());
      await journal(101, 1200);
      assert.ok(await byTestId(page, 'log-badge').isHidden(), 'entries arriving while the log is open are read');
      assert.equal(await byTestId(page, 'log-entry').count(), 1200);
      assert.equal(await page.locator('.log-message').first().textContent(), '第 101 条');
      assert.equal(await page.locator('.log-message').last().textContent(), '第 1300 条');
      assert.equal(await page.locator('.log-level').first().textContent(), '记录');
    });
  });
});

describe('copying the log', () => {
  // clipboard: the asynchronous clipboard is missing, refuses or works; selection: what the
  // copy through a selected text area answers. The fallback runs at most once.
  const cases = [
    { clipboard: 'missing', selection: true, copies: 1, title: '日志已复制' },
    { clipboard: 'missing', selection: false, copies: 1, title: '复制日志' },
    { clipboard: 'refuses', selection: true, copies: 1, title: '日志已复制' },
    { clipboard: 'refuses', selection: false, copies: 1, title: '复制日志' },
    { clipboard: 'works', selection: false, copies: 0, title: '日志已复制' },
  ];
  for (const { clipboard, selection, copies, title } of cases) {
    it(`shows ${title} once when the clipboard ${clipboard} and the selection copy ${selection ? 'works' : 'fails'}`, async () => {
      await withPage(defaultAnswers(), async (page) => {
        await page.evaluate(([api, answer]) => {
          window.__selectionCopies = 0;
          document.execCommand = (command) => {
            if (command === 'copy') window.__selectionCopies += 1;
            return answer;
          };
          const writeText = api === 'refuses' ? () => Promise.reject(new Error('denied')) : () => Promise.resolve();
          Object.defineProperty(navigator, 'clipboard', { configurable: true, value: api === 'missing' ? undefined : { writeText } });
          window.__fakeHost.emit('journal', { level: 'info', message: '已读取设备信息' });
        }, [clipboard, selection]);
        await byTestId(page, 'nav-logs').click();
        await byTestId(page, 'log-copy').click();
        await byTestId(page, 'toast').first().waitFor();
        assert.deepEqual(await toastTitles(page), [title]);
        assert.equal(await page.evaluate(() => window.__selectionCopies), copies);
      });
    });
  }
});

describe('region transaction', () => {
  const readAnswer = { result: { region: { id: 'general' }, dataBase64: GENERAL_BYTES.toString('base64'), sha256: 'a'.repeat(64), blocks: 3 } };

  it('skips the write when the preview has no difference', async () => {
    const preview = { result: { region: { id: 'general', name: '通用设置' }, token: 't1', regionToken: 'r1', confirmation: 'c1', changedBytes: 0, changedBlocks: 0 } };
    await withPage(connected({ readRegion: readAnswer, previewRegionWrite: preview }), async (page) => {
      await readGeneralRegion(page);
      await byTestId(page, 'region-preview').click();
      await page.getByText('无需写入').waitFor();
      assert.equal((await calls(page, 'writeRegionTransaction')).length, 0);
    });
  });

  it('confirms with the per-region summary, writes with the preview tokens and re-reads', async () => {
    const preview = { result: { region: { id: 'general', name: '通用设置' }, token: 'tx', regionToken: 'rg', confirmation: 'WRITE general', changedBytes: 2, changedBlocks: 1 } };
    const answers = connected({ readRegion: readAnswer, previewRegionWrite: preview, writeRegionTransaction: { result: { regions: ['general'], blocks: 1 } } });
    await withPage(answers, async (page) => {
      await readGeneralRegion(page);
      const editor = byTestId(page, 'region-editor');
      const text = await editor.inputValue();
      assert.ok(text.startsWith('013000  11 11 11'), 'the editor shows address and byte pairs');
      await editor.fill(text.replace('013000  11 11', '013000  22 22'));
      await byTestId(page, 'region-preview').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal(await byTestId(page, 'confirm-title').textContent(), '写入通用设置');
      assert.equal(await byTestId(page, 'confirm-text').textContent(), [
        '通用设置（0x013000，296 B）',
        '本次事务共 1 个区域、2 B 差异。',
        '通用设置：2 B，1 个 128 B 块',
        '开始写入前会重新读取全部区域；任一区域已变化则整体中止。',
      ].join('\n'));
      const sent = (await calls(page, 'previewRegionWrite'))[0].args;
      assert.equal(sent.id, 'general');
      const bytes = Buffer.from(sent.dataBase64, 'base64');
      assert.equal(bytes.length, 296);
      assert.deepEqual([...bytes.subarray(0, 3)], [0x22, 0x22, 0x11]);
      await byTestId(page, 'confirm-yes').click();
      await page.waitForFunction(() => window.__fakeHost.callsOf('readRegion').length === 2);
      assert.deepEqual((await calls(page, 'writeRegionTransaction'))[0].args,
        { token: 'tx', regions: [{ id: 'general', token: 'rg', confirmation: 'WRITE general' }] });
    });
  });

  it('refuses to preview text of the wrong length or with non-hex characters', async () => {
    await withPage(connected({ readRegion: readAnswer }), async (page) => {
      await readGeneralRegion(page);
      const editor = byTestId(page, 'region-editor');
      const text = await editor.inputValue();
      await editor.fill(text.split('\n').slice(1).join('\n'));
      assert.equal(await byTestId(page, 'region-status').textContent(), '长度不符：280 B，应为 296 B');
      assert.ok(await byTestId(page, 'region-preview').isDisabled());
      await editor.fill(`${text}\nzz`);
      assert.equal(await byTestId(page, 'region-status').textContent(), '第 20 行含非十六进制字符');
      await editor.fill(`// comment\n${text.replace(/^013000 {2}/, '0x013000: ')} | tail`);
      assert.ok(await byTestId(page, 'region-preview').isEnabled(), 'addresses, comments and "|" tails are ignored');
    });
  });

  it('refuses a preview without a transaction token', async () => {
    const preview = { result: { region: { id: 'general', name: '通用设置' }, changedBytes: 1, changedBlocks: 1 } };
    await withPage(connected({ readRegion: readAnswer, previewRegionWrite: preview }), async (page) => {
      await readGeneralRegion(page);
      await byTestId(page, 'region-preview').click();
      await byTestId(page, 'toast-body').getByText('后端没有返回有效的事务预检凭据。').waitFor();
      assert.ok(await byTestId(page, 'confirm-dialog').isHidden());
      assert.equal((await calls(page, 'writeRegionTransaction')).length, 0);
    });
  });

  it('names a stale preview in its own toast', async () => {
    const preview = { result: { region: { id: 'general', name: '通用设置' }, token: 'tx', regionToken: 'rg', confirmation: 'c', changedBytes: 1, changedBlocks: 1 } };
    const stale = { error: { name: 'CPS', code: 'stale_preview', message: '通用设置 在预检后已变化，请重新预检' } };
    await withPage(connected({ readRegion: readAnswer, previewRegionWrite: preview, writeRegionTransaction: stale }), async (page) => {
      await readGeneralRegion(page);
      await byTestId(page, 'region-preview').click();
      await byTestId(page, 'confirm-yes').click();
      await page.getByText('预检已失效').waitFor();
      assert.equal(await byTestId(page, 'toast-body').last().textContent(), stale.error.message);
    });
  });
});

describe('unplug', () => {
  const unplugged = { pollConnection: { result: { ports: [], status: IDLE_STATUS } } };

  it('keeps drafts, answers an open confirmation no and re-selects the port when it returns', async () => {
    const readAnswer = { result: { region: { id: 'general' }, dataBase64: GENERAL_BYTES.toString('base64'), sha256: '', blocks: 3 } };
    await withPage(connected({ readRegion: readAnswer }), async (page) => {
      await readGeneralRegion(page);
      const editor = byTestId(page, 'region-editor');
      const draft = (await editor.inputValue()).replace('11', 'AB');
      await editor.fill(draft);
      await page.locator('[data-testid="region-item"][data-region="vfo"]').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      await setAnswers(page, unplugged);
      await page.getByText('串口已断开').waitFor();
      assert.ok(await byTestId(page, 'confirm-dialog').isHidden(), 'the open question was answered no');
      assert.equal(await byTestId(page, 'toast-body').last().textContent(), '草稿暂留在当前页面。插回后可建立新连接。');
      assert.equal(await byTestId(page, 'conn-text').textContent(), '未连接');
      assert.equal(await editor.inputValue(), draft);
      assert.equal(await page.locator('.region-item.active').getAttribute('data-region'), 'general');
      const back = { ...RADIO_PORT, path: '/dev/ttyACM1' };
      const stranger = { ...RADIO_PORT, path: '/dev/ttyACM2', serial: 'TV-0002' };
      await setAnswers(page, { pollConnection: { result: { ports: [stranger, back], status: IDLE_STATUS } } });
      await page.waitForFunction(() => document.querySelector('[data-testid="port-input"]').value === '/dev/ttyACM1');
    });
  });

  it('clears the device views when no drafts exist', async () => {
    const info = { result: { name: 'TALVEX', bluetoothName: '', savedChannels: 3, channelSlots: 999 } };
    await withPage(connected({ readDeviceInfo: info }), async (page) => {
      await byTestId(page, 'read-device-info').click();
      await byTestId(page, 'overview-channels').getByText('3 / 999').waitFor();
      await setAnswers(page, unplugged);
      await page.getByText('插回数据线后可直接点击连接。').waitFor();
      assert.ok(await byTestId(page, 'device-info-empty').isVisible());
      assert.equal(await byTestId(page, 'device-headline').textContent(), '未连接电台');
    });
  });
});
