// The offline-project view and the channel view's CSV buttons: the page's side
// against a stand-in host, then opening, editing and exporting a DAT project and
// importing a CSV file against the program and the simulated radio.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, IDLE_STATUS, RADIO_PORT, calls, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';
import { startConnectedPage, startPage } from './lib/session.mjs';
import { channelRecord } from './lib/processes.mjs';

const OFFLINE_STATUS = {
  ...CONNECTED_STATUS, transport: 'offline', port: '离线 DAT 工程', device: '备份.dat', kind: 'CPS DAT 0.56', product: '备份.dat',
  version: 'DAT 0.56', offline: true, project: '备份.dat', projectSha256: 'ab'.repeat(32),
};
const DAT_WARNINGS = ['DAT 没有唯一机型标识或厂商签名；仅用于已确认的 Talvex 手台 文件。', '配置区外的内容保持原样，但 DAT 不是 4 MiB NOR 全片转储。'];
const PREVIEW = {
  token: 'tx', changedBytes: 66, changedBlocks: 2, atomicNote: '',
  regions: [
    { region: { id: 'channels', name: '999 条信道记录' }, token: 'r1', confirmation: 'WRITE CHANNELS 01234567', changedBytes: 64, changedBlocks: 1 },
    { region: { id: 'attributes', name: '信道与 VFO 属性' }, token: 'r2', confirmation: 'WRITE ATTRIBUTES 89abcdef', changedBytes: 2, changedBlocks: 1 },
  ],
};
const CSV_SUMMARY = {
  rows: 3, emptyRows: 1, changed: 3, deleted: 1, created: 1, updates: [], sha256: 'cd'.repeat(32), fileName: '中继.csv', headerSeen: true,
  warnings: ['第 1 行发射频率低于接收频率，将写成负差频', 'CSV 未提供 CH004；该槽将按空行删除', 'CH002 将从空槽启用'],
};

const text = (page, id) => byTestId(page, id).textContent();

describe('offline project and CSV page rules', () => {
  let pages;
  before(async () => {
    pages = await startFakeHostPages();
  });
  after(() => pages?.stop());

  const answers = (status, extra = {}) => ({ ...defaultAnswers({ status, ports: [RADIO_PORT] }), ...extra });

  it('opens a DAT with the fixed confirmation and shows the project and its warnings', async () => {
    const opened = { status: OFFLINE_STATUS, name: '备份.dat', sha256: OFFLINE_STATUS.projectSha256, bytes: 880640, warnings: DAT_WARNINGS };
    await pages.withPage(answers(CONNECTED_STATUS, { openDAT: { result: opened } }), async (page) => {
      await byTestId(page, 'nav-project').click();
      assert.equal(await text(page, 'project-mode'), '在线 · DAT 可导出');
      assert.match(await text(page, 'project-note'), /17 个配置区，不是 NOR 全片转储.*先关闭当前串口连接/);
      await byTestId(page, 'project-open').click();
      assert.equal(await text(page, 'confirm-title'), '打开官方 DAT 工程');
      assert.equal(await text(page, 'confirm-yes'), '选择 DAT 文件');
      await byTestId(page, 'confirm-yes').click();
      await byTestId(page, 'project-name').getByText('备份.dat').waitFor();
      assert.deepEqual((await calls(page, 'openDAT')).map((c) => c.args), [{ confirmation: 'Talvex 手台' }]);
      assert.equal(await text(page, 'project-mode'), '离线 DAT 工程');
      assert.equal(await text(page, 'project-digest'), 'ab'.repeat(32));
      assert.equal(await text(page, 'project-storage'), '内存 880,640 B 配置镜像');
      assert.deepEqual(await byTestId(page, 'project-warning').allTextContents(), DAT_WARNINGS);
      assert.equal(await text(page, 'conn-text'), '离线工程');
      await saveScreenshot(page, 'project-opened.png', { fullPage: true });
    });
  });

  it('asks before a new project and shows that it has no source digest', async () => {
    const created = { status: { ...OFFLINE_STATUS, project: '未命名.dat', projectSha256: '' }, name: '未命名.dat', warnings: ['新 DAT 的配置区从 FF 开始'] };
    await pages.withPage(answers(IDLE_STATUS, { newDAT: { result: created } }), async (page) => {
      await byTestId(page, 'nav-project').click();
      assert.equal(await text(page, 'project-mode'), '未打开工程');
      assert.ok(await byTestId(page, 'project-export').isDisabled(), 'nothing to export without a session');
      await byTestId(page, 'project-new').click();
      assert.equal(await text(page, 'confirm-title'), '新建空白 DAT 工程');
      assert.match(await text(page, 'confirm-text'), /全部为 FF，不会写入任何设备/);
      await byTestId(page, 'confirm-no').click();
      assert.equal((await calls(page, 'newDAT')).length, 0);
      await byTestId(page, 'project-new').click();
      await byTestId(page, 'confirm-yes').click();
      await byTestId(page, 'project-digest').getByText('新建工程无源摘要').waitFor();
      assert.equal(await text(page, 'project-name'), '未命名.dat');
    });
  });

  it('summarises an export and can cancel a running one', async () => {
    const exported = {
      path: '/home/u/导出.dat', name: '导出.dat', bytes: 880640, sha256: 'ef'.repeat(32), warnings: ['DAT 不含唯一机型标识'],
      offlineSource: true, source: 'dat-envelope', regionCount: 17,
    };
    await pages.withPage(answers(OFFLINE_STATUS, { exportDAT: { result: exported } }), async (page) => {
      await byTestId(page, 'nav-project').click();
      await byTestId(page, 'project-export').click();
      await byTestId(page, 'project-export-file').getByText('/home/u/导出.dat').waitFor();
      assert.equal(await text(page, 'project-export-size'), '880,640 B');
      assert.equal(await text(page, 'project-export-source'), '打开的 DAT 原文件 + 配置区 · 17 个配置区');
      assert.deepEqual(await byTestId(page, 'project-warning').allTextContents(), ['DAT 不含唯一机型标识']);
    });
    await pages.withPage(answers(OFFLINE_STATUS, { exportDAT: { hold: true } }), async (page) => {
      await byTestId(page, 'nav-project').click();
      await byTestId(page, 'project-export').click();
      await byTestId(page, 'project-cancel').click();
      await page.waitForFunction(() => window.__fakeHost.calls.some((message) => message.cancel !== undefined));
      await byTestId(page, 'project-cancel').waitFor({ state: 'hidden' });
      assert.ok(await byTestId(page, 'project-export').isEnabled());
    });
  });

  it('imports a CSV only without drafts, shows its summary and writes its transaction', async () => {
    const grid = { token: 'g', slotCount: 999, channels: [], issues: [] };
    const imported = { csv: CSV_SUMMARY, transaction: PREVIEW };
    const extra = {
      readChannelGrid: { result: grid }, importChannelCSV: { result: imported },
      writeRegionTransaction: { result: { regions: ['channels', 'attributes'], blocks: 2 } },
    };
    await pages.withPage(answers(CONNECTED_STATUS, extra), async (page) => {
      await byTestId(page, 'nav-channels').click();
      await byTestId(page, 'channel-read').click();
      await page.locator('[data-testid="channel-row"][data-slot="1"]').waitFor();
      await page.locator('[data-testid="channel-row"][data-slot="1"] [data-key="name"]').fill('草稿');
      assert.ok(await byTestId(page, 'channel-csv-import').isDisabled(), 'drafts block the import');
      await page.locator('[data-testid="channel-row"][data-slot="1"] [data-key="name"]').fill('');
      await byTestId(page, 'channel-csv-import').click();
      await byTestId(page, 'csv-delete-dialog').waitFor();
      assert.equal(await text(page, 'csv-delete-title'), '导入会删除 1 个信道');
      await byTestId(page, 'csv-delete-rule').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal(await text(page, 'confirm-title'), '导入官方 CSV');
      assert.equal((await text(page, 'confirm-text')).split('\n')[0], '中继.csv：3 行（空行 1），3 个槽位变化，新建 1，删除 1');
      assert.equal(await text(page, 'channel-csv-warning-count'), '3 条提示');
      assert.deepEqual(await byTestId(page, 'channel-csv-warning').allTextContents(), CSV_SUMMARY.warnings);
      await saveScreenshot(page, 'channel-csv-import.png');
      await byTestId(page, 'confirm-yes').click();
      await page.waitForFunction(() => window.__fakeHost.callsOf('readChannelGrid').length === 2);
      assert.deepEqual((await calls(page, 'writeRegionTransaction'))[0].args.regions.map((r) => r.confirmation),
        ['WRITE CHANNELS 01234567', 'WRITE ATTRIBUTES 89abcdef']);
    });
  });
  it('shows the refused rows of a common-layout import and exports either layout', async () => {
    const grid = { token: 'g', slotCount: 999, channels: [], issues: [] };
    const csv = {
      ...CSV_SUMMARY, layout: 'common', rows: 4, emptyRows: 0, changed: 2, deleted: 0, created: 2, fileName: 'club.csv',
      warnings: ['CH001 将从空槽启用', 'CH002 将从空槽启用'],
      refused: [
        { row: 4, number: 3, message: 'Duplex=off 是只收信道；电台信道不能禁止发射，为免在此频率误发射，该行不导入' },
        { row: 5, message: 'Location 应为 0..999 的整数' },
      ],
    };
    const exported = { token: 'e1', path: '/home/u/通用.csv', name: '通用.csv', bytes: 321, sha256: '12'.repeat(32),
      refused: [{ number: 7, message: 'CH007 含 U23/U24 或无效亚音，通用 CSV 无法表达' }] };
    const extra = { readChannelGrid: { result: grid }, importChannelCSV: { result: { csv, transaction: PREVIEW } },
      exportChannelCSV: { result: exported } };
    await pages.withPage(answers(CONNECTED_STATUS, extra), async (page) => {
      await byTestId(page, 'nav-channels').click();
      await byTestId(page, 'channel-csv-import').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal((await text(page, 'confirm-text')).split('\n')[0],
        'club.csv：通用 CSV，4 行（空行 0），2 个槽位变化，新建 2，删除 0，拒绝 2 行');
      assert.deepEqual(await byTestId(page, 'channel-csv-refused').allTextContents(), [
        '第 4 行（CH003）：Duplex=off 是只收信道；电台信道不能禁止发射，为免在此频率误发射，该行不导入',
        '第 5 行：Location 应为 0..999 的整数',
      ]);
      await byTestId(page, 'confirm-no').click();
      await saveScreenshot(page, 'channel-csv-common-import.png');

      // Each export is reviewed, asked about what it leaves out, then saved under the review's token.
      await byTestId(page, 'channel-csv-export-common').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal(await text(page, 'confirm-title'), '部分信道无法导出');
      await byTestId(page, 'confirm-yes').click();
      await byTestId(page, 'toast-title').getByText('已导出通用 CSV，部分信道未导出').waitFor();
      await byTestId(page, 'channel-csv-export').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      await byTestId(page, 'confirm-yes').click();
      await page.waitForFunction(() => window.__fakeHost.callsOf('exportChannelCSV').length === 4);
      assert.deepEqual((await calls(page, 'exportChannelCSV')).map((c) => c.args), [
        { layout: 'common', review: true }, { layout: 'common', token: 'e1' },
        { layout: 'official', review: true }, { layout: 'official', token: 'e1' }]);
    });
  });
});

const DAT_BYTES = 880640;

// A DAT file whose slots 1 and 2 hold channels and whose filler follows the address.
function sampleDAT() {
  const file = Buffer.alloc(DAT_BYTES);
  for (let i = 0; i < DAT_BYTES; i += 1) file[i] = (i * 13 + (i >> 9)) & 0xff;
  file.fill(0xff, 0x11000, 0x11000 + 1024);
  channelRecord({ frequencyHz: 145500000, name: 'DAT1' }).copy(file, 0);
  channelRecord({ frequencyHz: 438500000, name: 'DAT2' }).copy(file, 64);
  file[0x11000] = 2;
  file[0x11001] = 5;
  return file;
}

async function upload(page, name, buffer) {
  await byTestId(page, 'file-dialog').waitFor();
  await byTestId(page, 'file-input').setInputFiles({ name, mimeType: 'application/octet-stream', buffer });
  await byTestId(page, 'file-ok').click();
}

async function saveAs(page, name) {
  await byTestId(page, 'file-dialog').waitFor();
  await byTestId(page, 'file-name').fill(name);
  const downloaded = page.waitForEvent('download');
  await byTestId(page, 'file-ok').click();
  return downloaded;
}

async function downloadedBytes(download) {
  const chunks = [];
  for await (const chunk of await download.createReadStream()) chunks.push(chunk);
  return Buffer.concat(chunks);
}

describe('offline project and CSV against the program', () => {
  it('opens a DAT, edits a channel offline and exports the same file but for the edit', async () => {
    const session = await startPage({ image: { name: 'TALVEX', bluetoothName: 'TALVEX' } });
    try {
      const { page } = session;
      const original = sampleDAT();
      await byTestId(page, 'nav-project').click();
      await byTestId(page, 'project-open').click();
      await byTestId(page, 'confirm-yes').click();
      await upload(page, '工程.dat', original);
      await byTestId(page, 'project-name').getByText('工程.dat', { exact: true }).waitFor();

      await byTestId(page, 'nav-channels').click();
      await byTestId(page, 'channel-read').click();
      const name = page.locator('[data-testid="channel-row"][data-slot="2"] [data-key="name"]');
      await name.waitFor();
      assert.equal(await name.inputValue(), 'DAT2');
      await name.fill('EDIT');
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-yes').click();
      await byTestId(page, 'channel-summary').getByText('草稿 0 个槽位').waitFor();

      await byTestId(page, 'nav-project').click();
      await byTestId(page, 'project-export').click();
      const download = await saveAs(page, '导出.dat');
      const exported = await downloadedBytes(download);
      const expected = Buffer.from(original);
      expected.write('EDIT', 64 + 24, 'ascii');
      assert.equal(exported.length, DAT_BYTES);
      assert.ok(exported.equals(expected), 'the export is the opened file with the renamed channel');
      await byTestId(page, 'project-export-source').getByText('打开的 DAT 原文件 + 配置区 · 17 个配置区').waitFor();
      await saveScreenshot(page, 'project-exported.png', { fullPage: true });
      assert.deepEqual(session.errors, []);
    } finally {
      await session.stop();
    }
  });

  it('asks before a project changed since its export is closed, and says whether it was exported', async () => {
    const session = await startPage({ image: { name: 'TALVEX', bluetoothName: 'TALVEX' } });
    try {
      const { page } = session;
      const toastBody = (title) => page.locator('[data-testid="toast"]', { has: page.getByText(title, { exact: true }) })
        .locator('[data-testid="toast-body"]').last();
      await byTestId(page, 'nav-project').click();
      await byTestId(page, 'project-new').click();
      await byTestId(page, 'confirm-yes').click();
      await byTestId(page, 'project-name').getByText('未命名.dat', { exact: true }).waitFor();

      await byTestId(page, 'nav-channels').click();
      await byTestId(page, 'channel-read').click();
      for (let slot = 1; slot <= 5; slot += 1) {
        const cell = (key) => page.locator(`[data-testid="channel-row"][data-slot="${slot}"] [data-key="${key}"]`);
        await cell('name').fill(`CH${slot}`);
        await cell('rxMHz').fill(`145.${slot}0000`);
      }
      await byTestId(page, 'channel-write').click();
      await byTestId(page, 'confirm-yes').click();
      await byTestId(page, 'channel-summary').getByText('草稿 0 个槽位').waitFor();
      await byTestId(page, 'nav-project').click();
      await byTestId(page, 'project-saving').getByText('有未导出的修改 · 通过「导出 DAT」保存').waitFor();

      await byTestId(page, 'disconnect').click();
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal(await text(page, 'confirm-title'), '关闭工程');
      assert.equal(await text(page, 'confirm-text'), '工程自上次导出后的修改尚未导出为 DAT，关闭后会丢失。');
      await saveScreenshot(page, 'project-close-unexported.png');
      await byTestId(page, 'confirm-no').click();
      assert.equal(await text(page, 'conn-text'), '离线工程', 'cancelling keeps the project');
      assert.equal(await text(page, 'project-name'), '未命名.dat');

      assert.equal(await page.evaluate(() => window.__cpsCloseRequest()), false, 'closing the window asks too');
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal(await text(page, 'confirm-title'), '关闭窗口');
      assert.equal(await text(page, 'confirm-text'), '离线工程自上次导出后的修改会丢失。');
      await byTestId(page, 'confirm-no').click();

      const asked = [];
      page.on('dialog', (dialog) => {
        asked.push(dialog.type());
        dialog.dismiss();
      });
      await page.reload({ timeout: 3000 }).catch(() => {});
      assert.deepEqual(asked, ['beforeunload'], 'reloading asks');
      assert.equal(await text(page, 'project-name'), '未命名.dat', 'the page stayed');

      await byTestId(page, 'project-export').click();
      await saveAs(page, '五个信道.dat');
      await byTestId(page, 'project-saving').getByText('已导出 · 之后没有修改').waitFor();
      // A reloaded page has no token to reach the program again, so the handler is asked here.
      const leavingAsks = () => page.evaluate(() => {
        const leaving = new Event('beforeunload', { cancelable: true });
        window.dispatchEvent(leaving);
        return leaving.defaultPrevented;
      });
      assert.equal(await leavingAsks(), false, 'after the export the reload goes ahead');
      assert.equal(await page.evaluate(() => window.__cpsCloseRequest()), true, 'and so does closing the window');
      await byTestId(page, 'disconnect').click();
      await byTestId(page, 'conn-text').getByText('未连接', { exact: true }).waitFor();
      assert.equal(await toastBody('工程已关闭').textContent(), '离线 DAT 工作区已关闭，修改已导出为 DAT 文件。');
      assert.deepEqual(session.errors, []);
    } finally {
      await session.stop();
    }
  });

  it('imports a CSV file into the radio and re-reads the grid', async () => {
    const session = await startConnectedPage({ view: 'channels', image: { name: 'TALVEX', bluetoothName: 'TALVEX', channels: [{ slot: 1, band: 2, frequencyHz: 145500000, name: 'OLD' }] } });
    try {
      const { page } = session;
      const header = '序号,名称,接收频率[MHZ],发射频率[MHZ],亚音编码类型,亚音编码,亚音解码类型,亚音解码,带宽,功率,繁忙禁发,扫描列表,'
        + 'Demode,倒频,静噪,加密,信令解码,PTTID,信令系统,信标源,APRS PTT控制,APRS发射信道';
      const row = (k, name, mhz) => `${k},${name},${mhz},${mhz},Null,,Ctcss,88.5,25K,HighPower,OFF,Null,FM,OFF,1,OFF,OFF,OFF,DTMF,OFF,Null,Current Channel`;
      const csv = '\uFEFF' + [header, row(1, '中继一', '438.50000'), row(2, '中继二', '439.00000')].join('\r\n') + '\r\n';
      await byTestId(page, 'channel-csv-import').click();
      await upload(page, '中继.csv', Buffer.from(csv, 'utf8'));
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal((await text(page, 'confirm-text')).split('\n')[0], '中继.csv：2 行（空行 0），2 个槽位变化，新建 1，删除 0');
      await byTestId(page, 'confirm-yes').click();
      const second = page.locator('[data-testid="channel-row"][data-slot="2"] [data-key="name"]');
      await page.waitForFunction(() => document.querySelector('[data-testid="channel-row"][data-slot="2"] [data-key="name"]')?.value === '中继二');
      assert.equal(await page.locator('[data-testid="channel-row"][data-slot="1"] [data-key="name"]').inputValue(), '中继一');
      assert.equal(await second.inputValue(), '中继二');
      await byTestId(page, 'channel-csv-export').click();
      const download = await saveAs(page, 'talvex-channels.csv');
      const exported = (await downloadedBytes(download)).toString('utf8');
      assert.ok(exported.startsWith('\uFEFF序号,名称,'));
      assert.ok(exported.includes('\r\n1,中继一,438.50000,438.50000,Null,,Ctcss,88.5,'));
      assert.deepEqual(session.errors, []);
    } finally {
      await session.stop();
    }
  });
  it('imports a common-layout list, refusing the rows the radio cannot hold', async () => {
    const session = await startConnectedPage({ view: 'channels', image: { name: 'TALVEX', bluetoothName: 'TALVEX', channels: [{ slot: 1, band: 2, frequencyHz: 145500000, name: 'OLD' }] } });
    try {
      const { page } = session;
      const csv = ['Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,Skip,Comment',
        '2,中继,438.500000,-,5.000000,TSQL,88.5,88.5,023,NN,NFM,12.50,,',
        '3,Air,118.100000,off,0,,88.5,88.5,023,NN,AM,25.00,,',
        '4,PMR,446.006250,,0,,88.5,88.5,023,NN,DV,12.50,,'].join('\n') + '\n';
      await byTestId(page, 'channel-csv-import').click();
      await upload(page, 'club.csv', Buffer.from(csv, 'utf8'));
      await byTestId(page, 'confirm-dialog').waitFor();
      assert.equal((await text(page, 'confirm-text')).split('\n')[0],
        'club.csv：通用 CSV，3 行（空行 0），1 个槽位变化，新建 1，删除 0，拒绝 2 行');
      assert.deepEqual(await byTestId(page, 'channel-csv-refused').allTextContents(), [
        '第 3 行（CH003）：Duplex=off 是只收信道；电台信道不能禁止发射，为免在此频率误发射，该行不导入',
        '第 4 行（CH004）：Mode 值 "DV" 不是 FM/NFM/AM/USB/CW',
      ]);
      await saveScreenshot(page, 'channel-csv-common-refused.png');
      await byTestId(page, 'confirm-yes').click();
      await page.waitForFunction(() => document.querySelector('[data-testid="channel-row"][data-slot="2"] [data-key="name"]')?.value === '中继');
      assert.equal(await page.locator('[data-testid="channel-row"][data-slot="1"] [data-key="name"]').inputValue(), 'OLD');
      await byTestId(page, 'channel-csv-export-common').click();
      const exported = (await downloadedBytes(await saveAs(page, 'talvex-channels-common.csv'))).toString('utf8');
      assert.equal(exported.split('\r\n')[2], '2,中继,438.500000,-,5.000000,TSQL,88.5,88.5,023,NN,023,Tone->Tone,NFM,12.50,,High,');
      assert.deepEqual(session.errors, []);
    } finally {
      await session.stop();
    }
  });
});
