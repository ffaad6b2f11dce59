#pragma once

#include <string_view>

// The radio's GATT identifiers, in the 128-bit form BlueZ reports (lower case).
namespace ble {

inline constexpr std::string_view kProgrammingService = "0000ff12-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kWriteCharacteristic = "0000fff2-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kNotifyCharacteristic = "0000fff3-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kBatteryService = "0000180f-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";

}  // namespace ble
