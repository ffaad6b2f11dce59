// The picture view against the program and the simulated radio: an erased radio shows
// no picture, a BMP is converted and previewed, and written after confirmation; a write
// stopped partway is reported as one that may have left the radio partly updated.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { startConnectedPage } from './lib/session.mjs';

const fixtures = process.env.TEST_FIXTURES_DIR || join(import.meta.dirname ?? '.', '..', 'fixtures');

async function answerOpen(page, path) {
  await byTestId(page, 'file-dialog').waitFor({ timeout: 60000 });
  assert.equal(await byTestId(page, 'file-title').textContent(), '选择 128×64 单色 BMP（会拉伸）');
  await byTestId(page, 'file-input').setInputFiles(path);
  await byTestId(page, 'file-ok').click();
}

describe('the picture view with the program and a simulated radio', () => {
  let session;
  let page;
  let radio;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-PIC', bluetoothName: 'TV-PIC' }, view: 'picture' });
    ({ page, radio } = session);
  });

  after(() => session?.stop());

  it('shows that an erased radio holds no picture', async () => {
    await byTestId(page, 'picture-read').click();
    await byTestId(page, 'picture-current').filter({ hasText: '电台中没有开机图' }).waitFor({ timeout: 30000 });
    assert.ok(await byTestId(page, 'picture-write').isDisabled(), 'nothing converted yet');
  });

  it('converts a BMP, previews it and writes it after confirmation', async () => {
    await byTestId(page, 'picture-choose').click();
    await answerOpen(page, join(fixtures, 'bmp', 'magick-24bit-256x128.bmp'));
    await byTestId(page, 'picture-pending-source').filter({ hasText: '256×128 · 24 位' }).waitFor();
    const digest = await byTestId(page, 'picture-pending-sha256').textContent();
    assert.match(digest, /^[0-9a-f]{64}$/);
    const preview = byTestId(page, 'picture-pending').locator('img');
    assert.ok(await preview.evaluate((img) => img.complete && img.naturalWidth === 128 && img.naturalHeight === 64));
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `talvex-e2e-picture-${viewport.width}x${viewport.height}.png`);
    }

    await byTestId(page, 'picture-write').click();
    await byTestId(page, 'confirm-dialog').waitFor();
    assert.equal(await byTestId(page, 'confirm-title').textContent(), '写入开机图');
    assert.match(await byTestId(page, 'confirm-text').textContent(), /覆盖 0x045000 处 1,032 B 的开机图容器/);
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'picture-current-sha256').filter({ hasText: digest }).waitFor({ timeout: 30000 });
    assert.equal(await radio.control('get 0x45000 8'), 'ok 5A5ABC9A00040000');
    assert.ok(await byTestId(page, 'picture-current').locator('img').isVisible());
    assert.ok(await byTestId(page, 'picture-write').isDisabled(), 'the written picture is used up');
    await saveScreenshot(page, 'talvex-e2e-picture-written.png');
  });

  it('keeps the page usable after a refused file', async () => {
    await byTestId(page, 'picture-choose').click();
    await answerOpen(page, join(fixtures, 'bmp', 'magick-4bit-96x48.bmp'));
    await page.locator('[data-testid="toast"][data-kind="error"]').filter({ hasText: '当前 4 位、压缩 0' }).waitFor();
    assert.ok(await byTestId(page, 'picture-write').isDisabled());
    assert.ok(!(await byTestId(page, 'picture-choose').isDisabled()));
  });

  it('says that a write stopped partway may have left part of a picture, and keeps it for another try', async () => {
    await byTestId(page, 'picture-choose').click();
    await answerOpen(page, join(fixtures, 'bmp', 'pillow-8bit-300x150.bmp'));
    await byTestId(page, 'picture-pending-source').filter({ hasText: '300×150 · 8 位' }).waitFor();
    await radio.control(`stuck ${0x45000 + 0x100}`);
    try {
      await byTestId(page, 'picture-write').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      await byTestId(page, 'confirm-yes').click();
      const failure = page.locator('[data-testid="toast"][data-kind="error"]').filter({ hasText: '写入失败 · 设备可能已部分更新' });
      await failure.waitFor({ timeout: 30000 });
      assert.equal(await failure.locator('[data-testid="toast-body"]').textContent(),
        '开机图写入中断：开机图 0x045100 写入后读回不一致。开机图可能只写入了一部分；所选图片仍保留，可再次写入。设备可能已被修改，请重新连接核对');
    } finally {
      await radio.control('clear');
    }
    assert.ok(!(await byTestId(page, 'picture-write').isDisabled()), 'the picture stays chosen');
  });
});
