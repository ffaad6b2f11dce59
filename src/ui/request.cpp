/*
 * Words the errors and paths used for request arguments that do not decode, and range-checks JSON
 * integers.
 */
#include "ui/request.hpp"

#include "cps/format.hpp"

namespace ui::detail {

cps::Error mismatch(const std::string& path, std::string_view expected, const Json& got) {
  std::string where = path.empty() ? std::string("arguments") : cps::formatMessage("field %q", path);
  return cps::errorf("%s: expected %s, got %s", where, expected, got.type_name());
}

// The root path is empty and takes no dot: key "id" gives "id" there, "a.id" under "a".
std::string memberPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string elementPath(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

bool integerFits(const Json& value, std::int64_t min, std::uint64_t max) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= max;
  auto v = value.get<std::int64_t>();
  // A negative v must skip the cast: -1 would become 2^64 - 1 and fail a max of 10.
  return v >= min && (v < 0 || static_cast<std::uint64_t>(v) <= max);
}

cps::Error invalidArgs(const cps::Error& parserError) {
  return cps::Error::bridge("invalid_args", "请求参数无效：" + parserError.text());
}

}  // namespace ui::detail
