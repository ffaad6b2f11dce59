#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cps/core/record_fields.hpp"

namespace ble {

// A device found by a scan.
struct Device {
  std::string address;  // "AA:BB:CC:DD:EE:FF", upper case
  std::string name;     // advertised local name, may be empty
  std::optional<std::int16_t> rssi;
  bool matched = false;  // advertises the programming service or has a radio's name

  static constexpr auto fields() {
    return std::tuple{cps::field("address", &Device::address), cps::field("name", &Device::name),
                      cps::field("rssi", &Device::rssi, cps::kOmitEmpty), cps::field("matched", &Device::matched)};
  }
  bool operator==(const Device&) const = default;
};

// Whether an advertised name is one of the radio's names: "talvex…", "corvin" or
// "corvincps" in any case, ignoring "-", " " and "_".
bool matchesName(std::string_view name);

// Six hexadecimal pairs separated by colons.
bool isDeviceAddress(std::string_view address);
std::string upperAddress(std::string_view address);

// Matched devices first; then, where both have a signal strength, the stronger; then by
// address. The pairwise rule is not transitive, so the sort is one that any rule leaves
// well defined.
void orderDevices(std::vector<Device>& devices);

}  // namespace ble
