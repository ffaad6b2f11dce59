#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cps/core/context.hpp"
#include "cps/link/serial_port.hpp"
#include "cps/maintenance/firmware_container.hpp"
#include "ui/core/dependencies.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

namespace ui {

class App;
class Operation;

// The firmware a chooseFirmware staged for flashFirmware; it is flashed through the boot
// loader's port, not the session's, so connection changes leave it staged.
struct StagedFirmware {
  std::shared_ptr<const cps::Firmware> firmware;
  std::string path;
  std::string confirmation;
};

struct BootProbeRequest {
  std::string port;
  static constexpr auto fields() { return std::tuple{field("port", &BootProbeRequest::port)}; }
};

struct FlashFirmwareRequest {
  std::string port;
  std::string confirmation;
  static constexpr auto fields() {
    return std::tuple{field("port", &FlashFirmwareRequest::port),
                      field("confirmation", &FlashFirmwareRequest::confirmation)};
  }
};

struct BootProbeResult {
  std::string port;
  std::string version;
  std::string error;
};

void to_json(Json& j, const BootProbeResult& r);

// The requested port alone, or every enumerated port with the USB identity of the
// radio or of its boot loader's serial adapter.
std::vector<std::string> bootProbeCandidates(const std::vector<cps::SerialPort>& ports, std::string_view requested);

// Listens on every candidate at once, at most 4 s each; the port of the current session
// is not opened. One result per candidate, in order.
std::vector<BootProbeResult> probeBootPorts(const cps::Context& ctx, const std::vector<std::string>& candidates,
                                            std::string_view portInUse, const SerialOpener& open);

cps::Result<Json> chooseFirmware(Operation& op, const EmptyRequest& req);
cps::Result<Json> probeBootMode(Operation& op, const BootProbeRequest& req);
cps::Result<Json> flashFirmware(Operation& op, const FlashFirmwareRequest& req);

}  // namespace ui
