#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_fields.hpp"

// The constant tables of the channel record codec beside the field table.
namespace cps::channel_tables {

// Record offsets that code outside the codec reads, from the field table.
namespace at {
inline constexpr std::size_t kFrequency = channel_fields::offsetOf("frequencyHz");
inline constexpr std::size_t kAprsTxChannel = channel_fields::offsetOf("aprsTxChannel");
inline constexpr std::size_t kAudio = channel_fields::offsetOf("audio");
inline constexpr std::size_t kScanList = channel_fields::offsetOf("scanList");
}  // namespace at

inline constexpr std::array<ChannelBand, 7> kBands{{
    {25000000, 76000000, "25–76 MHz"},
    {108000000, 135999900, "108–136 MHz"},
    {136000000, 173999900, "136–174 MHz"},
    {174000000, 349999900, "174–350 MHz"},
    {350000000, 399999900, "350–400 MHz"},
    {400000000, 469999900, "400–470 MHz"},
    {470000000, 580000000, "470–580 MHz"},
}};

inline constexpr std::string_view kUnknownBandName = "未知";

}  // namespace cps::channel_tables
