#include "ui/core/request.hpp"

#include "cps/core/format.hpp"

namespace ui::detail {

namespace {
std::string place(const std::string& path) {
  return path.empty() ? std::string("arguments") : cps::formatMessage("field %q", path);
}
}  // namespace

cps::Error mismatch(const std::string& path, std::string_view expected, const Json& got) {
  return cps::errorf("%s: expected %s, got %s", place(path), expected, got.type_name());
}

cps::Error outOfRange(const std::string& path, const Json& got, std::int64_t min, std::uint64_t max) {
  return cps::errorf("%s: %s is outside %d..%d", place(path), got.dump(), min, max);
}

std::string memberPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string elementPath(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

bool integerFits(const Json& value, std::int64_t min, std::uint64_t max) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= max;
  auto v = value.get<std::int64_t>();
  return v >= min && (v < 0 || static_cast<std::uint64_t>(v) <= max);
}

cps::Error invalidArgs(const cps::Error& parserError) {
  return cps::Error::bridge("invalid_args", "请求参数无效：" + parserError.text());
}

}  // namespace ui::detail
