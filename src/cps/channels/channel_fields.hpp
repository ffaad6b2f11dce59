#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "cps/channels/channel_tone.hpp"
#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"

// A channel's fields: the decoded `Channel`, the `ChannelEdit` that writes one, and the
// one table that places each field in the 64-byte record and in both records' JSON.
namespace cps {

inline constexpr std::size_t kChannelRecordBytes = 64;
inline constexpr std::size_t kChannelNameBytes = 16;

// What a channel record holds, and the slot it is for, as both the decoded `Channel` and
// a `ChannelEdit` carry it. Number is never written into the record.
struct ChannelValues {
  std::int64_t Number = 0;
  std::uint64_t FrequencyHz = 0;
  std::uint64_t OffsetHz = 0;
  std::int64_t Direction = 0;  // decoded: the whole byte 12; edited: 0..2 for its low nibble
  std::string Name;
  bool Narrow = false;
  std::int64_t Step = 0;
  std::int64_t Scrambler = 0;
  std::int64_t Power = 0;
  bool BusyLockout = false;
  bool Reverse = false;
  bool Signaling = false;
  std::int64_t PTTID = 0;
  std::int64_t Audio = 0;
  std::int64_t ScanList = 0;
  std::int64_t Squelch = 0;
  Tone RxTone;
  Tone TxTone;
  std::int64_t SignalingSystem = 0;
  std::int64_t AprsPTT = 0;
  std::int64_t AprsTxChannel = 0;
  bool AprsReceive = false;
};

// A decoded channel record. Byte fields are shown raw, unchecked.
struct Channel : ChannelValues {
  std::string Frequency;
  std::int64_t Band = 0;
  std::string BandName;
  std::int64_t StepHz = 0;
  std::string ToneSummary;  // the receive-tone summary

  static constexpr auto fields();  // from the table below
};

// What a channel edit sets; Number names the target slot.
struct ChannelEdit : ChannelValues {
  static constexpr auto fields();  // from the table below

  // Reads the described keys from a JSON object into a zero edit and recomputes the
  // name, display and validity of both tones from their kind and value.
  static Result<ChannelEdit> fromJson(const nlohmann::ordered_json& object);
};

namespace channel_fields {

// The bytes a field takes in the record; width 0 for a field the record does not hold.
struct Place {
  std::size_t Offset = 0;
  std::size_t Width = 0;
};

// How a field is read from and written to its bytes (channel_codec.cpp). A field is
// written into only its own bytes and bits; a writer refuses a value its bytes cannot
// hold, with the message shown. `Value` is the type of the field's member.
struct NotInRecord {};  // the slot number, and what DecodeChannel derives from other fields
struct FrequencyWord {  // 10 Hz units, on the 10 Hz grid and inside a band
  using Value = std::uint64_t;
};
struct OffsetWord {  // 10 Hz units, at most kMaxChannelOffsetHz
  using Value = std::uint64_t;
};
struct DirectionNibble {  // 0..2 written to the low nibble; read as the whole byte
  using Value = std::int64_t;
};
struct GbkName {  // EncodeName and DecodeName
  using Value = std::string;
};
struct StepIndex {  // an index into the step table; a larger byte reads as its last step
  using Value = std::int64_t;
  std::string_view Refusal;
};
struct ByteValue {  // 0..Maximum, or exactly 255 where allowed; read raw
  using Value = std::int64_t;
  std::int64_t Maximum;
  std::string_view Refusal;
  bool Allows255 = false;
};
inline constexpr bool kAllows255 = true;

// How a flag byte reads as on. Its writer follows the same rule, so that a flag written
// off never reads back on: BitZero sets or clears bit 0 alone; NonZero clears the byte
// for off and sets bit 0 for on, keeping the other bits; One writes the byte as 1 or 0.
enum class FlagRead { BitZero, NonZero, One };
struct Flag {
  using Value = bool;
  FlagRead Read;
};
struct ToneWords {  // the kind byte at the row's place, the value word at ValueAt
  using Value = Tone;
  Place ValueAt;
  std::string_view Refusal;  // formatted with the tone's description
};

template <class How>
concept Stored = requires { typename How::Value; };

// One field: its key, its bytes, its step in the order an edit applies fields (the
// first refusal ends the edit; 0 for a field no edit writes), its member and its codec.
// A member of ChannelValues is in both records; one of Channel is shown only.
template <class Member, class How>
struct Row {
  std::string_view Key;
  Place At;
  int Applied;
  Member Field;
  How Codec;
  bool LeadsEdit = false;  // listed first in ChannelEdit's JSON
};

inline constexpr bool kLeadsEdit = true;

// One row per field, in Channel's JSON order; ChannelEdit lists its rows in the same
// order, those marked kLeadsEdit first. `applied` is the order edits have always been
// checked in, which decides the refusal a draft breaking several rules gets. The bytes
// no row takes are reserved (kReserved).
inline constexpr std::tuple kRows{
    // key                 bytes     applied  member                           codec
    Row{"number",          {},       0,       &ChannelValues::Number,          NotInRecord{}, kLeadsEdit},
    Row{"frequencyHz",     {0, 4},   1,       &ChannelValues::FrequencyHz,     FrequencyWord{}, kLeadsEdit},
    Row{"frequency",       {},       0,       &Channel::Frequency,             NotInRecord{}},
    Row{"offsetHz",        {4, 4},   3,       &ChannelValues::OffsetHz,        OffsetWord{}},
    Row{"direction",       {12, 1},  2,       &ChannelValues::Direction,       DirectionNibble{}},
    Row{"name",            {24, 16}, 21,      &ChannelValues::Name,            GbkName{}, kLeadsEdit},
    Row{"band",            {},       0,       &Channel::Band,                  NotInRecord{}},
    Row{"bandName",        {},       0,       &Channel::BandName,              NotInRecord{}},
    Row{"narrow",          {13, 1},  14,      &ChannelValues::Narrow,          Flag{FlagRead::One}},
    Row{"step",            {14, 1},  4,       &ChannelValues::Step,            StepIndex{"步进索引无效"}},
    Row{"stepHz",          {},       0,       &Channel::StepHz,                NotInRecord{}},
    Row{"scrambler",       {15, 1},  5,       &ChannelValues::Scrambler,       ByteValue{10, "扰频值必须在 0..10"}},
    Row{"power",           {16, 1},  6,       &ChannelValues::Power,           ByteValue{2, "功率档必须在 0..2"}},
    Row{"busyLockout",     {17, 1},  15,      &ChannelValues::BusyLockout,     Flag{FlagRead::NonZero}},
    Row{"reverse",         {18, 1},  16,      &ChannelValues::Reverse,         Flag{FlagRead::BitZero}},
    Row{"signaling",       {19, 1},  17,      &ChannelValues::Signaling,       Flag{FlagRead::BitZero}},
    Row{"pttId",           {20, 1},  10,      &ChannelValues::PTTID,           ByteValue{3, "PTT-ID 必须为 0..3"}},
    Row{"audio",           {21, 1},  7,       &ChannelValues::Audio,           ByteValue{3, "解调模式必须为 FM、AM、USB 或 CW"}},
    Row{"scanList",        {22, 1},  8,       &ChannelValues::ScanList,        ByteValue{32, "扫描列表必须为 0..32 或 255（Null）", kAllows255}},
    Row{"squelch",         {23, 1},  9,       &ChannelValues::Squelch,         ByteValue{9, "静噪等级必须在 0..9"}},
    Row{"rxTone",          {10, 1},  19,      &ChannelValues::RxTone,          ToneWords{{40, 4}, "接收亚音无效：%s"}},
    Row{"txTone",          {11, 1},  20,      &ChannelValues::TxTone,          ToneWords{{44, 4}, "发射亚音无效：%s"}},
    Row{"signalingSystem", {60, 1},  11,      &ChannelValues::SignalingSystem, ByteValue{1, "信令系统必须为 DTMF 或 5TONE"}},
    Row{"aprsPtt",         {8, 1},   12,      &ChannelValues::AprsPTT,         ByteValue{2, "APRS PTT 必须为关闭、开始或结束"}},
    Row{"aprsTxChannel",   {9, 1},   13,      &ChannelValues::AprsTxChannel,   ByteValue{10, "APRS 发射信道必须为当前信道、频率 1–8 或信道 A/B"}},
    Row{"aprsReceive",     {61, 1},  18,      &ChannelValues::AprsReceive,     Flag{FlagRead::NonZero}},
    Row{"tone",            {},       0,       &Channel::ToneSummary,           NotInRecord{}},
};

// Firmware bytes no field interprets; every edit keeps them.
inline constexpr std::array kReserved{Place{48, 12}, Place{62, 2}};

inline constexpr std::size_t kRowCount = std::tuple_size_v<decltype(kRows)>;

// Calls `visit` with every row, in table order.
template <class Visit>
constexpr void forEachRow(Visit&& visit) {
  std::apply([&](const auto&... row) { (visit(row), ...); }, kRows);
}

// One column of the table, indexed by row.
inline constexpr auto kKeys = std::apply([](const auto&... row) { return std::array{row.Key...}; }, kRows);
inline constexpr auto kPlaces = std::apply([](const auto&... row) { return std::array{row.At...}; }, kRows);
inline constexpr auto kApplied = std::apply([](const auto&... row) { return std::array{row.Applied...}; }, kRows);

// The index of the row with this key; an unknown key does not compile.
consteval std::size_t indexOf(std::string_view key) {
  for (std::size_t i = 0; i < kRowCount; ++i) {
    if (kKeys[i] == key) return i;
  }
  throw "no channel field has this key";
}

template <std::size_t Index>
inline constexpr const auto& kRow = std::get<Index>(kRows);

// A field's key written out by code that names one field; a key no row has does not
// compile.
struct Key {
  template <std::size_t N>
  consteval Key(const char (&key)[N]) : Text(kKeys[indexOf(std::string_view(key, N - 1))]) {}
  std::string_view Text;
};

// Where the field with this key starts in the record.
consteval std::size_t offsetOf(std::string_view key) { return kPlaces[indexOf(key)].Offset; }

// The rows' indices in the order an edit applies them; a step outside 1..N or taken
// twice does not compile.
inline constexpr auto kApplyOrder = [] {
  constexpr auto count = static_cast<std::size_t>(std::ranges::count_if(kApplied, [](int step) { return step > 0; }));
  std::array<std::size_t, count> order{};
  std::ranges::fill(order, kRowCount);
  for (std::size_t i = 0; i < kRowCount; ++i) {
    if (kApplied[i] <= 0) continue;
    std::size_t& slot = order.at(static_cast<std::size_t>(kApplied[i] - 1));
    if (slot != kRowCount) throw "two rows share an applied step";
    slot = i;
  }
  return order;
}();

namespace detail {

template <class Member>
struct MemberOf;
template <class Record, class T>
struct MemberOf<T Record::*> {
  using Owner = Record;
  using Type = T;
};

template <class Member>
inline constexpr bool kInBothRecords = std::same_as<typename MemberOf<Member>::Owner, ChannelValues>;

// The record holds exactly the stored fields, each a member of both records of its
// codec's type, and an edit applies exactly the stored fields.
consteval bool rowsAgreeWithTheirCodecs() {
  bool agree = true;
  forEachRow([&]<class Member, class How>(const Row<Member, How>& row) {
    bool fits = true;
    if constexpr (Stored<How>) {
      fits = kInBothRecords<Member> && std::same_as<typename MemberOf<Member>::Type, typename How::Value>;
    }
    agree = agree && fits && Stored<How> == (row.At.Width > 0) && Stored<How> == (row.Applied > 0);
  });
  return agree;
}

// Every byte of the record belongs to exactly one field or reserved run.
consteval bool rowsTileTheRecord() {
  std::array<int, kChannelRecordBytes> owners{};
  bool inside = true;
  auto claim = [&](Place place) {
    inside = inside && place.Offset + place.Width <= kChannelRecordBytes;
    for (std::size_t i = place.Offset; inside && i < place.Offset + place.Width; ++i) ++owners[i];
  };
  forEachRow([&](const auto& row) {
    claim(row.At);
    if constexpr (requires { row.Codec.ValueAt; }) claim(row.Codec.ValueAt);
  });
  for (Place place : kReserved) claim(place);
  return inside && std::ranges::all_of(owners, [](int owner) { return owner == 1; });
}

consteval bool keysAreUnique() {
  for (std::size_t i = 0; i < kRowCount; ++i) {
    if (indexOf(kKeys[i]) != i) return false;
  }
  return true;
}

// No two rows name the same member, as a copied row whose member was left would.
consteval bool membersAreUnique() {
  int pairs = 0;
  forEachRow([&](const auto& row) {
    forEachRow([&](const auto& other) {
      if constexpr (std::same_as<decltype(row.Field), decltype(other.Field)>) pairs += row.Field == other.Field;
    });
  });
  return pairs == static_cast<int>(kRowCount);
}

// The row's member as one of `Record`, or nothing when that record lacks it.
template <class Record, std::size_t I>
constexpr auto fieldOf() {
  constexpr const auto& row = kRow<I>;
  using Member = std::remove_const_t<decltype(row.Field)>;
  if constexpr (std::derived_from<Record, typename MemberOf<Member>::Owner>) {
    return std::tuple{field(row.Key, static_cast<typename MemberOf<Member>::Type Record::*>(row.Field))};
  } else {
    return std::tuple{};
  }
}

template <std::size_t... I>
constexpr auto shownFields(std::index_sequence<I...>) {
  return std::tuple_cat(fieldOf<Channel, I>()...);
}

template <bool Leading, std::size_t I>
constexpr auto editedField() {
  if constexpr (kRow<I>.LeadsEdit == Leading) {
    return fieldOf<ChannelEdit, I>();
  } else {
    return std::tuple{};
  }
}

// The edit's leading rows first, then the rest, each in table order.
template <std::size_t... I>
constexpr auto editedFields(std::index_sequence<I...>) {
  return std::tuple_cat(editedField<true, I>()..., editedField<false, I>()...);
}

}  // namespace detail

static_assert(detail::rowsAgreeWithTheirCodecs(), "a row's bytes, member or step disagree with its codec");
static_assert(detail::rowsTileTheRecord(), "the fields and reserved runs must cover the 64 bytes once each");
static_assert(detail::keysAreUnique(), "two rows share a key");
static_assert(detail::membersAreUnique(), "two rows share a member");

}  // namespace channel_fields

constexpr auto Channel::fields() {
  return channel_fields::detail::shownFields(std::make_index_sequence<channel_fields::kRowCount>{});
}

constexpr auto ChannelEdit::fields() {
  return channel_fields::detail::editedFields(std::make_index_sequence<channel_fields::kRowCount>{});
}

}  // namespace cps
