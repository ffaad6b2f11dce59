// Client side of the preview-confirm-write transaction: normalise the backend's
// preview, skip empty changes, ask the user, write, let the view re-read.

import { call } from './bridge.js';
import { askConfirm } from './confirm.js';
import { addLog } from './log.js';
import { runExclusive, PageError } from './ops.js';
import { state } from './state.js';
import { toast } from './toast.js';

const DEFAULT_TITLE = '配置写入';
const WRITTEN_TO_RADIO = '已写入电台，并逐块读回校验。';
// An offline project lives in memory until it is exported.
const WRITTEN_TO_PROJECT = '已写入内存中的工程镜像；导出 DAT 才会写到磁盘。';
const DEFAULT_ATOMIC_NOTE = '开始写入前会重新读取全部区域；任一区域已变化则整体中止。';

const PARTIAL_UPDATE = { title: '写入失败 · 设备可能已部分更新', ms: 12000 };
const WRITE_FAILURE_TOASTS = {
  partial_write: PARTIAL_UPDATE,
  verify_failed: PARTIAL_UPDATE,
  partial_repair: PARTIAL_UPDATE,
  stale_preview: { title: '预检已失效', ms: 11000 },
};

// The special notice for a failed write ({title, ms}), for runExclusive's `toast` option.
export function writeFailureToast(error) {
  return WRITE_FAILURE_TOASTS[error.code];
}

function regionEntry(source, token) {
  return {
    region: source.region ?? {},
    token,
    confirmation: source.confirmation ?? '',
    changedBytes: Number(source.changedBytes) || 0,
    changedBlocks: Number(source.changedBlocks) || 0,
    sha256: source.sha256 ?? '',
    beforeSha256: source.beforeSha256 ?? '',
  };
}

// Both preview shapes become {token, regions[], changedBytes, changedBlocks, atomicNote}.
function normalizePreview(preview) {
  if (!preview || typeof preview.token !== 'string' || !preview.token) {
    throw new PageError('后端没有返回有效的事务预检凭据。');
  }
  if (Array.isArray(preview.regions)) {
    return {
      token: preview.token,
      regions: preview.regions.map((region) => regionEntry(region, region.token ?? '')),
      changedBytes: Number(preview.changedBytes) || 0,
      changedBlocks: Number(preview.changedBlocks) || 0,
      atomicNote: preview.atomicNote ?? '',
    };
  }
  if (preview.region) {
    const region = regionEntry(preview, preview.regionToken ?? preview.token);
    return {
      token: preview.token,
      regions: [region],
      changedBytes: region.changedBytes,
      changedBlocks: region.changedBlocks,
      atomicNote: preview.atomicNote ?? '',
    };
  }
  throw new PageError('事务预检结果缺少区域列表。');
}

function confirmationBody(transaction, detail) {
  const lines = [];
  if (detail) lines.push(detail);
  lines.push(`本次事务共 ${transaction.regions.length} 个区域、${transaction.changedBytes} B 差异。`);
  for (const region of transaction.regions) {
    const name = region.region.name || region.region.id || '';
    lines.push(`${name}：${region.changedBytes} B，${region.changedBlocks} 个 128 B 块`);
  }
  lines.push(transaction.atomicNote || DEFAULT_ATOMIC_NOTE);
  return lines.join('\n');
}

// Resolves {written: true, result} after a write, {written: false} otherwise.
export async function runTransaction(preview, { title = DEFAULT_TITLE, detail = '' } = {}) {
  let transaction;
  try {
    transaction = normalizePreview(preview);
  } catch (error) {
    addLog('error', `${title}：${error.message}`);
    toast('error', title, error.message);
    return { written: false, error };
  }
  if (transaction.changedBytes === 0 && transaction.changedBlocks === 0) {
    toast('info', '无需写入', '当前值与预检结果一致。');
    return { written: false, nothingChanged: true };
  }
  if (!(await askConfirm(title, confirmationBody(transaction, detail), '确认并写入'))) {
    addLog('info', `${title}已取消；尚未写入任何区域。`);
    return { written: false };
  }
  const outcome = await runExclusive(title, () => call('writeRegionTransaction', {
    token: transaction.token,
    regions: transaction.regions.map((region) => ({
      id: region.region.id,
      token: region.token,
      confirmation: region.confirmation,
    })),
  }), { toast: writeFailureToast });
  if (!outcome.ok) return { written: false, error: outcome.error };
  addLog('success', `${title}完成`);
  toast('success', `${title}完成`, state.status.offline ? WRITTEN_TO_PROJECT : WRITTEN_TO_RADIO);
  return { written: true, result: outcome.value };
}
