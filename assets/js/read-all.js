// 一键读取: every view's read in turn as one operation, with one progress bar and one
// cancel (the busy strip's). Views register their reads as they are set up, in the
// order of the navigation.

import { state, deviceBusy, isReadable, onRefresh } from './state.js';
import { anyDrafts } from './device-views.js';
import { askConfirm } from './confirm.js';
import { addLog, onLog } from './log.js';
import { toast } from './toast.js';
import { testid } from './dom.js';
import { beginSequence, endSequence, sequenceCancelled, sequenceStep } from './progress.js';

const readers = [];
const run = { step: '', failed: new Set() };

// read(): the view's own read, which reports its failures itself.
export function registerReader(label, read) {
  readers.push({ label, read });
}

function report(finished) {
  const read = finished.filter((label) => !run.failed.has(label));
  if (sequenceCancelled()) {
    addLog('warning', `一键读取已停止：已读取 ${read.length} / ${readers.length} 项`);
    toast('warning', '一键读取已停止', read.length ? `已读取：${read.join('、')}` : '尚未读取任何内容。');
  } else if (run.failed.size) {
    const failed = [...run.failed].join('、');
    addLog('warning', `一键读取完成，${failed} 读取失败`);
    toast('warning', '一键读取部分失败', `未能读取：${failed}。其余已读取。`);
  } else {
    addLog('success', `一键读取完成：${read.join('、')}`);
    toast('success', '一键读取完成', `已读取：${read.join('、')}`);
  }
}

export async function readEverything() {
  if (deviceBusy() || !isReadable()) return;
  if (anyDrafts() && !(await askConfirm('一键读取', '一键读取会撤销各视图中尚未写入的修改。', '撤销并读取'))) return;
  const epoch = state.deviceEpoch;
  const finished = [];
  run.failed = new Set();
  beginSequence('一键读取', readers.length);
  try {
    for (const [index, reader] of readers.entries()) {
      if (sequenceCancelled() || epoch !== state.deviceEpoch) break;
      run.step = reader.label;
      sequenceStep(index, reader.label);
      await reader.read();
      // A step stopped by the cancel has not read its view.
      if (!sequenceCancelled()) finished.push(reader.label);
    }
  } finally {
    run.step = '';
    endSequence();
  }
  if (epoch === state.deviceEpoch) report(finished);
}

// The connection bar's 一键读取 button.
export function setupReadEverything() {
  const button = testid('read-all');
  onLog(({ entry }) => {
    if (run.step && entry?.level === 'error') run.failed.add(run.step);
  });
  button.addEventListener('click', readEverything);
  onRefresh(() => { button.disabled = deviceBusy() || !isReadable(); });
}
