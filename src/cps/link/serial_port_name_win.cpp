#include <windows.h>

#include <algorithm>
#include <string>

#include "cps/core/utf8.hpp"
#include "cps/core/windows_text.hpp"
#include "cps/link/serial_ports.hpp"
#include "cps/text/ascii_text.hpp"

namespace cps {
namespace {

constexpr std::string_view kDeviceNamespace = "\\\\.\\";
constexpr std::size_t kMostDigits = 5;

Error badPortName() { return Error::plain("串口应为 COM 编号，例如 COM3"); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A name the system knows as a device: the COM ports it has, and under Wine the ones
// that dosdevices maps.
bool isCharacterDevice(const std::string& path) {
  std::wstring target(MAX_PATH, L'\0');
  return ::QueryDosDeviceW(widen(path).c_str(), target.data(), static_cast<DWORD>(target.size())) != 0;
}

Result<std::string> normalizeCOMPort(std::string_view name) {
  const std::string upper = asciiUpper(utf8::trimWhiteSpace(name));
  std::string_view rest(upper);
  if (rest.starts_with(kDeviceNamespace)) rest.remove_prefix(kDeviceNamespace.size());
  if (!rest.starts_with("COM")) return fail(badPortName());
  const std::string_view digits = rest.substr(3);
  if (digits.empty() || digits.size() > kMostDigits || digits.front() == '0' || !std::ranges::all_of(digits, isDigit)) {
    return fail(badPortName());
  }
  return std::string(rest);
}

}  // namespace cps
