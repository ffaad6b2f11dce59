// The VFO view and the three panes of the lists view: their page-side rules against a
// stand-in host (what is refused before any bridge call, the shape of each preview),
// then the road against the program and a simulated radio (edit, write, re-read).

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, screenshotsAtWindowSizes } from './lib/browser.mjs';
import { CONNECTED_STATUS, RADIO_PORT, calls, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { startConnectedPage } from './lib/session.mjs';

const STEPS = [1000, 1500, 2000, 2500, 5000, 6250, 8330, 9000, 10000, 12500, 15000, 20000, 25000];
const BAND_NAMES = ['25–76 MHz', '108–136 MHz', '136–174 MHz', '174–350 MHz', '350–400 MHz', '400–470 MHz', '470–580 MHz'];
const tone = (kind = 0, value = 0) => ({ kind, value });
const ZERO_CHANNEL = {
  number: 0, frequencyHz: 0, frequency: '', offsetHz: 0, direction: 0, name: '', band: 0, bandName: '', narrow: false, step: 0, stepHz: 0,
  scrambler: 0, power: 0, busyLockout: false, reverse: false, signaling: false, pttId: 0, audio: 0, scanList: 0, squelch: 0, rxTone: tone(),
  txTone: tone(), signalingSystem: 0, aprsPtt: 0, aprsTxChannel: 0, aprsReceive: false, tone: '',
};
const VFOS = Array.from({ length: 14 }, (_, index) => {
  const band = Math.floor(index / 2);
  const side = index % 2;
  const vfo = { band, side, label: `${side ? 'B' : 'A'} / ${BAND_NAMES[band]}`, empty: true, recordBase64: '', channel: ZERO_CHANNEL };
  if (index !== 4) return vfo;
  return { ...vfo, empty: false, channel: { ...ZERO_CHANNEL, number: 1, frequencyHz: 145500000, name: '呼叫', band: 2, power: 1, narrow: true,
    offsetHz: 600000, direction: 0x31, rxTone: tone(1, 885), scanList: 255, squelch: 3 } };
});
const PREVIEW = (id) => ({
  token: 'tx', changedBytes: 9, changedBlocks: 1, atomicNote: '',
  regions: [{ region: { id, name: id }, token: 'r1', confirmation: `WRITE ${id.toUpperCase()} 01234567`, changedBytes: 9, changedBlocks: 1 }],
});
const SCAN_LISTS = Array.from({ length: 32 }, (_, index) => ({
  index, name: index === 0 ? '本地' : '', priorities: index === 0 ? [23130, 4] : [65535, 65535], members: index === 0 ? [0, 4] : [],
  memberSlots: Array(48).fill(65535),
}));
const CONTACTS = Array.from({ length: 16 }, (_, index) => ({ index, name: index === 1 ? '张三' : '', code: index === 1 ? '123' : '' }));
const ERASED = '\\xff'.repeat(48);
const MESSAGES = Array.from({ length: 64 }, (_, index) => {
  if (index >= 5) return { index, active: false, valid: false, cpsVisible: false, indexRaw: 0xffffffff, text: ERASED, textEncodingValid: false };
  return { index, active: index < 2, valid: index !== 2, cpsVisible: index < 2, indexRaw: index === 2 ? 0xffffffff : index,
    text: index === 3 ? '\\xb0\\xa1' : `MSG ${index}`, textEncodingValid: index !== 3 };
});

describe('VFO and lists page rules', () => {
  let pages;

  before(async () => {
    pages = await startFakeHostPages();
  });

  after(() => pages?.stop());

  const answers = () => {
    const base = defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] });
    base.bootstrap.result.steps = STEPS;
    return {
      ...base,
      readVFO: { result: { vfos: VFOS, steps: STEPS } },
      previewVFO: { result: PREVIEW('vfo') },
      readScanLists: { result: { lists: SCAN_LISTS, sha256: 'a'.repeat(64) } },
      previewScanList: { result: PREVIEW('scan') },
      readContacts: { result: { kind: 'five_tone', label: '五音联系人', contacts: CONTACTS, sha256: 'b'.repeat(64) } },
      previewContact: { result: PREVIEW('five_contacts') },
      readMessages: { result: { messages: MESSAGES, sha256: 'c'.repeat(64) } },
      previewMessage: { result: PREVIEW('messages') },
      writeRegionTransaction: { result: { regions: ['x'], blocks: 1, note: '' } },
    };
  };

  const withView = (view, body) => pages.withPage(answers(), async (page) => {
    await byTestId(page, `nav-${view}`).click();
    await body(page);
  });

  async function confirmAndWait(page, title, reread, lines) {
    await byTestId(page, 'confirm-dialog').waitFor();
    assert.equal(await byTestId(page, 'confirm-title').textContent(), title);
    if (lines) assert.deepEqual((await byTestId(page, 'confirm-text').textContent()).split('\n').slice(0, lines.length), lines);
    await byTestId(page, 'confirm-yes').click();
    await page.waitForFunction((command) => window.__fakeHost.callsOf(command).length === 2, reread);
  }

  it('VFO: shows the records and edits one through the channel form', async () => {
    await withView('vfo', async (page) => {
      await byTestId(page, 'vfo-read').click();
      const rows = byTestId(page, 'vfo-row');
      await rows.first().waitFor();
      assert.equal(await rows.count(), 14);
      assert.deepEqual(await rows.nth(4).locator('td').allTextContents(),
        ['A / 136–174 MHz', '呼叫', '145.50000', 'FM', '高功率', '窄带', '有记录', '编辑']);
      assert.equal(await rows.nth(13).locator('td').nth(6).textContent(), '空/待初始化');

      await rows.nth(4).locator('[data-testid="vfo-edit"]').click();
      assert.equal(await byTestId(page, 'vfo-form-rxMHz').inputValue(), '145.50000');
      assert.equal(await byTestId(page, 'vfo-form-offsetMHz').inputValue(), '0.60000');
      assert.equal(await byTestId(page, 'vfo-form-direction').locator('option:checked').textContent(), '正差频（发射 = 接收 + 差频）');
      assert.equal(await byTestId(page, 'vfo-form-rxValue').inputValue(), '88.5');
      assert.equal(await page.locator('[data-testid="vfo-form"] [data-key="number"]').count(), 0, 'no slot number');

      const refusals = [
        [{ rxMHz: '1450.5' }, '接收 MHz：请输入 MHz 数值，最多 3 位整数、5 位小数'],
        [{ rxMHz: '145.5', offsetMHz: '-0.6' }, '差频 MHz：差频必须是不小于 0 的 MHz 数值，最多 3 位整数、5 位小数'],
        [{ offsetMHz: '0.6', rxValue: '300' }, '接收亚音：CTCSS 必须在 60.0–260.0 Hz。'],
      ];
      for (const [fields, message] of refusals) {
        for (const [key, value] of Object.entries(fields)) await byTestId(page, `vfo-form-${key}`).fill(value);
        await byTestId(page, 'vfo-apply').click();
        assert.equal(await byTestId(page, 'vfo-error').textContent(), message);
      }
      assert.equal((await calls(page, 'previewVFO')).length, 0);

      await byTestId(page, 'vfo-form-rxValue').fill('100');
      await byTestId(page, 'vfo-form-name').fill('中继');
      await byTestId(page, 'vfo-form-direction').selectOption({ label: '负差频（发射 = 接收 − 差频）' });
      await byTestId(page, 'vfo-apply').click();
      await confirmAndWait(page, 'VFO 写入', 'readVFO', ['A / 136–174 MHz：', '名称 呼叫 → 中继', '接收亚音 88.5 → 100.0',
        '差频方向 正差频（发射 = 接收 + 差频） → 负差频（发射 = 接收 − 差频）', '本次事务共 1 个区域、9 B 差异。']);
      const [preview] = await calls(page, 'previewVFO');
      assert.deepEqual(preview.args.edit.band, 2);
      assert.deepEqual(preview.args.edit.side, 0);
      const channel = preview.args.edit.channel;
      assert.equal(channel.number, undefined);
      assert.deepEqual({ frequencyHz: channel.frequencyHz, offsetHz: channel.offsetHz, direction: channel.direction, name: channel.name,
        rxTone: channel.rxTone, narrow: channel.narrow, power: channel.power, squelch: channel.squelch, scanList: channel.scanList },
      { frequencyHz: 145500000, offsetHz: 600000, direction: 2, name: '中继', rxTone: { kind: 1, value: 1000 }, narrow: true, power: 1, squelch: 3, scanList: 255 });
    });
  });

  it('asks before the window closes over an editor typed into, and not over one only opened', async () => {
    const editors = [
      ['vfo', async (page) => {
        await byTestId(page, 'vfo-read').click();
        await byTestId(page, 'vfo-row').nth(4).locator('[data-testid="vfo-edit"]').click();
      }, 'vfo-form-name', 'vfo-cancel'],
      ['data', async (page) => {
        await byTestId(page, 'lists-tab-contacts').click();
        await byTestId(page, 'contact-read').click();
        await byTestId(page, 'contact-row').nth(1).locator('[data-testid="contact-edit"]').click();
      }, 'contact-name', 'contact-cancel'],
    ];
    for (const [view, open, field, cancel] of editors) {
      await withView(view, async (page) => {
        const mayClose = () => page.evaluate(() => window.__cpsCloseRequest());
        await open(page);
        assert.equal(await mayClose(), true, `${view}: an editor only opened`);
        await byTestId(page, field).fill('改过');
        assert.equal(await mayClose(), false, `${view}: typed into`);
        assert.equal(await byTestId(page, 'confirm-title').textContent(), '关闭窗口');
        await byTestId(page, 'confirm-no').click();
        await byTestId(page, cancel).click();
        assert.equal(await mayClose(), true, `${view}: the editor closed`);
      });
    }
  });

  it('scan lists: refuses bad member texts before any bridge call and sends a good one', async () => {
    await withView('data', async (page) => {
      await byTestId(page, 'scan-read').click();
      const first = byTestId(page, 'scan-row').first();
      await first.waitFor();
      assert.deepEqual(await first.locator('td').allTextContents(), ['1', '本地', '2', '当前信道', 'CH005', 'CH001, CH005', '编辑']);
      await first.locator('[data-testid="scan-edit"]').click();
      assert.equal(await byTestId(page, 'scan-members').inputValue(), 'CH001, CH005');
      const many = Array.from({ length: 49 }, (_, i) => `CH${i + 1}`).join(' ');
      const refusals = [
        [many, '扫描列表最多 48 个成员，当前 49 个'],
        ['1, 2；ch2', '成员 CH002 重复'],
        ['CH1000', '成员“CH1000”不是信道编号（CH001–CH999）'],
        ['0', '成员 0 超出 CH001–CH999'],
        ['CH12A', '成员“CH12A”不是信道编号（CH001–CH999）'],
      ];
      for (const [text, message] of refusals) {
        await byTestId(page, 'scan-members').fill(text);
        await byTestId(page, 'scan-apply').click();
        assert.equal(await byTestId(page, 'scan-error').textContent(), message, text);
      }
      await byTestId(page, 'scan-members').fill('CH001');
      await byTestId(page, 'scan-priority-2').fill('CH1000');
      await byTestId(page, 'scan-apply').click();
      assert.equal(await byTestId(page, 'scan-error').textContent(), '优先信道须为“空 / 未指定”“当前信道”或 CH001–CH999');
      assert.equal((await calls(page, 'previewScanList')).length, 0);

      await byTestId(page, 'scan-members').fill('ch10，3;  999');
      await byTestId(page, 'scan-priority-1').fill('空 / 未指定');
      await byTestId(page, 'scan-priority-2').fill('当前信道');
      await byTestId(page, 'scan-name').fill('市区');
      await byTestId(page, 'scan-apply').click();
      await confirmAndWait(page, '保存扫描列表', 'readScanLists', ['扫描列表 1：', '名称 “本地” → “市区”', '优先信道 1 当前信道 → 空 / 未指定',
        '优先信道 2 CH005 → 当前信道', '成员 CH001, CH005 → CH010, CH003, CH999', '本次事务共 1 个区域、9 B 差异。']);
      assert.deepEqual((await calls(page, 'previewScanList'))[0].args,
        { edit: { index: 0, name: '市区', priorities: [65535, 23130], members: [9, 2, 998] } });
    });
  });

  it('contacts: refuses a bad code before any bridge call and sends the kind chosen', async () => {
    await withView('data', async (page) => {
      await byTestId(page, 'lists-tab-contacts').click();
      await byTestId(page, 'contact-kind').selectOption('five_tone');
      await byTestId(page, 'contact-read').click();
      await byTestId(page, 'contact-row').first().waitFor();
      assert.deepEqual((await calls(page, 'readContacts'))[0].args, { kind: 'five_tone' });
      await byTestId(page, 'contact-row').nth(1).locator('[data-testid="contact-edit"]').click();
      assert.equal(await byTestId(page, 'contact-name').inputValue(), '张三');
      for (const code of ['12A', '123456789', '1 2']) {
        await byTestId(page, 'contact-code').fill(code);
        await byTestId(page, 'contact-apply').click();
        assert.equal(await byTestId(page, 'contact-error').textContent(), '联系人代码只能包含数字 0–9，最多 8 位。', code);
      }
      assert.equal((await calls(page, 'previewContact')).length, 0);
      await byTestId(page, 'contact-code').fill('');
      await byTestId(page, 'contact-apply').click();
      await confirmAndWait(page, '保存联系人', 'readContacts', ['五音联系人 2：', '代码 123 → （空）', '本次事务共 1 个区域、9 B 差异。']);
      assert.deepEqual((await calls(page, 'previewContact'))[0].args, { kind: 'five_tone', edit: { index: 1, name: '张三', code: '' } });
    });
  });

  it('messages: shows erased ones as unused, counts ASCII bytes, refuses what the field cannot hold, and sends the edit', async () => {
    await withView('data', async (page) => {
      const row = (index) => byTestId(page, 'message-row').nth(index);
      await byTestId(page, 'lists-tab-messages').click();
      await byTestId(page, 'message-read').click();
      await row(0).waitFor();
      assert.equal(await byTestId(page, 'message-row').count(), 64);
      assert.deepEqual((await row(2).locator('td').allTextContents()).slice(0, 4), ['3', '停用', 'MSG 2', '原厂软件可能不列出']);
      assert.equal(await row(2).getAttribute('title'), '原始索引 0xFFFFFFFF（无效）', 'how it is stored is in the tooltip');
      assert.deepEqual((await row(5).locator('td').allTextContents()).slice(0, 4), ['6', '未使用', '', '空白'], 'an erased message');
      assert.doesNotMatch(await byTestId(page, 'message-table').textContent(), /\\xff|原始索引/);

      await row(5).locator('[data-testid="message-edit"]').click();
      assert.equal(await byTestId(page, 'message-text').inputValue(), '');
      assert.equal(await byTestId(page, 'message-detail').textContent(), '空白');
      assert.equal(await byTestId(page, 'message-bytes').textContent(), '0 / 48 B');

      await row(3).locator('[data-testid="message-edit"]').click();
      assert.match(await byTestId(page, 'message-detail').textContent(), /文本含无法显示的字节；原文本 \\xb0\\xa1/);
      assert.ok(await byTestId(page, 'message-warning').isVisible());
      assert.equal(await byTestId(page, 'message-text').inputValue(), '', 'undecodable text is not offered for editing');
      const typed = [
        ['CQ 中', 'CQ ', '3 / 48 B', '“中”不能存入此字段（只能用英文字母、数字和符号）'],
        ['73 é!', '73 !', '4 / 48 B', '“é”不能存入此字段（只能用英文字母、数字和符号）'],
        ['A'.repeat(49), 'A'.repeat(48), '48 / 48 B', '最多 48 字节，多出的字没有存入'],
        ['QRT', 'QRT', '3 / 48 B', ''],
      ];
      for (const [text, kept, count, note] of typed) {
        await byTestId(page, 'message-text').fill(text);
        assert.equal(await byTestId(page, 'message-text').inputValue(), kept, text);
        assert.equal(await byTestId(page, 'message-bytes').textContent(), count, text);
        assert.equal(await byTestId(page, 'message-text-refused').isVisible() ? await byTestId(page, 'message-text-refused').textContent() : '', note, text);
      }
      await byTestId(page, 'message-active').check();
      await byTestId(page, 'message-apply').click();
      await confirmAndWait(page, '保存预置短信', 'readMessages', ['预置短信 4：', '状态 停用 → 启用', '文本 （空） → “QRT”']);
      assert.deepEqual((await calls(page, 'previewMessage'))[0].args, { edit: { index: 3, active: true, text: 'QRT' } });
    });
  });

  it('scan list and contact names keep to what their GBK fields hold', async () => {
    await withView('data', async (page) => {
      await byTestId(page, 'scan-read').click();
      await byTestId(page, 'scan-row').first().locator('[data-testid="scan-edit"]').click();
      await byTestId(page, 'scan-name').fill('中继台ABCDE');
      assert.equal(await byTestId(page, 'scan-name').inputValue(), '中继台ABCD', 'ten bytes: three characters of two and four of one');
      assert.equal(await byTestId(page, 'scan-name-refused').textContent(), '最多 10 字节，多出的字没有存入');
      await byTestId(page, 'scan-name').fill('本地😀');
      assert.equal(await byTestId(page, 'scan-name').inputValue(), '本地');
      assert.equal(await byTestId(page, 'scan-name-refused').textContent(), '“😀”不能存入此字段（电台的中文编码里没有这个字）');
    });
  });
});

describe('VFO and lists against the program and the simulated radio', () => {
  let session;
  let page;
  const idle = () => byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 30000 });

  const screenshots = (name) => screenshotsAtWindowSizes(page, name);

  async function confirmWrite(title) {
    await byTestId(page, 'confirm-dialog').waitFor({ timeout: 20000 });
    assert.equal(await byTestId(page, 'confirm-title').textContent(), title);
    await byTestId(page, 'confirm-yes').click();
    await idle();
  }

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-LIST', bluetoothName: 'TV-LIST-BT' }, view: 'vfo' });
    ({ page } = session);
  });

  after(() => session?.stop());

  it('writes a VFO record and reads it back', async () => {
    await byTestId(page, 'vfo-read').click();
    const row = byTestId(page, 'vfo-row').nth(5);
    await row.waitFor({ timeout: 30000 });
    await idle();
    assert.equal(await row.locator('td').nth(6).textContent(), '空/待初始化');
    await row.locator('[data-testid="vfo-edit"]').click();
    await byTestId(page, 'vfo-form-rxMHz').fill('146.52');
    await byTestId(page, 'vfo-form-name').fill('二米');
    await screenshots('vfo-editor');
    await byTestId(page, 'vfo-apply').click();
    await confirmWrite('VFO 写入');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="vfo-row"]')[5]?.children[6]?.textContent === '有记录', null, { timeout: 30000 });
    assert.deepEqual((await row.locator('td').allTextContents()).slice(0, 3), ['B / 136–174 MHz', '二米', '146.52000']);
    await screenshots('vfo');
  });

  it('writes a scan list and a message and reads them back', async () => {
    await byTestId(page, 'nav-data').click();
    await byTestId(page, 'scan-read').click();
    await byTestId(page, 'scan-row').nth(2).waitFor({ timeout: 30000 });
    await idle();
    await byTestId(page, 'scan-row').nth(2).locator('[data-testid="scan-edit"]').click();
    await byTestId(page, 'scan-name').fill('中继');
    await byTestId(page, 'scan-members').fill('CH010 CH002');
    await screenshots('scan-editor');
    await byTestId(page, 'scan-apply').click();
    await confirmWrite('保存扫描列表');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="scan-row"]')[2]?.children[1]?.textContent === '中继', null, { timeout: 30000 });
    assert.equal(await byTestId(page, 'scan-row').nth(2).locator('td').nth(5).textContent(), 'CH010, CH002');
    await screenshots('scan-lists');

    await byTestId(page, 'lists-tab-messages').click();
    await byTestId(page, 'message-read').click();
    await byTestId(page, 'message-row').first().waitFor({ timeout: 30000 });
    await idle();
    assert.deepEqual((await byTestId(page, 'message-row').nth(1).locator('td').allTextContents()).slice(1, 4), ['未使用', '', '空白'],
      'the radio\'s erased messages');
    await byTestId(page, 'message-row').first().locator('[data-testid="message-edit"]').click();
    await byTestId(page, 'message-active').check();
    await byTestId(page, 'message-text').fill('CQ 中');
    await byTestId(page, 'message-text-refused').waitFor();
    await byTestId(page, 'message-apply').scrollIntoViewIfNeeded();
    await screenshots('message-refused');
    await byTestId(page, 'message-text').fill('CQ CQ DE TALVEX');
    await screenshots('message-editor');
    await byTestId(page, 'message-apply').click();
    await confirmWrite('保存预置短信');
    await page.waitForFunction(() => document.querySelector('[data-testid="message-row"]')?.children[2]?.textContent === 'CQ CQ DE TALVEX', null, { timeout: 30000 });
    assert.equal(await byTestId(page, 'message-row').first().locator('td').nth(1).textContent(), '启用');
    await screenshots('messages');
  });

  it('writes a five-tone contact and reads it back', async () => {
    await byTestId(page, 'lists-tab-contacts').click();
    await byTestId(page, 'contact-kind').selectOption('five_tone');
    await byTestId(page, 'contact-read').click();
    await byTestId(page, 'contact-row').nth(15).waitFor({ timeout: 30000 });
    await idle();
    await byTestId(page, 'contact-row').nth(15).locator('[data-testid="contact-edit"]').click();
    await byTestId(page, 'contact-name').fill('王五');
    await byTestId(page, 'contact-code').fill('12345');
    await screenshots('contact-editor');
    await byTestId(page, 'contact-apply').click();
    await confirmWrite('保存联系人');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="contact-row"]')[15]?.children[1]?.textContent === '王五', null, { timeout: 30000 });
    assert.deepEqual((await byTestId(page, 'contact-row').nth(15).locator('td').allTextContents()).slice(0, 3), ['16', '王五', '12345']);
  });
});

describe('stopping a list read on a slow line', () => {
  let session;

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-SLOW', bluetoothName: 'TV-SLOW-BT' }, simArgs: ['--wire-time'], view: 'data' });
  });

  after(() => session?.stop());

  it('stops reading the messages, shows nothing half-read and reads again afterwards', async () => {
    const { page } = session;
    await byTestId(page, 'lists-tab-messages').click();
    await byTestId(page, 'message-read').click();
    await byTestId(page, 'message-stop').click({ timeout: 5000 });
    await byTestId(page, 'message-stop').waitFor({ state: 'hidden' });
    assert.equal(await byTestId(page, 'message-row').count(), 0);
    await page.locator('[data-testid="log-entry"][data-level="warning"]').getByText('读取预置短信：已停止').waitFor({ state: 'attached' });

    await page.waitForFunction(() => !document.querySelector('[data-testid="message-read"]').disabled, null, { timeout: 30000 });
    await byTestId(page, 'message-read').click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="message-row"]').length === 64, null, { timeout: 60000 });
  });
});
