// The configuration-regions view, the hidden-settings dialog and the reboot button
// against the program and the simulated radio.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { startConnectedPage } from './lib/session.mjs';

describe('regions, hidden settings and reboot with the program and a simulated radio', () => {
  let session;
  let radio;
  let page;

  const editor = () => byTestId(page, 'region-editor');
  const errorToast = (title) => page.locator('[data-testid="toast"][data-kind="error"]').filter({ hasText: title });

  async function readRegion(id) {
    await page.locator(`[data-testid="region-item"][data-region="${id}"]`).click();
    await byTestId(page, 'region-read').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="region-editor"]').value !== '', null, { timeout: 20000 });
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden' });
  }

  // Replaces the first byte pair of the editor's first line.
  async function editFirstByte(pair) {
    const text = await editor().inputValue();
    await editor().fill(text.replace(/^(\w{6} {2})\w{2}/, `$1${pair}`));
  }

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-REG', bluetoothName: 'TV-REG' }, view: 'regions' });
    ({ radio, page } = session);
  });

  after(() => session?.stop());

  it('asks for the access code when a hidden region changes, then writes it', async () => {
    await readRegion('hidden');
    assert.ok(await byTestId(page, 'region-unlock').isVisible(), 'a hidden-settings region offers the unlock');
    await editFirstByte('00');
    await byTestId(page, 'region-preview').click();
    await byTestId(page, 'hidden-dialog').waitFor();
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `hidden-${viewport.width}x${viewport.height}.png`);
    }
    await byTestId(page, 'hidden-password').fill('0000');
    await byTestId(page, 'hidden-ok').click();
    await byTestId(page, 'hidden-error').getByText('机身特殊设置口令不正确').waitFor();
    await byTestId(page, 'hidden-password').fill('7062');
    await byTestId(page, 'hidden-ok').click();
    await page.getByText('隐藏功能已解锁').waitFor();
    assert.ok(await byTestId(page, 'hidden-dialog').isHidden());
    assert.ok(await byTestId(page, 'region-unlock').isHidden(), 'no unlock offered once unlocked');
    await byTestId(page, 'region-preview').click();
    await byTestId(page, 'confirm-dialog').waitFor();
    assert.equal(await byTestId(page, 'confirm-title').textContent(), '写入隐藏参数');
    await byTestId(page, 'confirm-yes').click();
    await page.waitForFunction(() => !document.querySelector('[data-testid="region-status"]').textContent.includes('未写入'), null, { timeout: 20000 });
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden' });
    assert.match(await editor().inputValue(), /^019000 {2}00 FF/);
    assert.equal(await radio.control('get 0x19000 2'), 'ok 00FF');
  });

  it('refuses to write a region that changed on the radio after the preview', async () => {
    await readRegion('general');
    await editFirstByte('12');
    await byTestId(page, 'region-preview').click();
    await byTestId(page, 'confirm-dialog').waitFor();
    await radio.control('set 0x13001 34');
    await byTestId(page, 'confirm-yes').click();
    await errorToast('预检已失效').waitFor({ timeout: 20000 });
    assert.match(await errorToast('预检已失效').locator('[data-testid="toast-body"]').textContent(), /^通用设置 在预检后已变化/);
    assert.equal(await radio.control('get 0x13000 2'), 'ok FF34', 'nothing was written');
  });

  it('reboots the radio from the connection bar and closes the connection', async () => {
    await byTestId(page, 'region-revert').click();
    await byTestId(page, 'reboot').click();
    assert.equal(await byTestId(page, 'confirm-title').textContent(), '发送重启命令');
    await byTestId(page, 'confirm-yes').click();
    await page.getByText('重启命令已发送，串口会话已关闭。命令没有应答，发送成功不等于已确认设备重启。').waitFor({ timeout: 20000 });
    assert.equal(await byTestId(page, 'conn-text').textContent(), '未连接');
    assert.equal(await editor().inputValue(), '', 'the device views are cleared');
    assert.match(await radio.control('stats'), /reboots=1/);
  });

  it('wrote no errors to the console', () => {
    assert.deepEqual(session.errors, []);
  });
});
