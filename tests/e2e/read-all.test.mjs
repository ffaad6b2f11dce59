// 一键读取 against the program and the simulated radio, in the small window (960×700):
// one action fills every view that shows radio data under one progress bar, and every
// view fits the small window: the channel grid shows at least 12 rows and no two
// controls overlap anywhere. Then, against a stand-in host that holds a read, the busy
// strip's cancel stops the whole sequence.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, saveScreenshot } from './lib/browser.mjs';
import { startConnectedPage } from './lib/session.mjs';
import { CONNECTED_STATUS, RADIO_PORT, calls, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';

const SMALL = { width: 960, height: 700 };
const LARGE = { width: 1280, height: 800 };
const CHANNELS = Array.from({ length: 30 }, (_, index) => ({
  slot: index + 1, band: 5, frequencyHz: 438500000 + index * 25000, name: `RPT${index + 1}`, rxTone: { kind: 1, value: 885 },
}));
const VIEWS = ['overview', 'channels', 'bands', 'vfo', 'settings', 'data', 'broadcast', 'project', 'backup', 'resource', 'picture',
  'firmware', 'security', 'regions', 'nor', 'logs'];

// Pairs of visible controls and texts of the shown view and the connection bar that
// overlap; an element cut off by a scrolling box it sits in is left out (it is scrolled
// out of view, not under another), and so are the parts of one composite control (the
// port field and its list button).
function overlaps(page) {
  return page.evaluate(() => {
    const SELECTOR = 'button, input, select, textarea, h1, h2, h3, th, label, .toolbar-note, .fact-label, .fact-value, .view-description';
    const roots = [document.querySelector('[data-testid="connbar"]'), document.querySelector('.view:not([hidden])')];
    const clipped = (element, rect) => {
      for (let box = element.parentElement; box && box !== document.body; box = box.parentElement) {
        if (!/(auto|scroll|hidden)/.test(getComputedStyle(box).overflow)) continue;
        const outer = box.getBoundingClientRect();
        if (rect.left < outer.left - 1 || rect.right > outer.right + 1 || rect.top < outer.top - 1 || rect.bottom > outer.bottom + 1) return true;
      }
      return false;
    };
    const shown = roots.filter(Boolean).flatMap((root) => [...root.querySelectorAll(SELECTOR)]).map((element) => ({ element, rect: element.getBoundingClientRect() }))
      .filter(({ element, rect }) => rect.width > 0 && rect.height > 0 && getComputedStyle(element).visibility !== 'hidden' && !clipped(element, rect));
    const found = [];
    for (let i = 0; i < shown.length; i += 1) {
      for (let j = i + 1; j < shown.length; j += 1) {
        const [a, b] = [shown[i], shown[j]];
        if (a.element.contains(b.element) || b.element.contains(a.element)) continue;
        if (a.element.closest('.port-combo') && a.element.closest('.port-combo') === b.element.closest('.port-combo')) continue;
        const width = Math.min(a.rect.right, b.rect.right) - Math.max(a.rect.left, b.rect.left);
        const height = Math.min(a.rect.bottom, b.rect.bottom) - Math.max(a.rect.top, b.rect.top);
        const name = (element) => `${element.tagName.toLowerCase()}[${element.dataset.testid ?? ''}] ${element.textContent.trim().slice(0, 16)}`;
        if (width > 1 && height > 1) found.push(`${name(a.element)} × ${name(b.element)}`);
      }
    }
    const views = document.querySelector('.views');
    if (views.scrollWidth > views.clientWidth + 1) found.push(`the view is ${views.scrollWidth - views.clientWidth} px wider than its box`);
    for (const box of [...roots, views, ...roots[0].children]) {
      const right = box.getBoundingClientRect().right;
      if (right > window.innerWidth + 1) found.push(`${box.dataset.testid ?? box.className} ends ${Math.round(right - window.innerWidth)} px past the window`);
    }
    return found;
  });
}

// Channel rows shown whole inside the grid's scrolling box.
function wholeRows(page) {
  return page.evaluate(() => {
    const box = document.querySelector('.channel-scroller').getBoundingClientRect();
    return [...document.querySelectorAll('[data-testid="channel-row"]')]
      .filter((row) => { const rect = row.getBoundingClientRect(); return rect.top >= box.top && rect.bottom <= box.bottom + 0.5; }).length;
  });
}

const toastTitled = (page, title) => page.locator('[data-testid="toast"]').filter({ hasText: title }).last();

describe('一键读取 in the small window', () => {
  let session;
  let page;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-ALL', bluetoothName: 'TV-ALL', channels: CHANNELS }, view: 'overview', viewport: SMALL });
    ({ page } = session);
  });

  after(() => session?.stop());

  it('reads the channels, VFO, lists, settings, band plan and broadcast presets in one action', async () => {
    await page.evaluate(() => {
      window.progressLabels = new Set();
      const label = document.querySelector('[data-testid="progress-label"]');
      new MutationObserver(() => window.progressLabels.add(label.textContent)).observe(label, { childList: true, characterData: true, subtree: true });
    });
    await byTestId(page, 'read-all').click();
    await toastTitled(page, '一键读取').waitFor({ timeout: 120000 });
    const labels = await page.evaluate(() => [...window.progressLabels]);
    assert.match(await toastTitled(page, '一键读取').textContent(), /一键读取完成/);
    assert.equal(await byTestId(page, 'busy-strip').getAttribute('class').then((c) => c.includes('is-idle') || c.includes('is-hidden')), true);
    // One bar counts the steps of the whole sequence.
    assert.ok(labels.some((text) => /^1\/8 信道/.test(text)), labels.join(' | '));
    assert.ok(labels.some((text) => /^8\/8 /.test(text)), labels.join(' | '));
    await byTestId(page, 'nav-channels').click();
    assert.equal(await byTestId(page, 'channel-summary').textContent(), '草稿 0 个槽位 · 已选 0 个');
    assert.equal(await page.locator('[data-testid="channel-row"][data-slot="30"] [data-key="name"]').inputValue(), 'RPT30');
    await byTestId(page, 'nav-vfo').click();
    assert.equal(await byTestId(page, 'vfo-row').count(), 14);
    await byTestId(page, 'nav-settings').click();
    assert.ok(await byTestId(page, 'setting-row').count() > 0);
    await byTestId(page, 'nav-bands').click();
    assert.ok(await byTestId(page, 'band-row').count() > 0);
    await byTestId(page, 'nav-data').click();
    assert.equal(await byTestId(page, 'scan-row').count(), 32);
    await byTestId(page, 'nav-broadcast').click();
    assert.ok(await byTestId(page, 'radio-station').count() > 0);
  });

  it('shows at least 12 channel rows and lets nothing overlap in any view', async () => {
    await byTestId(page, 'nav-channels').click();
    assert.ok(await wholeRows(page) >= 12, `${await wholeRows(page)} whole rows`);
    for (const size of [SMALL, LARGE]) {
      await page.setViewportSize(size);
      for (const view of VIEWS) {
        await byTestId(page, `nav-${view}`).click();
        await page.locator('[data-testid="toast"] button').evaluateAll((buttons) => buttons.forEach((button) => button.click()));
        assert.deepEqual(await overlaps(page), [], `${view} at ${size.width}×${size.height}`);
        await saveScreenshot(page, `talvex-e2e-view-${view}-${size.width}x${size.height}.png`);
      }
    }
    await page.setViewportSize(SMALL);
  });

});

describe('一键读取 cancelled', () => {
  it('stops the whole sequence at the busy strip\'s cancel, its bar spanning every step', async () => {
    const pages = await startFakeHostPages();
    try {
      const answers = defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] });
      answers.readChannelGrid = { hold: true };
      await pages.withPage(answers, async (page) => {
        await page.setViewportSize(SMALL);
        await byTestId(page, 'read-all').click();
        await byTestId(page, 'progress-label').getByText('1/8 信道').waitFor();
        await page.evaluate(() => window.__fakeHost.emit('busy', { busy: true, operation: '读取信道表' }));
        await page.evaluate(() => window.__fakeHost.emit('progress', { stage: 'channel-grid', done: 500, total: 1000, message: '读取信道' }));
        // Half of the first of eight steps.
        assert.equal(await byTestId(page, 'progress-fill').evaluate((fill) => fill.style.width), '6.25%');
        assert.equal(await byTestId(page, 'progress-label').textContent(), '1/8 信道：读取信道 · 500 / 1000');
        assert.equal(await byTestId(page, 'busy-operation').textContent(), '一键读取');
        await saveScreenshot(page, 'talvex-e2e-read-all-running-960x700.png');
        await byTestId(page, 'busy-cancel').click();
        await page.evaluate(() => window.__fakeHost.emit('busy', { busy: false, operation: '' }));
        const stopped = toastTitled(page, '一键读取已停止');
        await stopped.waitFor();
        assert.match(await stopped.textContent(), /尚未读取任何内容/);
        for (const command of ['readVFO', 'readScanLists', 'readSettings', 'readBands', 'readRadioBanks']) {
          assert.deepEqual(await calls(page, command), [], command);
        }
        assert.equal(await byTestId(page, 'read-all').isDisabled(), false);
      });
    } finally {
      await pages.stop();
    }
  });
});
