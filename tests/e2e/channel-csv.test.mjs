// The channel CSV files of the maker's layout against the program and its demo radio:
// an export that leaves out what the layout cannot hold after saying so, an import that
// names every bad row at once, and one that asks before it empties the slots its file
// leaves out, with the radio's re-read before the write shown as progress.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { byTestId, launchBrowser, openPage, saveScreenshot, WINDOW_SIZES } from './lib/browser.mjs';
import { startProgram, temporaryDir } from './lib/processes.mjs';

const LONG = { timeout: 120000 };
const DEMO_CHANNELS = 48;
const SSB_SLOT = 21;

async function screenshotsAtBothSizes(page, name) {
  for (const viewport of WINDOW_SIZES) {
    await page.setViewportSize(viewport);
    await saveScreenshot(page, `talvex-e2e-channel-csv-${name}-${viewport.width}x${viewport.height}.png`);
  }
  await page.setViewportSize(WINDOW_SIZES[1]);
}

const rowsOf = (text) => text.replace(/^\uFEFF/, '').split('\r\n').filter((line) => line !== '').map((line) => line.split(','));
const fileOf = (rows) => `${rows.map((row) => row.join(',')).join('\r\n')}\r\n`;

async function openFile(page, path) {
  await byTestId(page, 'file-dialog').waitFor(LONG);
  assert.equal(await byTestId(page, 'file-title').textContent(), '选择信道 CSV（官方 CPS 0.56 或通用多机型）');
  await byTestId(page, 'file-input').setInputFiles(path);
  await byTestId(page, 'file-ok').click();
}

describe('the maker\'s channel CSV with the demo radio', () => {
  let program;
  let browser;
  let scratch;
  let page;
  let errors;
  let exported;

  before(async () => {
    scratch = await temporaryDir('talvex-e2e-csv-');
    program = await startProgram({ args: ['--demo'] });
    browser = await launchBrowser();
    ({ page, errors } = await openPage(browser, { viewport: WINDOW_SIZES[1] }));
    await page.goto(program.url);
    await byTestId(page, 'conn-text').filter({ hasText: /^已连接/ }).waitFor(LONG);
    await byTestId(page, 'nav-channels').click();
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    await scratch?.remove();
  });

  it('names the SSB channel it cannot export, asks, then saves every other channel', { timeout: 240000 }, async () => {
    await byTestId(page, 'channel-csv-export').click();
    await byTestId(page, 'confirm-dialog').waitFor(LONG);
    assert.equal(await byTestId(page, 'confirm-title').textContent(), '部分信道无法导出');
    const body = (await byTestId(page, 'confirm-text').textContent()).split('\n');
    assert.deepEqual(body.slice(0, 2), ['1 个信道无法用官方 CPS 0.56 信道表表达，不会写入文件：',
      'CH021 是固件 SSB；官方 CPS 的 Demode 枚举不一致，拒绝导出']);
    await screenshotsAtBothSizes(page, 'export-leaves-out');
    await byTestId(page, 'confirm-yes').click();

    await byTestId(page, 'file-dialog').waitFor(LONG);
    assert.equal(await byTestId(page, 'file-title').textContent(), '导出官方 CPS 0.56 信道 CSV');
    const downloaded = page.waitForEvent('download', LONG);
    await byTestId(page, 'file-ok').click();
    const path = join(scratch.dir, 'exported.csv');
    await (await downloaded).saveAs(path);
    await byTestId(page, 'toast-title').getByText('已导出官方 CSV，部分信道未导出').waitFor(LONG);

    exported = rowsOf(await readFile(path, 'utf8'));
    assert.equal(exported.length, 1000);
    const named = exported.slice(1).filter((row) => row[1] !== '').map((row) => Number(row[0]));
    assert.equal(named.length, DEMO_CHANNELS - 1);
    assert.ok(!named.includes(SSB_SLOT));
    assert.deepEqual(exported[SSB_SLOT], [String(SSB_SLOT), ...Array(21).fill('')]);
    assert.equal(exported[1][1], '二米呼叫');
  });

  it('lists every bad row of an import at once, each with its row and slot', { timeout: 240000 }, async () => {
    assert.ok(exported, 'the export above ran');
    const rows = exported.map((row) => [...row]);
    rows[5][12] = 'USB';
    rows[7][21] = 'Channel A';
    rows[9][8] = '20K';
    const path = join(scratch.dir, 'bad.csv');
    await writeFile(path, fileOf(rows));

    await byTestId(page, 'channel-csv-import').click();
    await openFile(page, path);
    await byTestId(page, 'toast-title').getByText('CSV 有错误行，未导入').waitFor(LONG);
    assert.equal(await byTestId(page, 'channel-csv-summary-text').textContent(), 'CSV 有 3 行不能导入，未导入任何信道：');
    const listed = await byTestId(page, 'channel-csv-refused').allTextContents();
    assert.equal(listed.length, 3);
    assert.equal(listed[0], '第 5 行（CH005）：Demode "USB" 不是 FM/AM/CW');
    assert.match(listed[1], /^第 7 行（CH007）：固件 \S+ 不支持 APRS 对应信道 A\/B。可选择当前信道或预置频率 1–8$/);
    assert.equal(listed[2], '第 9 行（CH009）：带宽值 "20K" 不是 25K/12.5K');
    assert.equal(await byTestId(page, 'confirm-dialog').isVisible(), false, 'nothing to confirm');
    await screenshotsAtBothSizes(page, 'import-bad-rows');
  });

  it('names the common multi-radio layout when it imports one', { timeout: 240000 }, async () => {
    const path = join(scratch.dir, 'club.csv');
    await writeFile(path, 'Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,Skip\n'
      + '0,Club,145.600000,-,0.600000,Tone,88.5,88.5,023,NN,FM,12.50,\n');
    await byTestId(page, 'channel-csv-import').click();
    await openFile(page, path);
    await byTestId(page, 'confirm-dialog').waitFor(LONG);
    assert.equal(await byTestId(page, 'csv-delete-dialog').isVisible(), false, 'the common layout deletes nothing');
    assert.equal(await byTestId(page, 'confirm-title').textContent(), '导入通用多机型 CSV');
    assert.match((await byTestId(page, 'confirm-text').textContent()).split('\n')[0], /^club\.csv：通用 CSV，1 行/);
    await screenshotsAtBothSizes(page, 'import-common');
    await byTestId(page, 'confirm-no').click();
  });

  it('asks before emptying the slots a file leaves out and can update only the listed ones', { timeout: 400000 }, async () => {
    assert.ok(exported, 'the export above ran');
    const rows = exported.slice(0, 11).map((row) => [...row]);
    rows[2][1] = '改名测试';
    const path = join(scratch.dir, 'ten.csv');
    await writeFile(path, fileOf(rows));

    await byTestId(page, 'channel-csv-import').click();
    await openFile(page, path);
    await byTestId(page, 'csv-delete-dialog').waitFor(LONG);
    const deleted = DEMO_CHANNELS - 10;
    assert.equal(await byTestId(page, 'csv-delete-title').textContent(), `导入会删除 ${deleted} 个信道`);
    assert.match(await byTestId(page, 'csv-delete-text').textContent(), /这些槽位：CH011–CH048。/);
    assert.equal(await byTestId(page, 'csv-delete-rule').textContent(), `按原厂规则导入（删除 ${deleted} 个）`);
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'csv-delete-rule', 'the maker\'s rule is the default');
    assert.equal(await byTestId(page, 'channel-csv-deletion').textContent(), `将删除 ${deleted} 个文件未列出的信道：CH011–CH048`);
    await screenshotsAtBothSizes(page, 'import-deletes');

    await byTestId(page, 'csv-delete-listed').click();
    await byTestId(page, 'confirm-dialog').waitFor(LONG);
    assert.equal(await byTestId(page, 'confirm-title').textContent(), '导入官方 CSV');
    assert.equal((await byTestId(page, 'confirm-text').textContent()).split('\n')[0],
      'ten.csv：10 行（空行 0），1 个槽位变化，新建 0，删除 0');
    assert.equal(await byTestId(page, 'channel-csv-deletion').isVisible(), false);
    await byTestId(page, 'confirm-yes').click();

    // The write first reads the radio again, counted as it goes.
    await page.waitForFunction(() => /^核对电台当前内容 [1-9]\d*\/\d+$/.test(document.querySelector('[data-testid="progress-label"]').textContent),
      null, LONG);
    await screenshotsAtBothSizes(page, 'write-check');
    await byTestId(page, 'toast-title').getByText('导入官方 CSV完成').waitFor({ timeout: 240000 });
    // The grid is read again after the write.
    await page.waitForFunction(() => document.querySelector('[data-testid="channel-row"][data-slot="2"] [data-key="name"]')?.value === '改名测试',
      null, LONG);
    assert.equal(await page.locator(`[data-testid="channel-row"][data-slot="${DEMO_CHANNELS}"] [data-key="name"]`).inputValue(),
      exported[DEMO_CHANNELS][1], 'a slot the file does not list is kept');
    assert.deepEqual(errors, []);
  });
});
