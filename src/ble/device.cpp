/*
 * Recognises a radio by its advertised name, checks and normalises Bluetooth addresses, and sorts
 * scan results. Names are compared in a folded form, so variants in case and separators meet one
 * test. Ordering rests on one pairwise rule, applied in place to neighbouring entries.
 */
#include "ble/device.hpp"

#include <algorithm>
#include <cctype>

namespace ble {

namespace {

std::string foldedName(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == ' ' || c == '_') continue;
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

bool before(const Device& a, const Device& b) {
  if (a.matched != b.matched) return a.matched;
  // Mixing strength and address can form a cycle: with address A at -80, B without a strength and
  // C at -50, A precedes B, B precedes C, yet C precedes A.
  if (a.rssi && b.rssi && *a.rssi != *b.rssi) return *a.rssi > *b.rssi;
  return a.address < b.address;
}

}  // namespace

bool matchesName(std::string_view name) {
  const std::string folded = foldedName(name);
  return folded.starts_with("talvex") || folded == "corvin" || folded == "corvincps";
}

bool isDeviceAddress(std::string_view address) {
  if (address.size() != 17) return false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    // Colons belong at indexes 2, 5, 8, 11 and 14, which leaves twelve hex digits.
    const bool separator = i % 3 == 2;
    if (separator ? address[i] != ':' : !std::isxdigit(static_cast<unsigned char>(address[i]))) return false;
  }
  return true;
}

std::string upperAddress(std::string_view address) {
  std::string upper(address);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

void orderDevices(std::vector<Device>& devices) {
  // Insertion sort: defined for a rule that is not a strict weak order, unlike std::sort.
  for (std::size_t i = 1; i < devices.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(devices[j], devices[j - 1]); --j) std::swap(devices[j], devices[j - 1]);
  }
}

}  // namespace ble
