#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cps/core/error.hpp"

// One description per record: the JSON keys of its members, in the order the page
// sees them, read by `readRecord` and written by the JSON library (`Json(record)`,
// `j = record`, a record inside a container or another record).
//
// A record declares it once, in a static `fields()`:
//
//   struct ContactView {
//     std::string name;
//     std::string code;
//     std::optional<int> battery;
//     std::string note;  // computed
//     static constexpr auto fields() {
//       return std::tuple{cps::field("name", &ContactView::name), cps::field("code", &ContactView::code),
//                         cps::field("battery", &ContactView::battery, cps::kOmitEmpty),
//                         cps::field("note", &ContactView::note, cps::kWriteOnly)};
//     }
//   };
//
// and writes no to_json or decoder of its own. Members may be bool, integers, floating
// point, std::string, nlohmann::ordered_json (kept raw), std::optional, std::vector,
// std::map<std::string, T> and other described records (or types with a to_json, for
// writing). A record that must adjust what it read (recompute a derived member) wraps
// `readRecord` in its own `fromJson`.
namespace cps {

// How a member takes part in each direction.
struct FieldUse {
  bool read = true;            // filled by readRecord
  bool omitWhenEmpty = false;  // left out of the JSON when empty: "", an empty
                               // container, an absent optional, null, zero or false
};

inline constexpr FieldUse kReadWrite{};
inline constexpr FieldUse kWriteOnly{.read = false};
inline constexpr FieldUse kOmitEmpty{.omitWhenEmpty = true};

// One key of a record and the member it stands for.
template <class Owner, class T>
struct Field {
  std::string_view key;
  T Owner::*member;
  FieldUse use;
};

template <class Owner, class T>
constexpr Field<Owner, T> field(std::string_view key, T Owner::*member, FieldUse use = kReadWrite) {
  return {key, member, use};
}

template <class T>
concept Described = requires { T::fields(); };

namespace record_detail {

using Json = nlohmann::ordered_json;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsTextMap<std::map<std::string, T, std::less<>>> : std::true_type {};

// "field \"changes[2].number\": expected integer, got string"
Error mismatch(const std::string& path, std::string_view expected, const Json& got);
// "field \"band\": 256 is outside 0..255"
Error outOfRange(const std::string& path, const Json& got, std::int64_t min, std::uint64_t max);
std::string memberPath(const std::string& path, std::string_view key);
std::string elementPath(const std::string& path, std::size_t index);
bool integerFits(const Json& value, std::int64_t min, std::uint64_t max);

template <class T>
Result<void> readValue(const Json& value, T& out, const std::string& path);

template <class T>
Result<void> readInteger(const Json& value, T& out, const std::string& path) {
  constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (!value.is_number_integer()) return fail(mismatch(path, "integer", value));
  if (!integerFits(value, min, max)) return fail(outOfRange(path, value, min, max));
  out = value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                   : static_cast<T>(value.get<std::int64_t>());
  return {};
}

template <class Owner, class T>
Result<void> readField(const Json& object, Owner& out, const Field<Owner, T>& f, const std::string& path) {
  if (!f.use.read) return {};
  auto it = object.find(f.key);
  if (it == object.end()) return {};
  return readValue(*it, out.*(f.member), memberPath(path, f.key));
}

template <class T>
Result<void> readFields(const Json& value, T& out, const std::string& path) {
  if (!value.is_object()) return fail(mismatch(path, "object", value));
  Result<void> result;
  std::apply([&](const auto&... f) { static_cast<void>(((result = readField(value, out, f, path)) && ...)); },
             T::fields());
  return result;
}

template <class T>
Result<void> readArray(const Json& value, std::vector<T>& out, const std::string& path) {
  if (!value.is_array()) return fail(mismatch(path, "array", value));
  out.assign(value.size(), T{});
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (auto r = readValue(value[i], out[i], elementPath(path, i)); !r) return r;
  }
  return {};
}

template <class M>
Result<void> readTextMap(const Json& value, M& out, const std::string& path) {
  if (!value.is_object()) return fail(mismatch(path, "object", value));
  out.clear();
  for (const auto& [key, item] : value.items()) {
    if (auto r = readValue(item, out[key], memberPath(path, key)); !r) return r;
  }
  return {};
}

// A null value leaves the member as it is, as a missing key does.
template <class T>
Result<void> readValue(const Json& value, T& out, const std::string& path) {
  if constexpr (std::same_as<T, Json>) {
    out = value;
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (value.is_null()) return {};
    typename T::value_type inner{};
    if (auto r = readValue(value, inner, path); !r) return r;
    out = std::move(inner);
    return {};
  } else {
    if (value.is_null()) return {};
    if constexpr (std::same_as<T, bool>) {
      if (!value.is_boolean()) return fail(mismatch(path, "boolean", value));
      out = value.get<bool>();
      return {};
    } else if constexpr (std::integral<T>) {
      return readInteger(value, out, path);
    } else if constexpr (std::floating_point<T>) {
      if (!value.is_number()) return fail(mismatch(path, "number", value));
      out = value.get<T>();
      return {};
    } else if constexpr (std::same_as<T, std::string>) {
      if (!value.is_string()) return fail(mismatch(path, "string", value));
      out = value.get<std::string>();
      return {};
    } else if constexpr (IsVector<T>::value) {
      return readArray(value, out, path);
    } else if constexpr (IsTextMap<T>::value) {
      return readTextMap(value, out, path);
    } else {
      static_assert(Described<T>, "a member must be a value, a container or a record with fields()");
      return readFields(value, out, path);
    }
  }
}

// Records and other values without an empty form are never empty.
template <class T>
bool isEmpty(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == T{};
  } else {
    return false;
  }
}

template <class T>
Json writeValue(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return value ? writeValue(*value) : Json(nullptr);
  } else {
    return Json(value);
  }
}

template <class Owner, class T>
void writeField(Json& object, const Owner& record, const Field<Owner, T>& f) {
  const T& value = record.*(f.member);
  if (f.use.omitWhenEmpty && isEmpty(value)) return;
  object[std::string(f.key)] = writeValue(value);
}

}  // namespace record_detail

// Fills `out` from a JSON object by its description. Keys it does not declare are
// ignored; missing keys and null values leave members as they are; write-only keys are
// not read. A value of the wrong type or out of its member's range is an error naming
// the key's path ("field \"changes[1].number\": expected integer, got boolean").
template <Described T>
Result<void> readRecord(const nlohmann::ordered_json& object, T& out) {
  return record_detail::readFields(object, out, "");
}

// A fresh record read from a JSON object as readRecord does.
template <Described T>
Result<T> readRecord(const nlohmann::ordered_json& object) {
  T out{};
  CPS_TRY(readRecord(object, out));
  return out;
}

// The record as a JSON object, keys in description order.
template <Described T>
nlohmann::ordered_json writeRecord(const T& record) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  std::apply([&](const auto&... f) { (record_detail::writeField(object, record, f), ...); }, T::fields());
  return object;
}

}  // namespace cps

// Every described record converts to JSON by its description.
namespace nlohmann {
template <cps::Described T>
struct adl_serializer<T, void> {
  static void to_json(ordered_json& j, const T& record) { j = cps::writeRecord(record); }
};
}  // namespace nlohmann
