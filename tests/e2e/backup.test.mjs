// The backup view against the program and the simulated radio: saving a backup as a
// download, loading it back, seeing what a restore changes, restoring, and cancelling.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { temporaryDir } from './lib/processes.mjs';
import { startConnectedPage } from './lib/session.mjs';

const CHANNELS = [1, 2, 3, 4].map((slot) => ({ slot, band: 0x02, frequencyHz: 145500000 + slot * 25000, name: `CH${slot}` }));

async function answerSaveDialog(page, path) {
  await byTestId(page, 'file-dialog').waitFor();
  assert.equal(await byTestId(page, 'file-title').textContent(), '保存电台备份');
  assert.match(await byTestId(page, 'file-name').inputValue(), /^talvex-backup-\d{8}-\d{6}\.json$/);
  const downloaded = page.waitForEvent('download', { timeout: 60000 });
  await byTestId(page, 'file-ok').click();
  const download = await downloaded;
  await download.saveAs(path);
}

async function answerOpenDialog(page, path) {
  await byTestId(page, 'file-dialog').waitFor();
  assert.equal(await byTestId(page, 'file-title').textContent(), '选择 Talvex CPS 备份');
  await byTestId(page, 'file-input').setInputFiles(path);
  await byTestId(page, 'file-ok').click();
}

describe('the backup view with the program and a simulated radio', () => {
  let session;
  let scratch;
  let page;
  let radio;
  const saved = () => join(scratch.dir, 'backup.json');

  before(async () => {
    scratch = await temporaryDir('talvex-e2e-backup-');
    session = await startConnectedPage({ image: { name: 'TV-BAK', bluetoothName: 'TV-BAK', channels: CHANNELS }, view: 'backup' });
    ({ page, radio } = session);
  });

  after(async () => {
    await session?.stop();
    await scratch?.remove();
  });

  it('offers the options and forces the others off for a full backup', async () => {
    assert.ok(await byTestId(page, 'backup-channels').isChecked());
    assert.ok(await byTestId(page, 'backup-resources').isChecked());
    await byTestId(page, 'backup-full').check();
    assert.ok(!(await byTestId(page, 'backup-channels').isChecked()));
    assert.ok(await byTestId(page, 'backup-resources').isDisabled());
    assert.match(await byTestId(page, 'backup-save-note').textContent(), /16,288 块/);
    await byTestId(page, 'backup-full').uncheck();
    assert.ok(await byTestId(page, 'backup-channels').isChecked());
    assert.ok(await byTestId(page, 'backup-restore').isDisabled(), 'nothing to restore before a file is chosen');
  });

  it('saves a backup and shows its summary', async () => {
    await byTestId(page, 'backup-save').click();
    await answerSaveDialog(page, saved());
    await byTestId(page, 'backup-saved-sha256').filter({ hasText: /^[0-9a-f]{64}$/ }).waitFor({ timeout: 60000 });
    const file = JSON.parse(await readFile(saved(), 'utf8'));
    assert.equal(file.format, 'talvex-cps-backup-1');
    assert.equal(await byTestId(page, 'backup-saved-sha256').textContent(), file.sha256);
    assert.equal(await byTestId(page, 'backup-saved-channels').textContent(), '包含 · 有效 4 条');
    assert.equal(await byTestId(page, 'backup-saved-resources').textContent(), '393,216 B');
    assert.equal(await byTestId(page, 'backup-saved-regions').textContent(), '13 个');
    assert.ok(await byTestId(page, 'backup-saved-window').isHidden(), 'no window facts for a partitioned backup');
    assert.equal(file.port, '', 'a partitioned backup records no port');
    assert.match(await byTestId(page, 'backup-saved-port').textContent(), /^\/dev\/pts\/\d+$/, 'the port it was just read from');
    // The file as the user named it in the dialog, not the browser shell's "download:" path.
    const name = await byTestId(page, 'backup-saved-file').textContent();
    assert.match(name, /^talvex-backup-\d{8}-\d{6}\.json$/);
    const logged = await byTestId(page, 'log-entry').filter({ hasText: '备份已保存：' }).textContent();
    assert.ok(logged.includes(`备份已保存：${name}（SHA-256 `), logged);
  });

  it('loads the file, shows what a restore changes and restores after confirmation', async () => {
    await radio.control('set 0x13005 00');
    await radio.control('set 0x11002 FF');
    await byTestId(page, 'backup-choose').click();
    await answerOpenDialog(page, saved());
    await byTestId(page, 'backup-chosen-sha256').filter({ hasText: /^[0-9a-f]{64}$/ }).waitFor();
    assert.equal(await byTestId(page, 'backup-chosen-file').textContent(), 'backup.json');
    assert.equal(await byTestId(page, 'backup-chosen-port').textContent(), '未记录', 'a file that records no port');

    await byTestId(page, 'backup-compare-radio').click();
    await byTestId(page, 'backup-comparison').waitFor();
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 60000 });
    const lines = await byTestId(page, 'compare-lines').locator('li').allTextContents();
    assert.equal(lines[0], '配置区域：1 / 13 个不同，共 1 B、1 块');
    assert.equal(lines[1], '信道：改写 0 条，新建 1 条，删除 0 条，保留 0 条');
    assert.equal(await byTestId(page, 'compare-region').count(), 1);
    assert.equal(await byTestId(page, 'compare-region').locator('td').first().textContent(), '通用设置');
    const row = byTestId(page, 'compare-channel');
    assert.equal(await row.count(), 1);
    assert.deepEqual(await row.locator('td').allTextContents(), ['CH003', '新建', '—', 'CH3 · 145.57500 MHz']);
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `talvex-e2e-backup-${viewport.width}x${viewport.height}.png`);
    }

    await byTestId(page, 'backup-restore').click();
    await byTestId(page, 'confirm-dialog').waitFor({ timeout: 60000 });
    assert.equal(await byTestId(page, 'confirm-title').textContent(), '恢复备份');
    const body = await byTestId(page, 'confirm-text').textContent();
    assert.match(body, /源文件：backup\.json\n/);
    assert.match(body, /目标：\/dev\/pts\/\d+ · APP 8\.01\.49/);
    assert.match(body, /新建 1 条/);
    await saveScreenshot(page, 'talvex-e2e-backup-confirm.png');
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'backup-result').filter({ hasText: '恢复完成' }).waitFor({ timeout: 60000 });
    assert.equal(await byTestId(page, 'backup-result').textContent(),
      '恢复完成：区域 13 个（223 块），写入信道 1 条，删除 0 条，保留高位槽位 0 个，资源 393,216 B。再次恢复请重新选择文件。');
    assert.equal(await radio.control('get 0x13005 1'), 'ok ' + (await readRegionByte(saved(), 'general', 5)));
    assert.equal(await radio.control('get 0x11002 1'), 'ok 02');
    assert.ok(await byTestId(page, 'backup-restore').isDisabled(), 'the restored backup is used up');
  });

  it('refuses a damaged file with the backend\'s message and keeps nothing staged', async () => {
    const damaged = join(scratch.dir, 'damaged.json');
    const file = JSON.parse(await readFile(saved(), 'utf8'));
    file.regions[2].data = Buffer.alloc(296, 0).toString('base64');
    await writeFile(damaged, JSON.stringify(file, null, 2) + '\n');
    await byTestId(page, 'backup-choose').click();
    await answerOpenDialog(page, damaged);
    const toast = page.locator('[data-testid="toast"][data-kind="error"]').filter({ hasText: '备份 SHA-256 校验失败' });
    await toast.waitFor();
    assert.ok(await byTestId(page, 'backup-restore').isDisabled());
  });
});

async function readRegionByte(path, id, offset) {
  const file = JSON.parse(await readFile(path, 'utf8'));
  const region = file.regions.find((entry) => entry.id === id);
  return Buffer.from(region.data, 'base64')[offset].toString(16).toUpperCase().padStart(2, '0');
}

describe('a long capture can be cancelled', () => {
  let session;
  let page;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-SLOW', bluetoothName: 'TV-SLOW' }, simArgs: ['--wire-time'], view: 'backup' });
    ({ page } = session);
  });

  after(() => session?.stop());

  it('stops a full capture on cancel and saves nothing', async () => {
    await byTestId(page, 'backup-full').check();
    const downloads = [];
    page.on('download', (download) => downloads.push(download));
    await byTestId(page, 'backup-save').click();
    await byTestId(page, 'file-dialog').waitFor();
    await byTestId(page, 'file-ok').click();
    await page.getByText(/读取外置 NOR 0x/).first().waitFor({ timeout: 20000 });
    assert.ok(await byTestId(page, 'backup-cancel').isVisible());
    await byTestId(page, 'backup-cancel').click();
    await byTestId(page, 'backup-cancel').waitFor({ state: 'hidden', timeout: 10000 });
    await byTestId(page, 'nav-logs').click();
    await page.getByText('保存电台备份：已取消，未写入文件。').first().waitFor({ timeout: 10000 });
    await byTestId(page, 'nav-backup').click();
    assert.equal(downloads.length, 0);
    assert.ok(!(await byTestId(page, 'backup-save').isDisabled()), 'the view is usable again');
  });
});

// The token of the program's launch address, for calls made beside the page.
function backendCaller(url) {
  const token = new URLSearchParams(new URL(url).hash.slice(1)).get('token');
  let id = 0;
  return async (call) => {
    id += 1;
    const response = await fetch(new URL('/api/call', url), {
      method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Talvex-Token': token },
      body: JSON.stringify({ id, call, args: {} }),
    });
    return (await response.json()).result;
  };
}

describe('a backup whose tab closed before its file was ready', () => {
  let session;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-BAK', bluetoothName: 'TV-BAK', channels: CHANNELS }, view: 'backup' });
  });

  after(() => session?.stop());

  it('fails with the reason in the log that the next tab shows', async () => {
    const { page } = session;
    const context = page.context();
    await byTestId(page, 'backup-save').click();
    await byTestId(page, 'file-dialog').waitFor();
    await byTestId(page, 'file-ok').click();
    await page.close();

    // Waits for the backup to end with no page open: a tab opened before would be handed the file.
    const call = backendCaller(session.program.url);
    const failed = (entry) => entry.level === 'error' && entry.message.startsWith('保存电台备份：浏览器');
    let entry;
    const until = Date.now() + 90000;
    while (!entry && Date.now() < until) {
      entry = ((await call('readJournal'))?.entries ?? []).find(failed);
      if (!entry) await new Promise((done) => setTimeout(done, 250));
    }
    assert.ok(entry, 'the failed delivery is in the journal');
    assert.match(entry.message, /^保存电台备份：浏览器(页面未连接，文件无法交付下载|未取走下载，文件未保存)$/);

    const next = await context.newPage();
    await next.goto(session.program.url);
    await byTestId(next, 'nav-logs').click();
    await next.locator('[data-testid="log-entry"][data-level="error"]').filter({ hasText: entry.message }).waitFor();
  });
});
