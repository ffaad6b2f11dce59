#include "cps/core/record_fields.hpp"

#include "cps/core/format.hpp"

namespace cps::record_detail {

namespace {
std::string place(const std::string& path) {
  return path.empty() ? std::string("arguments") : formatMessage("field %q", path);
}
}  // namespace

Error mismatch(const std::string& path, std::string_view expected, const Json& got) {
  return errorf("%s: expected %s, got %s", place(path), expected, got.type_name());
}

Error outOfRange(const std::string& path, const Json& got, std::int64_t min, std::uint64_t max) {
  return errorf("%s: %s is outside %d..%d", place(path), got.dump(), min, max);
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

}  // namespace cps::record_detail
