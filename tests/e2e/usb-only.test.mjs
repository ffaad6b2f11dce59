// The page of a program without Bluetooth (as on Windows; here TALVEX_BLUETOOTH=off):
// no Bluetooth button and no hole where it stood, while USB connects as ever.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, launchBrowser, openPage, saveScreenshot, WINDOW_SIZES } from './lib/browser.mjs';
import { startProgram, startRadioSim, temporaryDir, writeRadioImage } from './lib/processes.mjs';

// The bar's controls that take room, left to right, with their boxes.
function barLayout(page) {
  return byTestId(page, 'connbar').evaluate((bar) => ({
    gap: parseFloat(getComputedStyle(bar).columnGap),
    controls: [...bar.children]
      .filter((child) => getComputedStyle(child).display !== 'none')
      .map((child) => ({ id: child.dataset.testid, ...child.getBoundingClientRect().toJSON() })),
  }));
}

// Every control follows the one before it by the bar's gap: none overlaps one, and no
// room is left where a hidden one would stand.
function assertClosedUp({ gap, controls }) {
  for (let i = 1; i < controls.length; i += 1) {
    const space = controls[i].left - controls[i - 1].right;
    assert.ok(Math.abs(space - gap) < 0.5, `${controls[i - 1].id} → ${controls[i].id}: ${space}px apart, not ${gap}px`);
  }
}

const boxesOf = ({ controls }) => controls.map(({ id, left, width }) => ({ id, left, width }));

// The backend's refusal of `call`, asked beside the page with the launch address's token.
async function refusalOf(url, call, args) {
  const token = new URLSearchParams(new URL(url).hash.slice(1)).get('token');
  const response = await fetch(new URL('/api/call', url), {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Talvex-Token': token },
    body: JSON.stringify({ id: 1, call, args }),
  });
  const { code, message } = (await response.json()).error ?? {};
  return { code, message };
}

const UNSUPPORTED = { code: 'bluetooth_unsupported', message: '此版本暂不支持蓝牙，请使用 USB 数据线' };

describe('a program without Bluetooth', () => {
  const stoppers = [];
  let page;
  let radio;
  let program;
  let errors;

  before(async () => {
    const scratch = await temporaryDir('talvex-e2e-');
    stoppers.push(scratch.remove);
    const image = await writeRadioImage(scratch.dir, { name: 'UV-K6', bluetoothName: 'Talvex-UV' });
    radio = await startRadioSim(['--image', image]);
    stoppers.push(radio.stop);
    program = await startProgram({ env: { TALVEX_BLUETOOTH: 'off' } });
    stoppers.push(program.stop);
    const browser = await launchBrowser();
    stoppers.push(() => browser.close());
    ({ page, errors } = await openPage(browser, { viewport: WINDOW_SIZES[1] }));
    await page.goto(program.url);
    await page.waitForFunction(() => document.querySelector('[data-testid="conn-text"]').textContent === '未连接');
  });

  after(async () => {
    while (stoppers.length > 0) await stoppers.pop()();
  });

  it('shows no Bluetooth button and closes the bar up at every window size', async () => {
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      const layout = await barLayout(page);
      assert.equal(layout.controls.some((control) => control.id === 'ble-open'), false);
      assert.equal(await byTestId(page, 'ble-open').isVisible(), false);
      assertClosedUp(layout);
      await saveScreenshot(page, `usb-only-${viewport.width}x${viewport.height}.png`);
    }
  });

  it('answers a scan and a connect with the advice to use the cable', async () => {
    assert.deepEqual(await refusalOf(program.url, 'scanBluetooth', {}), UNSUPPORTED);
    assert.deepEqual(await refusalOf(program.url, 'connectBluetooth', { address: 'C0:FF:EE:00:00:01' }), UNSUPPORTED);
  });

  it('connects over USB with the buttons where they were, and disconnects again', async () => {
    const before = boxesOf(await barLayout(page));
    await byTestId(page, 'port-input').fill(radio.path);
    await byTestId(page, 'connect').click();
    await page.locator('[data-testid="toast"][data-kind="success"]').getByText('已连接').last().waitFor();
    await byTestId(page, 'read-device-info').click();
    await byTestId(page, 'views').getByText('UV-K6').first().waitFor();
    const connected = await barLayout(page);
    assert.equal(await byTestId(page, 'ble-open').isVisible(), false);
    assertClosedUp(connected);
    assert.deepEqual(boxesOf(connected).filter(({ id }) => id !== 'conn-state'), before.filter(({ id }) => id !== 'conn-state'));
    await saveScreenshot(page, 'usb-only-connected.png');

    await byTestId(page, 'disconnect').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="conn-text"]').textContent === '未连接');
    assert.deepEqual(boxesOf(await barLayout(page)), before);
  });

  it('raised no page errors', () => {
    assert.deepEqual(errors, []);
  });
});
