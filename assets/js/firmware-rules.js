// The firmware wizard's rules: when a chosen file may be flashed and where a probe leads.

export const DEFAULT_BOOT_VERSION = '8.01.10';

// Why the chosen firmware cannot be flashed ('' when it can).
export function firmwareBlocker(info) {
  if (!info) return '请先选择升级程序。';
  if (!info.report?.crcValid) return '升级文件 CRC 校验未通过。';
  if (!info.report?.fitsConservativeLimit) return '应用镜像超过保守上限 0x0801FF00，不提供刷写。';
  if (!info.confirmation) return '后台没有给出确认文本。';
  return '';
}

// The session's own serial port is not probed while it is connected.
export function portTakenBySession(status, port) {
  return Boolean(port) && Boolean(status?.connected) && status.transport === 'serial'
    && String(status.port ?? '').toLowerCase() === String(port).toLowerCase();
}

// Where the wizard goes after a probe: one ready port to review, several to the
// target choice, none back to the port step with the reason.
export function probeOutcome(results, bootVersion = DEFAULT_BOOT_VERSION) {
  const list = Array.isArray(results) ? results : [];
  const ready = list.filter((result) => result.version === bootVersion).map((result) => result.port);
  if (ready.length === 1) return { step: 'review', target: ready[0], ready };
  if (ready.length > 1) return { step: 'target', target: '', ready };
  const wrong = list.find((result) => result.version);
  if (wrong) {
    return { step: 'port', ready, message: `${wrong.port} 上的 BL 版本为 ${wrong.version}，升级要求 BL ${bootVersion}。` };
  }
  if (list.length === 0) return { step: 'port', ready, message: '没有可检测的升级串口，请手动填写端口。' };
  return { step: 'port', ready, message: '未检测到升级模式。' };
}
