/*
 * Checks and canonicalises POSIX serial port names: the name is trimmed, resolved through its
 * symbolic links and accepted if it ends at a character device.
 */
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "cps/core/utf8.hpp"
#include "cps/link/serial_ports.hpp"

namespace cps {
namespace {

Error badPortName() { return Error::plain("串口应为设备路径，例如 /dev/ttyACM0"); }

}  // namespace

bool isCharacterDevice(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

Result<std::string> normalizeCOMPort(std::string_view name) {
  std::string path(utf8::trimWhiteSpace(name));
  // An embedded NUL would cut the path short at c_str(), so another file than the one named would
  // be resolved.
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return fail(badPortName());
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    if (errno == ENOENT) return path;
    return fail(badPortName());
  }
  std::string device(resolved.get());
  if (!isCharacterDevice(device)) return fail(badPortName());
  return device;
}

}  // namespace cps
