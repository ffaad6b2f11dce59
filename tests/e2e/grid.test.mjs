// The channel grid: its page-side rules against a stand-in host (draft encoding,
// validation, copy and paste, rotation, filters), then the whole road against the
// program and the simulated radio (edit, paste, write, re-read, an interrupted write).

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, RADIO_PORT, calls, defaultAnswers, setAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { startConnectedPage } from './lib/session.mjs';

const STEPS = [1000, 1500, 2000, 2500, 5000, 6250, 8330, 9000, 10000, 12500, 15000, 20000, 25000];
const BAND_NAMES = ['25–76 MHz', '108–136 MHz', '136–174 MHz', '174–350 MHz', '350–400 MHz', '400–470 MHz', '470–580 MHz'];

const row = (page, slot) => page.locator(`[data-testid="channel-row"][data-slot="${slot}"]`);
const cell = (page, slot, key) => row(page, slot).locator(`[data-key="${key}"]`);

// Values of a row's cells: text inputs by value, selects by the chosen label, check boxes as booleans.
function rowValues(page, slot, keys) {
  return row(page, slot).evaluate((tr, wanted) => Object.fromEntries(wanted.map((key) => {
    const input = tr.querySelector(`[data-key="${key}"]`);
    if (input.tagName === 'SELECT') return [key, input.selectedOptions[0]?.textContent];
    return [key, input.type === 'checkbox' ? input.checked : input.value];
  })), keys);
}

async function selectCell(page, slot, key, label) {
  await cell(page, slot, key).selectOption({ label });
}

async function pickSlots(page, slots) {
  for (const slot of slots) await row(page, slot).locator('[data-testid="channel-pick"]').check();
}

async function paste(page, first) {
  await byTestId(page, 'channel-paste-target').fill(String(first));
  await byTestId(page, 'channel-paste').click();
}

const summary = (page) => byTestId(page, 'channel-summary').textContent();

describe('channel grid page rules', () => {
  const tone = (kind = 0, value = 0) => ({ kind, value });
  // A decoded channel as the backend sends it.
  const decoded = (number, frequencyHz, band, extra = {}) => ({
    number, frequencyHz, frequency: (frequencyHz / 1e6).toFixed(5), offsetHz: 0, direction: 0, name: '', band, bandName: BAND_NAMES[band],
    narrow: false, step: 0, stepHz: 1000, scrambler: 0, power: 1, busyLockout: false, reverse: false, signaling: false, pttId: 0,
    audio: 0, scanList: 255, squelch: 1, rxTone: tone(), txTone: tone(), signalingSystem: 0, aprsPtt: 0, aprsTxChannel: 0,
    aprsReceive: false, tone: '无', ...extra,
  });
  const GRID = {
    token: 'grid-token',
    slotCount: 999,
    channels: [
      decoded(1, 145500000, 2, { name: 'CALL' }),
      decoded(2, 438500000, 5, { name: 'RPT', offsetHz: 7600000, direction: 0x32, rxTone: tone(1, 885), power: 7 }),
      decoded(60, 446006250, 5, { name: 'PMR1' }),
    ],
    issues: [{ number: 5, reason: '频段属性异常（0x0F）' }],
  };
  const PREVIEW = {
    token: 'tx', changedBytes: 70, changedBlocks: 3, atomicNote: '写入前重新核对相关信道块和属性表，发现变化就中止。写入中断时会报告已完成的区域。',
    regions: [
      { region: { id: 'channels', name: '999 条信道记录' }, token: 'r1', confirmation: 'WRITE CHANNELS 0123abcd', changedBytes: 60, changedBlocks: 2 },
      { region: { id: 'attributes', name: '信道与 VFO 属性' }, token: 'r2', confirmation: 'WRITE ATTRIBUTES 89abcdef', changedBytes: 10, changedBlocks: 1 },
    ],
  };

  let pages;

  before(async () => {
    pages = await startFakeHostPages();
  });

  after(() => pages?.stop());

  const answers = (extra = {}) => {
    const base = defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] });
    base.bootstrap.result.steps = STEPS;
    return { ...base, readChannelGrid: { result: GRID }, previewChannelGrid: { result: PREVIEW },
      writeRegionTransaction: { result: { regions: ['channels', 'attributes'], blocks: 3, note: '' } }, ...extra };
  };

  function withGrid(body, extra) {
    return pages.withPage(answers(extra), async (page) => {
      await byTestId(page, 'nav-channels').click();
      await byTestId(page, 'channel-read').click();
      await row(page, 1).waitFor();
      await body(page);
    });
  }

  it('shows decoded channels, issues and empty slots', async () => {
    await withGrid(async (page) => {
      assert.deepEqual(await rowValues(page, 2, ['name', 'rxMHz', 'txMHz', 'power', 'rxKind', 'rxValue', 'txKind', 'scanList', 'step']), {
        name: 'RPT', rxMHz: '438.50000', txMHz: '430.90000', power: '原值 7', rxKind: 'CTCSS', rxValue: '88.5', txKind: '无',
        scanList: '无', step: '1 kHz',
      });
      assert.equal(await row(page, 1).locator('[data-testid="channel-status"]').textContent(), '136–174 MHz');
      assert.equal(await row(page, 5).locator('[data-testid="channel-status"]').textContent(), '频段属性异常（0x0F）');
      assert.equal(await row(page, 4).locator('[data-testid="channel-status"]').textContent(), '空槽');
      assert.equal(await byTestId(page, 'channel-page-status').textContent(), '第 1 / 20 页 · 第 1–50 行，共 999 行');
      assert.ok(await byTestId(page, 'channel-write').isDisabled(), 'nothing to write without drafts');
    });
  });

  it('sends each kind of draft in the documented shape and re-reads after the write', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('NEW');
      await selectCell(page, 1, 'power', '低功率');
      await cell(page, 2, 'txMHz').fill('');
      await selectCell(page, 2, 'rxKind', 'DCS-I');
      await cell(page, 2, 'rxValue').fill('023');
      await selectCell(page, 2, 'txKind', 'RAW24');
      await cell(page, 2, 'txValue').fill('0xFFFFFF');
      await pickSlots(page, [5]);
      await byTestId(page, 'channel-clear').click();
      await cell(page, 4, 'rxMHz').fill('446.00625');
      await cell(page, 4, 'txMHz').fill('446.10625');
      await selectCell(page, 4, 'rxKind', 'CTCSS');
      await cell(page, 4, 'rxValue').fill('100');
      assert.equal(await row(page, 5).locator('[data-testid="channel-status"]').textContent(), '待清空');
      assert.equal(await summary(page), '草稿 4 个槽位 · 已选 1 个');
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal(await byTestId(page, 'confirm-title').textContent(), '写入信道表');
      assert.equal((await byTestId(page, 'confirm-text').textContent()).split('\n')[0], '4 个槽位有草稿');
      const [preview] = await calls(page, 'previewChannelGrid');
      assert.deepEqual(preview.args, {
        token: 'grid-token',
        changes: [
          { number: 1, source: 1, fields: { name: 'NEW', power: 0 } },
          { number: 2, source: 2, fields: { frequencyHz: 438500000, direction: 0, offsetHz: 0, rxTone: { kind: 3, value: 19 }, txTone: { kind: 5, value: 0xffffff } } },
          { number: 4, source: 0, fields: { frequencyHz: 446006250, direction: 1, offsetHz: 100000, rxTone: { kind: 1, value: 1000 } } },
          { number: 5, clear: true },
        ],
      });
      await byTestId(page, 'confirm-yes').click();
      await page.waitForFunction(() => window.__fakeHost.callsOf('readChannelGrid').length === 2);
      assert.deepEqual((await calls(page, 'writeRegionTransaction'))[0].args, {
        token: 'tx',
        regions: [{ id: 'channels', token: 'r1', confirmation: 'WRITE CHANNELS 0123abcd' }, { id: 'attributes', token: 'r2', confirmation: 'WRITE ATTRIBUTES 89abcdef' }],
      });
      await byTestId(page, 'channel-summary').getByText('草稿 0 个槽位 · 已选 0 个').waitFor();
    });
  });

  it('drops a draft whose fields are all set back to their original values', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('X');
      await selectCell(page, 1, 'narrow', '窄带');
      await cell(page, 4, 'name').fill('NEW');
      assert.equal(await summary(page), '草稿 2 个槽位 · 已选 0 个');
      await cell(page, 1, 'name').fill('CALL');
      await selectCell(page, 1, 'narrow', '宽带');
      await cell(page, 4, 'name').fill('');
      assert.equal(await summary(page), '草稿 0 个槽位 · 已选 0 个');
      assert.equal(await row(page, 1).locator('[data-testid="channel-status"]').textContent(), '136–174 MHz');
      assert.equal(await page.locator('.channel-row.row-draft').count(), 0);
      assert.ok(await byTestId(page, 'channel-write').isDisabled());
    });
  });

  it('refuses invalid frequencies and tones in the page, before any preview', async () => {
    const cases = [
      [{ rxMHz: '1234.5' }, 'CH001 接收 MHz：请输入 MHz 数值，最多 3 位整数、5 位小数'],
      [{ rxMHz: '145.123456' }, 'CH001 接收 MHz：请输入 MHz 数值，最多 3 位整数、5 位小数'],
      [{ txMHz: '0' }, 'CH001 发射 MHz：频率必须大于 0'],
      [{ rxKind: 'CTCSS', rxValue: '59.9' }, 'CH001 接收亚音：CTCSS 必须在 60.0–260.0 Hz。'],
      [{ rxKind: 'CTCSS', rxValue: '88.55' }, 'CH001 接收亚音：CTCSS 必须在 60.0–260.0 Hz。'],
      [{ txKind: 'DCS-N', txValue: '8' }, 'CH001 发射亚音：DCS 码必须是 0..777 的三位八进制样式'],
      [{ txKind: 'RAW23', txValue: '0x800000' }, 'CH001 发射亚音：RAW23 必须是 23 位十六进制码'],
      [{ rxKind: 'DCS-I' }, 'CH001 接收亚音：请输入亚音数值'],
    ];
    await withGrid(async (page) => {
      for (const [edits, message] of cases) {
        for (const [key, value] of Object.entries(edits)) {
          if (key.endsWith('Kind')) await selectCell(page, 1, key, value);
          else await cell(page, 1, key).fill(value);
        }
        assert.ok(await row(page, 1).locator('td.invalid').count() > 0, `${message}: the cell is marked`);
        await byTestId(page, 'channel-write').click();
        assert.equal(await byTestId(page, 'channel-error').textContent(), message);
        await byTestId(page, 'channel-read').click();
        assert.equal(await byTestId(page, 'confirm-title').textContent(), '重新读取信道');
        assert.equal(await byTestId(page, 'confirm-text').textContent(), '重新读取会撤销当前表格中的草稿。');
        await byTestId(page, 'confirm-yes').click();
        await byTestId(page, 'channel-summary').getByText('草稿 0 个槽位').waitFor();
      }
      await cell(page, 6, 'name').fill('NOFREQ');
      await byTestId(page, 'channel-write').click();
      assert.equal(await byTestId(page, 'channel-error').textContent(), '请先填写 CH006 的接收频率');
      assert.equal((await calls(page, 'previewChannelGrid')).length, 0);
    });
  });

  it('pastes copied slots with their drafts, refusing a range past the last slot', async () => {
    await withGrid(async (page) => {
      await cell(page, 2, 'name').fill('RPT2');
      await pickSlots(page, [2, 1]);
      await byTestId(page, 'channel-copy').click();
      assert.equal(await byTestId(page, 'channel-clipboard').textContent(), '剪贴板 2 个槽位');
      await byTestId(page, 'channel-paste-target').fill('999');
      assert.ok(await byTestId(page, 'channel-paste').isDisabled(), 'CH999 + 1 slot would run past the last slot');
      await byTestId(page, 'channel-search').fill('call');
      await paste(page, 998);
      assert.equal(await byTestId(page, 'channel-search').inputValue(), '', 'pasting resets the filters');
      assert.equal(await byTestId(page, 'channel-page-status').textContent(), '第 20 / 20 页 · 第 951–999 行，共 999 行');
      assert.deepEqual(await rowValues(page, 998, ['name', 'rxMHz']), { name: 'CALL', rxMHz: '145.50000' });
      assert.deepEqual(await rowValues(page, 999, ['name', 'rxMHz']), { name: 'RPT2', rxMHz: '438.50000' });
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-no').click();
      const [preview] = await calls(page, 'previewChannelGrid');
      assert.deepEqual(preview.args.changes, [
        { number: 2, source: 2, fields: { name: 'RPT2' } },
        { number: 998, source: 1, fields: {} },
        { number: 999, source: 2, fields: { name: 'RPT2' } },
      ]);
    });
  });

  it('rotates drafts by dragging a row, but not across a slot with an issue', async () => {
    await withGrid(async (page) => {
      const handle = (slot) => row(page, slot).locator('[data-testid="channel-handle"]');
      await handle(1).dragTo(row(page, 2));
      assert.deepEqual(await rowValues(page, 1, ['name']), { name: 'RPT' });
      assert.deepEqual(await rowValues(page, 2, ['name']), { name: 'CALL' });
      await handle(2).dragTo(row(page, 5));
      await page.getByText('当前范围有异常槽位').waitFor();
      assert.deepEqual(await rowValues(page, 2, ['name']), { name: 'CALL' }, 'a refused rotation changes nothing');
      await handle(4).dragTo(row(page, 1));
      assert.equal(await row(page, 1).locator('[data-testid="channel-status"]').textContent(), '待清空', 'the empty CH004 moved up');
      assert.equal(await row(page, 2).locator('[data-testid="channel-status"]').textContent(), '400–470 MHz', 'RPT is back home');
      assert.deepEqual(await rowValues(page, 3, ['name']), { name: 'CALL' });
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-no').click();
      const [preview] = await calls(page, 'previewChannelGrid');
      assert.deepEqual(preview.args.changes, [{ number: 1, clear: true }, { number: 3, source: 1, fields: {} }]);
    });
  });

  it('filters by scope, band and search and pages the result', async () => {
    await withGrid(async (page) => {
      await byTestId(page, 'channel-scope').selectOption('used');
      assert.equal(await byTestId(page, 'channel-page-status').textContent(), '第 1 / 1 页 · 第 1–4 行，共 4 行');
      await byTestId(page, 'channel-band').selectOption({ label: '400–470 MHz' });
      assert.deepEqual(await byTestId(page, 'channel-row').evaluateAll((rows) => rows.map((tr) => tr.dataset.slot)), ['2', '60']);
      await byTestId(page, 'channel-band').selectOption('all');
      await byTestId(page, 'channel-search').fill('pmr');
      assert.deepEqual(await byTestId(page, 'channel-row').evaluateAll((rows) => rows.map((tr) => tr.dataset.slot)), ['60']);
      await byTestId(page, 'channel-search').fill('异常');
      assert.deepEqual(await byTestId(page, 'channel-row').evaluateAll((rows) => rows.map((tr) => tr.dataset.slot)), ['5']);
      await byTestId(page, 'channel-search').fill('');
      await byTestId(page, 'channel-scope').selectOption('all');
      await byTestId(page, 'channel-next').click();
      assert.equal(await byTestId(page, 'channel-page-status').textContent(), '第 2 / 20 页 · 第 51–100 行，共 999 行');
      await byTestId(page, 'channel-page-size').selectOption('200');
      assert.equal(await byTestId(page, 'channel-page-status').textContent(), '第 1 / 5 页 · 第 1–200 行，共 999 行');
    });
  });

  it('keeps cells read-only on a radio that cannot be written', async () => {
    const readOnly = { ...CONNECTED_STATUS, canWrite: false, writeVersionSupported: false };
    await withGrid(async (page) => {
      assert.ok(await cell(page, 1, 'name').isDisabled());
      assert.equal(await row(page, 1).locator('[data-testid="channel-handle"]').getAttribute('draggable'), 'false');
    }, { status: { result: readOnly }, pollConnection: { result: { ports: [RADIO_PORT], status: readOnly } },
      bootstrap: { result: { ...defaultAnswers().bootstrap.result, steps: STEPS, status: readOnly } } });
  });

  it('keeps drafts when the radio is unplugged', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('KEEP');
      await setAnswers(page, { pollConnection: { result: { ports: [], status: { connected: false, busy: false, operation: '', lastError: '' } } } });
      await page.getByText('草稿暂留在当前页面。插回后可建立新连接。').waitFor();
      assert.deepEqual(await rowValues(page, 1, ['name']), { name: 'KEEP' });
      assert.equal(await summary(page), '草稿 1 个槽位 · 已选 0 个');
    });
  });
});

describe('channel grid with the program and a simulated radio', () => {
  const CHANNELS = [
    { slot: 1, band: 2, frequencyHz: 145500000, name: 'CALL' },
    { slot: 2, band: 5, frequencyHz: 438500000, offsetHz: 7600000, direction: 2, name: 'RPT', rxTone: { kind: 1, value: 885 }, txTone: { kind: 2, value: 0o23 } },
    { slot: 60, band: 5, frequencyHz: 446006250, name: 'PMR1' },
  ];
  let session;
  let radio;
  let page;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-GRID', bluetoothName: 'TV-GRID', channels: CHANNELS }, view: 'channels' });
    ({ radio, page } = session);
  });

  after(() => session?.stop());

  async function waitForRead() {
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 30000 });
    await byTestId(page, 'channel-summary').getByText('草稿 0 个槽位').waitFor();
  }

  it('reads the grid the radio holds', async () => {
    await byTestId(page, 'channel-read').click();
    await row(page, 2).waitFor({ timeout: 30000 });
    assert.deepEqual(await rowValues(page, 2, ['name', 'rxMHz', 'txMHz', 'rxKind', 'rxValue', 'txKind', 'txValue']), {
      name: 'RPT', rxMHz: '438.50000', txMHz: '430.90000', rxKind: 'CTCSS', rxValue: '88.5', txKind: 'DCS-N', txValue: '023',
    });
    assert.equal(await row(page, 1).locator('[data-testid="channel-status"]').textContent(), '136–174 MHz');
    assert.equal(await row(page, 3).locator('[data-testid="channel-status"]').textContent(), '空槽');
  });

  it('writes cells edited on two pages and a pasted range, then shows the values read back', async () => {
    await cell(page, 1, 'name').fill('CALL1');
    await cell(page, 2, 'txMHz').fill('');
    await cell(page, 3, 'rxMHz').fill('433.5');
    await cell(page, 3, 'name').fill('NEW3');
    await pickSlots(page, [1, 2]);
    await byTestId(page, 'channel-copy').click();
    await byTestId(page, 'channel-next').click();
    await selectCell(page, 60, 'rxKind', 'CTCSS');
    await cell(page, 60, 'rxValue').fill('100.0');
    await paste(page, 100);
    assert.equal(await summary(page), '草稿 6 个槽位 · 已选 2 个');
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `grid-${viewport.width}x${viewport.height}.png`);
    }
    await byTestId(page, 'channel-write').click();
    await byTestId(page, 'confirm-dialog').waitFor({ timeout: 20000 });
    const confirmation = (await byTestId(page, 'confirm-text').textContent()).split('\n');
    assert.equal(confirmation[0], '6 个槽位有草稿');
    assert.equal(confirmation.at(-1), '写入前重新核对相关信道块和属性表，发现变化就中止。写入中断时会报告已完成的区域。');
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 60000 });
    await byTestId(page, 'channel-summary').getByText('草稿 0 个槽位').waitFor({ timeout: 30000 });
    assert.equal(await byTestId(page, 'channel-page-status').textContent(), '第 2 / 20 页 · 第 51–100 行，共 999 行', 'the page is kept');
    assert.deepEqual(await rowValues(page, 60, ['name', 'rxKind', 'rxValue']), { name: 'PMR1', rxKind: 'CTCSS', rxValue: '100.0' });
    assert.deepEqual(await rowValues(page, 100, ['name', 'rxMHz', 'txMHz']), { name: 'CALL1', rxMHz: '145.50000', txMHz: '145.50000' });
    assert.equal(await row(page, 100).locator('[data-testid="channel-status"]').textContent(), '136–174 MHz');
    await byTestId(page, 'channel-previous').click();
    assert.deepEqual(await rowValues(page, 2, ['name', 'txMHz', 'rxValue']), { name: 'RPT', txMHz: '438.50000', rxValue: '88.5' });
    assert.deepEqual(await rowValues(page, 3, ['name', 'rxMHz', 'power', 'squelch']), { name: 'NEW3', rxMHz: '433.50000', power: '高功率', squelch: '1' });
    assert.equal(await row(page, 3).locator('[data-testid="channel-status"]').textContent(), '400–470 MHz');
    assert.equal(await radio.control('get 0x11063 2'), 'ok 0205', 'slots 100 and 101 are published in their bands');
  });

  it('reports a write that the radio does not keep as a possible partial update', async () => {
    await cell(page, 1, 'name').fill('FAULT');
    await cell(page, 4, 'rxMHz').fill('145.0');
    await radio.control('stuck 0x11000');
    await byTestId(page, 'channel-write').click();
    await byTestId(page, 'confirm-yes').click();
    const failure = page.locator('[data-testid="toast"][data-kind="error"]').filter({ hasText: '写入失败 · 设备可能已部分更新' });
    await failure.waitFor({ timeout: 60000 });
    const message = await failure.locator('[data-testid="toast-body"]').textContent();
    assert.match(message, /已完成区域：999 条信道记录/, 'regions by their names');
    assert.equal(await summary(page), '草稿 2 个槽位 · 已选 0 个', 'the drafts stay for another try');
    await radio.control('clear');
    await byTestId(page, 'channel-read').click();
    await byTestId(page, 'confirm-yes').click();
    await waitForRead();
    assert.deepEqual(await rowValues(page, 1, ['name']), { name: 'FAULT' }, 'the records reached the radio');
    assert.equal(await row(page, 4).locator('[data-testid="channel-status"]').textContent(), '空槽', 'the attribute table did not');
  });

  it('wrote no errors to the console', () => {
    assert.deepEqual(session.errors, []);
  });
});
