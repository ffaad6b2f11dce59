// The resource view against the program and the simulated radio: a .ZK file written
// only after the backup bound to it (and a write stopped partway reported as one that
// may have left the radio partly updated), the window exported, a component repaired with
// its sector backup first and restored from that backup, and a long export cancelled.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { temporaryDir } from './lib/processes.mjs';
import { startConnectedPage } from './lib/session.mjs';

const WINDOW = 0x50000;
const FACTORY_START = 0x56300;
const factoryPath = process.env.TEST_FACTORY_RESOURCE || '';

function pattern(size, seed) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (seed + i * 5 + Math.floor(i / 128) * 3) & 0xFF;
  return bytes;
}

async function answerOpen(page, title, path) {
  await byTestId(page, 'file-dialog').waitFor({ timeout: 60000 });
  assert.equal(await byTestId(page, 'file-title').textContent(), title);
  await byTestId(page, 'file-input').setInputFiles(path);
  await byTestId(page, 'file-ok').click();
}

async function answerSave(page, title, namePattern, path) {
  await byTestId(page, 'file-dialog').waitFor({ timeout: 60000 });
  assert.equal(await byTestId(page, 'file-title').textContent(), title);
  assert.match(await byTestId(page, 'file-name').inputValue(), namePattern);
  const downloaded = page.waitForEvent('download', { timeout: 60000 });
  await byTestId(page, 'file-ok').click();
  await (await downloaded).saveAs(path);
}

async function confirm(page, title) {
  await byTestId(page, 'confirm-dialog').waitFor({ timeout: 60000 });
  assert.equal(await byTestId(page, 'confirm-title').textContent(), title);
  return byTestId(page, 'confirm-text').textContent();
}

async function radioBytes(radio, address, size) {
  const answer = await radio.control(`get ${address} ${size}`);
  return Buffer.from(answer.slice(3), 'hex');
}

describe('the resource view with the program and a simulated radio', () => {
  let session;
  let scratch;
  let page;
  let radio;
  let factory = null;

  before(async () => {
    scratch = await temporaryDir('talvex-e2e-resource-');
    factory = factoryPath ? await readFile(factoryPath) : null;
    const fills = [{ address: WINDOW, bytes: pattern(0x60000, 9) }];
    if (factory) fills.push({ address: FACTORY_START, bytes: factory });
    session = await startConnectedPage({ image: { name: 'TV-RES', bluetoothName: 'TV-RES', fills }, view: 'resource' });
    ({ page, radio } = session);
  });

  after(async () => {
    await session?.stop();
    await scratch?.remove();
  });

  // Chooses `bytes` saved as `name`.ZK and backs the radio up for it.
  async function chooseWithBackup(name, bytes) {
    const file = join(scratch.dir, `${name}.ZK`);
    await writeFile(file, bytes);
    await byTestId(page, 'resource-choose').click();
    await answerOpen(page, '选择原厂 .ZK 资源文件', file);
    await byTestId(page, 'resource-backup').click();
    await answerSave(page, '保存电台备份', /^talvex-before-resource-/, join(scratch.dir, `${name}.json`));
    await byTestId(page, 'resource-backup-note').filter({ hasText: '已备份' }).waitFor({ timeout: 60000 });
  }

  it('writes a .ZK file only after a backup made for it', async () => {
    assert.ok(await byTestId(page, 'resource-write').isDisabled(), 'nothing chosen yet');
    const resource = pattern(4096 + 256, 77);
    const file = join(scratch.dir, 'font.ZK');
    await writeFile(file, resource);
    await byTestId(page, 'resource-choose').click();
    await answerOpen(page, '选择原厂 .ZK 资源文件', file);
    await byTestId(page, 'resource-file-range').filter({ hasText: '0x050000–0x0510FF' }).waitFor();
    assert.equal(await byTestId(page, 'resource-file-blocks').textContent(), '34 块 × 128 B');
    assert.equal(await byTestId(page, 'resource-file-official').textContent(), '否');
    assert.ok(await byTestId(page, 'resource-write').isDisabled(), 'no write before the backup');
    assert.match(await byTestId(page, 'resource-backup-note').textContent(), /尚未备份/);

    await byTestId(page, 'resource-backup').click();
    await answerSave(page, '保存电台备份', /^talvex-before-resource-\d{8}-\d{6}\.json$/, join(scratch.dir, 'before.json'));
    await byTestId(page, 'resource-backup-note').filter({ hasText: '已备份' }).waitFor({ timeout: 60000 });
    const backup = JSON.parse(await readFile(join(scratch.dir, 'before.json'), 'utf8'));
    assert.match(await byTestId(page, 'resource-backup-note').textContent(), new RegExp(backup.sha256));
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `talvex-e2e-resource-${viewport.width}x${viewport.height}.png`);
    }

    await byTestId(page, 'resource-write').click();
    const body = await confirm(page, '写入 .ZK 资源');
    assert.match(body, /写入范围：0x050000–0x0510FF/);
    assert.match(body, new RegExp(`SHA-256 ${backup.sha256}`));
    await saveScreenshot(page, 'talvex-e2e-resource-confirm.png');
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'resource-write-result').filter({ hasText: '已写入并校验' }).waitFor({ timeout: 60000 });
    assert.deepEqual(await radioBytes(radio, WINDOW, resource.length), resource);
    assert.deepEqual(await radioBytes(radio, WINDOW + resource.length, 4096 - 256), pattern(0x60000, 9).subarray(resource.length, 8192));
    assert.ok(await byTestId(page, 'resource-write').isDisabled(), 'a second write needs a new backup');
  });

  it('says that a write stopped partway may have left the radio partly updated, and which backup restores it', async () => {
    await chooseWithBackup('stuck', pattern(4096, 21));
    await radio.control(`stuck ${WINDOW + 0x200}`);
    try {
      await byTestId(page, 'resource-write').click();
      await confirm(page, '写入 .ZK 资源');
      await byTestId(page, 'confirm-yes').click();
      const failure = page.locator('[data-testid="toast"][data-kind="error"]').filter({ hasText: '写入失败 · 设备可能已部分更新' });
      await failure.waitFor({ timeout: 60000 });
      const message = await failure.locator('[data-testid="toast-body"]').textContent();
      assert.match(message, /^资源写入中断：资源 0x050200 写入后读回不一致。/);
      assert.match(message, /可在“备份与恢复”页用写入前备份 \S*talvex-before-resource-\d{8}-\d{6}\.json 恢复。设备可能已被修改，请重新连接核对$/);
      await saveScreenshot(page, 'talvex-e2e-resource-partial-write.png');
    } finally {
      await radio.control('clear');
    }
    assert.ok(!(await byTestId(page, 'resource-write').isDisabled()), 'the backup stays bound for another try');
  });

  it('forgets the backup when the radio is connected again', async () => {
    await chooseWithBackup('again', pattern(4096, 12));

    await byTestId(page, 'disconnect').click();
    await byTestId(page, 'connect').waitFor({ state: 'visible' });
    await page.waitForFunction(() => !document.querySelector('[data-testid="connect"]').disabled);
    await byTestId(page, 'connect').click();
    await byTestId(page, 'conn-text').filter({ hasText: '已连接' }).waitFor({ timeout: 60000 });
    await byTestId(page, 'nav-resource').click();
    assert.match(await byTestId(page, 'resource-backup-note').textContent(), /尚未备份/);
    assert.ok(await byTestId(page, 'resource-write').isDisabled(), 'the backup was of the session that ended');
  });

  it('exports the whole window', async () => {
    await byTestId(page, 'resource-export-393216').check();
    await byTestId(page, 'resource-export').click();
    const exported = join(scratch.dir, 'window.ZK');
    await answerSave(page, '导出电台资源窗口', /^TALVEX_resource_0x050000_393216\.ZK$/, exported);
    await byTestId(page, 'resource-export-result').filter({ hasText: '已导出' }).waitFor({ timeout: 60000 });
    assert.equal((await stat(exported)).size, 393216);
    assert.deepEqual(await readFile(exported), await radioBytes(radio, WINDOW, 393216));
  });

  it('repairs a damaged component after saving its sectors and restores them from that backup', async () => {
    if (!factory) {
      await byTestId(page, 'resource-repair').click();
      await page.locator('[data-testid="toast"][data-kind="error"]').filter({ hasText: '内置原厂资源校验失败' }).waitFor();
      return;
    }
    await radio.control(`set ${0xA4B00 + 10} 0000`);
    const damaged = await radioBytes(radio, 0xA4000, 8192);
    await byTestId(page, 'resource-component-fonts').uncheck();
    await byTestId(page, 'resource-component-si4732').uncheck();
    await byTestId(page, 'resource-repair').click();
    const repairBackup = join(scratch.dir, 'repair-before.json');
    await answerSave(page, '保存资源修复前备份', /^Talvex-resource-before-\d{8}-\d{6}-[0-9a-f]{8}\.json$/, repairBackup);
    const body = await confirm(page, '修复资源扇区');
    assert.match(body, /项目：APRS 图标名称表/);
    assert.match(body, /将改写 1 个 4096 B 扇区/);
    assert.match(body, /修复前备份：Talvex-resource-before-/);
    assert.equal(await byTestId(page, 'resource-repair-sectors').textContent(), '1 个（4096 B）');
    await saveScreenshot(page, 'talvex-e2e-resource-repair-confirm.png');
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'resource-repair-result').filter({ hasText: '已写入并回读核对 1 个扇区' }).waitFor({ timeout: 60000 });
    const offset = 0xA4B00 + 10 - FACTORY_START;
    assert.deepEqual(await radioBytes(radio, 0xA4B00 + 10, 2), factory.subarray(offset, offset + 2));

    await byTestId(page, 'resource-restore').click();
    await answerOpen(page, '选择资源修复前的备份', repairBackup);
    await answerSave(page, '保存资源修复前备份', /^Talvex-resource-before-/, join(scratch.dir, 'restore-before.json'));
    const restoreBody = await confirm(page, '从修复备份恢复资源扇区');
    assert.match(restoreBody, /项目：备份中的资源扇区/);
    assert.match(restoreBody, /来源：.*repair-before\.json/);
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'resource-repair-result').filter({ hasText: '已写入并回读核对 1 个扇区' }).waitFor({ timeout: 60000 });
    assert.deepEqual(await radioBytes(radio, 0xA4000, 8192), damaged);
  });

  it('writes nothing when the repair backup is not saved', async () => {
    if (!factory) return;
    await radio.control(`set ${0xA4B00} 00`);
    await radio.control('forget');
    await byTestId(page, 'resource-repair').click();
    await byTestId(page, 'file-dialog').waitFor({ timeout: 60000 });
    await byTestId(page, 'file-cancel').click();
    await byTestId(page, 'nav-logs').click();
    await page.getByText('未保存修复前备份，不会写入资源扇区。').first().waitFor({ timeout: 10000 });
    await byTestId(page, 'nav-resource').click();
    assert.equal(await radio.control('written'), 'ok');
  });
});

describe('a long resource operation can be cancelled', () => {
  let session;
  let page;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-SLOW', bluetoothName: 'TV-SLOW' }, simArgs: ['--wire-time'], view: 'resource' });
    ({ page } = session);
  });

  after(() => session?.stop());

  it('stops an export on cancel and saves nothing', async () => {
    const downloads = [];
    page.on('download', (download) => downloads.push(download));
    await byTestId(page, 'resource-export-393216').check();
    await byTestId(page, 'resource-export').click();
    await byTestId(page, 'file-dialog').waitFor();
    await byTestId(page, 'file-ok').click();
    await page.getByText(/读取资源 \d+\/3072 块/).first().waitFor({ timeout: 20000 });
    assert.ok(await byTestId(page, 'resource-export-cancel').isVisible());
    await byTestId(page, 'resource-export-cancel').click();
    await byTestId(page, 'resource-export-cancel').waitFor({ state: 'hidden', timeout: 10000 });
    await byTestId(page, 'nav-logs').click();
    await page.getByText('导出资源窗口：已取消，未写入文件。').first().waitFor({ timeout: 10000 });
    await byTestId(page, 'nav-resource').click();
    assert.equal(downloads.length, 0);
    assert.ok(!(await byTestId(page, 'resource-export').isDisabled()), 'the view is usable again');
  });
});
