// The picture view against the program and the simulated radio: an erased radio shows
// no picture; a picture file (BMP, JPEG photo, any depth) is fitted with a crop, a
// threshold and dithering, previewed at 1:1 and 4×, and written after confirmation as
// last previewed; a file that is no picture is refused with its reason; a write stopped
// partway is reported as one that may have left the radio partly updated.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { startConnectedPage } from './lib/session.mjs';

const fixtures = process.env.TEST_FIXTURES_DIR || join(import.meta.dirname ?? '.', '..', 'fixtures');

async function answerOpen(page, path) {
  await byTestId(page, 'file-dialog').waitFor({ timeout: 60000 });
  assert.equal(await byTestId(page, 'file-title').textContent(), '选择开机图图片（PNG、JPEG 或 BMP）');
  await byTestId(page, 'file-input').setInputFiles(path);
  await byTestId(page, 'file-ok').click();
}

async function choose(page, path) {
  await byTestId(page, 'picture-choose').click();
  await answerOpen(page, path);
}

// The lit (dark) pixels of a 128 × 64 preview, read back from the image the page shows,
// as a string of 0 and 1 row by row.
function previewBits(page, testId) {
  return byTestId(page, testId).locator('img').evaluate(async (img) => {
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = 128;
    canvas.height = 64;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0, 128, 64);
    const { data } = context.getImageData(0, 0, 128, 64);
    let bits = '';
    for (let i = 0; i < data.length; i += 4) bits += data[i] < 128 ? '1' : '0';
    return bits;
  });
}

const inkOf = (bits) => [...bits].filter((bit) => bit === '1').length;

// Waits until the preview shows a picture other than `previous` (its digest) and the
// fit is back, so that nothing is left to send; the new digest.
async function nextFit(page, previous) {
  const digest = byTestId(page, 'picture-pending-sha256');
  await page.waitForFunction(([old]) => {
    const text = document.querySelector('[data-testid="picture-pending-sha256"]')?.textContent ?? '';
    const write = document.querySelector('[data-testid="picture-write"]');
    return /^[0-9a-f]{64}$/.test(text) && text !== old && write && !write.disabled;
  }, [previous], { timeout: 20000 });
  return digest.textContent();
}

async function setRange(page, testId, value) {
  await byTestId(page, testId).fill(String(value));
}

describe('the picture view with the program and a simulated radio', () => {
  let session;
  let page;
  let radio;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'talvex-picture-'));
    // A real photograph: ImageMagick's built-in rose, enlarged to a camera-like size.
    execFileSync('convert', ['rose:', '-resize', '400%', '-quality', '92', join(dir, 'rose.jpg')]);
    writeFileSync(join(dir, 'notes.txt'), '73 de BG7XXX\n');
    session = await startConnectedPage({ image: { name: 'TV-PIC', bluetoothName: 'TV-PIC' }, view: 'picture' });
    ({ page, radio } = session);
  });

  after(async () => {
    await session?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('shows that an erased radio holds no picture', async () => {
    await byTestId(page, 'picture-read').click();
    await byTestId(page, 'picture-current').filter({ hasText: '电台中没有开机图' }).waitFor({ timeout: 30000 });
    assert.ok(await byTestId(page, 'picture-write').isDisabled(), 'nothing converted yet');
  });

  it('converts a BMP, previews it and writes it after confirmation', async () => {
    await choose(page, join(fixtures, 'bmp', 'magick-24bit-256x128.bmp'));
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

  it('fits a photo with a crop, a threshold and dithering, previewed at 1:1 and 4×', async () => {
    await choose(page, join(dir, 'rose.jpg'));
    await byTestId(page, 'picture-pending-source').filter({ hasText: '280×184 · 24 位' }).waitFor();
    assert.ok(await byTestId(page, 'picture-fit').isVisible());
    assert.ok(await byTestId(page, 'picture-source').evaluate((img) => img.complete && img.naturalWidth > 0));
    // The first crop fills the radio's 2:1 shape from the middle of the 280 × 184 photo.
    assert.equal(await byTestId(page, 'picture-pending-crop').textContent(), '280×140，自 (0, 22)');
    assert.equal(await byTestId(page, 'picture-mode').inputValue(), 'dither');
    const sizes = await page.evaluate(() => ['picture-pending', 'picture-pending-4x'].map((id) => {
      const img = document.querySelector(`[data-testid="${id}"] img`);
      return [img.naturalWidth, img.naturalHeight, Math.round(img.getBoundingClientRect().width)];
    }));
    assert.deepEqual(sizes, [[128, 64, 128], [128, 64, 512]], 'one preview pixel for each pixel, and four');
    const dithered = await previewBits(page, 'picture-pending');
    assert.equal(await previewBits(page, 'picture-pending-4x'), dithered, 'both previews show the same picture');
    // A photograph dithers to a spread of ink, neither blank nor solid.
    const ink = inkOf(dithered);
    assert.ok(ink > 128 * 64 * 0.15 && ink < 128 * 64 * 0.85, `ink ${ink}`);
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `talvex-e2e-picture-photo-${viewport.width}x${viewport.height}.png`);
      await byTestId(page, 'picture-fit').scrollIntoViewIfNeeded();
      await saveScreenshot(page, `talvex-e2e-picture-crop-${viewport.width}x${viewport.height}.png`);
      await byTestId(page, 'picture-choose').scrollIntoViewIfNeeded();
    }

    // A higher threshold darkens the dithered photo.
    let digest = await byTestId(page, 'picture-pending-sha256').textContent();
    await setRange(page, 'picture-threshold', 200);
    digest = await nextFit(page, digest);
    assert.equal(await byTestId(page, 'picture-threshold-value').textContent(), '200');
    const darker = inkOf(await previewBits(page, 'picture-pending'));
    assert.ok(darker > ink + 128 * 64 * 0.1, `ink ${darker} after ${ink}`);

    // The black-and-white cut: every pixel either side of the threshold, which moves it.
    await byTestId(page, 'picture-mode').selectOption('threshold');
    digest = await nextFit(page, digest);
    const cutHigh = inkOf(await previewBits(page, 'picture-pending'));
    await setRange(page, 'picture-threshold', 60);
    digest = await nextFit(page, digest);
    const cutLow = inkOf(await previewBits(page, 'picture-pending'));
    assert.ok(cutLow < cutHigh, `a lower threshold lights fewer pixels: ${cutLow} < ${cutHigh}`);

    // Zooming in halves the crop around its middle; the box on the photo follows.
    await setRange(page, 'picture-zoom', 200);
    digest = await nextFit(page, digest);
    assert.equal(await byTestId(page, 'picture-pending-crop').textContent(), '140×70，自 (70, 57)');
    assert.equal(await byTestId(page, 'picture-zoom-value').textContent(), '200%');
    const box = await byTestId(page, 'picture-crop-box').evaluate((node) => [node.style.left, node.style.width]);
    assert.deepEqual(box, ['25%', '50%']);
    // Dragging the box to the left edge takes the crop there.
    const area = await byTestId(page, 'picture-crop-box').boundingBox();
    await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
    await page.mouse.down();
    await page.mouse.move(area.x - area.width, area.y + area.height / 2, { steps: 5 });
    await page.mouse.up();
    digest = await nextFit(page, digest);
    assert.match(await byTestId(page, 'picture-pending-crop').textContent(), /^140×70，自 \(0, 57\)$/);
    assert.equal(await byTestId(page, 'picture-pan-x').inputValue(), '0');
    // The whole photo stretched, as the radio's old conversion did.
    await byTestId(page, 'picture-stretch').check();
    digest = await nextFit(page, digest);
    assert.equal(await byTestId(page, 'picture-pending-crop').textContent(), '280×184，自 (0, 0)');
    assert.ok(await byTestId(page, 'picture-zoom').isDisabled());
    await byTestId(page, 'picture-stretch').uncheck();
    await byTestId(page, 'picture-mode').selectOption('dither');
    await setRange(page, 'picture-threshold', 128);
    await setRange(page, 'picture-zoom', 100);
    await setRange(page, 'picture-pan-x', 50);
    digest = await nextFit(page, digest);
    assert.equal(await byTestId(page, 'picture-pending-crop').textContent(), '280×140，自 (0, 22)');
    assert.equal(await previewBits(page, 'picture-pending'), dithered, 'the first settings give the first picture back');
  });

  it('writes the picture exactly as the preview shows it', async () => {
    let digest = await byTestId(page, 'picture-pending-sha256').textContent();
    await setRange(page, 'picture-zoom', 150);
    digest = await nextFit(page, digest);
    const shown = await previewBits(page, 'picture-pending');
    await byTestId(page, 'picture-write').click();
    await byTestId(page, 'confirm-dialog').waitFor();
    assert.match(await byTestId(page, 'confirm-text').textContent(), /源文件：rose\.jpg（280×184、24 位）/);
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'picture-current-sha256').filter({ hasText: digest }).waitFor({ timeout: 30000 });
    // The radio's own bytes, page by page of 8 rows, against the preview's pixels.
    const answer = await radio.control('get 0x45008 1024');
    const bytes = Buffer.from(answer.replace(/^ok /, ''), 'hex');
    let radioBits = '';
    for (let y = 0; y < 64; y += 1) {
      for (let x = 0; x < 128; x += 1) radioBits += (bytes[(y >> 3) * 128 + x] >> (y & 7)) & 1 ? '1' : '0';
    }
    assert.equal(radioBits, shown);
    assert.equal(await previewBits(page, 'picture-current'), shown);
    // The photo stays chosen: another fit of it can be written without choosing again.
    assert.ok(await byTestId(page, 'picture-fit').isVisible());
    await setRange(page, 'picture-zoom', 100);
    await nextFit(page, digest);
    assert.ok(!(await byTestId(page, 'picture-write').isDisabled()));
  });

  it('refuses a file that is no picture with its reason, and takes a 4-bit BMP', async () => {
    const before = await byTestId(page, 'picture-pending-sha256').textContent();
    await choose(page, join(dir, 'notes.txt'));
    await page.locator('[data-testid="toast"][data-kind="error"]').filter({ hasText: '不是可识别的图片：只支持 PNG、JPEG 和 BMP' }).waitFor();
    assert.equal(await byTestId(page, 'picture-pending-sha256').textContent(), before, 'the earlier picture stays');
    assert.ok(!(await byTestId(page, 'picture-choose').isDisabled()));
    await saveScreenshot(page, 'talvex-e2e-picture-refused.png');

    await choose(page, join(fixtures, 'bmp', 'magick-4bit-96x48.bmp'));
    await byTestId(page, 'picture-pending-source').filter({ hasText: '96×48 · 4 位' }).waitFor();
    assert.ok(!(await byTestId(page, 'picture-write').isDisabled()));
  });

  it('says that a write stopped partway may have left part of a picture, and keeps it for another try', async () => {
    await choose(page, join(fixtures, 'bmp', 'pillow-8bit-300x150.bmp'));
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
