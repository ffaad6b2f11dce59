// The operation log of a page opened after things happened: the backend's kept journal
// fills it, each entry once; the log can be copied and saved.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { byTestId, launchBrowser, openPage, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { startProgram, temporaryDir } from './lib/processes.mjs';
import { startPage } from './lib/session.mjs';

const CONNECTED = /^已连接 \/dev\/pts\/\d+，应用版本 8\.01\.49$/;

async function logMessages(page) {
  await byTestId(page, 'nav-logs').click();
  return byTestId(page, 'log-entry').locator('.log-message').allTextContents();
}

const connectedEntries = (messages) => messages.filter((message) => CONNECTED.test(message));

describe('log of a page opened after the demo radio connected', () => {
  let program;
  let browser;
  let scratch;

  before(async () => {
    scratch = await temporaryDir('talvex-e2e-journal-');
    program = await startProgram({ args: ['--demo'] });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    await scratch?.remove();
  });

  it('shows the connection made before the page opened, with its time and level', async () => {
    const { context, page, errors } = await openPage(browser, { viewport: WINDOW_SIZES[0] });
    await page.goto(program.url);
    await byTestId(page, 'conn-text').filter({ hasText: /^已连接/ }).waitFor();
    await byTestId(page, 'log-entry').first().waitFor({ state: 'attached' });
    assert.equal(connectedEntries(await logMessages(page)).length, 1);
    const row = byTestId(page, 'log-entry').filter({ has: page.locator('.log-message', { hasText: CONNECTED }) });
    assert.equal(await row.getAttribute('data-level'), 'success');
    assert.match(await row.locator('.log-time').textContent(), /^\d{2}:\d{2}:\d{2}$/);
    await saveScreenshot(page, 'talvex-e2e-journal-backlog.png');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('copies the log as text and saves the same text as a file', async () => {
    const { context, page } = await openPage(browser, { viewport: WINDOW_SIZES[1] });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(program.url).origin });
    await page.goto(program.url);
    await byTestId(page, 'log-entry').first().waitFor({ state: 'attached' });
    const shown = await logMessages(page);

    await byTestId(page, 'log-copy').click();
    await byTestId(page, 'toast').filter({ hasText: '日志已复制' }).waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const lines = copied.trimEnd().split('\n');
    assert.equal(lines.length, shown.length);
    assert.ok(lines.some((line) => /^\d{2}:\d{2}:\d{2} \[完成\] 已连接 \/dev\/pts\/\d+，应用版本 8\.01\.49$/.test(line)), copied);

    await byTestId(page, 'log-save').click();
    await byTestId(page, 'file-dialog').waitFor();
    assert.equal(await byTestId(page, 'file-title').textContent(), '保存操作日志');
    assert.match(await byTestId(page, 'file-name').inputValue(), /^talvex-cps-log-\d{8}-\d{6}\.txt$/);
    const downloaded = page.waitForEvent('download', { timeout: 30000 });
    await byTestId(page, 'file-ok').click();
    const path = join(scratch.dir, 'log.txt');
    const download = await downloaded;
    assert.equal(await download.failure(), null);
    await download.saveAs(path);
    await byTestId(page, 'toast').filter({ hasText: '日志已保存' }).waitFor();
    // The file holds the log as it was when 保存 was clicked: what was copied, and nothing after it but the copy's own entries.
    const saved = await readFile(path, 'utf8');
    assert.ok(saved.startsWith(copied.trimEnd()), saved);
    await context.close();
  });
});

describe('a question of the program whose tab was closed', () => {
  let program;
  let browser;

  before(async () => {
    program = await startProgram({ args: ['--demo'] });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('is asked again in the tab opened next, which saves the file', async () => {
    const { context, page } = await openPage(browser, { viewport: WINDOW_SIZES[1] });
    await page.goto(program.url);
    await byTestId(page, 'log-entry').first().waitFor({ state: 'attached' });
    await byTestId(page, 'nav-logs').click();
    await byTestId(page, 'log-save').click();
    await byTestId(page, 'file-dialog').waitFor();
    await page.close();

    const next = await context.newPage();
    await next.goto(program.url);
    await byTestId(next, 'file-dialog').waitFor();
    assert.equal(await byTestId(next, 'file-title').textContent(), '保存操作日志');
    const downloaded = next.waitForEvent('download', { timeout: 30000 });
    await byTestId(next, 'file-ok').click();
    const download = await downloaded;
    assert.equal(await download.failure(), null);
    assert.match(download.suggestedFilename(), /^talvex-cps-log-\d{8}-\d{6}\.txt$/);
    // The command's answer went to the closed tab; this one sees the operation end.
    await next.waitForFunction(() => !document.body.classList.contains('device-busy'));
    await context.close();
  });
});

describe('log of a second page after the first one connected', () => {
  let session;

  before(async () => {
    session = await startPage({ image: { name: 'TV-LOG', bluetoothName: 'TV-LOG-BLE', savedChannels: 2 } });
  });

  after(() => session?.stop());

  it('shows the first page\'s connection once in both pages', async () => {
    await session.connect();
    assert.equal(connectedEntries(await logMessages(session.page)).length, 1);
    const browser = session.page.context().browser();
    const { context, page } = await openPage(browser, { viewport: WINDOW_SIZES[0] });
    await page.goto(session.program.url);
    await byTestId(page, 'log-entry').first().waitFor({ state: 'attached' });
    const second = await logMessages(page);
    assert.equal(connectedEntries(second).length, 1, second.join('\n'));
    assert.equal(connectedEntries(await logMessages(session.page)).length, 1);
    await context.close();
  });
});
