// The settings and band-plan views against the program and a simulated radio: edit,
// every bad field marked as it is typed, refusals shown next to the field, save with
// each change named, re-read; the hidden-settings lock; band groups, rows and the plan
// selection after the unlock.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, RADIO_PORT, calls, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { confirmWrite as confirmWriteOn, confirmationLines, expectRadioBytes, startConnectedPage } from './lib/session.mjs';

const OFF_ON = [{ value: 0, label: '关闭' }, { value: 1, label: '开启' }];

const SETTINGS = {
  groups: [{ id: 'general', label: '常规设置' }, { id: 'aprs', label: 'APRS' }],
  fields: [
    { id: 'vox_enabled', label: 'VOX 开关', group: 'general', offset: 0x13005, type: 'bool', min: 0, max: 1, length: 1, writable: true, options: OFF_ON, value: false },
    { id: 'factory_flag', label: '出厂标志', group: 'general', offset: 0x14000, type: 'u8', length: 1, writable: false, help: '只由工厂写入。', value: 3 },
    { id: 'aprs_frequency_0', label: '发射频率 1 / Hz', group: 'aprs', offset: 0x1E0A8, type: 'frequency', min: 0, max: 42949672950, length: 4, writable: true, value: 144390000 },
    { id: 'aprs_filter_mic_e', label: 'Mic-E过滤', group: 'aprs', offset: 0x1E007, type: 'bit', bit: 1, min: 0, max: 1, length: 1, writable: true, options: OFF_ON, value: true },
    { id: 'side1_short', label: '侧键 1 短按（功能索引）', group: 'general', offset: 0x13020, type: 'u8', min: 0, max: 2, length: 1, writable: true,
      options: [{ value: 0, label: '无' }, { value: 1, label: '切换功率' }, { value: 2, label: '监听' }], value: 2 },
  ],
  region: {},
  regions: [],
};

const NO_DIFFERENCE = { token: 'aaaaaaaaaaaaaaaaaaaaaaaa', regions: [], changedBytes: 0, changedBlocks: 0, atomicNote: '' };

function bandRows(rxEnabled = true) {
  return Array.from({ length: 7 }, (_, index) => ({ index, rxEnabled, txEnabled: false, rxStartHz: 136000000, rxEndHz: 174000000,
    txStartHz: 136000000, txEndHz: 174000000, rxFlagRaw: 1, txFlagRaw: 0 }));
}

// A factory plan whose mode byte is 2: the firmware treats it as factory, the bytes say otherwise.
const FACTORY_PLAN = {
  customEnabled: false, modeRaw: 2, requestedGroup: 0, selectedGroup: 0, availableGroupCount: 0,
  global: { bands: bandRows() },
  groups: Array.from({ length: 8 }, (_, index) => ({ index, selection: index + 1, enabled: false, selectable: false, name: '', flag: 0, definition: { bands: bandRows() } })),
  active: bandRows(), source: 'factory', warnings: ['自定义频段模式字节大于 1，固件会按原厂模式处理'],
};

describe('settings and band plan page rules', () => {
  let pages;

  before(async () => {
    pages = await startFakeHostPages();
  });

  after(() => pages?.stop());

  const withView = (status, view, extra, body) => pages.withPage({ ...defaultAnswers({ status, ports: [RADIO_PORT] }), ...extra }, async (page) => {
    await byTestId(page, `nav-${view}`).click();
    await body(page);
  });

  it('marks read-only fields, sends only changed values in their backend form, and skips an empty preview', async () => {
    const answers = { readSettings: { result: SETTINGS }, previewSettings: { result: NO_DIFFERENCE } };
    await withView(CONNECTED_STATUS, 'settings', answers, async (page) => {
      await byTestId(page, 'settings-read').click();
      await byTestId(page, 'setting-row').first().waitFor();
      const readOnly = page.locator('[data-testid="setting-row"][data-field="factory_flag"]');
      assert.equal(await readOnly.textContent(), '出厂标志只读只由工厂写入。', 'no storage details in the row');
      assert.equal(await readOnly.locator('label').getAttribute('title'), 'u8 · 1 B · 0x14000', 'where it is stored is in the tooltip');
      const key = page.locator('[data-testid="setting-row"][data-field="side1_short"]');
      assert.equal(await key.locator('[data-testid="setting-label"]').textContent(), '侧键 1 短按');
      assert.deepEqual(await byTestId(page, 'setting-side1_short').locator('option').allTextContents(), ['无', '切换功率', '监听']);
      await byTestId(page, 'settings-expert').check();
      assert.equal(await readOnly.locator('[data-testid="setting-meta"]').textContent(), 'u8 · 1 B · 0x14000', 'the expert sees it beside the field');
      await byTestId(page, 'settings-expert').uncheck();
      assert.equal(await readOnly.locator('[data-testid="setting-meta"]').count(), 0);
      assert.ok(await byTestId(page, 'setting-factory_flag').isDisabled());
      assert.ok(await byTestId(page, 'settings-save').isDisabled(), 'nothing to save yet');
      await byTestId(page, 'setting-vox_enabled').selectOption('1');
      await page.locator('[data-testid="settings-group"][data-group="aprs"]').click();
      assert.equal(await byTestId(page, 'setting-aprs_frequency_0').getAttribute('step'), '0.00001');
      assert.equal(await byTestId(page, 'setting-aprs_frequency_0').getAttribute('max'), '42949.67295');
      await byTestId(page, 'setting-aprs_frequency_0').fill('145');
      await byTestId(page, 'setting-aprs_filter_mic_e').selectOption('0');
      await byTestId(page, 'setting-aprs_filter_mic_e').selectOption('1');
      assert.equal(await byTestId(page, 'settings-status').textContent(), '5 项设置 · 2 项待保存', 'a value set back is no change');
      await byTestId(page, 'settings-save').click();
      await byTestId(page, 'toast-title').getByText('无需写入').waitFor();
      const [preview] = await calls(page, 'previewSettings');
      assert.deepEqual(preview.args, { changes: { vox_enabled: true, aprs_frequency_0: 145000000 } });
      assert.equal((await calls(page, 'writeRegionTransaction')).length, 0);
    });
  });

  it('names each changed setting before and after in the confirmation', async () => {
    const preview = { ...NO_DIFFERENCE, changedBytes: 6, changedBlocks: 1,
      regions: [{ region: { id: 'general', name: '通用设置' }, token: 'r1', confirmation: 'WRITE GENERAL 1', changedBytes: 6, changedBlocks: 1 }] };
    const answers = { readSettings: { result: SETTINGS }, previewSettings: { result: preview } };
    await withView(CONNECTED_STATUS, 'settings', answers, async (page) => {
      await byTestId(page, 'settings-read').click();
      await byTestId(page, 'setting-row').first().waitFor();
      await byTestId(page, 'setting-vox_enabled').selectOption('1');
      await byTestId(page, 'setting-side1_short').selectOption('0');
      await page.locator('[data-testid="settings-group"][data-group="aprs"]').click();
      await byTestId(page, 'setting-aprs_frequency_0').fill('145.5');
      await byTestId(page, 'settings-save').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      const lines = (await byTestId(page, 'confirm-text').textContent()).split('\n');
      assert.deepEqual(lines.slice(0, 4), ['修改 3 项：', 'VOX 开关 关闭 → 开启', '侧键 1 短按 监听 → 无', '发射频率 1 144.39000 MHz → 145.50000 MHz']);
      assert.ok(lines.includes('通用设置：6 B，1 个 128 B 块'), 'the regions are still named');
      await byTestId(page, 'confirm-no').click();
    });
  });

  it('offers to repair a factory mode byte above 1 and names the offline target', async () => {
    const offline = { ...CONNECTED_STATUS, offline: true, hiddenUnlocked: true };
    const answers = { readBands: { result: { plan: FACTORY_PLAN, envelopes: [], sha256: {} } }, previewBandSelection: { result: NO_DIFFERENCE } };
    await withView(offline, 'bands', answers, async (page) => {
      await byTestId(page, 'bands-read').click();
      await page.locator('[data-testid="band-row"]').first().waitFor();
      assert.ok(await byTestId(page, 'bands-locked').isHidden());
      assert.equal(await byTestId(page, 'band-selection').inputValue(), 'factory');
      assert.equal(await byTestId(page, 'band-selection-apply').textContent(), '应用到工程');
      assert.ok(await byTestId(page, 'band-selection-apply').isEnabled(), 'the stored mode byte differs from what is in force');
      await byTestId(page, 'band-selection-apply').click();
      await byTestId(page, 'toast-title').getByText('无需写入').waitFor();
      assert.deepEqual((await calls(page, 'previewBandSelection'))[0].args, { customEnabled: false, selectedGroup: 0 });
    });
  });
});

describe('settings and band plan with the program and a simulated radio', () => {
  let session;
  let radio;
  let page;

  const setting = (id) => byTestId(page, `setting-${id}`);
  const group = (id) => page.locator(`[data-testid="settings-group"][data-group="${id}"]`);
  const scope = (key) => page.locator(`[data-testid="band-scope"][data-scope="${key}"]`);
  const bandRow = (index) => page.locator(`[data-testid="band-row"][data-band="${index}"]`);
  const idle = () => byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 30000 });

  async function screenshots(name) {
    for (const viewport of WINDOW_SIZES) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `talvex-e2e-${name}-${viewport.width}x${viewport.height}.png`, { fullPage: true });
    }
  }

  const confirmWrite = (title) => confirmWriteOn(page, title);
  const expectBytes = (where, bytes) => expectRadioBytes(radio, where, bytes);
  const confirmLines = () => confirmationLines(page);

  async function readSettings() {
    await byTestId(page, 'settings-read').click();
    await byTestId(page, 'setting-row').first().waitFor({ timeout: 30000 });
    await idle();
  }

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-SET', bluetoothName: 'TV-SET-BT' }, view: 'bands' });
    ({ radio, page } = session);
  });

  after(() => session?.stop());

  it('locks band edits until the hidden unlock', async () => {
    await byTestId(page, 'bands-read').click();
    await bandRow(0).waitFor({ timeout: 30000 });
    await idle();
    assert.ok(await byTestId(page, 'bands-locked').isVisible());
    assert.equal(await byTestId(page, 'bands-status').textContent(), '当前生效：原厂频段表 · 连续启用 0 组');
    assert.match(await byTestId(page, 'bands-warnings').textContent(), /自定义频段模式字节大于 1/);
    await scope('global').click();
    assert.equal(await bandRow(2).locator('[data-testid="band-rx"]').textContent(), '136.00000–173.99990', 'erased bytes as the firmware repairs them');
    assert.ok(await bandRow(2).locator('[data-testid="band-edit"]').isDisabled());
    assert.ok(await byTestId(page, 'band-selection-apply').isDisabled());
  });

  it('reads the settings by group, with help texts, labels in words and read-only marks', async () => {
    await byTestId(page, 'nav-settings').click();
    await readSettings();
    assert.equal(await group('general').getAttribute('aria-pressed'), 'true');
    assert.equal(await byTestId(page, 'settings-group').count(), 8);
    assert.equal(await byTestId(page, 'settings-status').textContent(), '143 项设置 · 无修改');
    const channel = page.locator('[data-testid="setting-row"][data-field="call_channel"]');
    assert.equal(await channel.locator('label').getAttribute('title'), 'u16 · 2 B · 0x1300E');
    assert.doesNotMatch(await byTestId(page, 'settings-fields').textContent(), /0x1|索引| B · /, 'no storage details or indexes in the rows');
    assert.match(await page.locator('[data-testid="setting-row"][data-field="channel_display"] label').getAttribute('title'), /保存选项索引/,
      'a help text about storage moves to the tooltip');
    assert.equal(await page.locator('[data-testid="setting-row"][data-field="vox_level"] [data-testid="setting-label"]').textContent(), 'VOX 等级');
    assert.equal(await setting('main_channel').inputValue(), '255', 'an erased byte is shown as its raw value');
    assert.equal(await setting('main_channel').locator('option').first().textContent(), '原值 · 255');
    await group('display').click();
    assert.equal(await setting('device_name').inputValue(), 'TV-SET');
    assert.equal(await setting('display_a_raw').locator('option').count(), 1007, '1006 choices and the raw value');
    assert.match(await page.locator('[data-testid="setting-row"][data-field="display_a_raw"]').textContent(), /999\.\.1005 为本侧 7 个 VFO/);
    await screenshots('settings');
  });

  it('marks every bad field as it is typed, across groups, and previews nothing', async () => {
    const error = (id) => byTestId(page, `setting-error-${id}`);
    const badge = (id) => group(id).locator('[data-testid="settings-group-errors"]');
    await group('general').click();
    const voxLevel = await setting('vox_level').inputValue();
    await setting('vox_level').fill('-3');
    await setting('call_channel').fill('5000');
    assert.equal(await error('vox_level').textContent(), '须在 0–9 之间', 'shown as typed, before any save');
    assert.equal(await error('call_channel').textContent(), '须在 1–999 之间', 'both bad fields at once');
    assert.equal(await badge('general').textContent(), '2 项有误');
    await group('dtmf').click();
    await setting('dtmf_id').fill('12E');
    assert.equal(await error('dtmf_id').textContent(), '只能填写 0–9、A–D、*、#');
    await setting('dtmf_id').fill('12E中');
    assert.equal(await setting('dtmf_id').inputValue(), '12E', 'a character the field cannot hold is refused');
    assert.equal(await byTestId(page, 'settings-status').textContent(), '143 项设置 · 3 项待保存 · 3 项有误');
    await group('general').click();
    assert.equal(await error('call_channel').textContent(), '须在 1–999 之间', 'kept while another group was shown');
    await byTestId(page, 'settings-save').click();
    assert.equal(await byTestId(page, 'settings-error').textContent(), '3 项设置有误，请先修改标出的字段。');
    assert.ok(await error('vox_level').isVisible());
    assert.equal(await badge('dtmf').textContent(), '1 项有误');
    assert.ok(await byTestId(page, 'confirm-dialog').isHidden());
    await screenshots('settings-errors');
    await setting('call_channel').fill('1.5');
    assert.equal(await error('call_channel').textContent(), '请输入整数');
    await setting('call_channel').fill('500');
    await setting('vox_level').fill(voxLevel);
    assert.ok(await error('call_channel').isHidden());
    assert.equal(await badge('general').count(), 0);
    await group('dtmf').click();
    await setting('dtmf_id').fill('12*#');
    assert.ok(await error('dtmf_id').isHidden());
  });

  it('shows a refusal the page cannot foresee next to its field, without the label in front', async () => {
    await group('aprs').click();
    const latitude = await setting('aprs_latitude').inputValue();
    await setting('aprs_latitude').fill('3075.5');
    await byTestId(page, 'settings-save').click();
    await byTestId(page, 'setting-error-aprs_latitude').getByText(/^坐标分钟必须小于 60/).waitFor({ timeout: 20000 });
    assert.ok(await byTestId(page, 'confirm-dialog').isHidden());
    await setting('aprs_latitude').fill(latitude);
  });

  it('saves changed fields of several groups and shows the values read back', async () => {
    await group('general').click();
    await setting('main_channel').selectOption('1');
    await setting('vox_enabled').selectOption('1');
    await group('display').click();
    await setting('welcome_1').fill('中文你好');
    await group('aprs').click();
    await setting('aprs_frequency_0').fill('144.39');
    await setting('aprs_latitude').fill('3015.5');
    await setting('aprs_filter_mic_e').selectOption('0');
    assert.equal(await byTestId(page, 'settings-status').textContent(), '143 项设置 · 8 项待保存');
    await byTestId(page, 'settings-save').click();
    const lines = await confirmLines();
    assert.equal(lines[0], '修改 8 项：');
    for (const line of ['主信道 原值 · 255 → B', '即呼信道编号 65536 → 500', 'VOX 开关 原值 · 255 → 开启', '本机 ID', 'Mic-E过滤 开启 → 关闭']) {
      assert.ok(lines.some((text) => text.startsWith(line)), `${line} in:\n${lines.join('\n')}`);
    }
    assert.ok(lines.some((text) => /^发射频率 1 \S+ MHz → 144\.39000 MHz$/.test(text)), lines.join('\n'));
    await screenshots('settings-confirm');
    await confirmWrite('保存常规设置');
    await byTestId(page, 'settings-status').getByText('143 项设置 · 无修改').waitFor({ timeout: 30000 });
    assert.equal(await setting('aprs_frequency_0').inputValue(), '144.39000');
    assert.equal(await setting('aprs_latitude').inputValue(), '3015.5000');
    const stored = [['0x13000 1', '01'], ['0x13005 1', '01'], ['0x1300E 2', 'F301'], ['0x130F8 8', 'D6D0CEC4C4E3BAC3'],
      ['0x13078 5', '31322A2300'], ['0x1E0A8 4', '5852DC00'], ['0x1E018 4', 'F820CC01'], ['0x1E007 1', 'FD']];
    for (const [where, bytes] of stored) await expectBytes(where, bytes);
  });

  it('keeps the hidden group read-only until the unlock, then writes it', async () => {
    await group('advanced').click();
    assert.ok(await byTestId(page, 'settings-locked').isVisible());
    assert.ok(await setting('ultra_high_power_flag').isDisabled());
    await byTestId(page, 'settings-unlock').click();
    await byTestId(page, 'hidden-password').fill('7062');
    await byTestId(page, 'hidden-ok').click();
    await page.getByText('隐藏功能已解锁').waitFor();
    assert.ok(await byTestId(page, 'settings-locked').isHidden());
    await setting('ultra_high_power_flag').selectOption('1');
    await setting('band_lock_selection').selectOption('3');
    await byTestId(page, 'settings-save').click();
    await byTestId(page, 'settings-error').getByText('所选频段组必须在 0..0 的连续启用前缀内').waitFor({ timeout: 20000 });
    await setting('band_lock_selection').selectOption('0');
    await byTestId(page, 'settings-save').click();
    await confirmWrite('保存常规设置');
    await expectBytes('0x1B000 1', '01');
    await expectBytes('0x19009 1', '00');
    await byTestId(page, 'settings-status').getByText('143 项设置 · 无修改').waitFor({ timeout: 30000 });
  });

  it('enables and names a band group, edits its row and selects it', async () => {
    await byTestId(page, 'nav-bands').click();
    await byTestId(page, 'bands-read').click();
    await idle();
    assert.ok(await byTestId(page, 'bands-locked').isHidden());
    await scope('group-0').click();
    await byTestId(page, 'band-group-name').fill('本地');
    await byTestId(page, 'band-group-enabled').check();
    assert.equal(await byTestId(page, 'band-group-apply').textContent(), '应用到电台');
    await byTestId(page, 'band-group-apply').click();
    assert.deepEqual((await confirmLines()).slice(0, 2), ['组名 （空） → “本地”', '启用 关闭 → 开启']);
    await confirmWrite('写入频段组 1');
    await expectBytes('0x1C000 16', '76985A5AFFFFFFFFB1BEB5D800000000');
    await scope('group-0').getByText('1. 本地').waitFor({ timeout: 30000 });
    await idle();

    await scope('group-0').click();
    await bandRow(2).locator('[data-testid="band-edit"]').click();
    await byTestId(page, 'band-rx-enabled').check();
    await byTestId(page, 'band-rxStartHz').fill('150');
    await byTestId(page, 'band-rxEndHz').fill('140');
    await byTestId(page, 'band-row-apply').click();
    await byTestId(page, 'band-row-error').getByText('接收起点必须小于终点').waitFor({ timeout: 20000 });
    await byTestId(page, 'band-row-editor').scrollIntoViewIfNeeded();
    await screenshots('band-row');
    await byTestId(page, 'band-rxStartHz').fill('144');
    await byTestId(page, 'band-rxEndHz').fill('146');
    await byTestId(page, 'band-row-apply').click();
    const rowLines = await confirmLines();
    assert.ok(rowLines.some((line) => /^接收起点 \S+ MHz → 144\.00000 MHz$/.test(line)), rowLines.join('\n'));
    assert.ok(rowLines.some((line) => /^接收终点 \S+ MHz → 146\.00000 MHz$/.test(line)), rowLines.join('\n'));
    await confirmWrite('写入频段定义 · 136–174 MHz');
    await expectBytes('0x1C028 4', '00BADB00');
    await byTestId(page, 'band-row-editor').waitFor({ state: 'hidden', timeout: 30000 });
    await idle();
    await scope('group-0').click();
    await bandRow(2).locator('[data-testid="band-rx"]').getByText('144.00000–146.00000').waitFor({ timeout: 30000 });

    await byTestId(page, 'band-selection').selectOption('1');
    await byTestId(page, 'band-selection-apply').click();
    assert.equal((await confirmLines())[0], '使用的方案 原厂方案 → 1. 本地');
    await confirmWrite('写入频段选择');
    await byTestId(page, 'bands-status').getByText('当前生效：自定义组 1 · 连续启用 1 组').waitFor({ timeout: 30000 });
    await expectBytes('0x19008 2', '0101');
    await idle();
    await scope('active').click();
    assert.equal(await bandRow(2).locator('[data-testid="band-rx"]').textContent(), '144.00000–146.00000');
    await screenshots('bands');
  });

  it('wrote no errors to the console', () => {
    assert.deepEqual(session.errors, []);
  });
});
