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
#include <vector>

#include "cps/core/error.hpp"
#include "ui/core/json.hpp"

namespace ui {

// One key of a request record and the member it fills.
template <class Owner, class T>
struct Field {
  std::string_view key;
  T Owner::*member;
};

template <class Owner, class T>
constexpr Field<Owner, T> field(std::string_view key, T Owner::*member) {
  return {key, member};
}

// A request record lists its keys in a static `fields()`:
//
//   struct PortRequest {
//     std::string port;
//     static constexpr auto fields() { return std::tuple{ui::field("port", &PortRequest::port)}; }
//   };
//
// Members may be bool, integers, floating point, std::string, ui::Json (kept raw),
// std::optional, std::vector, std::map<std::string, T> and other records.
template <class T>
concept Record = requires { T::fields(); };

// A radio-layer type that reads itself from a JSON object (cps::ChannelEdit): its
// `fromJson` error text becomes the parser's error of `invalid_args`.
template <class T>
concept SelfDecoding = requires(const Json& j) {
  { T::fromJson(j) } -> std::same_as<cps::Result<T>>;
};

// What a command's arguments decode into.
template <class T>
concept Request = Record<T> || SelfDecoding<T>;

// A command without arguments: any object, null or nothing is accepted.
struct EmptyRequest {
  static constexpr auto fields() { return std::tuple{}; }
};

namespace detail {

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
cps::Error mismatch(const std::string& path, std::string_view expected, const Json& got);
// "field \"band\": 256 is outside 0..255"
cps::Error outOfRange(const std::string& path, const Json& got, std::int64_t min, std::uint64_t max);
std::string memberPath(const std::string& path, std::string_view key);
std::string elementPath(const std::string& path, std::size_t index);
bool integerFits(const Json& value, std::int64_t min, std::uint64_t max);

template <class T>
cps::Result<void> readValue(const Json& value, T& out, const std::string& path);

template <class T>
cps::Result<void> readInteger(const Json& value, T& out, const std::string& path) {
  constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (!value.is_number_integer()) return cps::fail(mismatch(path, "integer", value));
  if (!integerFits(value, min, max)) return cps::fail(outOfRange(path, value, min, max));
  out = value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                   : static_cast<T>(value.get<std::int64_t>());
  return {};
}

template <class Owner, class T>
cps::Result<void> readField(const Json& object, Owner& out, const Field<Owner, T>& f, const std::string& path) {
  auto it = object.find(f.key);
  if (it == object.end()) return {};
  return readValue(*it, out.*(f.member), memberPath(path, f.key));
}

template <class T>
cps::Result<void> readRecord(const Json& value, T& out, const std::string& path) {
  if (!value.is_object()) return cps::fail(mismatch(path, "object", value));
  cps::Result<void> result;
  std::apply([&](const auto&... f) { static_cast<void>(((result = readField(value, out, f, path)) && ...)); },
             T::fields());
  return result;
}

template <class T>
cps::Result<void> readArray(const Json& value, std::vector<T>& out, const std::string& path) {
  if (!value.is_array()) return cps::fail(mismatch(path, "array", value));
  out.assign(value.size(), T{});
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (auto r = readValue(value[i], out[i], elementPath(path, i)); !r) return r;
  }
  return {};
}

template <class M>
cps::Result<void> readTextMap(const Json& value, M& out, const std::string& path) {
  if (!value.is_object()) return cps::fail(mismatch(path, "object", value));
  out.clear();
  for (const auto& [key, item] : value.items()) {
    if (auto r = readValue(item, out[key], memberPath(path, key)); !r) return r;
  }
  return {};
}

// A null value leaves the member as it is, as a missing key does.
template <class T>
cps::Result<void> readValue(const Json& value, T& out, const std::string& path) {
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
      if (!value.is_boolean()) return cps::fail(mismatch(path, "boolean", value));
      out = value.get<bool>();
      return {};
    } else if constexpr (std::integral<T>) {
      return readInteger(value, out, path);
    } else if constexpr (std::floating_point<T>) {
      if (!value.is_number()) return cps::fail(mismatch(path, "number", value));
      out = value.get<T>();
      return {};
    } else if constexpr (std::same_as<T, std::string>) {
      if (!value.is_string()) return cps::fail(mismatch(path, "string", value));
      out = value.get<std::string>();
      return {};
    } else if constexpr (IsVector<T>::value) {
      return readArray(value, out, path);
    } else if constexpr (IsTextMap<T>::value) {
      return readTextMap(value, out, path);
    } else {
      static_assert(Record<T>, "a request member must be a value, a container or a record with fields()");
      return readRecord(value, out, path);
    }
  }
}

cps::Error invalidArgs(const cps::Error& parserError);

}  // namespace detail

// The argument value of a call as a fresh request record. Keys the record does not
// declare are ignored, missing keys (and null values) leave the defaults, optional
// members stay absent. A value of the wrong type is the bridge error `invalid_args`.
template <Request Req>
cps::Result<Req> decodeArgs(const Json& args) {
  Req req{};
  if (args.is_null()) return req;
  if constexpr (SelfDecoding<Req>) {
    auto decoded = Req::fromJson(args);
    if (!decoded) return cps::fail(detail::invalidArgs(decoded.error()));
    return decoded;
  } else {
    if (auto r = detail::readRecord(args, req, ""); !r) return cps::fail(detail::invalidArgs(r.error()));
    return req;
  }
}

}  // namespace ui
