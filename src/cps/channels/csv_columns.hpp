/*
 * Fixes the position and the two header spellings of each column in the official channel CSV. The
 * indices in the nested namespace are positions in kColumns, so moving or inserting a column means
 * changing both, and kCheckedHeaders too.
 */
#pragma once

#include <array>
#include <string_view>

// The 22 columns of the channel CSV: the header written on export and the alternative
// header also accepted on import.
namespace cps::csv_columns {

struct Column {
  std::string_view Header;
  std::string_view Alternative;
};

// The order is the column order of the file, and several headers, such as "Demode" and "PTTID",
// are the same in both spellings.
inline constexpr std::array<Column, 22> kColumns{{
    {"序号", "No."},
    {"名称", "Name"},
    {"接收频率[MHZ]", "RX Freq[MHZ]"},
    {"发射频率[MHZ]", "TX Freq[MHZ]"},
    {"亚音编码类型", "QT Encode Type"},
    {"亚音编码", "QT Encode"},
    {"亚音解码类型", "QT Decode Type"},
    {"亚音解码", "QT Decode"},
    {"带宽", "Band"},
    {"功率", "Power"},
    {"繁忙禁发", "Busy Lock"},
    {"扫描列表", "ScanList"},
    {"Demode", "Demode"},
    {"倒频", "Freq Reverse"},
    {"静噪", "SQ"},
    {"加密", "Encrypt"},
    {"信令解码", "Signaling Decode"},
    {"PTTID", "PTTID"},
    {"信令系统", "Signal"},
    {"信标源", "BeaconSrc"},
    {"APRS PTT控制", "APRS PTT"},
    {"APRS发射信道", "APRS TX Channel"},
}};

// Only these header cells are checked on import.
inline constexpr std::array<std::size_t, 5> kCheckedHeaders{2, 3, 12, 20, 21};

namespace at {
inline constexpr std::size_t kNumber = 0;
inline constexpr std::size_t kName = 1;
inline constexpr std::size_t kRxFrequency = 2;
inline constexpr std::size_t kTxFrequency = 3;
// Each tone takes a kind cell followed by a value cell, with transmit (encode) before receive
// (decode).
inline constexpr std::size_t kTxToneKind = 4;
inline constexpr std::size_t kTxToneValue = 5;
inline constexpr std::size_t kRxToneKind = 6;
inline constexpr std::size_t kRxToneValue = 7;
inline constexpr std::size_t kBandwidth = 8;
inline constexpr std::size_t kPower = 9;
inline constexpr std::size_t kBusyLockout = 10;
inline constexpr std::size_t kScanList = 11;
inline constexpr std::size_t kDemode = 12;
inline constexpr std::size_t kReverse = 13;
inline constexpr std::size_t kSquelch = 14;
inline constexpr std::size_t kScrambler = 15;
// This is the signalling decode column; the signalling system is a separate column, two further
// on.
inline constexpr std::size_t kSignaling = 16;
inline constexpr std::size_t kPTTID = 17;
inline constexpr std::size_t kSignalingSystem = 18;
// The header of this column reads "BeaconSrc".
inline constexpr std::size_t kAprsReceive = 19;
inline constexpr std::size_t kAprsPTT = 20;
inline constexpr std::size_t kAprsChannel = 21;
}  // namespace at

}  // namespace cps::csv_columns
