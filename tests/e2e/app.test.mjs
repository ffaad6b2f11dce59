// The embedded page in Chromium, served by the program's browser shell and
// talking to the simulated radio on a pseudo-terminal.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { startPage } from './lib/session.mjs';

const RADIO = { name: 'TV-E2E', bluetoothName: 'TV-BLE', savedChannels: 5 };
const SLOW_REGION = 'messages';

describe('page with the browser shell and a simulated radio', () => {
  let session;
  let radio;
  let page;

  before(async () => {
    session = await startPage({ image: RADIO, simArgs: ['--wire-time'], viewport: WINDOW_SIZES[0] });
    ({ radio, page } = session);
  });

  after(() => session?.stop());

  it('starts up and shows what bootstrap reported', async () => {
    await byTestId(page, 'overview-platform').getByText('linux / amd64').waitFor();
    assert.ok(await byTestId(page, 'window-buttons').isHidden(), 'the browser draws its own window buttons');
    assert.equal(await byTestId(page, 'conn-text').textContent(), '未连接');
    assert.equal(await byTestId(page, 'device-info-empty').textContent(), '连接电台后点击「读取设备信息」。');
    assert.equal(await byTestId(page, 'region-item').count(), 13);
    await saveScreenshot(page, 'start.png');
  });

  it('connects to a port typed by hand', async () => {
    await session.connect();
    assert.equal(await byTestId(page, 'toast-body').last().textContent(), 'APP 8.01.49。请先保存备份。');
    assert.match(await byTestId(page, 'conn-text').textContent(), /^已连接/);
    assert.equal(await byTestId(page, 'device-headline').textContent(), radio.path);
    assert.equal(await byTestId(page, 'overview-version').textContent(), '8.01.49');
    assert.equal(await byTestId(page, 'device-info-empty').textContent(), '点击「读取设备信息」查看机身名称、蓝牙名称与已存信道。',
      'the hint fits a connected radio');
  });

  it('reads the device information and shows it', async () => {
    await byTestId(page, 'read-device-info').click();
    await byTestId(page, 'overview-name').getByText(RADIO.name).waitFor({ timeout: 20000 });
    assert.equal(await byTestId(page, 'overview-bluetoothName').textContent(), RADIO.bluetoothName);
    assert.equal(await byTestId(page, 'overview-channels').textContent(), `${RADIO.savedChannels} / 999`);
    assert.ok(await byTestId(page, 'overview-battery').isHidden(), 'a serial radio reports no battery');
    await saveScreenshot(page, 'device.png');
  });

  it('shows the busy strip during a long read and refuses a second click', async () => {
    await byTestId(page, 'nav-regions').click();
    await page.locator(`[data-testid="region-item"][data-region="${SLOW_REGION}"]`).click();
    await byTestId(page, 'region-read').click();
    await byTestId(page, 'busy-operation').getByText('读取配置区域').waitFor();
    assert.ok(await byTestId(page, 'busy-strip').isVisible());
    await byTestId(page, 'progress-label').getByText('读取预置短消息').waitFor();
    await saveScreenshot(page, 'busy.png');
    await byTestId(page, 'region-read').click();
    await page.locator('[data-testid="toast"][data-kind="warning"]').getByText('当前繁忙').waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="region-editor"]').value !== '', null, { timeout: 60000 });
    const lines = (await byTestId(page, 'region-editor').inputValue()).split('\n');
    assert.equal(lines.length, 16384 / 16);
    assert.equal(lines[0], `02E000  ${Array(16).fill('FF').join(' ')}`);
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden' });
    assert.equal(await page.locator('[data-testid="toast"][data-kind="error"]').count(), 0, 'the backend saw one read only');
  });

  it('counts unread log entries until the log is opened', async () => {
    const badge = await byTestId(page, 'log-badge').textContent();
    await byTestId(page, 'nav-logs').click();
    const messages = await page.locator('.log-message').allTextContents();
    assert.equal(badge, String(messages.length));
    assert.ok(messages.includes(`已连接 ${radio.path}，应用版本 8.01.49`), 'the backend journal reaches the log');
    assert.ok(await byTestId(page, 'log-badge').isHidden());
  });

  it('shows the radio as disconnected once it is unplugged', async () => {
    await byTestId(page, 'nav-overview').click();
    await radio.stop();
    await byTestId(page, 'conn-text').getByText('未连接', { exact: true }).waitFor({ timeout: 15000 });
    await page.locator('[data-testid="toast"][data-kind="warning"]').getByText('串口已断开').waitFor();
    assert.equal(await byTestId(page, 'device-headline').textContent(), '未连接电台');
    assert.equal(await byTestId(page, 'port-input').inputValue(), radio.path, 'the lost port stays selected');
  });

  it('wrote no errors to the console', () => {
    assert.deepEqual(session.errors, []);
  });
});
