// The channel grid as a spreadsheet: keys that move between cells, a block pasted from a
// spreadsheet, fill down, undo and redo across cells, and a write confirmation that lists
// old → new per channel above the byte summary. Against a stand-in host; then a receive
// frequency edited, pasted or filled down, which takes the transmit one along, against the
// program and the simulated radio.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, RADIO_PORT, calls, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { startConnectedPage } from './lib/session.mjs';

const STEPS = [1000, 1500, 2000, 2500, 5000, 6250, 8330, 9000, 10000, 12500, 15000, 20000, 25000];
const tone = (kind = 0, value = 0) => ({ kind, value });
const decoded = (number, frequencyHz, band, extra = {}) => ({
  number, frequencyHz, offsetHz: 0, direction: 0, name: '', band, bandName: '', narrow: false, step: 0, scrambler: 0, power: 1,
  busyLockout: false, reverse: false, signaling: false, pttId: 0, audio: 0, scanList: 255, squelch: 1, rxTone: tone(), txTone: tone(),
  signalingSystem: 0, aprsPtt: 0, aprsTxChannel: 0, aprsReceive: false, ...extra,
});
const GRID = {
  token: 'grid', slotCount: 999, issues: [{ number: 7, reason: '频段属性异常（0x0F）' }],
  channels: [decoded(1, 145500000, 2, { name: 'CALL' }), decoded(2, 438500000, 5, { name: 'RPT' }), decoded(3, 446006250, 5, { name: 'PMR1' })],
};
const PREVIEW = {
  token: 'tx', changedBytes: 70, changedBlocks: 3, atomicNote: '',
  regions: [{ region: { id: 'channels', name: '999 条信道记录' }, token: 'r1', confirmation: 'c1', changedBytes: 70, changedBlocks: 3 }],
};

const row = (page, slot) => page.locator(`[data-testid="channel-row"][data-slot="${slot}"]`);
const cell = (page, slot, key) => row(page, slot).locator(`[data-key="${key}"]`);
const focused = (page) => page.evaluate(() => {
  const active = document.activeElement;
  return [Number(active.closest('tr')?.dataset.slot), active.dataset.key];
});
const values = (page, slot, keys) => row(page, slot).evaluate((tr, wanted) => Object.fromEntries(wanted.map((key) => {
  const input = tr.querySelector(`[data-key="${key}"]`);
  return [key, input.tagName === 'SELECT' ? input.selectedOptions[0]?.textContent : input.type === 'checkbox' ? input.checked : input.value];
})), keys);

function pasteText(page, slot, key, text) {
  return cell(page, slot, key).evaluate((input, clip) => {
    input.focus();
    const data = new DataTransfer();
    data.setData('text/plain', clip);
    input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

let pages;

before(async () => {
  pages = await startFakeHostPages();
});

after(() => pages?.stop());

function withGrid(body, { status = CONNECTED_STATUS, extraAnswers = {} } = {}) {
  const answers = defaultAnswers({ status, ports: [RADIO_PORT] });
  answers.bootstrap.result.steps = STEPS;
  Object.assign(answers, { readChannelGrid: { result: GRID }, previewChannelGrid: { result: PREVIEW },
    writeRegionTransaction: { result: { regions: ['channels'], blocks: 3, note: '' } } }, extraAnswers);
  return pages.withPage(answers, async (page) => {
    await byTestId(page, 'nav-channels').click();
    await byTestId(page, 'channel-read').click();
    await row(page, 1).waitFor();
    await body(page);
  });
}

describe('grid keys', () => {
  it('move between cells with the arrows, Enter and Tab', async () => {
    const moves = [
      ['ArrowDown', [2, 'name']], ['ArrowDown', [3, 'name']], ['ArrowUp', [2, 'name']], ['Enter', [3, 'name']], ['Shift+Enter', [2, 'name']],
      ['ArrowRight', [2, 'rxMHz']], ['Tab', [2, 'txMHz']], ['Shift+Tab', [2, 'rxMHz']], ['ArrowLeft', [2, 'name']],
    ];
    await withGrid(async (page) => {
      await cell(page, 1, 'name').focus();
      for (const [key, where] of moves) {
        // The caret sits at the end of a text cell, so ArrowRight leaves it and ArrowLeft first moves inside.
        if (key === 'ArrowLeft') await page.keyboard.press('Home');
        await page.keyboard.press(key);
        assert.deepEqual(await focused(page), where, key);
      }
      await cell(page, 2, 'name').focus();
      await page.keyboard.press('End');
      await page.keyboard.press('ArrowLeft');
      assert.deepEqual(await focused(page), [2, 'name'], 'inside the text the caret moves, not the focus');
      await cell(page, 1, 'power').focus();
      await page.keyboard.press('ArrowDown');
      assert.deepEqual(await focused(page), [2, 'power'], 'a choice cell is left, not changed');
      assert.equal((await values(page, 1, ['power'])).power, '高功率');
    });
  });

  it('leave Enter and the arrows to an input method while it composes', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').focus();
      for (const key of ['Enter', 'ArrowDown', 'Tab']) {
        await cell(page, 1, 'name').evaluate((input, pressed) => input.dispatchEvent(
          new KeyboardEvent('keydown', { key: pressed, isComposing: true, bubbles: true, cancelable: true })), key);
        assert.deepEqual(await focused(page), [1, 'name'], key);
      }
    });
  });
});

describe('pasting from a spreadsheet', () => {
  it('turns a tab-separated block into drafts from the chosen cell on', async () => {
    await withGrid(async (page) => {
      await pasteText(page, 4, 'name', 'HOME\t145.55000\t\t窄带\t低功率\r\nNEXT\t433.50000\t434.50000\t宽带\t2\r\n');
      assert.deepEqual(await values(page, 4, ['name', 'rxMHz', 'txMHz', 'narrow', 'power']),
        { name: 'HOME', rxMHz: '145.55000', txMHz: '', narrow: '窄带', power: '低功率' });
      assert.deepEqual(await values(page, 5, ['name', 'rxMHz', 'txMHz', 'narrow', 'power']),
        { name: 'NEXT', rxMHz: '433.50000', txMHz: '434.50000', narrow: '宽带', power: '超高功率' });
      assert.equal(await byTestId(page, 'channel-summary').textContent(), '草稿 2 个槽位 · 已选 0 个');
      assert.equal(await byTestId(page, 'toast-body').last().textContent(), '10 个单元格');
    });
  });

  it('names the cells it cannot take and skips a slot with an issue', async () => {
    await withGrid(async (page) => {
      await pasteText(page, 6, 'narrow', '中等\t低功率\n宽带\t低功率');
      assert.equal(await byTestId(page, 'channel-error').textContent(),
        ['写入前请修正 2 处问题：', 'CH006 带宽：“中等”不是可选的带宽', 'CH007：当前范围有异常槽位，未粘贴'].join('\n'));
      assert.equal((await values(page, 6, ['power'])).power, '低功率');
      assert.equal(await row(page, 7).locator('[data-testid="channel-status"]').textContent(), '频段属性异常（0x0F）');
    });
  });

  it('leaves a tone value alone where its tone kind is 无, as fill down does', async () => {
    // Slot: the block pasted into it from its 接收亚音类型 cell, or into 接收亚音 alone.
    const cases = [
      { slot: 1, key: 'rxKind', text: '无\t88.5', rx: { rxKind: '无', rxValue: '' }, status: '' },
      { slot: 2, key: 'rxKind', text: 'CTCSS\t88.5', rx: { rxKind: 'CTCSS', rxValue: '88.5' }, status: '待写入' },
      { slot: 3, key: 'rxValue', text: '88.5\tCTCSS\t67.0', rx: { rxKind: '无', rxValue: '' }, status: '待写入' },
    ];
    await withGrid(async (page) => {
      for (const { slot, key, text, rx, status } of cases) {
        await pasteText(page, slot, key, `${text}\n`);
        assert.deepEqual(await values(page, slot, ['rxKind', 'rxValue']), rx, `CH00${slot}`);
        assert.equal(await row(page, slot).locator('[data-testid="channel-status"]').textContent(), status, `CH00${slot}`);
      }
      assert.deepEqual((await values(page, 3, ['txKind', 'txValue'])), { txKind: 'CTCSS', txValue: '67.0' });
      assert.equal(await byTestId(page, 'toast-body').last().textContent(), '2 个单元格');
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      const lines = (await byTestId(page, 'confirm-text').textContent()).split('\n');
      assert.deepEqual(lines.slice(0, 3), ['2 个槽位有草稿', 'CH002：接收亚音类型 无 → CTCSS，接收亚音 （空） → 88.5',
        'CH003：发射亚音类型 无 → CTCSS，发射亚音 （空） → 67.0']);
      await byTestId(page, 'confirm-no').click();
    });
  });

  it('leaves an ordinary one-cell paste to the text box', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('');
      await cell(page, 1, 'name').focus();
      await page.evaluate(() => navigator.clipboard?.writeText?.('x').catch(() => {}));
      await pasteText(page, 1, 'name', 'ONE');
      assert.equal(await byTestId(page, 'channel-error').isHidden(), true);
      assert.equal(await page.locator('[data-testid="toast"]').count(), 0, 'no block paste happened');
    });
  });
});

describe('fill down', () => {
  it('fills a marked range with its top cell, and one cell from the row above', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('FILL');
      await cell(page, 1, 'name').focus();
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Shift+ArrowDown');
      assert.equal(await page.locator('td.in-range').count(), 3);
      await page.keyboard.press('Control+d');
      for (const slot of [2, 3]) assert.equal((await values(page, slot, ['name'])).name, 'FILL');
      await cell(page, 5, 'power').focus();
      await cell(page, 4, 'power').selectOption({ label: '低功率' });
      await cell(page, 5, 'power').focus();
      await page.keyboard.press('Control+d');
      assert.equal((await values(page, 5, ['power'])).power, '低功率');
    });
  });

  it('forgets a marked range once the rows are redrawn', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('FILL');
      await cell(page, 4, 'power').selectOption({ label: '低功率' });
      await cell(page, 1, 'name').focus();
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Shift+ArrowDown');
      assert.equal(await page.locator('td.in-range').count(), 3);
      await page.keyboard.press('Control+z');
      assert.equal((await values(page, 4, ['power'])).power, '高功率', 'the undo redrew the rows');
      assert.equal(await page.locator('td.in-range').count(), 0);
      assert.deepEqual(await focused(page), [3, 'name']);
      await page.keyboard.press('Control+d');
      assert.equal((await values(page, 2, ['name'])).name, 'RPT', 'the range is not filled');
      assert.equal((await values(page, 3, ['name'])).name, 'RPT', 'one cell is filled from the row above');
    });
  });

  it('fills the selected slots from the first one with the button', async () => {
    await withGrid(async (page) => {
      await cell(page, 2, 'squelch').selectOption({ label: '5' });
      for (const slot of [2, 3, 4]) await row(page, slot).locator('[data-testid="channel-pick"]').check();
      await cell(page, 2, 'squelch').focus();
      await byTestId(page, 'channel-fill').click();
      for (const slot of [3, 4]) assert.equal((await values(page, slot, ['squelch'])).squelch, '5');
    });
  });
});

describe('undo and redo', () => {
  it('step back and forth through edits across cells, typing counting as one step', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').focus();
      await page.keyboard.type('XY');
      await cell(page, 2, 'power').selectOption({ label: '低功率' });
      await pasteText(page, 3, 'name', 'A\nB');
      const names = async () => [(await values(page, 1, ['name'])).name, (await values(page, 2, ['power'])).power,
        (await values(page, 3, ['name'])).name, (await values(page, 4, ['name'])).name];
      assert.deepEqual(await names(), ['CALLXY', '低功率', 'A', 'B']);
      await page.keyboard.press('Control+z');
      assert.deepEqual(await names(), ['CALLXY', '低功率', 'PMR1', '']);
      await page.keyboard.press('Control+z');
      assert.deepEqual(await names(), ['CALLXY', '高功率', 'PMR1', '']);
      await page.keyboard.press('Control+z');
      assert.deepEqual(await names(), ['CALL', '高功率', 'PMR1', '']);
      assert.equal(await byTestId(page, 'channel-summary').textContent(), '草稿 0 个槽位 · 已选 0 个');
      await page.keyboard.press('Control+Shift+z');
      await page.keyboard.press('Control+Shift+z');
      assert.deepEqual(await names(), ['CALLXY', '低功率', 'PMR1', '']);
      await byTestId(page, 'channel-redo').click();
      assert.deepEqual(await names(), ['CALLXY', '低功率', 'A', 'B']);
      assert.ok(await byTestId(page, 'channel-redo').isDisabled());
    });
  });
});

describe('write confirmation', () => {
  it('lists old → new per channel above the byte summary', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('NEW');
      await cell(page, 1, 'power').selectOption({ label: '低功率' });
      await cell(page, 4, 'rxMHz').fill('145.55000');
      await cell(page, 4, 'name').fill('HOME');
      await row(page, 3).locator('[data-testid="channel-pick"]').check();
      await byTestId(page, 'channel-clear').click();
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.deepEqual((await byTestId(page, 'confirm-text').textContent()).split('\n'), [
        '3 个槽位有草稿',
        'CH001：名称 CALL → NEW，功率 高功率 → 低功率',
        'CH003 删除（原 PMR1 · 446.00625 MHz）',
        'CH004 新建：名称 HOME，接收 MHz 145.55000',
        '本次事务共 1 个区域、70 B 差异。',
        '999 条信道记录：70 B，3 个 128 B 块',
        '开始写入前会重新读取全部区域；任一区域已变化则整体中止。',
      ]);
      await saveScreenshot(page, 'grid-confirmation.png');
      await byTestId(page, 'confirm-no').click();
      assert.equal((await calls(page, 'writeRegionTransaction')).length, 0);
    });
  });

  it('keeps the drafts as they were sent while the preview runs', async () => {
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('NEW');
      await byTestId(page, 'channel-write').click();
      await page.waitForFunction(() => window.__fakeHost.held.some((held) => held.call === 'previewChannelGrid'));
      assert.ok(await cell(page, 2, 'name').isDisabled(), 'cells take no typing while the operation runs');
      await pasteText(page, 2, 'name', 'A\tB');
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press('Control+z');
      assert.ok(await byTestId(page, 'channel-undo').isDisabled());
      await page.evaluate((preview) => window.__fakeHost.release('previewChannelGrid', { result: preview }), PREVIEW);
      await byTestId(page, 'confirm-dialog').waitFor();
      const confirmation = (await byTestId(page, 'confirm-text').textContent()).split('\n');
      assert.deepEqual(confirmation.slice(0, 2), ['1 个槽位有草稿', 'CH001：名称 CALL → NEW']);
      await byTestId(page, 'confirm-no').click();
      assert.deepEqual(await values(page, 1, ['name']), { name: 'NEW' });
      assert.deepEqual(await values(page, 2, ['name']), { name: 'RPT' });
    }, { extraAnswers: { previewChannelGrid: { hold: true } } });
  });

  it('shows what a write stopped by a cancel left behind', async () => {
    const partial = { error: { name: 'CPS', code: 'partial_write',
      message: '写入999 条信道记录失败：context canceled。已完成区域：无；未完成区域：无。设备可能处于部分更新状态，请重新读取并核对。' } };
    await withGrid(async (page) => {
      await cell(page, 1, 'name').fill('NEW');
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-yes').click();
      await page.waitForFunction(() => window.__fakeHost.held.some((held) => held.call === 'writeRegionTransaction'));
      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: true, operation: '写入信道表' }));
      await byTestId(page, 'busy-cancel').click();
      await byTestId(page, 'toast-title').getByText('写入失败 · 设备可能已部分更新').waitFor();
      assert.match(await byTestId(page, 'toast-body').first().textContent(), /部分更新状态/);
    }, { extraAnswers: { writeRegionTransaction: { hold: true, onCancel: partial } } });
  });

  it('says where the written drafts went', async () => {
    const cases = [
      [CONNECTED_STATUS, '已写入电台，并逐块读回校验。'],
      [{ ...CONNECTED_STATUS, transport: 'offline', offline: true }, '已写入内存中的工程镜像；导出 DAT 才会写到磁盘。'],
    ];
    for (const [status, note] of cases) {
      await withGrid(async (page) => {
        await cell(page, 1, 'name').fill('NEW');
        await byTestId(page, 'channel-write').click();
        await byTestId(page, 'confirm-yes').click();
        await byTestId(page, 'toast-body').getByText(note).waitFor();
      }, { status });
    }
  });

  it('strikes through the rows marked for clearing', async () => {
    await withGrid(async (page) => {
      await row(page, 2).locator('[data-testid="channel-pick"]').check();
      await byTestId(page, 'channel-clear').click();
      const decoration = (key) => cell(page, 2, key).evaluate((input) => getComputedStyle(input).textDecorationLine);
      for (const key of ['name', 'rxMHz', 'power']) assert.equal(await decoration(key), 'line-through', key);
      assert.equal(await cell(page, 1, 'name').evaluate((input) => getComputedStyle(input).textDecorationLine), 'none');
    });
  });
});

describe('receive frequency with the program and a simulated radio', () => {
  const CHANNELS = [
    { slot: 1, band: 5, frequencyHz: 430025000, name: 'SIMPLEX' },
    { slot: 2, band: 2, frequencyHz: 145600000, offsetHz: 600000, direction: 1, name: 'RPT+' },
    { slot: 3, band: 5, frequencyHz: 438500000, offsetHz: 7600000, direction: 2, name: 'RPT-' },
    { slot: 4, band: 2, frequencyHz: 145500000, name: 'CALL' },
    { slot: 5, band: 5, frequencyHz: 433500000, name: 'FILL' },
    { slot: 6, band: 2, frequencyHz: 145600000, offsetHz: 600000, direction: 1, name: 'FILLED' },
    { slot: 7, band: 5, frequencyHz: 438500000, offsetHz: 7600000, direction: 2, name: 'TXFIRST' },
    { slot: 8, band: 2, frequencyHz: 145500000, name: 'TXLAST' },
  ];
  const FREQUENCIES = ['rxMHz', 'txMHz'];
  let session;
  let page;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-FOLLOW', bluetoothName: 'TV-FOLLOW', channels: CHANNELS }, view: 'channels' });
    ({ page } = session);
    await byTestId(page, 'channel-read').click();
    await row(page, 8).waitFor({ timeout: 30000 });
  });

  after(() => session?.stop());

  // Writes the drafts, answering the confirmation, and returns its per-slot lines.
  async function writeDrafts() {
    await byTestId(page, 'channel-write').click();
    await byTestId(page, 'confirm-dialog').waitFor({ timeout: 20000 });
    const lines = (await byTestId(page, 'confirm-text').textContent()).split('\n');
    await byTestId(page, 'confirm-yes').click();
    await byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 60000 });
    await byTestId(page, 'channel-summary').getByText('草稿 0 个槽位').waitFor({ timeout: 30000 });
    return lines.filter((line) => line.startsWith('CH'));
  }

  const frequencies = async (slot) => values(page, slot, FREQUENCIES);

  it('moves transmit by as much as receive on a simplex and a repeater channel', async () => {
    await cell(page, 1, 'rxMHz').fill('430.05000');
    await cell(page, 2, 'rxMHz').fill('145.65000');
    assert.deepEqual(await frequencies(1), { rxMHz: '430.05000', txMHz: '430.05000' });
    assert.deepEqual(await frequencies(2), { rxMHz: '145.65000', txMHz: '146.25000' });
    assert.ok(await cell(page, 2, 'txMHz').evaluate((input) => input.parentElement.classList.contains('changed')),
      'the moved transmit cell is marked as a draft');
    assert.deepEqual(await writeDrafts(), [
      'CH001：接收 MHz 430.02500 → 430.05000，发射 MHz 430.02500 → 430.05000',
      'CH002：接收 MHz 145.60000 → 145.65000，发射 MHz 146.20000 → 146.25000',
    ]);
    assert.deepEqual(await frequencies(1), { rxMHz: '430.05000', txMHz: '430.05000' }, 'read back from the radio');
    assert.deepEqual(await frequencies(2), { rxMHz: '145.65000', txMHz: '146.25000' });
    assert.equal(await session.radio.control('get 0x4 4'), 'ok 00000000', 'CH001 stays without an offset');
    assert.equal(await session.radio.control('get 0xc 1'), 'ok 00');
  });

  it('moves transmit along with a pasted or filled-down receive', async () => {
    await pasteText(page, 3, 'rxMHz', '438.52500\n145.52500\n');
    await cell(page, 5, 'rxMHz').fill('433.52500');
    await cell(page, 5, 'rxMHz').focus();
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Control+d');
    const expected = {
      3: { rxMHz: '438.52500', txMHz: '430.92500' },
      4: { rxMHz: '145.52500', txMHz: '145.52500' },
      5: { rxMHz: '433.52500', txMHz: '433.52500' },
      6: { rxMHz: '433.52500', txMHz: '434.12500' },
    };
    for (const [slot, shown] of Object.entries(expected)) assert.deepEqual(await frequencies(Number(slot)), shown, `CH00${slot} draft`);
    assert.deepEqual(await writeDrafts(), [
      'CH003：接收 MHz 438.50000 → 438.52500，发射 MHz 430.90000 → 430.92500',
      'CH004：接收 MHz 145.50000 → 145.52500，发射 MHz 145.50000 → 145.52500',
      'CH005：接收 MHz 433.50000 → 433.52500，发射 MHz 433.50000 → 433.52500',
      'CH006：接收 MHz 145.60000 → 433.52500，发射 MHz 146.20000 → 434.12500',
    ]);
    for (const [slot, shown] of Object.entries(expected)) assert.deepEqual(await frequencies(Number(slot)), shown, `CH00${slot} read back`);
  });

  it('keeps the transmit frequency the user set in the same draft', async () => {
    await cell(page, 7, 'txMHz').fill('431.00000');
    await cell(page, 7, 'rxMHz').fill('438.60000');
    await cell(page, 8, 'rxMHz').fill('145.52000');
    await cell(page, 8, 'txMHz').fill('146.12000');
    await cell(page, 8, 'rxMHz').fill('145.53000');
    assert.deepEqual(await frequencies(7), { rxMHz: '438.60000', txMHz: '431.00000' });
    assert.deepEqual(await frequencies(8), { rxMHz: '145.53000', txMHz: '146.12000' });
    assert.deepEqual(await writeDrafts(), [
      'CH007：接收 MHz 438.50000 → 438.60000，发射 MHz 430.90000 → 431.00000',
      'CH008：接收 MHz 145.50000 → 145.53000，发射 MHz 145.50000 → 146.12000',
    ]);
    assert.deepEqual(await frequencies(7), { rxMHz: '438.60000', txMHz: '431.00000' });
    assert.deepEqual(await frequencies(8), { rxMHz: '145.53000', txMHz: '146.12000' });
  });

  it('wrote no errors to the console', () => {
    assert.deepEqual(session.errors, []);
  });
});
