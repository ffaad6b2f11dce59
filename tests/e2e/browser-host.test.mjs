// The page's side of the browser shell's contract, against a stand-in shell:
// calls carry the token header, events arrive over the event stream, and the
// backend's file requests become an upload, a file name or a download.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { byTestId, launchBrowser, openPage } from './lib/browser.mjs';
import { eventually, startFakeBrowserShell } from './lib/fake-browser-shell.mjs';
import { defaultAnswers } from './lib/fake-host.mjs';

const TOKEN = '0123456789abcdef0123456789abcdef';
const DOWNLOAD = '/api/download/k1/backup.json';
const DOWNLOADED = '{"ok":true}';

describe('browser host', () => {
  let shell;
  let browser;
  let opened;
  let page;

  const requestsTo = (path) => shell.requests.filter((request) => request.path === path);
  const calls = () => requestsTo('/api/call').map((request) => JSON.parse(request.body.toString()).call);

  before(async () => {
    shell = await startFakeBrowserShell({ token: TOKEN, answers: defaultAnswers(), downloads: { [DOWNLOAD]: DOWNLOADED } });
    browser = await launchBrowser();
    opened = await openPage(browser);
    page = opened.page;
    await page.goto(shell.url);
    await shell.firstStream;
    await page.waitForFunction(() => !document.body.classList.contains('device-busy'));
    await byTestId(page, 'overview-platform').getByText('linux / amd64').waitFor();
  });

  after(async () => {
    await opened?.context.close();
    await browser?.close();
    await shell?.close();
  });

  it('starts up in the documented order with the token on every call', async () => {
    await eventually(() => calls().length >= 4);
    assert.deepEqual(calls().slice(0, 4), ['window.info', 'bootstrap', 'listPorts', 'status']);
    assert.ok(requestsTo('/api/call').every((request) => request.headers['x-talvex-token'] === TOKEN));
    assert.ok(await byTestId(page, 'window-buttons').isHidden());
  });

  it('keeps the token out of the address bar, cookies and the event stream address', async () => {
    assert.equal(new URL(page.url()).hash, '');
    assert.ok(!page.url().includes(TOKEN));
    assert.deepEqual(await opened.context.cookies(), []);
    assert.equal(await page.evaluate(() => document.cookie), '');
    const streams = requestsTo('/api/events');
    assert.ok(streams.length >= 1);
    assert.ok(streams.every((request) => !request.path.includes(TOKEN) && !JSON.stringify(request.query).includes(TOKEN)));
    assert.ok(requestsTo('/api/ticket').every((request) => request.headers['x-talvex-token'] === TOKEN));
  });

  it('shows journal events from the event stream', async () => {
    shell.emit('journal', { level: 'warning', message: '来自后台的记录' });
    await byTestId(page, 'log-badge').getByText('1').waitFor();
  });

  it('opens the event stream again with a new ticket when it ends', async () => {
    const before = shell.streamsOpened();
    shell.endStreams();
    await eventually(() => shell.streamsOpened() > before && shell.openStreams() === 1);
    const tickets = requestsTo('/api/events').map((request) => request.query.ticket);
    assert.equal(new Set(tickets).size, tickets.length, 'every stream used a ticket of its own');
    shell.emit('journal', { level: 'warning', message: '重新连接后的记录' });
    await byTestId(page, 'log-badge').getByText('2').waitFor();
  });

  it('uploads the chosen file for an open request', async () => {
    shell.emit('file.open', { request: 'r1', title: '载入备份', filterName: 'CPS 备份', patterns: '*.json;*.JSON', limit: 64 });
    await byTestId(page, 'file-dialog').waitFor();
    assert.equal(await byTestId(page, 'file-title').textContent(), '载入备份');
    assert.equal(await byTestId(page, 'file-input').getAttribute('accept'), '.json,.JSON');
    assert.ok(await byTestId(page, 'file-name').isHidden());
    await byTestId(page, 'file-input').setInputFiles({ name: 'too big.json', mimeType: 'application/json', buffer: Buffer.alloc(65) });
    await byTestId(page, 'file-ok').click();
    assert.equal(await byTestId(page, 'file-error').textContent(), '文件超过 64 B 上限。');
    assert.equal(requestsTo('/api/upload').length, 0);
    await byTestId(page, 'file-input').setInputFiles({ name: '备份 1.json', mimeType: 'application/json', buffer: Buffer.from('{"a":1}') });
    await byTestId(page, 'file-ok').click();
    await byTestId(page, 'file-dialog').waitFor({ state: 'hidden' });
    await eventually(() => requestsTo('/api/upload').length === 1);
    const [upload] = requestsTo('/api/upload');
    assert.deepEqual(upload.query, { request: 'r1' });
    assert.equal(upload.headers['x-talvex-token'], TOKEN);
    assert.equal(decodeURIComponent(upload.headers['x-file-name']), '备份 1.json');
    assert.equal(upload.body.toString(), '{"a":1}');
  });

  it('sends the name for a save request and cancels when asked', async () => {
    shell.emit('file.save', { request: 's1', title: '保存电台备份', defaultName: 'talvex-backup.json', filterName: 'CPS 备份', patterns: '*.json' });
    await byTestId(page, 'file-dialog').waitFor();
    assert.equal(await byTestId(page, 'file-name').inputValue(), 'talvex-backup.json');
    await byTestId(page, 'file-name').fill('今天.json');
    await byTestId(page, 'file-ok').click();
    await byTestId(page, 'file-dialog').waitFor({ state: 'hidden' });
    shell.emit('file.save', { request: 's2', title: '保存电台备份', defaultName: 'x.json', filterName: 'CPS 备份', patterns: '*.json' });
    await byTestId(page, 'file-dialog').waitFor();
    await byTestId(page, 'file-cancel').click();
    await byTestId(page, 'file-dialog').waitFor({ state: 'hidden' });
    await eventually(() => requestsTo('/api/save').length === 2);
    const saves = requestsTo('/api/save');
    assert.deepEqual(saves.map((request) => request.query), [{ request: 's1' }, { request: 's2', cancel: '1' }]);
    assert.deepEqual(JSON.parse(saves[0].body.toString()), { name: '今天.json' });
  });

  it('fetches a download, acknowledges its length and SHA-256, then saves it', async () => {
    const downloaded = page.waitForEvent('download');
    shell.emit('file.download', { key: 'k1', url: DOWNLOAD, name: 'backup.json', bytes: DOWNLOADED.length });
    const download = await downloaded;
    assert.equal(download.suggestedFilename(), 'backup.json');
    assert.equal((await readFile(await download.path())).toString(), DOWNLOADED);
    const receipts = requestsTo('/api/downloaded');
    assert.equal(receipts.length, 1, 'acknowledged before it was saved');
    assert.equal(receipts[0].headers['x-talvex-token'], TOKEN);
    assert.deepEqual(JSON.parse(receipts[0].body.toString()),
      { key: 'k1', bytes: DOWNLOADED.length, sha256: createHash('sha256').update(DOWNLOADED).digest('hex') });
    // A reconnected stream may hand the same download over again: it is taken once.
    shell.emit('file.download', { key: 'k1', url: DOWNLOAD, name: 'backup.json', bytes: DOWNLOADED.length });
    await new Promise((done) => setTimeout(done, 300));
    assert.equal(requestsTo('/api/downloaded').length, 1);
  });

  it('reconnects with the same token after a reload (F5)', async () => {
    const before = requestsTo('/api/call').length;
    const streams = shell.streamsOpened();
    await page.reload();
    await byTestId(page, 'overview-platform').getByText('linux / amd64').waitFor();
    await eventually(() => shell.streamsOpened() > streams && requestsTo('/api/call').length >= before + 4);
    const after = requestsTo('/api/call').slice(before);
    assert.ok(after.every((request) => request.headers['x-talvex-token'] === TOKEN));
    assert.equal(new URL(page.url()).hash, '');
    assert.equal(await byTestId(page, 'toast').filter({ hasText: '桥接未加载' }).count(), 0);
  });

  it('tells a new tab without the token how to get back', async () => {
    const other = await opened.context.newPage();
    await other.goto(new URL('/', shell.url).href);
    await byTestId(other, 'toast').filter({ hasText: '桥接未加载' }).waitFor();
    assert.match(await byTestId(other, 'toast-body').first().textContent(), /CPS 主程序启动时打印的地址.*或重新启动 CPS 主程序/);
    await other.close();
  });

  it('wrote no errors to the console', () => {
    assert.deepEqual(opened.errors, []);
  });
});
