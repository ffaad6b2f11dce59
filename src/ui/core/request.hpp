#pragma once

#include <concepts>
#include <tuple>

#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"
#include "ui/core/json.hpp"

namespace ui {

// Requests are described records (cps/core/record_fields.hpp):
//
//   struct PortRequest {
//     std::string port;
//     static constexpr auto fields() { return std::tuple{ui::field("port", &PortRequest::port)}; }
//   };
using cps::Field;
using cps::field;

template <class T>
concept Record = cps::Described<T>;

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
// The description's value reader and error texts, for requests that decode themselves.
using cps::record_detail::memberPath;
using cps::record_detail::mismatch;
using cps::record_detail::readValue;
cps::Error invalidArgs(const cps::Error& parserError);
}  // namespace detail

// The argument value of a call as a fresh request record. Keys the record does not
// declare are ignored, missing keys (and null values) leave the defaults, optional
// members stay absent. A value of the wrong type is the bridge error `invalid_args`.
template <Request Req>
cps::Result<Req> decodeArgs(const Json& args) {
  if (args.is_null()) return Req{};
  auto decoded = [&] {
    if constexpr (SelfDecoding<Req>) return Req::fromJson(args);
    else return cps::readRecord<Req>(args);
  }();
  if (!decoded) return cps::fail(detail::invalidArgs(decoded.error()));
  return decoded;
}

}  // namespace ui
