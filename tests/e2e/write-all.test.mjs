// 一键写入 against the program and the demonstration radio (radio-sim --demo): drafts in
// the channel grid, the settings and the VFO editor are previewed, merged into one
// transaction, confirmed once with the changes listed by view, and written; the radio
// then holds every change, and the views hold no drafts. Declining the confirmation
// writes nothing and keeps the drafts.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, launchBrowser, openPage, saveScreenshot, WINDOW_SIZES } from './lib/browser.mjs';
import { startProgram, startRadioSim } from './lib/processes.mjs';
import { confirmationLines, expectRadioBytes } from './lib/session.mjs';

const LONG = { timeout: 60000 };
const CHANNEL_BYTES = 64;
const NAME_OFFSET = 24;
const VFO_BASE = 0x10000;
const VOX_LEVEL = 0x13006;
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
    ({ page, errors } = await openPage(browser, { viewport: WINDOW_SIZES[1] }));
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
    for (const size of WINDOW_SIZES) {
      await page.setViewportSize(size);
      await saveScreenshot(page, `talvex-e2e-write-all-confirm-${size.width}x${size.height}.png`);
    }
    await page.setViewportSize(WINDOW_SIZES[1]);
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
    for (const size of WINDOW_SIZES) {
      await page.setViewportSize(size);
      await saveScreenshot(page, `talvex-e2e-write-all-done-${size.width}x${size.height}.png`);
    }
    assert.deepEqual(errors, []);
  });

  it('says so when no view holds a draft', async () => {
    await byTestId(page, 'write-all').click();
    await toastTitled(page, '没有草稿').waitFor(LONG);
    assert.ok(await byTestId(page, 'confirm-dialog').isHidden());
  });
});
