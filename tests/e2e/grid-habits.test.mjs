// Habits from spreadsheets and other radio tools in the channel grid, against a stand-in
// host: sorting by any column, rows inserted and deleted with the channels below
// shifting (one undo step), the standard tone lists offered while any value can still be
// typed, the slot and name columns kept in view when scrolling sideways, and a print
// style sheet that prints only a table of the used channels. Then an inserted and a
// deleted row written to the simulated radio through the program.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { byTestId, saveScreenshot, screenshotPath } from './lib/browser.mjs';
import { CONNECTED_STATUS, RADIO_PORT, calls, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { startConnectedPage } from './lib/session.mjs';

const STEPS = [1000, 2500, 5000, 6250, 10000, 12500, 25000];
const tone = (kind = 0, value = 0) => ({ kind, value });
const decoded = (number, frequencyHz, name, extra = {}) => ({
  number, frequencyHz, offsetHz: 0, direction: 0, name, band: frequencyHz > 400000000 ? 5 : 2, bandName: '', narrow: false, step: 0,
  scrambler: 0, power: 1, busyLockout: false, reverse: false, signaling: false, pttId: 0, audio: 0, scanList: 255, squelch: 1,
  rxTone: tone(), txTone: tone(), signalingSystem: 0, aprsPtt: 0, aprsTxChannel: 0, aprsReceive: false, ...extra,
});
// CH001–CH004 used, CH005 empty, CH006 used, CH009 anomalous.
const GRID = {
  token: 'grid', slotCount: 999, issues: [{ number: 9, reason: '频段属性异常（0x0F）' }],
  channels: [decoded(1, 145500000, 'CALL'), decoded(2, 438500000, 'RPT', { power: 0 }), decoded(3, 446006250, 'PMR1', { rxTone: tone(1, 885) }),
    decoded(4, 144800000, 'APRS'), decoded(6, 430050000, 'BEACON', { txTone: tone(2, 19) })],
};
const PREVIEW = {
  token: 'tx', changedBytes: 140, changedBlocks: 2, atomicNote: '',
  regions: [{ region: { id: 'channels', name: '999 条信道记录' }, token: 'r1', confirmation: 'c1', changedBytes: 140, changedBlocks: 2 }],
};

const row = (page, slot) => page.locator(`[data-testid="channel-row"][data-slot="${slot}"]`);
const cell = (page, slot, key) => row(page, slot).locator(`[data-key="${key}"]`);
const shownSlots = (page, count) => page.locator('[data-testid="channel-row"]')
  .evaluateAll((rows, n) => rows.slice(0, n).map((tr) => Number(tr.dataset.slot)), count);
// The names the slots show; a slot drafted to be cleared shows none (its old name is struck out).
const names = (page, slots) => Promise.all(slots.map((slot) => row(page, slot).evaluate((tr) => (tr.classList.contains('row-clear') ? ''
  : tr.querySelector('[data-key="name"]').value))));

let pages;

before(async () => {
  pages = await startFakeHostPages();
});

after(() => pages?.stop());

function withGrid(body, viewport) {
  const answers = defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] });
  answers.bootstrap.result.steps = STEPS;
  Object.assign(answers, { readChannelGrid: { result: GRID }, previewChannelGrid: { result: PREVIEW },
    writeRegionTransaction: { result: { regions: ['channels'], blocks: 2, note: '' } } });
  return pages.withPage(answers, async (page) => {
    if (viewport) await page.setViewportSize(viewport);
    await byTestId(page, 'nav-channels').click();
    await byTestId(page, 'channel-read').click();
    await row(page, 1).waitFor();
    await body(page);
  });
}

async function pick(page, ...slots) {
  for (const slot of slots) await row(page, slot).locator('[data-testid="channel-pick"]').check();
}

describe('sorting', () => {
  it('orders by a column up and down with empty slots last, and back by slot', async () => {
    await withGrid(async (page) => {
      const cases = [
        ['name', [4, 6, 1, 3, 2, 9]], ['name', [2, 3, 1, 6, 4, 9]],
        ['rxMHz', [4, 1, 6, 2, 3, 9]], ['power', [2, 1, 3, 4, 6, 9]],
        ['rxValue', [1, 2, 4, 6, 3, 9]], ['slot', [1, 2, 3, 4, 6, 9]], ['slot', [999, 998, 997, 996, 995, 994]],
      ];
      await byTestId(page, 'channel-scope').selectOption('used');
      for (const [key, expected] of cases) {
        await byTestId(page, `channel-sort-${key}`).click();
        // The descending slot order is checked over every slot.
        if (key === 'slot' && expected[0] === 999) await byTestId(page, 'channel-scope').selectOption('all');
        assert.deepEqual(await shownSlots(page, expected.length), expected, `${key}`);
      }
      const sorted = page.locator('th[aria-sort]');
      assert.equal(await sorted.count(), 1);
      assert.equal(await sorted.getAttribute('aria-sort'), 'descending');
    });
  });

  it('sorts by what a draft shows and holds rows still (no dragging) while sorted', async () => {
    await withGrid(async (page) => {
      await cell(page, 6, 'name').fill('AAA');
      await byTestId(page, 'channel-sort-name').click();
      assert.deepEqual(await shownSlots(page, 3), [6, 4, 1]);
      assert.equal(await row(page, 6).locator('.drag-handle').getAttribute('draggable'), 'false');
      await saveScreenshot(page, 'talvex-e2e-grid-sorted-1280x800.png');
    }, { width: 1280, height: 800 });
  });
});

describe('inserting and deleting rows', () => {
  it('shifts the channels below into the first empty slot, as one undo step', async () => {
    await withGrid(async (page) => {
      await pick(page, 2);
      await byTestId(page, 'channel-insert').click();
      // CH002–CH004 move down into the empty CH005; CH006 stays.
      assert.deepEqual(await names(page, [1, 2, 3, 4, 5, 6]), ['CALL', '', 'RPT', 'PMR1', 'APRS', 'BEACON']);
      assert.equal(await cell(page, 3, 'power').evaluate((select) => select.selectedIndex), 0);
      assert.equal(await row(page, 2).locator('[data-testid="channel-status"]').textContent(), '待清空');
      assert.equal(await byTestId(page, 'channel-summary').textContent(), '草稿 4 个槽位 · 已选 1 个');
      await byTestId(page, 'channel-undo').click();
      assert.deepEqual(await names(page, [1, 2, 3, 4, 5, 6]), ['CALL', 'RPT', 'PMR1', 'APRS', '', 'BEACON']);
      assert.equal(await byTestId(page, 'channel-summary').textContent(), '草稿 0 个槽位 · 已选 1 个');
      await byTestId(page, 'channel-redo').click();
      assert.deepEqual(await names(page, [2, 3, 5]), ['', 'RPT', 'APRS']);
    });
  });

  it('deletes the selected rows, the run below each moving up, and writes them as one draft', async () => {
    await withGrid(async (page) => {
      await pick(page, 1, 3);
      await byTestId(page, 'channel-delete').click();
      // CH003 goes first (CH004 moves up), then CH001 (CH002 and the moved APRS move up).
      assert.deepEqual(await names(page, [1, 2, 3, 4, 5, 6]), ['RPT', 'APRS', '', '', '', 'BEACON']);
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-yes').click();
      const [preview] = await calls(page, 'previewChannelGrid');
      assert.deepEqual(preview.args.changes.map((change) => [change.number, change.clear ? 'clear' : change.source]),
        [[1, 2], [2, 4], [3, 'clear'], [4, 'clear']]);
    });
  });

  it('refuses a shift that reaches an anomalous slot or finds no empty slot', async () => {
    await withGrid(async (page) => {
      await pick(page, 6);
      await byTestId(page, 'channel-insert').click();
      // CH006 would move into CH007, which is empty: allowed.
      assert.deepEqual(await names(page, [6, 7]), ['', 'BEACON']);
      await byTestId(page, 'channel-undo').click();
      await cell(page, 7, 'rxMHz').fill('145.00000');
      await cell(page, 8, 'rxMHz').fill('145.02500');
      await byTestId(page, 'channel-insert').click();
      await page.locator('[data-testid="toast"]').getByText('当前范围有异常槽位').waitFor();
      assert.equal(await cell(page, 6, 'name').inputValue(), 'BEACON');
    });
  });
});

describe('tone lists', () => {
  it('offer the standard CTCSS tones or DCS codes by kind, and a typed value still counts', async () => {
    await withGrid(async (page) => {
      assert.equal(await page.locator('#tone-list-ctcss option').count(), 50);
      assert.equal(await page.locator('#tone-list-dcs option').count(), 104);
      const cases = [[3, 'rxValue', 'tone-list-ctcss'], [6, 'txValue', 'tone-list-dcs'], [1, 'rxValue', null]];
      for (const [slot, key, list] of cases) assert.equal(await cell(page, slot, key).getAttribute('list'), list, `CH${slot} ${key}`);
      await cell(page, 1, 'txKind').selectOption({ label: 'DCS-I' });
      assert.equal(await cell(page, 1, 'txValue').getAttribute('list'), 'tone-list-dcs');
      await cell(page, 1, 'txValue').fill('023');
      await cell(page, 3, 'rxValue').fill('88.6');
      await cell(page, 4, 'rxKind').selectOption({ label: 'CTCSS' });
      await cell(page, 4, 'rxValue').fill('300');
      const invalid = (slot, key) => cell(page, slot, key).evaluate((input) => input.parentElement.classList.contains('invalid'));
      assert.deepEqual([await invalid(1, 'txValue'), await invalid(3, 'rxValue'), await invalid(4, 'rxValue')], [false, false, true]);
    });
  });
});

describe('the slot and name columns', () => {
  it('stay in view when the grid scrolls sideways', async () => {
    await withGrid(async (page) => {
      const left = () => Promise.all([row(page, 1).locator('.cell-slot'), cell(page, 1, 'name'), cell(page, 1, 'rxMHz')]
        .map((node) => node.evaluate((element) => Math.round(element.getBoundingClientRect().left))));
      const before = await left();
      await page.locator('.channel-scroller').evaluate((scroller) => { scroller.scrollLeft = 600; });
      const scrolled = await left();
      assert.deepEqual(scrolled.slice(0, 2), before.slice(0, 2));
      assert.ok(scrolled[2] < before[2] - 300, `receive cell at ${scrolled[2]}, was ${before[2]}`);
      // What scrolls under the name is hidden behind it, not drawn over it.
      const atName = await cell(page, 1, 'name').evaluate((input) => {
        const rect = input.getBoundingClientRect();
        return document.elementFromPoint(rect.left + 4, rect.top + rect.height / 2) === input;
      });
      assert.equal(atName, true);
      await saveScreenshot(page, 'talvex-e2e-grid-scrolled-960x700.png');
    }, { width: 960, height: 700 });
  });
});

describe('printing', () => {
  it('prints a table of the used channels and nothing else', async () => {
    await withGrid(async (page) => {
      await cell(page, 5, 'rxMHz').fill('145.60000');
      await cell(page, 2, 'name').fill('RPT-2');
      await page.emulateMedia({ media: 'print' });
      const sheet = byTestId(page, 'channel-print');
      await sheet.waitFor();
      assert.equal(await byTestId(page, 'print-title').textContent(), '信道表 · 共 6 个信道');
      const rows = await page.locator('[data-testid="print-row"]').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
      assert.deepEqual(rows.map((cells) => cells[0]), ['CH001', 'CH002', 'CH003', 'CH004', 'CH005', 'CH006']);
      assert.deepEqual(rows[1].slice(0, 4), ['CH002', 'RPT-2', '438.50000', '438.50000']);
      assert.deepEqual(rows[2].slice(4, 6), ['CTCSS 88.5', '—']);
      assert.deepEqual(rows[5].slice(5, 6), ['DCS-N 023']);
      const visible = await page.evaluate(() => [...document.body.children]
        .filter((node) => node.getBoundingClientRect().height > 0).map((node) => node.dataset.testid ?? node.className));
      assert.deepEqual(visible, ['channel-print']);
      await saveScreenshot(page, 'talvex-e2e-grid-print.png', { fullPage: true });
      await page.emulateMedia({ media: 'screen' });
      assert.equal(await sheet.isVisible(), false);
      // The PDF, printed with the print style sheet, is kept to be looked at.
      await page.emulateMedia({ media: null });
      const pdf = await page.pdf({ landscape: true });
      assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
      writeFileSync(screenshotPath('talvex-e2e-grid-print.pdf'), pdf);
    });
  });
});

describe('inserted and deleted rows on the radio', () => {
  const CHANNELS = [
    { slot: 1, band: 2, frequencyHz: 145500000, name: 'CALL' },
    { slot: 2, band: 5, frequencyHz: 438500000, offsetHz: 7600000, direction: 2, name: 'RPT' },
    { slot: 3, band: 5, frequencyHz: 446006250, name: 'PMR1', rxTone: { kind: 1, value: 885 } },
    { slot: 5, band: 2, frequencyHz: 144800000, name: 'APRS' },
  ];
  let session;
  let page;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-ROWS', bluetoothName: 'TV-ROWS', channels: CHANNELS }, view: 'channels' });
    ({ page } = session);
    await byTestId(page, 'channel-read').click();
    await row(page, 5).waitFor({ timeout: 30000 });
  });

  after(() => session?.stop());

  async function writeDrafts() {
    await byTestId(page, 'channel-write').click();
    await byTestId(page, 'confirm-dialog').waitFor({ timeout: 20000 });
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'channel-summary').getByText('草稿 0 个槽位').waitFor({ timeout: 60000 });
    await byTestId(page, 'busy-strip').and(page.locator('.is-idle')).waitFor({ timeout: 60000 });
  }

  const frequency = (slot) => cell(page, slot, 'rxMHz').inputValue();

  it('writes the shifted channels and reads them back', async () => {
    await pick(page, 2);
    await byTestId(page, 'channel-insert').click();
    await writeDrafts();
    // RPT and PMR1 moved down into the empty CH004, with their offset and tone.
    assert.deepEqual(await names(page, [1, 2, 3, 4, 5]), ['CALL', '', 'RPT', 'PMR1', 'APRS']);
    assert.deepEqual([await frequency(3), await cell(page, 3, 'txMHz').inputValue()], ['438.50000', '430.90000']);
    assert.equal(await cell(page, 4, 'rxValue').inputValue(), '88.5');
    await pick(page, 1);
    await byTestId(page, 'channel-delete').click();
    await writeDrafts();
    // CH001 held the only channel of its run: deleting it moves nothing else.
    assert.deepEqual(await names(page, [1, 2, 3, 4, 5]), ['', '', 'RPT', 'PMR1', 'APRS']);
    await pick(page, 3);
    await byTestId(page, 'channel-delete').click();
    await writeDrafts();
    assert.deepEqual(await names(page, [3, 4, 5, 6]), ['PMR1', 'APRS', '', '']);
    assert.deepEqual([await frequency(3), await frequency(4)], ['446.00625', '144.80000']);
  });
});
