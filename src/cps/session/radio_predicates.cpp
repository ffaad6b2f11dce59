#include <charconv>
#include <optional>

#include "cps/core/utf8.hpp"
#include "cps/session/radio.hpp"
#include "cps/text/ascii_text.hpp"

namespace cps {
namespace {

std::optional<int> parseNumber(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool isWriteCapableVersion(std::string_view version) {
  return version.starts_with("8.01.") || version.starts_with("8.02.");
}

std::string normalizeVersionField(std::span<const std::uint8_t> field) {
  std::string text = asciiField(field);
  return std::string(utf8::trimWhiteSpace(std::string_view(text).substr(0, text.find('@'))));
}

bool Radio::AuthenticationRequired() const { return live() && access().PasswordValid == 1; }

bool Radio::AuthenticationSupported() const { return live() && isWriteCapableVersion(version_); }

bool Radio::WriteVersionSupported() const { return !live() || isWriteCapableVersion(version_); }

bool Radio::RebootSupported() const { return live() && !bluetooth() && isWriteCapableVersion(version_); }

bool Radio::AprsTxChannelABSupported() const {
  if (!live()) return true;
  auto dot = version_.rfind('.');
  if (dot == std::string::npos) return false;
  std::string_view series = std::string_view(version_).substr(0, dot);
  auto build = parseNumber(std::string_view(version_).substr(dot + 1));
  if (!build) return false;
  if (series == "8.01") return *build > 52;
  if (series == "8.02") return *build > 17;
  return false;
}

bool Radio::SerialDisconnected() const { return device_->lineDisconnected(); }

}  // namespace cps
