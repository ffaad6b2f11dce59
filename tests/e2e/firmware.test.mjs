// The firmware view and its wizard: the page's rules against a stand-in host, then the
// whole flash (and a stopped one, repeated) against the program and a simulated boot loader.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { byTestId, launchBrowser, openPage, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, IDLE_STATUS, RADIO_PORT, calls, defaultAnswers, setAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { startProgram, startRadioSim } from './lib/processes.mjs';

const REPORT = {
  format: 'brevane-xor128-crc16xmodem', containerBytes: 10238, containerSha256: 'c'.repeat(64), version: '8.01.49',
  crc16Xmodem: '0x1234', crcValue: 4660, crcValid: true, rawBytes: 10220, rawSha256: 'a'.repeat(64),
  applicationBase: '0x08002000', imageEndExclusive: '0x080047EC', initialSp: '0x20004000', resetVector: '0x080020C1',
  vectorCount: 48, structuralChecks: '通过', fitsConservativeLimit: true, flashLimit: '0x08020000',
};
const CHOSEN = { path: '/home/ham/升级/app.bin', fileBytes: 10238, confirmation: 'FLASH 8.01.49', report: REPORT };
const USB_PORT = { ...RADIO_PORT, path: '/dev/ttyUSB0', device: '/dev/ttyUSB0', vid: '1a86', pid: '7523', normalRadio: false, kind: 'USB 串口' };

const argsOf = async (page, name) => (await calls(page, name)).map((message) => message.args);
const cancelsOf = async (page) => (await calls(page, undefined)).filter((message) => message.cancel !== undefined).map((m) => m.cancel);

function answers({ status = IDLE_STATUS, chosen = CHOSEN, results = [{ port: '/dev/ttyUSB0', version: '8.01.10' }], extra = {} } = {}) {
  return {
    ...defaultAnswers({ status, ports: [RADIO_PORT, USB_PORT] }),
    chooseFirmware: { result: chosen },
    probeBootMode: { result: { ports: [RADIO_PORT, USB_PORT], results } },
    ...extra,
  };
}

async function openFirmware(page) {
  await byTestId(page, 'nav-firmware').click();
  await byTestId(page, 'view-firmware').waitFor();
}

async function chooseAndProbe(page) {
  await byTestId(page, 'firmware-choose').click();
  await byTestId(page, 'firmware-version').getByText('8.01.49').waitFor();
  await byTestId(page, 'firmware-probe').click();
}

const currentStep = (page) => byTestId(page, 'firmware-steps').getAttribute('data-step');

async function waitForStep(page, step) {
  await page.waitForFunction((want) => document.querySelector('[data-testid="firmware-steps"]').dataset.step === want, step);
}

describe('firmware wizard rules', () => {
  let pages;

  before(async () => {
    pages = await startFakeHostPages();
  });

  after(() => pages?.stop());

  it('shows the checks of the chosen file and reviews the one ready port', async () => {
    for (const viewport of WINDOW_SIZES) {
      await pages.withPage(answers(), async (page) => {
        await openFirmware(page);
        assert.equal(await byTestId(page, 'firmware-instructions').textContent(), '');
        await chooseAndProbe(page);
        await waitForStep(page, 'review');
        assert.deepEqual(await argsOf(page, 'probeBootMode'), [{ port: '' }], 'automatic detection sends an empty port');
        assert.equal(await byTestId(page, 'firmware-crc').textContent(), '0x1234 · 通过');
        assert.equal(await byTestId(page, 'firmware-capacity').textContent(), '在 0x0801FF00 保守上限内');
        assert.equal(await byTestId(page, 'firmware-review-port').textContent(), '/dev/ttyUSB0');
        assert.equal(await byTestId(page, 'firmware-review-boot').textContent(), '8.01.10');
        assert.equal(await byTestId(page, 'firmware-review-file').textContent(), 'app.bin', 'the file by its name');
        assert.ok(await byTestId(page, 'firmware-write').isEnabled());
        await saveScreenshot(page, `firmware-review-${viewport.width}x${viewport.height}.png`);
      }, { viewport });
    }
  });

  it('keeps the write button disabled for a file over the conservative limit', async () => {
    const tooBig = { ...CHOSEN, report: { ...REPORT, rawBytes: 122880, fitsConservativeLimit: false } };
    await pages.withPage(answers({ chosen: tooBig }), async (page) => {
      await openFirmware(page);
      await chooseAndProbe(page);
      await waitForStep(page, 'review');
      assert.ok(await byTestId(page, 'firmware-write').isDisabled());
      assert.equal(await byTestId(page, 'firmware-blocker').textContent(), '应用镜像超过保守上限 0x0801FF00，不提供刷写。');
      assert.equal(await byTestId(page, 'firmware-state').textContent(), '应用镜像超过保守上限 0x0801FF00，不提供刷写。');
    });
  });

  it('stays on the port step and names both versions for another boot loader', async () => {
    await pages.withPage(answers({ results: [{ port: '/dev/ttyUSB0', version: '8.01.09' }] }), async (page) => {
      await openFirmware(page);
      await chooseAndProbe(page);
      await byTestId(page, 'firmware-message').getByText('/dev/ttyUSB0 上的 BL 版本为 8.01.09，升级要求 BL 8.01.10。').waitFor();
      assert.equal(await currentStep(page), 'port');
    });
  });

  it('lets the user pick one of several ready ports', async () => {
    const results = [{ port: '/dev/ttyUSB0', version: '8.01.10' }, { port: '/dev/ttyUSB1', version: '8.01.10' },
      { port: '/dev/ttyACM0', error: '该端口由当前电台会话占用，断开后可检测' }];
    await pages.withPage(answers({ results }), async (page) => {
      await openFirmware(page);
      await chooseAndProbe(page);
      await waitForStep(page, 'target');
      assert.equal(await byTestId(page, 'firmware-target').count(), 2);
      assert.ok(await byTestId(page, 'firmware-target-next').isEnabled());
      await byTestId(page, 'firmware-target').nth(1).check();
      await byTestId(page, 'firmware-target-next').click();
      await waitForStep(page, 'review');
      assert.equal(await byTestId(page, 'firmware-review-port').textContent(), '/dev/ttyUSB1');
    });
  });

  it('does not probe the connected radio port and offers to disconnect', async () => {
    const extra = { disconnectRadio: { result: { status: IDLE_STATUS } } };
    await pages.withPage(answers({ status: CONNECTED_STATUS, extra }), async (page) => {
      await openFirmware(page);
      await byTestId(page, 'firmware-port-select').selectOption('/dev/ttyACM0');
      assert.ok(await byTestId(page, 'firmware-port-taken').isVisible());
      assert.ok(await byTestId(page, 'firmware-probe').isDisabled());
      await setAnswers(page, defaultAnswers({ status: IDLE_STATUS, ports: [RADIO_PORT, USB_PORT] }));
      await byTestId(page, 'firmware-disconnect').click();
      await byTestId(page, 'firmware-port-taken').waitFor({ state: 'hidden' });
      assert.equal((await calls(page, 'disconnectRadio')).length, 1);
      assert.ok(await byTestId(page, 'firmware-probe').isEnabled());
    });
  });

  it('aborts a running probe and returns to the port step', async () => {
    await pages.withPage(answers({ extra: { probeBootMode: { hold: true } } }), async (page) => {
      await openFirmware(page);
      await byTestId(page, 'firmware-port-select').selectOption('__manual__');
      await byTestId(page, 'firmware-port-input').fill(' /dev/ttyUSB7 ');
      await byTestId(page, 'firmware-probe').click();
      await waitForStep(page, 'probe');
      await byTestId(page, 'firmware-probe-cancel').click();
      await byTestId(page, 'firmware-message').getByText('已取消检测。').waitFor();
      assert.equal(await currentStep(page), 'port');
      const [probe] = await calls(page, 'probeBootMode');
      assert.deepEqual(probe.args, { port: '/dev/ttyUSB7' });
      assert.deepEqual(await cancelsOf(page), [probe.id]);
    });
  });

  it('asks the backend to stop a running write and tells the user to keep power', async () => {
    await pages.withPage(answers({ extra: { flashFirmware: { hold: true } } }), async (page) => {
      await openFirmware(page);
      await chooseAndProbe(page);
      await waitForStep(page, 'review');
      await byTestId(page, 'firmware-write').click();
      assert.match(await byTestId(page, 'confirm-text').textContent(), /保持手台通电/);
      await byTestId(page, 'confirm-yes').click();
      await waitForStep(page, 'write');
      const [flash] = await calls(page, 'flashFirmware');
      assert.deepEqual(flash.args, { port: '/dev/ttyUSB0', confirmation: 'FLASH 8.01.49' });
      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: true, operation: '升级固件' }));
      await byTestId(page, 'firmware-write-cancel').click();
      await byTestId(page, 'firmware-write-text').getByText('已请求在当前块完成后停止。请保持手台通电，不要拔线。').waitFor();
      assert.equal(await currentStep(page), 'write', 'the result waits until the backend has stopped');
      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: false, operation: '' }));
      await waitForStep(page, 'result');
      assert.deepEqual(await cancelsOf(page), [flash.id]);
      assert.match(await byTestId(page, 'firmware-result-text').textContent(), /升级已停止。手台停留在升级模式，请保持通电/);
    });
  });
});

function sha256(buffer) {
  return createHash('sha256').update(buffer).digest('hex');
}

function paddedImage(raw) {
  const padded = Buffer.alloc(Math.ceil(raw.length / 256) * 256, 0);
  raw.copy(padded);
  return padded;
}

describe('firmware wizard against the program and a simulated boot loader', () => {
  let radio;
  let program;
  let browser;
  let opened;
  let container;
  let raw;

  before(async () => {
    const containerPath = process.env.TEST_FIRMWARE_CONTAINER;
    assert.ok(containerPath, 'TEST_FIRMWARE_CONTAINER is not set: point it at the assembled test firmware');
    container = await readFile(containerPath);
    raw = await readFile(containerPath.replace(/app\.bin$/, 'app.raw'));
    radio = await startRadioSim(['--boot-loader', '--wire-time']);
    program = await startProgram();
    browser = await launchBrowser();
    opened = await openPage(browser);
    await opened.page.goto(program.url);
    await byTestId(opened.page, 'nav-firmware').click();
  });

  after(async () => {
    await opened?.context.close();
    await browser?.close();
    await program?.stop();
    await radio?.stop();
  });

  async function chooseContainer(page) {
    await byTestId(page, 'firmware-choose').click();
    await byTestId(page, 'file-dialog').waitFor();
    await byTestId(page, 'file-input').setInputFiles({ name: 'app.bin', mimeType: 'application/octet-stream', buffer: container });
    await byTestId(page, 'file-ok').click();
    await byTestId(page, 'firmware-version').getByText('8.01.49').waitFor();
  }

  async function probeTo(page, step) {
    await byTestId(page, 'firmware-port-select').selectOption('__manual__');
    await byTestId(page, 'firmware-port-input').fill(radio.path);
    await byTestId(page, 'firmware-probe').click();
    await waitForStep(page, step);
  }

  async function startWrite(page) {
    await byTestId(page, 'firmware-write').click();
    await byTestId(page, 'confirm-yes').click();
    await waitForStep(page, 'write');
  }

  const simStats = async () => Object.fromEntries((await radio.control('stats')).slice(3).split(' ').map((pair) => pair.split('=')));

  it('stops a write on request, keeps the firmware and writes it again from block 0', async () => {
    const { page } = opened;
    await chooseContainer(page);
    assert.match(await byTestId(page, 'firmware-state').textContent(), /可用于升级/);
    await probeTo(page, 'review');
    assert.equal(await byTestId(page, 'firmware-review-file').textContent(), 'app.bin', 'not the browser page\'s upload: path');
    await startWrite(page);
    await page.waitForFunction(() => /写入第 [3-9]\/40 块/.test(document.querySelector('[data-testid="progress-label"]').textContent));
    await byTestId(page, 'firmware-write-cancel').click();
    await waitForStep(page, 'result');
    assert.match(await byTestId(page, 'firmware-result-text').textContent(), /升级已停止/);
    let stats = await simStats();
    assert.equal(stats.complete, '0');
    assert.ok(Number(stats.blocks) < 40);

    await byTestId(page, 'firmware-restart').click();
    await probeTo(page, 'review');
    await startWrite(page);
    await waitForStep(page, 'result');
    await byTestId(page, 'firmware-result-text').getByText('所有程序块已由 BL 确认。设备重启后请重新连接，并核对应用版本和升级后功能。').waitFor();
    assert.equal(await byTestId(page, 'firmware-result-detail').textContent(), 'BL 8.01.10 · 应用 8.01.49');
    await saveScreenshot(page, 'firmware-done.png');
    stats = await simStats();
    assert.equal(stats.complete, '1');
    assert.equal(stats.connects, '2');
    assert.equal(stats.sha256, sha256(paddedImage(raw)));
    assert.equal(stats.version, '8.01.49');
    assert.ok(await byTestId(page, 'firmware-state').getByText('该升级程序已刷写完成；再次升级请重新选择文件。').isVisible());
    assert.deepEqual(opened.errors, []);
  });
});
