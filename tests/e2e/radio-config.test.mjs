// The broadcast presets and NOR views: the page's own rules through a stand-in host,
// then the program and a simulated radio: station batches and headers written and
// read back, one calibration value fine-tuned, the sector saved to a file.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { byTestId, WINDOW_SIZES, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, RADIO_PORT, calls, defaultAnswers, setAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { confirmWrite as confirmWriteOn, confirmationLines, expectRadioBytes, startConnectedPage } from './lib/session.mjs';

const NO_DIFFERENCE = { token: 'aaaaaaaaaaaaaaaaaaaaaaaa', regions: [], changedBytes: 0, changedBlocks: 0, atomicNote: '' };
const SHA = 'ab'.repeat(32);

function station(band, index, { frequencyHz = 42949672950, demodulation = 255, bfoHz = -1 } = {}) {
  const empty = frequencyHz === 0 || frequencyHz === 42949672950;
  return { index, isVfo: index === 0, frequencyHz, demodulation, mode: band === 'fm' ? 'FM' : 'unknown', bfoRaw: bfoHz & 0xffff, bfoHz,
    bfoEffectiveHz: Math.trunc(bfoHz / 10) * 10, bfoInReceiverRange: true, reserved: 255, empty, inCpsRange: !empty };
}

function bank(chip, band, label, count, minHz, maxHz, stations = {}) {
  const list = Array.from({ length: count }, (_, index) => stations[index] ?? station(band, index));
  const header = { mode: 0, channelIndex: 3, agc: 5, fmStep: 1, amStep: 0, ssbStep: 0, amBandwidth: 2, ssbBandwidth: 1,
    fmStepHz: 100000, amStepHz: 1000, ssbStepHz: 1000, amBandwidthHz: 0, ssbBandwidthHz: 0 };
  return { chip, band, label, offset: 0, count, presetCount: count - 1, length: 8 + 8 * count, minHz, maxHz, header,
    stations: list, vfo: list[0], presets: list.slice(1) };
}

const CHIPS = [{ id: 'si4732', label: 'Si4732', bands: ['fm', 'lw', 'mw', 'sw'] }, { id: 'bk1080', label: 'BK1080', bands: ['fm'] }];
const SI_BANKS = {
  chip: 'si4732', sha256: SHA, chips: CHIPS, banks: [
    bank('si4732', 'fm', 'FM', 33, 76000000, 108000000, { 1: station('fm', 1, { frequencyHz: 101700000, demodulation: 0, bfoHz: 0 }) }),
    bank('si4732', 'lw', 'LW', 33, 150000, 520000),
    bank('si4732', 'mw', 'MW', 33, 520000, 1800000),
    bank('si4732', 'sw', 'SW', 129, 1800000, 30000000, { 2: station('sw', 2, { frequencyHz: 9500000, demodulation: 1, bfoHz: 0 }) }),
  ],
};
const BK_BANKS = { chip: 'bk1080', sha256: SHA, chips: CHIPS, banks: [bank('bk1080', 'fm', 'FM', 33, 76000000, 108000000)] };

function calibrationValues() {
  const bandNames = ['25–76 MHz', '108–136 MHz', '136–174 MHz', '174–350 MHz', '350–400 MHz', '400–470 MHz', '470–580 MHz'];
  const bands = bandNames.map((name, index) => ({ index, name, squelch: Array.from({ length: 6 }, () => [60, -2]), noiseBase: 40, noiseSlope: -2,
    rssiZero: index === 2 ? 100 : 150, rssiValid: index !== 2, powerPoints: [[40, 45, 50], [90, 95, 100], [140, 145, 150]], paGain: 30 }));
  const perBand = (id, group, name, offset, min, max, valid = () => true, value = () => 150) => ({
    id, group, name, note: `${name}说明`, values: bands.map((b) => ({ address: 0x20000 + offset + 24 * b.index, value: value(b), min, max, valid: valid(b) })) });
  const whole = (id, group, name, address, value, min, max) => ({ id, group, name, note: `${name}说明`, values: [{ address, value, min, max, valid: true }] });
  return {
    bands, battery: [1890, 1960, 2030, 2100, 2170, 2450], voxOpen: Array(10).fill(120), voxClose: Array(10).fill(90), micGain: [8, 12, 16, 20, 24],
    crystal: -12, broadcastClock: 32768, afGain: 58, dacGain: 10,
    tuning: [
      perBand('rssi-zero', '接收显示', '接收 RSSI 零点', 16, 128, 224, (b) => b.rssiValid, (b) => b.rssiZero),
      perBand('noise-base', '接收显示', '接收噪声分级基值', 12, 0, 255, () => true, () => 40),
      whole('battery-0', '电池 ADC', '电池门限 1', 0x20118, 1890, 1, 1959),
      whole('crystal', '参考时钟', '对讲晶振校正', 0x20160, -12, -1000, 1000),
    ],
  };
}

describe('broadcast and NOR page rules', () => {
  let pages;

  before(async () => {
    pages = await startFakeHostPages();
  });

  after(() => pages?.stop());

  const connected = (extra) => ({ ...defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] }), ...extra });
  const row = (page, band, index) => page.locator(`[data-testid="radio-station"][data-band="${band}"][data-index="${index}"]`);
  const bandTab = (page, band) => page.locator(`[data-testid="radio-band"][data-band="${band}"]`);
  // The call ids the page asked the host to cancel.
  const cancels = (page) => page.evaluate(() => window.__fakeHost.calls.filter((m) => 'cancel' in m).map((m) => m.cancel));

  async function readBanks(page) {
    await byTestId(page, 'nav-broadcast').click();
    await byTestId(page, 'radio-read').click();
    await byTestId(page, 'radio-station').first().waitFor();
  }

  it('checks station drafts before the batch preview and sends only valid edits', async () => {
    await pages.withPage(connected({ readRadioBanks: { result: SI_BANKS }, previewRadioStations: { result: NO_DIFFERENCE } }), async (page) => {
      await readBanks(page);
      assert.equal(await row(page, 'fm', 0).locator('td').first().textContent(), '0 · 当前');
      await row(page, 'fm', 1).getByTestId('radio-frequency').fill('75');
      await bandTab(page, 'sw').click();
      const sw = row(page, 'sw', 2);
      await sw.getByTestId('radio-bfo').fill('15');
      await sw.getByTestId('radio-demodulation').selectOption('2');
      await byTestId(page, 'radio-write').click();
      await page.locator('[data-testid="radio-station"].invalid').first().waitFor();
      assert.equal(await row(page, 'fm', 1).getByTestId('radio-status').textContent(), '频率须在 76–108 MHz 内。', 'the first failing band is shown');
      await bandTab(page, 'sw').click();
      assert.equal(await sw.getByTestId('radio-status').textContent(), 'BFO 须为 -16380–16380 Hz 内 10 的整倍数。');
      assert.equal((await calls(page, 'previewRadioStations')).length, 0);

      await bandTab(page, 'fm').click();
      await row(page, 'fm', 1).getByTestId('radio-frequency').fill('');
      await row(page, 'fm', 5).getByTestId('radio-frequency').fill('87.5');
      await bandTab(page, 'sw').click();
      await sw.getByTestId('radio-bfo').fill('-16380');
      await row(page, 'sw', 3).getByTestId('radio-frequency').fill('7.1');
      assert.equal(await bandTab(page, 'sw').locator('.band-scope-note').textContent(), '2 项待写入');
      await byTestId(page, 'radio-write').click();
      await byTestId(page, 'toast-title').getByText('无需写入').waitFor();
      const [preview] = await calls(page, 'previewRadioStations');
      assert.deepEqual(preview.args, { chip: 'si4732', sha256: SHA, changes: [
        { band: 'fm', edit: { index: 1, frequencyHz: 0 } },
        { band: 'fm', edit: { index: 5, frequencyHz: 87500000 } },
        { band: 'sw', edit: { index: 2, frequencyHz: 9500000, demodulation: 2, bfoHz: -16380 } },
        { band: 'sw', edit: { index: 3, frequencyHz: 7100000, demodulation: 1, bfoHz: 0 } },
      ] }, 'a cleared station, an FM preset, an SW station with its mode and BFO, an empty SW one with AM by default');
    });
  });

  it('offers the header members the chip has and asks before a chip switch drops drafts', async () => {
    const answers = connected({ readRadioBanks: { result: SI_BANKS }, previewRadioHeader: { result: NO_DIFFERENCE } });
    await pages.withPage(answers, async (page) => {
      await readBanks(page);
      assert.ok(await byTestId(page, 'radio-header-agc').isEnabled(), 'AGC on the SI4732 FM band');
      assert.ok(await byTestId(page, 'radio-header-amStep').isDisabled(), 'no AM step on FM');
      assert.ok(await byTestId(page, 'radio-header-apply').isDisabled());
      await byTestId(page, 'radio-header-fmStep').selectOption('2');
      await byTestId(page, 'radio-header-apply').click();
      await byTestId(page, 'toast-title').getByText('无需写入').waitFor();
      assert.deepEqual((await calls(page, 'previewRadioHeader'))[0].args, { chip: 'si4732', band: 'fm', sha256: SHA, edit: { fmStep: 2 } });

      await row(page, 'fm', 4).getByTestId('radio-frequency').fill('90');
      await setAnswers(page, { readRadioBanks: { result: BK_BANKS } });
      await byTestId(page, 'radio-chip').selectOption('bk1080');
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal(await byTestId(page, 'confirm-title').textContent(), '切换接收芯片');
      await byTestId(page, 'confirm-yes').click();
      await page.waitForFunction(() => window.__fakeHost.callsOf('readRadioBanks').length === 2);
      await byTestId(page, 'radio-station').first().waitFor();
      assert.equal((await calls(page, 'readRadioBanks'))[1].args.chip, 'bk1080');
      assert.equal(await page.locator('[data-testid="radio-band"]').count(), 1);
      assert.ok(await byTestId(page, 'radio-header-agc').isDisabled(), 'BK1080: no AGC');
      assert.ok(await byTestId(page, 'radio-header-fmStep').isEnabled());
      assert.equal(await row(page, 'fm', 4).getByTestId('radio-frequency').inputValue(), '', 'the draft is gone');
    });
  });

  it('lets a read be cancelled', async () => {
    await pages.withPage(connected({ readRadioBanks: { hold: true }, readCalibration: { hold: true } }), async (page) => {
      await byTestId(page, 'nav-broadcast').click();
      await byTestId(page, 'radio-read').click();
      await byTestId(page, 'radio-cancel').click();
      await byTestId(page, 'radio-cancel').waitFor({ state: 'hidden' });
      const [read] = await calls(page, 'readRadioBanks');
      assert.ok((await cancels(page)).includes(read.id), 'the backend is told to stop');

      await byTestId(page, 'nav-nor').click();
      await byTestId(page, 'calibration-read').click();
      await byTestId(page, 'calibration-cancel').click();
      await byTestId(page, 'calibration-cancel').waitFor({ state: 'hidden' });
      const [calibration] = await calls(page, 'readCalibration');
      assert.ok((await cancels(page)).includes(calibration.id));
      assert.ok(await byTestId(page, 'calibration-read').isEnabled());
    });
  });

  it('shows the NOR map and fine-tunes one value within its range', async () => {
    const answers = connected({ readCalibration: { result: { values: calibrationValues(), sha256: SHA, editable: true } },
      previewCalibration: { result: NO_DIFFERENCE } });
    await pages.withPage(answers, async (page) => {
      await byTestId(page, 'nav-nor').click();
      assert.equal(await page.locator('[data-testid="nor-map-row"]').count(), 21);
      assert.match(await page.locator('[data-testid="nor-map-row"]').first().textContent(), /^0x000000–0x00F9BF信道/);
      assert.match(await page.locator('[data-testid="nor-map-row"]').last().textContent(), /^0x200000–0x3FFFFF上半区/);
      await byTestId(page, 'calibration-read').click();
      await byTestId(page, 'calibration-band').first().waitFor();
      assert.equal(await page.locator('[data-testid="calibration-band"][data-band="2"] [data-testid="calibration-rssi"]').textContent(), '100（无效）');
      assert.equal(await byTestId(page, 'calibration-battery').textContent(), '1890 · 1960 · 2030 · 2100 · 2170 · 2450');

      assert.equal(await byTestId(page, 'calibration-band-choice').inputValue(), '-1');
      assert.deepEqual(await byTestId(page, 'calibration-field').locator('option').allTextContents(), ['电池门限 1', '对讲晶振校正']);
      await byTestId(page, 'calibration-field').selectOption('crystal');
      assert.equal(await byTestId(page, 'calibration-address').textContent(), '0x020160');
      assert.equal(await byTestId(page, 'calibration-range').textContent(), '-1000–1000');
      await byTestId(page, 'calibration-value').fill('2000');
      await byTestId(page, 'calibration-apply').click();
      assert.equal(await byTestId(page, 'calibration-error').textContent(), '校准值须在 -1000–1000 之间。');

      await byTestId(page, 'calibration-band-choice').selectOption('2');
      assert.equal(await byTestId(page, 'calibration-field').inputValue(), 'rssi-zero');
      assert.match(await byTestId(page, 'calibration-range').textContent(), /无效/);
      await byTestId(page, 'calibration-value').fill('150');
      await byTestId(page, 'calibration-apply').click();
      assert.equal(await byTestId(page, 'calibration-error').textContent(), '原始校准值或相邻门限无效，不能微调。');

      await byTestId(page, 'calibration-band-choice').selectOption('3');
      await byTestId(page, 'calibration-value').fill('200');
      await byTestId(page, 'calibration-apply').click();
      await byTestId(page, 'toast-title').getByText('无需写入').waitFor();
      assert.deepEqual((await calls(page, 'previewCalibration'))[0].args, { band: 3, field: 'rssi-zero', value: 200, sha256: SHA });
    });
  });
});

// A factory-like calibration sector: RSSI zero 150 + 3b, battery thresholds rising.
function calibrationSector() {
  const sector = Buffer.alloc(4096, 0xff);
  for (let b = 0; b < 7; b += 1) {
    for (let j = 0; j < 12; j += 1) sector[24 * b + j] = 50 + j;
    sector[24 * b + 12] = 40;
    sector[24 * b + 14] = 0xfe;
    sector.writeUInt16LE(150 + 3 * b, 24 * b + 16);
    for (let p = 0; p < 9; p += 1) sector[168 + 16 * b + p] = 60 + p;
    sector[177 + 16 * b] = 30;
  }
  [1890, 1960, 2030, 2100, 2170, 2450].forEach((v, n) => sector.writeUInt16LE(v, 280 + 2 * n));
  for (let n = 0; n < 10; n += 1) {
    sector.writeUInt16LE(120 + 60 * n, 296 + 2 * n);
    sector.writeUInt16LE(90 + 60 * n, 320 + 2 * n);
  }
  for (let n = 0; n < 5; n += 1) sector[344 + n] = 8 + 4 * n;
  sector.writeInt16LE(-12, 352);
  sector.writeUInt16LE(32768, 354);
  sector[358] = 58;
  sector[359] = 10;
  return sector;
}

describe('broadcast and NOR views with the program and a simulated radio', () => {
  let session;
  let radio;
  let page;

  const row = (band, index) => page.locator(`[data-testid="radio-station"][data-band="${band}"][data-index="${index}"]`);
  const bandTab = (band) => page.locator(`[data-testid="radio-band"][data-band="${band}"]`);
  const idle = () => byTestId(page, 'busy-strip').waitFor({ state: 'hidden', timeout: 30000 });

  // Both window sizes, and one tall enough to show the whole view without scrolling.
  async function screenshots(name) {
    for (const viewport of [...WINDOW_SIZES, { width: 1240, height: 2000 }]) {
      await page.setViewportSize(viewport);
      await saveScreenshot(page, `talvex-e2e-${name}-${viewport.width}x${viewport.height}.png`, { fullPage: true });
    }
    await page.setViewportSize(WINDOW_SIZES[1]);
  }

  const confirmWrite = (title) => confirmWriteOn(page, title);
  const expectBytes = (where, bytes) => expectRadioBytes(radio, where, bytes);
  const confirmLines = () => confirmationLines(page);

  before(async () => {
    session = await startConnectedPage({ image: { name: 'TV-SET', bluetoothName: 'TV-SET-BT' }, view: 'broadcast' });
    ({ radio, page } = session);
    await radio.control(`set ${0x20000} ${calibrationSector().toString('hex').toUpperCase()}`);
  });

  after(() => session?.stop());

  it('writes a station batch, then a header while another draft waits', async () => {
    await byTestId(page, 'radio-read').click();
    await row('fm', 0).waitFor({ timeout: 30000 });
    await idle();
    await row('fm', 1).getByTestId('radio-frequency').fill('87.5');
    await bandTab('sw').click();
    await row('sw', 128).getByTestId('radio-frequency').fill('7.1');
    await row('sw', 128).getByTestId('radio-demodulation').selectOption('2');
    await row('sw', 128).getByTestId('radio-bfo').fill('-16380');
    await screenshots('broadcast-drafts');
    await byTestId(page, 'radio-write').click();
    const lines = await confirmLines();
    assert.equal(lines[0], '修改 2 个台位：');
    assert.match(lines[1], /^FM 1：频率 \S+(?: MHz)? → 87\.50000 MHz$/, 'each station names its change before → after');
    assert.match(lines[2], /^SW 128：频率 \S+ → 7\.10000 MHz，解调 \S+ → LSB，BFO \S+ → -16380 Hz$/);
    await confirmWrite('写入广播台位');
    await expectBytes('0x12110 8', 'B0838500FFFFFFFF');
    await expectBytes('0x12B08 8', '70D50A0002FF04C0');
    await idle();
    assert.equal(await row('sw', 128).getByTestId('radio-frequency').inputValue(), '7.10000', 'read again after the write');
    assert.equal(await row('sw', 128).getByTestId('radio-bfo').inputValue(), '-16380');

    await bandTab('mw').click();
    await row('mw', 7).getByTestId('radio-frequency').fill('0.999');
    await byTestId(page, 'radio-header-channelIndex').selectOption('7');
    await byTestId(page, 'radio-header-apply').click();
    assert.match((await confirmLines())[0], /^当前预置 (?:原值 )?\d+ → 7$/);
    await confirmWrite('写入广播头部 · MW');
    await expectBytes('0x12501 1', '07');
    await idle();
    assert.equal(await row('mw', 7).getByTestId('radio-frequency').inputValue(), '0.999', 'the station draft outlives the header write');
    assert.equal(await byTestId(page, 'radio-status-line').textContent(), '4 个频段 · 1 个台位待写入');
    await screenshots('broadcast-written');
    await byTestId(page, 'radio-revert').click();
  });

  it('fine-tunes one calibration value and saves the sector to a file', async () => {
    await byTestId(page, 'nav-nor').click();
    await byTestId(page, 'calibration-read').click();
    await byTestId(page, 'calibration-band').first().waitFor({ timeout: 30000 });
    await idle();
    await byTestId(page, 'calibration-band-choice').selectOption('3');
    await byTestId(page, 'calibration-field').selectOption('rssi-zero');
    assert.equal(await byTestId(page, 'calibration-current').textContent(), '159');
    assert.equal(await byTestId(page, 'calibration-address').textContent(), '0x020058');
    await byTestId(page, 'calibration-value').fill('200');
    await byTestId(page, 'calibration-apply').click();
    await confirmWrite('保存接收 RSSI 零点');
    await expectBytes('0x20058 2', 'C800');
    await idle();
    assert.equal(await page.locator('[data-testid="calibration-band"][data-band="3"] [data-testid="calibration-rssi"]').textContent(), '200');

    const downloaded = page.waitForEvent('download');
    await byTestId(page, 'calibration-save').click();
    await byTestId(page, 'file-dialog').waitFor();
    assert.match(await byTestId(page, 'file-name').inputValue(), /^Talvex-calibration-\d{8}-\d{6}\.bin$/);
    await byTestId(page, 'file-ok').click();
    const download = await downloaded;
    const bytes = await readFile(await download.path());
    assert.equal(`ok ${bytes.toString('hex').toUpperCase()}`, await radio.control('get 0x20000 4096'));
    await byTestId(page, 'calibration-saved-bytes').getByText('4096 B').waitFor();
    await idle();
    await screenshots('nor-calibration');
  });
});
