// What leaving the session would lose: the views' drafts, and the offline project's
// changes that no DAT export has saved (as the backend reports them in the status).

import { state, isConnected } from './state.js';
import { anyDrafts } from './device-views.js';

export function unexportedChanges(status = state.status) {
  return isConnected(status) && Boolean(status.offline && status.projectChanged);
}

export function unsavedWork() {
  return anyDrafts() || unexportedChanges();
}

// The lines that say what would be lost, '' when nothing would.
export function lossText(draftsLine, projectLine) {
  return [anyDrafts() && draftsLine, unexportedChanges() && projectLine].filter(Boolean).join('\n');
}

// The closing notice for a project that had `status`.
export function closedProjectNotice(status) {
  if (status.projectChanged) return '离线 DAT 工作区已关闭，未导出的修改已丢弃。';
  if (status.projectExported) return '离线 DAT 工作区已关闭，修改已导出为 DAT 文件。';
  return '离线 DAT 工作区已关闭，工程没有修改。';
}
