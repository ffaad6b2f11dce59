// The Bluetooth dialog against the program and the simulated radio serving a
// BlueZ-shaped service on a private message bus.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, saveScreenshot } from './lib/browser.mjs';
import { startBluetoothPage } from './lib/session.mjs';

const OTHER_DEVICES = [
  '--ble-device', '11:22:33:44:55:66,蓝牙音箱 Speaker,-30',
  '--ble-device', '44:44:44:44:44:44,,-90,service',
  '--ble-device', '22:22:22:22:22:22,Talvex-K6 手台,-70',
  '--ble-device', '33:33:33:33:33:33,,-20',
];

const SCAN_TIMEOUT_MS = 20000;

async function rowsOf(page) {
  return byTestId(page, 'ble-device').evaluateAll((rows) => rows.map((row) => ({
    name: row.querySelector('.ble-name').textContent,
    address: row.dataset.address,
    rssi: row.querySelector('.ble-rssi').textContent,
    other: row.classList.contains('other'),
  })));
}

// No two rows overlap, and every cell keeps inside its row.
async function assertRowsLaidOut(page) {
  const boxes = await byTestId(page, 'ble-device').evaluateAll((rows) => rows.map((row) => ({
    row: row.getBoundingClientRect().toJSON(),
    cells: [...row.children].map((cell) => cell.getBoundingClientRect().toJSON()),
  })));
  for (let i = 0; i < boxes.length; i += 1) {
    const { row, cells } = boxes[i];
    for (const cell of cells) {
      assert.ok(cell.left >= row.left - 0.5 && cell.right <= row.right + 0.5, `row ${i}: a cell leaves its row`);
    }
    for (let j = 1; j < cells.length; j += 1) assert.ok(cells[j - 1].right <= cells[j].left + 0.5, `row ${i}: cells overlap`);
    if (i > 0) assert.ok(boxes[i - 1].row.bottom <= row.top + 0.5, `rows ${i - 1} and ${i} overlap`);
  }
}

async function awaitScanned(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="ble-device"]').length === n, count, { timeout: SCAN_TIMEOUT_MS });
}

// Waits for the scan that the dialog runs to answer, whatever it found.
async function awaitScanEnd(page) {
  await byTestId(page, 'ble-hint').getByText('正在搜索低功耗蓝牙设备').waitFor();
  await page.waitForFunction(() => !document.querySelector('[data-testid="ble-rescan"]').disabled, null, { timeout: SCAN_TIMEOUT_MS });
}

const RADIO_ROW = { name: 'Talvex-UV', address: 'C0:FF:EE:00:00:01', rssi: '-48 dBm', other: false };

describe('Bluetooth dialog', () => {
  let session;
  before(async () => {
    session = await startBluetoothPage({ simArgs: OTHER_DEVICES });
  });
  after(async () => {
    await session?.stop();
  });

  it('lists the radios first, shows other devices on request and connects', async () => {
    const { page } = session;
    await byTestId(page, 'ble-open').click();
    await byTestId(page, 'ble-dialog').waitFor();
    await byTestId(page, 'ble-hint').getByText('正在搜索低功耗蓝牙设备').waitFor();
    assert.equal(await byTestId(page, 'ble-connect').isDisabled(), true);

    await awaitScanned(page, 3);
    assert.deepEqual(await rowsOf(page), [
      { name: 'Talvex-UV', address: 'C0:FF:EE:00:00:01', rssi: '-48 dBm', other: false },
      { name: 'Talvex-K6 手台', address: '22:22:22:22:22:22', rssi: '-70 dBm', other: false },
      { name: 'Talvex 写频设备', address: '44:44:44:44:44:44', rssi: '-90 dBm', other: false },
    ]);
    assert.equal(await byTestId(page, 'ble-hint').textContent(), '发现 3 台电台，选择后点击连接。');
    await assertRowsLaidOut(page);
    await saveScreenshot(page, 'ble-dialog-radios.png');

    await byTestId(page, 'ble-show-all').check();
    const all = await rowsOf(page);
    assert.equal(all.length, 4, 'the nameless stranger stays out');
    assert.deepEqual(all[3], { name: '蓝牙音箱 Speaker', address: '11:22:33:44:55:66', rssi: '-30 dBm', other: true });
    await assertRowsLaidOut(page);
    await saveScreenshot(page, 'ble-dialog-all.png');

    await byTestId(page, 'ble-device').first().click();
    await byTestId(page, 'ble-connect').click();
    await page.locator('[data-testid="toast"][data-kind="success"]').getByText('已通过蓝牙连接').waitFor();
    assert.equal(await byTestId(page, 'ble-dialog').isVisible(), false);
    assert.equal(await byTestId(page, 'conn-text').textContent(), '蓝牙已连接');
    assert.equal(await byTestId(page, 'ble-open').isDisabled(), true);
    await saveScreenshot(page, 'ble-connected.png');
  });

  it('tells the user when the radio turns Bluetooth off', async () => {
    const { page, radio } = session;
    await radio.control('ble-off');
    const toast = page.locator('[data-testid="toast"][data-kind="warning"]').filter({ hasText: '蓝牙连接已断开' });
    await toast.waitFor();
    assert.match(await toast.textContent(), /电台断开了蓝牙连接/);
    await page.waitForFunction(() => document.querySelector('[data-testid="conn-text"]').textContent === '未连接');
    await saveScreenshot(page, 'ble-lost.png');
  });

  it('closing the dialog stops a running scan at once', async () => {
    const { page } = session;
    await byTestId(page, 'ble-open').click();
    await byTestId(page, 'ble-hint').getByText('正在搜索低功耗蓝牙设备').waitFor();
    const closedAt = Date.now();
    await byTestId(page, 'ble-close').click();
    assert.equal(await byTestId(page, 'ble-dialog').isVisible(), false);
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 5000 });
    assert.ok(Date.now() - closedAt < 4000, 'the backend stopped scanning before its 6 s were up');
    assert.equal(await page.locator('[data-testid="toast"][data-kind="error"]').count(), 0);
  });

  it('raised no page errors', () => {
    assert.deepEqual(session.errors, []);
  });
});

// BlueZ keeps the radio after a scan and reports it to the next one by its signal
// strength alone.
describe('Bluetooth dialog, scanning again', () => {
  let session;
  before(async () => {
    session = await startBluetoothPage();
  });
  after(async () => {
    await session?.stop();
  });

  it('a scan after one that ran to its end finds the radio again', async () => {
    const { page } = session;
    await byTestId(page, 'ble-open').click();
    await awaitScanEnd(page);
    assert.deepEqual(await rowsOf(page), [RADIO_ROW]);
    await byTestId(page, 'ble-rescan').click();
    await awaitScanEnd(page);
    assert.deepEqual(await rowsOf(page), [RADIO_ROW]);
    assert.equal(await byTestId(page, 'ble-hint').textContent(), '发现 1 台电台，选择后点击连接。');
    await byTestId(page, 'ble-close').click();
  });

  it('a scan after a cancelled one finds the radio and connects', async () => {
    const { page } = session;
    await byTestId(page, 'ble-open').click();
    await byTestId(page, 'ble-hint').getByText('正在搜索低功耗蓝牙设备').waitFor();
    await byTestId(page, 'ble-close').click();
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 5000 });

    await byTestId(page, 'ble-open').click();
    await awaitScanEnd(page);
    assert.deepEqual(await rowsOf(page), [RADIO_ROW]);
    await byTestId(page, 'ble-connect').click();
    await page.locator('[data-testid="toast"][data-kind="success"]').getByText('已通过蓝牙连接').waitFor();
    assert.equal(await byTestId(page, 'conn-text').textContent(), '蓝牙已连接');
  });

  it('raised no page errors', () => {
    assert.deepEqual(session.errors, []);
  });
});

describe('Bluetooth dialog on a computer without a Bluetooth adapter', () => {
  let session;
  before(async () => {
    session = await startBluetoothPage({ simArgs: ['--ble-adapter', 'none'] });
  });
  after(async () => {
    await session?.stop();
  });

  it('says that the computer lacks Bluetooth and leaves the radio out of it', async () => {
    const { page } = session;
    await byTestId(page, 'ble-open').click();
    const error = byTestId(page, 'ble-error');
    await error.waitFor();
    assert.equal(await error.textContent(), '扫描低功耗蓝牙：这台电脑没有可用的蓝牙适配器');
    assert.equal(await byTestId(page, 'ble-list').textContent(), '', 'no hint about the radio');
    assert.equal(await byTestId(page, 'ble-hint').textContent(), '');
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 5000 });
    await saveScreenshot(page, 'ble-no-adapter.png');
  });

  it('raised no page errors', () => {
    assert.deepEqual(session.errors, []);
  });
});
