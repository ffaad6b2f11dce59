#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace ui {

// Key order matters to the page's records, so objects keep insertion order.
using Json = nlohmann::ordered_json;

}  // namespace ui

// Optional request fields stay absent when the key is missing.
namespace nlohmann {
template <class T>
struct adl_serializer<std::optional<T>> {
  template <class J>
  static void to_json(J& j, const std::optional<T>& v) {
    if (v) j = *v; else j = nullptr;
  }
  template <class J>
  static void from_json(const J& j, std::optional<T>& v) {
    if (j.is_null()) v.reset(); else v = j.template get<T>();
  }
};
}  // namespace nlohmann
