#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cps/channels/channel_codec.hpp"

// The constant tables of the channel record codec.
namespace cps::channel_tables {

// Byte offsets within the 64-byte record.
namespace at {
inline constexpr std::size_t kFrequency = 0;
inline constexpr std::size_t kOffset = 4;
inline constexpr std::size_t kAprsPtt = 8;
inline constexpr std::size_t kAprsTxChannel = 9;
inline constexpr std::size_t kRxToneKind = 10;
inline constexpr std::size_t kTxToneKind = 11;
inline constexpr std::size_t kDirection = 12;
inline constexpr std::size_t kNarrow = 13;
inline constexpr std::size_t kStep = 14;
inline constexpr std::size_t kScrambler = 15;
inline constexpr std::size_t kPower = 16;
inline constexpr std::size_t kBusyLockout = 17;
inline constexpr std::size_t kReverse = 18;
inline constexpr std::size_t kSignaling = 19;
inline constexpr std::size_t kPttId = 20;
inline constexpr std::size_t kAudio = 21;
inline constexpr std::size_t kScanList = 22;
inline constexpr std::size_t kSquelch = 23;
inline constexpr std::size_t kName = 24;
inline constexpr std::size_t kRxToneValue = 40;
inline constexpr std::size_t kTxToneValue = 44;
inline constexpr std::size_t kSignalingSystem = 60;
inline constexpr std::size_t kAprsReceive = 61;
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

// A byte field checked against 0..Maximum (or exactly 255 where allowed).
struct ByteFieldRule {
  std::string_view Key;
  std::size_t Offset;
  std::int64_t Maximum;
  bool Allows255;
  std::string_view Message;
  std::int64_t ChannelEdit::*Member;
};

// Checked and written in this order.
inline constexpr std::array<ByteFieldRule, 10> kByteFields{{
    {"step", at::kStep, 12, false, "步进索引无效", &ChannelEdit::Step},
    {"scrambler", at::kScrambler, 10, false, "扰频值必须在 0..10", &ChannelEdit::Scrambler},
    {"power", at::kPower, 2, false, "功率档必须在 0..2", &ChannelEdit::Power},
    {"audio", at::kAudio, 3, false, "解调模式必须为 FM、AM、USB 或 CW", &ChannelEdit::Audio},
    {"scanList", at::kScanList, 32, true, "扫描列表必须为 0..32 或 255（Null）", &ChannelEdit::ScanList},
    {"squelch", at::kSquelch, 9, false, "静噪等级必须在 0..9", &ChannelEdit::Squelch},
    {"pttId", at::kPttId, 3, false, "PTT-ID 必须为 0..3", &ChannelEdit::PTTID},
    {"signalingSystem", at::kSignalingSystem, 1, false, "信令系统必须为 DTMF 或 5TONE", &ChannelEdit::SignalingSystem},
    {"aprsPtt", at::kAprsPtt, 2, false, "APRS PTT 必须为关闭、开始或结束", &ChannelEdit::AprsPTT},
    {"aprsTxChannel", at::kAprsTxChannel, 10, false, "APRS 发射信道必须为当前信道、频率 1–8 或信道 A/B",
     &ChannelEdit::AprsTxChannel},
}};

// How a flag byte reads as on. Its writer follows the same rule, so that a flag
// written off never reads back on: bit 0 alone is set or cleared, or, for a byte read
// as on whenever it is non-zero, "off" clears the byte and "on" sets bit 0.
enum class FlagRead { BitZero, NonZero };

struct FlagField {
  std::string_view Key;
  std::size_t Offset;
  FlagRead Read;
  bool ChannelEdit::*Member;
  bool Channel::*Decoded;
};

inline constexpr std::array<FlagField, 4> kFlagFields{{
    {"busyLockout", at::kBusyLockout, FlagRead::NonZero, &ChannelEdit::BusyLockout, &Channel::BusyLockout},
    {"reverse", at::kReverse, FlagRead::BitZero, &ChannelEdit::Reverse, &Channel::Reverse},
    {"signaling", at::kSignaling, FlagRead::BitZero, &ChannelEdit::Signaling, &Channel::Signaling},
    {"aprsReceive", at::kAprsReceive, FlagRead::NonZero, &ChannelEdit::AprsReceive, &Channel::AprsReceive},
}};

struct ToneField {
  std::string_view Key;
  std::size_t KindOffset;
  std::size_t ValueOffset;
  std::string_view InvalidMessage;  // formatted with the tone's description
  Tone ChannelEdit::*Member;
};

inline constexpr std::array<ToneField, 2> kToneFields{{
    {"rxTone", at::kRxToneKind, at::kRxToneValue, "接收亚音无效：%s", &ChannelEdit::RxTone},
    {"txTone", at::kTxToneKind, at::kTxToneValue, "发射亚音无效：%s", &ChannelEdit::TxTone},
}};

}  // namespace cps::channel_tables
