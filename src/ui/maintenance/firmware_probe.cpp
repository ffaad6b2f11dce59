/*
 * Finds out which serial ports have a boot loader waiting on them. probeBootMode lists the ports,
 * narrows them to candidates and has probeBootPorts listen on them in parallel, with one thread
 * per port that is not in use. Failures are kept per port as text, so a port that cannot be opened
 * does not hide the results of the others. The reply holds the full port list next to the probe
 * results.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <thread>

#include "cps/core/format.hpp"
#include "cps/maintenance/bootloader.hpp"
#include "cps/core/utf8.hpp"
#include "ui/core/app.hpp"
#include "ui/maintenance/firmware.hpp"

namespace ui {
namespace {

struct UsbIdentity {
  std::string_view vid;
  std::string_view pid;
};

// The radio itself and the USB-serial adapter of its boot loader cable.
constexpr std::array<UsbIdentity, 2> kBootPortIdentities = {{{"36b7", "0001"}, {"1a86", "7523"}}};

// The casts are required: std::tolower is undefined for negative values other than EOF, which
// bytes above 127 become where char is signed. Strings of different lengths compare unequal.
bool equalFold(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                                  std::tolower(static_cast<unsigned char>(y)); });
}

bool isBootPort(const cps::SerialPort& port) {
  return std::ranges::any_of(kBootPortIdentities, [&](const UsbIdentity& id) {
    return equalFold(port.VID, id.vid) && equalFold(port.PID, id.pid);
  });
}

BootProbeResult probeOne(const cps::Context& ctx, const std::string& path, const SerialOpener& open) {
  BootProbeResult result{path, {}, {}};
  auto opened = open(path);
  if (!opened) {
    result.error = opened.error().text();
    return result;
  }
  // The timeout is derived from ctx for this port alone, and is set after the port has opened.
  auto version = cps::ProbeBootloaderContext(ctx.withTimeout(cps::boot::kProbeTimeout), *opened->link);
  if (version) {
    result.version = *version;
  } else {
    result.error = version.error().text();
  }
  (void)opened->close();
  return result;
}

}  // namespace

void to_json(Json& j, const BootProbeResult& r) {
  j = Json{{"port", r.port}};
  if (!r.version.empty()) j["version"] = r.version;
  if (!r.error.empty()) j["error"] = r.error;
}

std::vector<std::string> bootProbeCandidates(const std::vector<cps::SerialPort>& ports, std::string_view requested) {
  // A named port is used as given, after trimming, with no look at its USB identity: " COM7 "
  // yields the single candidate COM7.
  if (auto port = cps::utf8::trimWhiteSpace(requested); !port.empty()) return {std::string(port)};
  std::vector<std::string> candidates;
  for (const cps::SerialPort& port : ports) {
    if (!port.Path.empty() && isBootPort(port)) candidates.push_back(port.Path);
  }
  return candidates;
}

std::vector<BootProbeResult> probeBootPorts(const cps::Context& ctx, const std::vector<std::string>& candidates,
                                            std::string_view portInUse, const SerialOpener& open) {
  // Sized up front so that each thread assigns its own element and the vector never reallocates,
  // which is why no lock is needed.
  std::vector<BootProbeResult> results(candidates.size());
  {
    std::vector<std::jthread> tasks;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // Case is ignored, so com5 and COM5 count as the same port.
      if (!portInUse.empty() && equalFold(candidates[i], portInUse)) {
        results[i] = {candidates[i], {}, "该端口由当前电台会话占用，断开后可检测"};
        continue;
      }
      // The index is captured by value because the loop changes it while the threads run. The
      // references stay valid because the threads join before this function returns.
      tasks.emplace_back([&, i] { results[i] = probeOne(ctx, candidates[i], open); });
    }
  }  // the tasks join here
  return results;
}

cps::Result<Json> probeBootMode(Operation& op, const BootProbeRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  const Dependencies uses = app.dependencies();
  auto ports = uses.portEnumerator->list();
  auto candidates = bootProbeCandidates(ports, req.port);
  const std::string inUse = app.portInUse();

  op.progress(cps::Progress{.Stage = "boot-probe", .Message = "监听 BL 就绪帧"});
  auto results = probeBootPorts(ctx, candidates, inUse, uses.openSerial);
  // A cancelled request ends with its error here instead of a reply full of failed probes.
  CPS_TRY(ctx.err());

  bool found = false;
  for (const BootProbeResult& result : results) {
    if (result.version.empty()) continue;
    found = true;
    app.logEvent("info", cps::formatMessage("%s 收到 BL %s 升级就绪帧", result.port, result.version));
  }
  op.progress(cps::Progress{.Stage = "boot-probe",
                                                .Done = 1,
                                                .Total = 1,
                                                .Message = found ? "已收到 BL 就绪帧" : "检测完成，未确认升级模式"});
  return Json{{"ports", ports}, {"results", results}};
}

}  // namespace ui
