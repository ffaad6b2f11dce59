// The security view: its page-side checks against a stand-in host, then authentication
// and the credential changes against the program and a password-protected simulated radio.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, IDLE_STATUS, RADIO_PORT, calls, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { startPage } from './lib/session.mjs';

const LOCKED_STATUS = { ...CONNECTED_STATUS, passwordValid: 1, authenticated: false, authenticationRequired: true, canWrite: false };
const TOO_LONG = 'CPS 编程密码去除首尾空白后不得超过 32 B UTF-8';

const argsOf = async (page, name) => (await calls(page, name)).map((message) => message.args);

describe('security view rules', () => {
  let pages;

  before(async () => {
    pages = await startFakeHostPages();
  });

  after(() => pages?.stop());

  const withStatus = (status, extra = {}) => ({ ...defaultAnswers({ status, ports: [RADIO_PORT] }), ...extra });

  function withSecurity(answers, body) {
    return pages.withPage(answers, async (page) => {
      await byTestId(page, 'nav-security').click();
      await body(page);
    });
  }

  it('switches to the security view when a connected radio needs authentication', async () => {
    await pages.withPage(withStatus(LOCKED_STATUS), async (page) => {
      await byTestId(page, 'view-security').waitFor();
      assert.equal(await page.locator('.nav-item.active').getAttribute('data-view'), 'security');
      assert.ok(await byTestId(page, 'security-badge').isVisible());
      assert.equal(await byTestId(page, 'conn-text').textContent(), '已连接 · 待认证');
      assert.equal(await byTestId(page, 'security-password').textContent(), '已设置 · 需认证');
      assert.equal(await byTestId(page, 'security-startup-blocked').textContent(), '请先完成编程密码认证。');
    });
  });

  it('empties the password field before authenticating and shows a refusal next to the form', async () => {
    const refusal = { error: { name: 'CPS', code: 'auth_rejected', message: '设备拒绝了当前编程密码；未自动重试，请重新连接后再输入' } };
    await withSecurity(withStatus(LOCKED_STATUS, { authenticate: { hold: true } }), async (page) => {
      await byTestId(page, 'security-auth-password').fill('secret');
      await byTestId(page, 'security-auth-submit').click();
      assert.equal(await byTestId(page, 'security-auth-password').inputValue(), '');
      assert.deepEqual(await argsOf(page, 'authenticate'), [{ password: 'secret' }]);
      await page.evaluate((answer) => window.__fakeHost.release('authenticate', answer), refusal);
      await byTestId(page, 'security-auth-error').getByText(refusal.error.message).waitFor();
      assert.equal(await byTestId(page, 'toast').count(), 0, 'the form shows the refusal, not a toast');
    });
  });

  it('checks a start-up password typed twice before asking, and sends an empty one to clear it', async () => {
    const done = { result: { status: IDLE_STATUS, reconnectRequired: true, message: '开机数字密码已读回校验。连接已关闭，请重新连接设备后再继续。' } };
    await withSecurity(withStatus(CONNECTED_STATUS, { changeStartupPassword: done }), async (page) => {
      const cases = [
        ['12345', '12345', '开机密码请输入 6 位数字'],
        ['12a456', '12a456', '开机密码请输入 6 位数字'],
        ['１２３４５６', '１２３４５６', '开机密码请输入 6 位数字'],
        ['', '', '开机密码请输入 6 位数字'],
        ['246810', '246801', '两次输入的开机密码不一致'],
        ['246810', '', '两次输入的开机密码不一致'],
      ];
      for (const [text, again, message] of cases) {
        await byTestId(page, 'security-startup-password').fill(text);
        await byTestId(page, 'security-startup-confirm').fill(again);
        await byTestId(page, 'security-startup-submit').click();
        assert.equal(await byTestId(page, 'security-startup-error').textContent(), message, `refuses "${text}" / "${again}"`);
      }
      assert.ok(await byTestId(page, 'confirm-dialog').isHidden());
      assert.equal((await calls(page, 'changeStartupPassword')).length, 0);
      await saveScreenshot(page, 'security-startup-mismatch.png');
      await byTestId(page, 'security-startup-confirm').fill('246810');
      await byTestId(page, 'security-startup-submit').click();
      assert.equal(await byTestId(page, 'confirm-title').textContent(), '修改开机密码', 'the same password twice is asked about');
      await byTestId(page, 'confirm-no').click();
      await byTestId(page, 'security-startup-disable').check();
      assert.ok(await byTestId(page, 'security-startup-password').isDisabled());
      assert.ok(await byTestId(page, 'security-startup-confirm').isDisabled());
      await byTestId(page, 'security-startup-submit').click();
      assert.equal(await byTestId(page, 'confirm-title').textContent(), '修改开机密码');
      assert.match(await byTestId(page, 'confirm-text').textContent(), /0x17000 写入 FF FF FF FF/);
      await byTestId(page, 'confirm-yes').click();
      await page.getByText(done.result.message).waitFor();
      assert.deepEqual(await argsOf(page, 'changeStartupPassword'), [{ password: '', disable: true }]);
      assert.equal(await byTestId(page, 'conn-text').textContent(), '未连接');
      assert.equal(await byTestId(page, 'security-startup-password').inputValue(), '');
    });
  });

  // Changing or clearing a programming password, and entering the current one, need one set.
  const PASSWORD_SET = { ...CONNECTED_STATUS, passwordValid: 1, authenticationRequired: true, authenticated: true };

  it('checks a programming password change before asking', async () => {
    const cases = [
      [{ current: '', next: 'abc', confirm: 'abd' }, '新编程密码与确认输入不一致'],
      [{ current: '', next: 'a'.repeat(33), confirm: 'a'.repeat(33) }, TOO_LONG],
      [{ current: '密'.repeat(11), next: 'abc', confirm: 'abc' }, '当前编程密码：' + TOO_LONG],
      [{ current: 'old', next: '', confirm: '' }, '请输入新编程密码；要清除密码请勾选「清除编程密码」。'],
    ];
    await withSecurity(withStatus(PASSWORD_SET, { changeProgrammingPassword: { hold: true } }), async (page) => {
      const fill = async ({ current, next, confirm }) => {
        await byTestId(page, 'security-current-password').fill(current);
        await byTestId(page, 'security-new-password').fill(next);
        await byTestId(page, 'security-confirm-password').fill(confirm);
      };
      for (const [fields, message] of cases) {
        await fill(fields);
        await byTestId(page, 'security-programming-submit').click();
        assert.equal(await byTestId(page, 'security-programming-error').textContent(), message);
      }
      await fill({ current: 'old', next: '\u3000new pass ', confirm: 'new pass' });
      await byTestId(page, 'security-programming-submit').click();
      assert.match(await byTestId(page, 'confirm-text').textContent(), /16 B key/);
      await byTestId(page, 'confirm-no').click();
      await byTestId(page, 'security-programming-clear').check();
      await byTestId(page, 'security-programming-submit').click();
      assert.match(await byTestId(page, 'confirm-text').textContent(), /0x18000 写入 16 个 FF/);
      await byTestId(page, 'confirm-yes').click();
      assert.deepEqual(await argsOf(page, 'changeProgrammingPassword'), [{ currentPassword: 'old', newPassword: '', confirmPassword: '' }]);
    });
  });

  it('empties every password input when the view is left', async () => {
    await withSecurity(withStatus(PASSWORD_SET), async (page) => {
      const inputs = ['security-auth-password', 'security-startup-password', 'security-startup-confirm', 'security-current-password',
        'security-new-password', 'security-confirm-password'];
      for (const id of inputs) await byTestId(page, id).fill('123456');
      await byTestId(page, 'nav-overview').click();
      await byTestId(page, 'nav-security').click();
      for (const id of inputs) assert.equal(await byTestId(page, id).inputValue(), '', id);
    });
  });

  it('locks the forms the connection does not allow, with the reason', async () => {
    const startLocked = { ...CONNECTED_STATUS, startLockFlag: 0x5a };
    await withSecurity(withStatus(startLocked), async (page) => {
      assert.equal(await byTestId(page, 'security-startup-blocked').textContent(), '电台报告开机密码保护。请在电台上完成开机解锁，再重新连接 CPS 修改密码');
      assert.ok(await byTestId(page, 'security-startup-submit').isDisabled());
      assert.ok(await byTestId(page, 'security-programming-submit').isEnabled());
      assert.equal(await byTestId(page, 'security-startLock').textContent(), '开机密码保护 · 0x5A');
    });
    const offline = { ...CONNECTED_STATUS, transport: 'offline', offline: true, authenticationSupported: false };
    await withSecurity(withStatus(offline), async (page) => {
      assert.equal(await byTestId(page, 'security-auth-blocked').textContent(), '离线 DAT 工程没有设备编程密码');
      assert.ok(await byTestId(page, 'security-auth-submit').isDisabled());
      assert.ok(await byTestId(page, 'security-programming-submit').isDisabled());
    });
  });
});

describe('security with the program and a password-protected simulated radio', () => {
  const PASSWORD = 'tv-secret';
  let session;
  let radio;
  let page;

  const connect = () => session.connect();

  const authenticate = async (password) => {
    await byTestId(page, 'security-auth-password').fill(password);
    await byTestId(page, 'security-auth-submit').click();
  };

  const authenticated = () => byTestId(page, 'toast-title').getByText('认证成功', { exact: true }).first().waitFor({ timeout: 20000 });

  const closeToasts = async () => {
    while (await byTestId(page, 'toast-close').count() > 0) await byTestId(page, 'toast-close').first().click();
  };

  before(async () => {
    session = await startPage({
      image: { name: 'TV-LOCK', bluetoothName: 'TV-LOCK', channels: [{ slot: 1, band: 2, frequencyHz: 145500000, name: 'CALL' }] },
      simArgs: ['--programming-password', PASSWORD],
      viewport: WINDOW_SIZES[0],
    });
    ({ radio, page } = session);
  });

  after(() => session?.stop());

  it('lands on the security view, authenticates and then reads the channel grid', async () => {
    await connect();
    await byTestId(page, 'view-security').waitFor();
    assert.equal(await byTestId(page, 'conn-text').textContent(), '已连接 · 待认证');
    assert.equal(await byTestId(page, 'security-password').textContent(), '已设置 · 需认证');
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `security-${viewport.width}x${viewport.height}.png`);
    }
    await authenticate(`\u3000${PASSWORD} `);
    await authenticated();
    assert.equal(await byTestId(page, 'security-authentication').textContent(), '已认证');
    assert.equal(await byTestId(page, 'conn-text').textContent(), '已连接');
    await byTestId(page, 'nav-channels').click();
    await byTestId(page, 'channel-read').click();
    await page.locator('[data-testid="channel-row"][data-slot="1"] [data-key="name"]').waitFor({ timeout: 30000 });
    assert.equal(await page.locator('[data-testid="channel-row"][data-slot="1"] [data-key="name"]').inputValue(), 'CALL');
  });

  it('changes the start-up password, which closes the connection', async () => {
    await byTestId(page, 'nav-security').click();
    await byTestId(page, 'security-startup-password').fill('246810');
    await byTestId(page, 'security-startup-confirm').fill('246810');
    await byTestId(page, 'security-startup-submit').click();
    await byTestId(page, 'confirm-yes').click();
    await page.getByText('开机数字密码已读回校验。连接已关闭，请重新连接设备后再继续。').waitFor({ timeout: 20000 });
    assert.equal(await byTestId(page, 'conn-text').textContent(), '未连接');
    assert.equal(await radio.control('get 0x17000 4'), 'ok 1AC40300', '246810 little-endian');
    await byTestId(page, 'nav-channels').click();
    assert.ok(await byTestId(page, 'channel-empty').isVisible(), 'the closed connection took the grid with it');
  });

  it('refuses a wrong password and closes the session', async () => {
    await closeToasts();
    await connect();
    await byTestId(page, 'view-security').waitFor();
    await authenticate('wrong');
    await byTestId(page, 'security-auth-error').getByText('设备拒绝了当前编程密码', { exact: false }).waitFor({ timeout: 20000 });
    await byTestId(page, 'conn-text').getByText('未连接', { exact: true }).waitFor();
  });

  it('changes the programming password; the new one then authenticates', async () => {
    await closeToasts();
    await connect();
    await authenticate(PASSWORD);
    await authenticated();
    await byTestId(page, 'security-current-password').fill(PASSWORD);
    await byTestId(page, 'security-new-password').fill('new-pass');
    await byTestId(page, 'security-confirm-password').fill('new-pass');
    await byTestId(page, 'security-programming-submit').click();
    await byTestId(page, 'confirm-yes').click();
    await page.getByText('编程密码已通过新的正常认证验证。连接已关闭，请重新连接设备后用新密码认证。').waitFor({ timeout: 20000 });
    assert.equal(await byTestId(page, 'conn-text').textContent(), '未连接');
    await closeToasts();
    await connect();
    await byTestId(page, 'conn-text').getByText('已连接 · 待认证').waitFor();
    await authenticate('new-pass');
    await authenticated();
    assert.equal(await byTestId(page, 'security-password').textContent(), '已设置 · 已认证');
  });

  it('wrote no errors to the console', () => {
    assert.deepEqual(session.errors, []);
  });
});
