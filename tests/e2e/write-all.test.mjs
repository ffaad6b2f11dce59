// 一键写入 against the program and the demonstration radio (radio-sim --demo): drafts in
// the channel grid, the settings and the VFO editor are previewed, merged into one
// transaction, confirmed once with the changes listed by view, and written; the radio
// then holds every change, and the views hold no drafts. Declining the confirmation
// writes nothing and keeps the drafts. Then, against a stand-in host that holds a
// preview, the busy strip's cancel stops the round before anything is held or written.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, launchBrowser, openPage, saveScreenshot } from './lib/browser.mjs';
import { startProgram, startRadioSim } from './lib/processes.mjs';
import { confirmationLines, expectRadioBytes } from './lib/session.mjs';
import { CONNECTED_STATUS, RADIO_PORT, calls, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';

const LONG = { timeout: 60000 };
// The two window sizes the program is checked at.
const SIZES = [{ width: 1280, height: 800 }, { width: 960, height: 700 }];
const CHANNEL_BYTES = 64;
const NAME_OFFSET = 24;
const VFO_BASE = 0x10000;
const VOX_LEVEL = 0x13006;
const SCAN_BASE = 0x16000;
// The FM bank's header is 8 bytes, its stations 8 bytes each.
const FM_STATION_5 = 0x12100 + 8 + 5 * 8;
// Band 2, side B: the sixth of the fourteen VFO records.
const VFO_INDEX = 5;

const hex = (buffer) => buffer.toString('hex').toUpperCase();
const asciiName = (text) => hex(Buffer.concat([Buffer.from(text, 'ascii'), Buffer.alloc(16 - text.length)]));
const frequencyBytes = (hz) => {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32LE(hz / 10);
  return hex(bytes);
};

const toastTitled = (page, title) => page.locator('[data-testid="toast"]').filter({ hasText: title }).last();
const cell = (page, slot, key) => page.locator(`[data-testid="channel-row"][data-slot="${slot}"] [data-key="${key}"]`);

describe('一键写入 with the demonstration radio', () => {
  let radio;
  let program;
  let browser;
  let page;
  let errors;
  let voxLevel = '';

  before(async () => {
    radio = await startRadioSim(['--demo']);
    program = await startProgram();
    browser = await launchBrowser();
    ({ page, errors } = await openPage(browser, { viewport: SIZES[0] }));
    await page.goto(program.url);
    await byTestId(page, 'port-input').fill(radio.path);
    await byTestId(page, 'connect').click();
    await page.locator('[data-testid="toast"][data-kind="success"]').getByText('已连接').last().waitFor(LONG);
    await byTestId(page, 'read-all').click();
    await toastTitled(page, '一键读取完成').waitFor({ timeout: 120000 });
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    await radio?.stop();
  });

  async function screenshots(name) {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await saveScreenshot(page, `talvex-e2e-write-all-${name}-${size.width}x${size.height}.png`);
    }
    await page.setViewportSize(SIZES[0]);
  }

  async function makeDrafts() {
    await byTestId(page, 'nav-channels').click();
    await cell(page, 2, 'name').fill('ALLWRITE');
    await cell(page, 2, 'name').press('Tab');
    assert.match(await byTestId(page, 'channel-summary').textContent(), /^草稿 1 个槽位/);

    await byTestId(page, 'nav-settings').click();
    voxLevel = (await byTestId(page, 'setting-vox_level').inputValue()) === '7' ? '6' : '7';
    await byTestId(page, 'setting-vox_level').fill(voxLevel);

    await byTestId(page, 'nav-vfo').click();
    await byTestId(page, 'vfo-row').nth(VFO_INDEX).locator('[data-testid="vfo-edit"]').click();
    await byTestId(page, 'vfo-form-rxMHz').fill('145.52500');
  }

  it('lists every view\'s changes in one confirmation, and declining it writes nothing', async () => {
    const before = await radio.control(`get 0x${((2 - 1) * CHANNEL_BYTES + NAME_OFFSET).toString(16)} 16`);
    await makeDrafts();
    await byTestId(page, 'write-all').click();
    const lines = await confirmationLines(page);
    assert.equal(await byTestId(page, 'confirm-title').textContent(), '一键写入');
    assert.equal(lines[0], '共 3 个视图的修改一起写入：');
    const view = (name) => lines.findIndex((line) => line.startsWith(`【${name}】`));
    for (const name of ['信道', 'VFO', '电台设置']) assert.ok(view(name) > 0, `${name} in:\n${lines.join('\n')}`);
    assert.ok(view('信道') < view('VFO') && view('VFO') < view('电台设置'), 'in the order of the navigation');
    assert.match(lines[view('信道')], /写入 .*信道/);
    assert.ok(lines.some((line) => /^CH002：名称 .* → ALLWRITE$/.test(line)), lines.join('\n'));
    assert.ok(lines.some((line) => new RegExp(`^VOX 等级 \\S+ → ${voxLevel}$`).test(line)), lines.join('\n'));
    assert.ok(lines.some((line) => /^接收 MHz .* → 145\.52500$/.test(line)), lines.join('\n'));
    // One transaction: the attribute table that the grid and the VFO share is listed once.
    assert.equal(lines.filter((line) => line.startsWith('信道与 VFO 属性：')).length, 1, lines.join('\n'));
    await screenshots('confirm');
    await byTestId(page, 'confirm-no').click();
    assert.equal(await radio.control(`get 0x${((2 - 1) * CHANNEL_BYTES + NAME_OFFSET).toString(16)} 16`), before);
    await byTestId(page, 'nav-channels').click();
    assert.match(await byTestId(page, 'channel-summary').textContent(), /^草稿 1 个槽位/, 'the drafts stay');
  });

  it('writes the drafts of every view as one transaction and reads the views again', async () => {
    await byTestId(page, 'write-all').click();
    await confirmationLines(page);
    await byTestId(page, 'confirm-yes').click();
    await toastTitled(page, '一键写入完成').waitFor({ timeout: 120000 });

    await expectRadioBytes(radio, `0x${((2 - 1) * CHANNEL_BYTES + NAME_OFFSET).toString(16)} 16`, asciiName('ALLWRITE'));
    await expectRadioBytes(radio, `0x${VOX_LEVEL.toString(16)} 1`, hex(Buffer.from([Number(voxLevel)])));
    await expectRadioBytes(radio, `0x${(VFO_BASE + VFO_INDEX * CHANNEL_BYTES).toString(16)} 4`, frequencyBytes(145525000));

    await byTestId(page, 'channel-summary').getByText(/^草稿 0 个槽位/).waitFor(LONG);
    assert.equal(await cell(page, 2, 'name').inputValue(), 'ALLWRITE', 'read again from the radio');
    await byTestId(page, 'nav-settings').click();
    await byTestId(page, 'settings-status').getByText(/无修改$/).waitFor(LONG);
    assert.equal(await byTestId(page, 'setting-vox_level').inputValue(), voxLevel);
    await byTestId(page, 'nav-vfo').click();
    assert.ok(await byTestId(page, 'vfo-editor').isHidden());
    assert.match(await byTestId(page, 'vfo-row').nth(VFO_INDEX).textContent(), /145\.525/);
    await screenshots('done');
    assert.deepEqual(errors, []);
  });

  it('stops at a view that refuses its drafts, then writes a scan list and a broadcast station with the settings', async () => {
    const scanName = `0x${SCAN_BASE.toString(16)} 5`;
    const scanBefore = await radio.control(`get ${scanName}`);
    await byTestId(page, 'nav-data').click();
    await byTestId(page, 'scan-row').first().locator('[data-testid="scan-edit"]').click();
    await byTestId(page, 'scan-name').fill('ALLW');
    await byTestId(page, 'nav-broadcast').click();
    const station = page.locator('[data-testid="radio-station"][data-band="fm"][data-index="5"]').getByTestId('radio-frequency');
    const frequency = (await station.inputValue()) === '88.8' ? '89.9' : '88.8';
    await station.fill(frequency);
    await byTestId(page, 'nav-settings').click();
    await byTestId(page, 'setting-vox_level').fill('-3');

    await byTestId(page, 'write-all').click();
    const stopped = toastTitled(page, '一键写入已停止');
    await stopped.waitFor(LONG);
    assert.match(await stopped.textContent(), /电台设置：1 项设置有误。尚未写入任何内容。/);
    assert.ok(await byTestId(page, 'confirm-dialog').isHidden());
    assert.equal(await byTestId(page, 'setting-error-vox_level').textContent(), '须在 0–9 之间', 'shown at its field');
    assert.equal(await radio.control(`get ${scanName}`), scanBefore, 'the scan list previewed before it was not written');
    await screenshots('refused');

    voxLevel = voxLevel === '7' ? '6' : '7';
    await byTestId(page, 'setting-vox_level').fill(voxLevel);
    await byTestId(page, 'write-all').click();
    const lines = await confirmationLines(page);
    const views = lines.filter((line) => line.startsWith('【')).map((line) => line.replace(/】.*/, '】'));
    assert.deepEqual(views, ['【扫描列表】', '【电台设置】', '【广播台位】'], lines.join('\n'));
    await screenshots('confirm-lists');
    assert.ok(lines.includes('名称 “本地” → “ALLW”') || lines.some((line) => /^名称 .* → “ALLW”$/.test(line)), lines.join('\n'));
    await byTestId(page, 'confirm-yes').click();
    await toastTitled(page, '一键写入完成').waitFor({ timeout: 120000 });

    await expectRadioBytes(radio, scanName, asciiName('ALLW').slice(0, 10));
    await expectRadioBytes(radio, `0x${VOX_LEVEL.toString(16)} 1`, hex(Buffer.from([Number(voxLevel)])));
    await expectRadioBytes(radio, `0x${FM_STATION_5.toString(16)} 4`, frequencyBytes(Math.round(Number(frequency) * 1e6)));
    await byTestId(page, 'nav-broadcast').click();
    await page.locator('[data-testid="radio-write"]:disabled').waitFor(LONG);
    assert.equal(Number(await station.inputValue()), Number(frequency));
    await byTestId(page, 'nav-data').click();
    assert.match(await byTestId(page, 'scan-row').first().textContent(), /ALLW/);
  });

  it('says so when no view holds a draft', async () => {
    await byTestId(page, 'write-all').click();
    await toastTitled(page, '没有草稿').waitFor(LONG);
    assert.ok(await byTestId(page, 'confirm-dialog').isHidden());
  });
});

describe('一键写入 cancelled', () => {
  const CHANNEL = {
    number: 1, frequencyHz: 145500000, offsetHz: 0, direction: 0, name: 'CALL', band: 2, bandName: '', narrow: false, step: 0,
    scrambler: 0, power: 1, busyLockout: false, reverse: false, signaling: false, pttId: 0, audio: 0, scanList: 255, squelch: 1,
    rxTone: { kind: 0, value: 0 }, txTone: { kind: 0, value: 0 }, signalingSystem: 0, aprsPtt: 0, aprsTxChannel: 0, aprsReceive: false,
  };

  it('stops at the busy strip\'s cancel while a view previews, and holds and writes nothing', async () => {
    const pages = await startFakeHostPages();
    try {
      const answers = defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] });
      Object.assign(answers, { readChannelGrid: { result: { token: 'grid', slotCount: 999, issues: [], channels: [CHANNEL] } },
        previewChannelGrid: { hold: true } });
      await pages.withPage(answers, async (page) => {
        await page.setViewportSize(SIZES[1]);
        await byTestId(page, 'nav-channels').click();
        await byTestId(page, 'channel-read').click();
        await cell(page, 1, 'name').fill('STOP');
        await cell(page, 1, 'name').press('Tab');
        await byTestId(page, 'write-all').click();
        await byTestId(page, 'progress-label').getByText('1/2 预检信道').waitFor();
        assert.equal(await byTestId(page, 'busy-operation').textContent(), '一键写入');
        await saveScreenshot(page, 'talvex-e2e-write-all-running-960x700.png');
        await byTestId(page, 'busy-cancel').click();
        const stopped = toastTitled(page, '一键写入已停止');
        await stopped.waitFor();
        assert.match(await stopped.textContent(), /已取消预检。尚未写入任何内容。/);
        for (const command of ['holdTransaction', 'mergeHeldTransactions', 'writeRegionTransaction']) {
          assert.deepEqual(await calls(page, command), [], command);
        }
        assert.match(await byTestId(page, 'channel-summary').textContent(), /^草稿 1 个槽位/, 'the draft stays');
        assert.equal(await byTestId(page, 'write-all').isDisabled(), false);
      });
    } finally {
      await pages.stop();
    }
  });
});
