/*
 * Stages a firmware file and later writes it to a radio waiting in its boot loader. chooseFirmware
 * parses the file and stores it with a confirmation phrase. flashFirmware needs that record and
 * the same phrase, closes the application's radio session, opens the requested port and sends the
 * blocks. Progress goes to the operation and, thinned out, to the event log. A failed flash leaves
 * the firmware staged for another try.
 */
#include "cps/core/format.hpp"
#include "cps/maintenance/bootloader.hpp"
#include "cps/core/utf8.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/maintenance/firmware.hpp"

namespace ui {
namespace {

constexpr std::int64_t kJournalEvery = 32;

// Journals the acknowledgements of block 1, of every 32nd and of the last one; a
// report for block n means block n - 1 was acknowledged.
void journalAcknowledged(App& app, const cps::Progress& p) {
  // Zero means there is nothing to journal. It stays zero for other stages, and a write report for
  // block 1 also gives 1 - 1 = 0.
  std::int64_t acknowledged = 0;
  if (p.Stage == "write") acknowledged = p.Done - 1;
  if (p.Stage == "done") acknowledged = p.Total;
  if (acknowledged <= 0) return;
  // With 70 blocks, the write reports for blocks 2, 33 and 65 journal 1, 32 and 64, and the done
  // report journals 70. The write report for block 70 gives 69 and is skipped.
  if (acknowledged == 1 || acknowledged % kJournalEvery == 0 || acknowledged == p.Total) {
    app.logEvent("info", cps::formatMessage("BL 已确认 %d/%d 块", acknowledged, p.Total));
  }
}

}  // namespace

cps::Result<Json> chooseFirmware(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kChooseFirmwareDialog));
  CPS_ASSIGN_OR_RETURN(auto&& parsed, cps::ParseFirmware(file.bytes));

  auto firmware = std::make_shared<const cps::Firmware>(std::move(parsed));
  const std::string confirmation = "FLASH " + firmware->Version;
  app.processStaged<StagedFirmware>().put({firmware, file.path, confirmation});
  app.logEvent("info", cps::formatMessage("升级程序校验通过：版本 %s，CRC16 %s", firmware->Version,
                                          firmware->Report.crc16Xmodem));
  return Json{{"report", firmware->Report},
              {"path", file.path},
              {"fileBytes", file.bytes.size()},
              {"confirmation", confirmation}};
}

cps::Result<Json> flashFirmware(Operation& op, const FlashFirmwareRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  auto staged = app.processStaged<StagedFirmware>().get();
  if (!staged) return cps::fail(cps::Error::bridge(cps::ErrorCode::FirmwareRequired, "请先选择并校验升级程序"));
  // The phrase and the port are checked before the session is closed, so a bad request leaves the
  // connection alone.
  CPS_TRY(requireConfirmation(req.confirmation, staged->confirmation));
  const std::string port(cps::utf8::trimWhiteSpace(req.port));
  if (port.empty()) return cps::fail(cps::Error::bridge(cps::ErrorCode::PortRequired, "请选择处于 BL 8.01.10 的串口"));
  if (auto closed = app.closeRadio(); !closed) return cps::fail(cps::errorf("释放应用串口：%w", closed.error()));

  op.progress(cps::Progress{.Stage = "boot", .Message = "打开 BL 串口 " + port});
  auto opened = app.dependencies().openSerial(port);
  if (!opened) return cps::fail(opened.error());
  // Closes the port on every way out below, including the error return. The result of the close is
  // discarded because a destructor cannot return it.
  struct PortCloser {
    std::function<cps::Result<void>()> close;
    ~PortCloser() { (void)close(); }
  } closer{opened->close};

  const cps::Firmware& firmware = *staged->firmware;
  auto outcome = cps::FlashFirmwareContext(ctx, *opened->link, &firmware, [&op, &app](const cps::Progress& p) {
    op.progress(cps::Progress{.Stage = p.Stage, .Done = p.Done, .Total = p.Total, .Message = p.Message});
    journalAcknowledged(app, p);
  });
  if (!outcome.status) return cps::fail(outcome.status.error());

  // Compares pointers, not versions: a file staged in the meantime stays staged, even if its
  // version is the same.
  app.processStaged<StagedFirmware>().takeIf(
      [&](const StagedFirmware& current) { return current.firmware == staged->firmware; });
  app.logEvent("success", cps::formatMessage("BL %s 已确认全部程序块；设备应启动 %s", outcome.bootVersion,
                                             firmware.Version));
  return Json{{"bootVersion", outcome.bootVersion},
              {"applicationVersion", firmware.Version},
              {"message", "所有程序块已由 BL 确认。设备重启后请重新连接，并核对应用版本和升级后功能。"}};
}

}  // namespace ui
