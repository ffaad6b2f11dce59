/*
 * Checks the conversion between 64-byte channel records and their decoded, editable and JSON
 * forms. Most tests start from sampleRecord, send a JSON draft through applied or expectRefused,
 * and then inspect the resulting bytes or decode them again with DecodeChannel. One test instead
 * walks the codec's own row table, picks values through the samples overloads and compares the
 * bytes outside ownedBytes, so a stored row is tested without being listed by hand. The last part
 * calls the name, frequency and tone functions directly. Tests build their own records and share
 * no state.
 */
#include "cps/channels/channel_codec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cps/channels/channel_fields.hpp"
#include "cps/core/le_view.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;

// A used record: 438.5 MHz, a name, CTCSS 88.5 Hz on receive.
cps::Bytes sampleRecord() {
  // The frequency word counts units of 10 Hz, so 43850000 means 438.5 MHz. Tone kind and tone
  // value lie apart, at byte 10 and word 40, and the CTCSS value is in tenths of a hertz. All
  // other fields are 0, which decodes as off or the first choice.
  cps::Bytes record(cps::kChannelRecordBytes, 0x00);
  cps::LeView view(record);
  view.setU32(0, 43850000);
  view.setRaw(24, 16, "SAMPLE");
  view.setU8(10, 1);
  view.setU32(40, 885);
  return record;
}

cps::ChannelFieldMap fields(const Json& object) {
  cps::ChannelFieldMap map;
  for (const auto& [key, value] : object.items()) map[key] = value;
  return map;
}

// Applies one drafted field map to `record` and expects failure with `message`.
void expectRefused(const cps::Bytes& record, const Json& changes, const std::string& message) {
  auto result = cps::ApplyChannelChanges(record, fields(changes));
  // The draft is printed with a failure because many cases share this helper. The message is
  // compared in full, so a refusal for the wrong reason also fails.
  ASSERT_FALSE(result) << changes.dump();
  EXPECT_EQ(result.error().text(), message) << changes.dump();
}

cps::Bytes applied(const cps::Bytes& record, const Json& changes) {
  auto result = cps::ApplyChannelChanges(record, fields(changes));
  // GoogleTest's ASSERT macros need a function returning void, so this one records the failure and
  // hands back an empty record. A caller that goes on to index several results should check the
  // size first.
  EXPECT_TRUE(result) << changes.dump() << ": " << result.error().text();
  return result ? *result : cps::Bytes();
}

// The byte positions where two records differ.
std::vector<std::size_t> differingBytes(const cps::Bytes& a, const cps::Bytes& b) {
  // Both records must have the same length, as the loop follows the first one.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) out.push_back(i);
  }
  return out;
}

TEST(ChannelDecode, EmptyFrequencyWordsDoNotDecodeWhateverTheAttribute) {
  // Attribute 0x05 names a real band, so the refusal can come only from the frequency word. All
  // zeros and all ones both count as empty.
  for (std::uint32_t word : {0u, 0xFFFFFFFFu}) {
    auto record = sampleRecord();
    cps::LeView(record).setU32(0, word);
    auto channel = cps::DecodeChannel(1, record, 0x05);
    ASSERT_FALSE(channel);
    EXPECT_EQ(channel.error().text(), "信道频率为空");
  }
}

TEST(ChannelDecode, RefusesBadNumbersAndRecordLengths) {
  // 0 and 1000 lie just outside the accepted 1 to 999.
  for (std::int64_t number : {0, 1000, -1}) {
    auto channel = cps::DecodeChannel(number, sampleRecord(), 0x05);
    ASSERT_FALSE(channel);
    EXPECT_EQ(channel.error().text(), "信道编号必须在 1..999");
  }
  auto shortRecord = sampleRecord();
  shortRecord.pop_back();
  EXPECT_EQ(cps::DecodeChannel(1, shortRecord, 0x05).error().text(), "信道记录长度应为 64 B");
}

TEST(ChannelDecode, ReadsEveryFieldRawIncludingOutOfRangeBytes) {
  auto record = sampleRecord();
  // The flag bytes below are chosen to tell the reading rules apart. Byte 17 = 0x04 reads as on
  // because it is non-zero, while byte 18 = 0x06 reads as off because its bit 0 is clear. Byte 61
  // = 0x80 is on with bit 0 clear. A step index of 200 comes back as 12, the highest an edit
  // accepts.
  cps::LeView view(record);
  view.setU32(4, 500000);
  view.setU8(8, 2);
  view.setU8(9, 10);
  view.setU8(11, 3);
  view.setU32(44, 19);
  view.setU8(12, 0x31);
  view.setU8(13, 2);    // not 1: wide
  view.setU8(14, 200);  // beyond the step table
  view.setU8(15, 4);
  view.setU8(16, 7);  // out of range, still shown
  view.setU8(17, 0x04);
  view.setU8(18, 0x06);
  view.setU8(19, 0x03);
  view.setU8(20, 3);
  view.setU8(21, 9);
  view.setU8(22, 255);
  view.setU8(23, 5);
  view.setU8(60, 1);
  view.setU8(61, 0x80);

  // The band comes from the low nibble of the attribute, not from the frequency: 0x13 gives band 3
  // although 438.5 MHz belongs to band 5. Direction keeps its whole byte, 0x31, so users of it
  // must mask the low nibble.
  auto c = cps::DecodeChannel(7, record, 0x13);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->Number, 7);
  EXPECT_EQ(c->FrequencyHz, 438500000u);
  EXPECT_EQ(c->Frequency, "438.50000");
  EXPECT_EQ(c->OffsetHz, 5000000u);
  EXPECT_EQ(c->Direction, 0x31);
  EXPECT_EQ(c->Name, "SAMPLE");
  EXPECT_EQ(c->Band, 3);
  EXPECT_EQ(c->BandName, "174–350 MHz");
  EXPECT_FALSE(c->Narrow);
  EXPECT_EQ(c->Step, 12);
  EXPECT_EQ(c->StepHz, 25000);
  EXPECT_EQ(c->Scrambler, 4);
  EXPECT_EQ(c->Power, 7);
  EXPECT_TRUE(c->BusyLockout);
  EXPECT_FALSE(c->Reverse);
  EXPECT_TRUE(c->Signaling);
  EXPECT_EQ(c->PTTID, 3);
  EXPECT_EQ(c->Audio, 9);
  EXPECT_EQ(c->ScanList, 255);
  EXPECT_EQ(c->Squelch, 5);
  EXPECT_EQ(c->RxTone.Display, "88.5 Hz");
  EXPECT_EQ(c->TxTone.Display, "023 I");
  EXPECT_EQ(c->SignalingSystem, 1);
  EXPECT_EQ(c->AprsPTT, 2);
  EXPECT_EQ(c->AprsTxChannel, 10);
  EXPECT_TRUE(c->AprsReceive);
  EXPECT_EQ(c->ToneSummary, "CTCSS 88.5 Hz");
}

TEST(ChannelDecode, AbnormalBandNibbleIsNamedUnknown) {
  // A nibble beyond the known bands does not fail the decode. The number is kept and just the name
  // falls back.
  auto c = cps::DecodeChannel(1, sampleRecord(), 0x0A);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Band, 10);
  EXPECT_EQ(c->BandName, "未知");
}

TEST(ChannelDecode, JsonFormUsesThePageKeysInOrder) {
  // ordered_json keeps insertion order, so the key list below fixes the order as well as the
  // names. A new field has to be added in its place here.
  Json j = *cps::DecodeChannel(3, sampleRecord(), 0x05);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_THAT(
      keys, ::testing::ElementsAre("number", "frequencyHz", "frequency", "offsetHz", "direction", "name", "band",
                                   "bandName", "narrow", "step", "stepHz", "scrambler", "power", "busyLockout",
                                   "reverse", "signaling", "pttId", "audio", "scanList", "squelch", "rxTone", "txTone",
                                   "signalingSystem", "aprsPtt", "aprsTxChannel", "aprsReceive", "tone"));
  EXPECT_EQ(j["rxTone"],
            Json({{"kind", 1}, {"value", 885}, {"name", "CTCSS"}, {"display", "88.5 Hz"}, {"valid", true}}));
  EXPECT_EQ(j["tone"], "CTCSS 88.5 Hz");
  EXPECT_EQ(j["bandName"], "400–470 MHz");
}

TEST(ChannelBands, LookupTakesInclusiveRangesAndRefusesGaps) {
  struct Case {
    std::uint64_t hz;
    std::optional<int> band;
  };
  // Both ends of a band belong to it, and one 10 Hz step further does not. Band 1 ends at
  // 135999900 while band 2 starts at 136000000, so 135999910 falls in the small gap between them.
  for (const auto& c : std::vector<Case>{{25000000, 0},
                                         {76000000, 0},
                                         {76000010, std::nullopt},
                                         {100000000, std::nullopt},
                                         {135999900, 1},
                                         {135999910, std::nullopt},
                                         {136000000, 2},
                                         {438500000, 5},
                                         {580000000, 6},
                                         {580000010, std::nullopt},
                                         {24999990, std::nullopt}}) {
    EXPECT_EQ(cps::LookupBand(c.hz), c.band) << c.hz;
  }
  EXPECT_EQ(cps::bandName(0), "25–76 MHz");
  EXPECT_EQ(cps::bandName(6), "470–580 MHz");
  EXPECT_EQ(cps::bandName(7), "未知");
}

TEST(ChannelFields, FlagEditsTouchOnlyBitZero) {
  auto record = sampleRecord();
  // Bit 0 is clear and two other bits are set. Switching on gives 0x07, and switching off must
  // restore exactly 0x06, so the unrelated bits survive both edits.
  record[18] = 0x06;
  auto set = applied(record, {{"reverse", true}});
  EXPECT_EQ(set[18], 0x07);
  EXPECT_EQ(differingBytes(record, set), std::vector<std::size_t>{18});
  auto cleared = applied(set, {{"reverse", false}});
  EXPECT_EQ(cleared, record);

  record[61] = 0xF0;
  EXPECT_EQ(applied(record, {{"aprsReceive", true}})[61], 0xF1);
  // Clearing bit 0 alone would leave 0x04, which still reads as busy lockout on. Switching on
  // needs no change, since 0x05 already reads as on.
  record[17] = 0x05;
  EXPECT_EQ(applied(record, {{"busyLockout", false}})[17], 0x00) << "a byte read as on while non-zero clears whole";
  EXPECT_EQ(applied(record, {{"busyLockout", true}})[17], 0x05);
}

// Whatever another tool or the radio left in a flag byte, the flag reads back as it
// was written; so does the low nibble of byte 12, which every reader of the direction
// takes.
TEST(ChannelFields, OnOffFieldsReadBackWhatWasWrittenOverEveryByte) {
  struct Flag {
    const char* key;
    std::size_t offset;
    bool cps::Channel::*read;
  };
  // The member pointer lets one loop read five different fields. Their reading rules differ:
  // narrow does not accept 2 as on, so setting bit 0 over 0x02 would not do, while busyLockout
  // takes any non-zero byte.
  const Flag flags[] = {{"busyLockout", 17, &cps::Channel::BusyLockout},
                        {"reverse", 18, &cps::Channel::Reverse},
                        {"signaling", 19, &cps::Channel::Signaling},
                        {"aprsReceive", 61, &cps::Channel::AprsReceive},
                        {"narrow", 13, &cps::Channel::Narrow}};
  for (const Flag& flag : flags) {
    for (int byte = 0x00; byte <= 0xFF; ++byte) {
      for (bool on : {false, true}) {
        auto record = sampleRecord();
        record[flag.offset] = static_cast<std::uint8_t>(byte);
        auto channel = cps::DecodeChannel(1, applied(record, {{flag.key, on}}), 0x05);
        ASSERT_TRUE(channel);
        EXPECT_EQ((*channel).*flag.read, on) << flag.key << " over byte " << byte;
      }
    }
  }
  for (int byte = 0x00; byte <= 0xFF; ++byte) {
    for (int direction : {0, 1, 2}) {
      auto record = sampleRecord();
      record[12] = static_cast<std::uint8_t>(byte);
      auto channel = cps::DecodeChannel(1, applied(record, {{"direction", direction}}), 0x05);
      ASSERT_TRUE(channel);
      // The decoder returns the whole byte, so the high nibble left over from the old record is
      // masked off before comparing.
      EXPECT_EQ(channel->Direction & 0x0F, direction) << "direction over byte " << byte;
    }
  }
}

namespace rows = cps::channel_fields;

// Values each codec can write, across its whole range.
std::vector<std::uint64_t> samples(rows::FrequencyWord) {
  std::vector<std::uint64_t> hz;
  // Both ends of each band are the hardest values that must still be accepted. Values between
  // bands would be refused and cannot be used for a read-back.
  for (const cps::ChannelBand& band : cps::ChannelBands()) hz.insert(hz.end(), {band.LowestHz, band.HighestHz});
  return hz;
}
// The samples overloads are chosen by codec type, so a new stored codec needs one of its own
// before the row test compiles. The last value here is the largest offset allowed.
std::vector<std::uint64_t> samples(rows::OffsetWord) { return {0, 10, 600000, cps::kMaxChannelOffsetHz}; }
std::vector<std::int64_t> samples(rows::DirectionNibble) { return {0, 1, 2}; }
// The last two names fill all 16 bytes, eight characters of two bytes and sixteen of one, which
// leaves no room for a terminating zero.
std::vector<std::string> samples(rows::GbkName) { return {"", "A", "中文名", "一二三四五六七八", std::string(16, 'Z')}; }
std::vector<std::int64_t> upTo(std::int64_t maximum) {
  std::vector<std::int64_t> values;
  for (std::int64_t v = 0; v <= maximum; ++v) values.push_back(v);
  return values;
}
std::vector<std::int64_t> samples(const rows::StepIndex&) { return upTo(12); }
std::vector<std::int64_t> samples(const rows::ByteValue& rule) {
  auto values = upTo(rule.Maximum);
  // 255 stands outside the normal range, as with scan lists, where 0 to 32 and 255 are accepted
  // but 33 to 254 are not.
  if (rule.Allows255) values.push_back(255);
  return values;
}
std::vector<bool> samples(const rows::Flag&) { return {false, true}; }
std::vector<cps::Tone> samples(const rows::ToneWords&) {
  // Values are built with DecodeTone so that name, display text and valid flag are filled in too.
  // The row test compares whole tones, and a bare kind and value would not match what comes back.
  return {cps::DecodeTone(0, 0),        cps::DecodeTone(1, 600),      cps::DecodeTone(1, 2600),
          cps::DecodeTone(2, 511),      cps::DecodeTone(3, 19),       cps::DecodeTone(4, 0x7FFFFF),
          cps::DecodeTone(5, 0xFFFFFF)};
}

// Records an edit may start from: plain, erased-looking and random bytes, each holding
// a frequency so that it decodes.
std::vector<cps::Bytes> startingRecords() {
  std::vector<cps::Bytes> records{cps::Bytes(64, 0x00), cps::Bytes(64, 0xFF), cps::Bytes(64, 0xA5)};
  // A fixed seed gives the same eight random records on each run, so a failure can be repeated.
  std::mt19937 random(64);
  for (int i = 0; i < 8; ++i) {
    cps::Bytes& record = records.emplace_back(64);
    for (auto& byte : record) byte = static_cast<std::uint8_t>(random());
  }
  // This overwrites the word at offset 0 in all eleven records. Without it, the all-zero and
  // all-0xFF records would be refused as having an empty frequency. The value is 145.5 MHz.
  for (auto& record : records) cps::LeView(record).setU32(0, 14550000);
  return records;
}

// The bytes a row owns.
template <class Row>
std::vector<bool> ownedBytes(const Row& row) {
  std::vector<bool> owned(64, false);
  auto own = [&](rows::Place place) {
    for (std::size_t i = place.Offset; i < place.Offset + place.Width; ++i) owned[i] = true;
  };
  own(row.At);
  // Tones occupy two separate places, such as byte 10 and the word at 40 for receive. Codecs
  // without a second place skip this branch at compile time.
  if constexpr (requires { row.Codec.ValueAt; }) own(row.Codec.ValueAt);
  return owned;
}

// Every field an edit writes, whatever the record held before, reads back as written
// and changes no byte outside its own.
TEST(ChannelFields, EveryEditedFieldReadsBackAsWrittenAndTouchesOnlyItsBytes) {
  const auto records = startingRecords();
  int checked = 0;
  rows::forEachRow([&]<class Member, class How>(const rows::Row<Member, How>& row) {
    // Rows without a stored codec are dropped at compile time, so they need no samples overload.
    if constexpr (rows::Stored<How>) {
      // The map only selects the key. The value is taken from the edit, which is why null does
      // here, while ApplyChannelChanges refuses a null.
      const cps::ChannelFieldMap keys{{std::string(row.Key), nullptr}};
      const auto owned = ownedBytes(row);
      for (const auto& value : samples(row.Codec)) {
        cps::ChannelEdit edit;
        edit.*row.Field = value;
        for (const cps::Bytes& before : records) {
          auto after = cps::applyChannelFields(before, &keys, edit);
          // A failed ASSERT leaves just this lambda, not the whole test, so checks for other rows
          // may still run.
          ASSERT_TRUE(after) << row.Key << ": " << after.error().text();
          for (std::size_t i = 0; i < 64; ++i) {
            if (!owned[i]) {
              EXPECT_EQ((*after)[i], before[i]) << row.Key << " wrote byte " << i;
            }
          }
          auto channel = cps::DecodeChannel(1, *after, 0x02);
          ASSERT_TRUE(channel) << row.Key << ": " << channel.error().text();
          // Going through JSON lets numbers, strings, flags and tones share one comparison.
          Json shown = (*channel).*row.Field;
          if constexpr (std::same_as<How, rows::DirectionNibble>) shown = (*channel).*row.Field & 0x0F;
          EXPECT_EQ(shown, Json(edit.*row.Field)) << row.Key << " over " << Json(before).dump();
          ++checked;
        }
      }
    }
  });
  // Guards against an empty pass: if no row counted as stored, the loops above would check nothing
  // and the test would still succeed.
  EXPECT_GT(checked, 0);
}

TEST(ChannelFields, DirectionKeepsTheHighNibble) {
  auto record = sampleRecord();
  record[12] = 0x31;
  // The old high nibble 3 stays and only the low nibble becomes 2. Here 3 and -1 are refused
  // instead of being cut down to four bits.
  EXPECT_EQ(applied(record, {{"direction", 2}})[12], 0x32);
  expectRefused(record, {{"direction", 3}}, "差频方向必须为 0、1 或 2");
  expectRefused(record, {{"direction", -1}}, "差频方向必须为 0、1 或 2");
}

TEST(ChannelFields, FrequencyMustLieOnTheGridAndInABand) {
  auto record = sampleRecord();
  auto moved = applied(record, {{"frequencyHz", 76000000}});
  // The stored word is the frequency divided by 10. Both accepted values are upper band limits,
  // and 438500005 lies inside a band but off the 10 Hz grid, so it gets the grid message.
  EXPECT_EQ(cps::ConstLeView(moved).u32(0), 7600000u);
  EXPECT_EQ(cps::ConstLeView(applied(record, {{"frequencyHz", 580000000}})).u32(0), 58000000u);
  expectRefused(record, {{"frequencyHz", 76000010}}, "频率不在原厂七段信道频段内");
  expectRefused(record, {{"frequencyHz", 135999910}}, "频率不在原厂七段信道频段内");
  expectRefused(record, {{"frequencyHz", 438500005}}, "频率必须落在 10 Hz 栅格");
}

TEST(ChannelFields, OffsetIsAtMostJustUnderOneHundredMegahertz) {
  auto record = sampleRecord();
  EXPECT_EQ(cps::ConstLeView(applied(record, {{"offsetHz", 99999990}})).u32(4), 9999999u);
  // Too large and not divisible by 10 are separate faults that share one message.
  for (int hz : {100000000, 5}) {
    expectRefused(record, {{"offsetHz", hz}}, "差频必须为 10 Hz 的整倍数且不超过 99.99999 MHz");
  }
}

TEST(ChannelFields, ByteFieldsAcceptTheirRangeAndRefuseTheRest) {
  struct Case {
    const char* key;
    std::size_t offset;
    std::vector<int> accepted;
    std::vector<int> refused;
    const char* message;
  };
  // Refused values sit right beside the accepted range. For scanList, 256 and -1 would become 0
  // and 255 if cut to a byte before the check, and both of those are legal, so the range test must
  // come first.
  const std::vector<Case> cases{
      {"step", 14, {0, 12}, {13, -1}, "步进索引无效"},
      {"scrambler", 15, {0, 10}, {11}, "扰频值必须在 0..10"},
      {"power", 16, {2}, {3, -1}, "功率档必须在 0..2"},
      {"audio", 21, {3}, {4}, "解调模式必须为 FM、AM、USB 或 CW"},
      {"scanList", 22, {0, 32, 255}, {33, 254, 256, -1}, "扫描列表必须为 0..32 或 255（Null）"},
      {"squelch", 23, {9}, {10}, "静噪等级必须在 0..9"},
      {"pttId", 20, {3}, {4}, "PTT-ID 必须为 0..3"},
      {"signalingSystem", 60, {1}, {2}, "信令系统必须为 DTMF 或 5TONE"},
      {"aprsPtt", 8, {2}, {3}, "APRS PTT 必须为关闭、开始或结束"},
      {"aprsTxChannel", 9, {0, 9, 10}, {11}, "APRS 发射信道必须为当前信道、频率 1–8 或信道 A/B"},
  };
  auto record = sampleRecord();
  for (const auto& c : cases) {
    for (int value : c.accepted) {
      auto out = applied(record, {{c.key, value}});
      // An empty record from a failed edit must stop here, before the byte lookup below.
      ASSERT_EQ(out.size(), 64u);
      EXPECT_EQ(out[c.offset], value) << c.key;
    }
    for (int value : c.refused) expectRefused(record, {{c.key, value}}, c.message);
  }
}

TEST(ChannelFields, TheFirstFailingStepNamesTheError) {
  auto record = sampleRecord();
  // The codec's fixed order decides which error is reported, not the order of the draft. Nor is it
  // alphabetical: step is reported before power, and rxTone before name. In the second case 1 Hz
  // is both off the grid and outside the bands, so the grid is checked first.
  expectRefused(record, {{"power", 9}, {"step", 13}}, "步进索引无效");
  expectRefused(record, {{"direction", 9}, {"frequencyHz", 1}}, "频率必须落在 10 Hz 栅格");
  expectRefused(record, {{"name", std::string(17, 'A')}, {"rxTone", {{"kind", 1}, {"value", 5}}}},
                "接收亚音无效：0.5 Hz");
}

TEST(ChannelFields, TonesAreCheckedAndStoredAsKindAndValue) {
  auto record = sampleRecord();
  // Only kind and value are used from the draft; a supplied display text has no effect. Receive
  // goes to byte 10 and word 40, transmit to byte 11 and word 44. The summary prints 19 as octal
  // 23, without the leading zero that Display adds.
  auto out = applied(record, {{"rxTone", {{"kind", 3}, {"value", 19}, {"display", "ignored"}}},
                              {"txTone", {{"kind", 5}, {"value", 0xFFFFFF}}}});
  cps::ConstLeView view(out);
  EXPECT_EQ(view.u8(10), 3);
  EXPECT_EQ(view.u32(40), 19u);
  EXPECT_EQ(view.u8(11), 5);
  EXPECT_EQ(view.u32(44), 0xFFFFFFu);
  EXPECT_EQ(cps::toneSummary(out), "DCS 23 I");

  expectRefused(record, {{"rxTone", {{"kind", 1}, {"value", 500}}}}, "接收亚音无效：50.0 Hz");
  // A tone of kind 0 has no display text, so the message ends at the colon.
  expectRefused(record, {{"txTone", {{"kind", 0}, {"value", 1}}}}, "发射亚音无效：");
  expectRefused(record, {{"txTone", {{"kind", 9}, {"value", 255}}}}, "发射亚音无效：未知 9 / 0xFF");
}

TEST(ChannelFields, DraftMapsRefuseUnknownKeysNullsAndWrongTypes) {
  auto record = sampleRecord();
  // One unsupported key refuses the whole draft, although reverse is valid. number exists in
  // ChannelEdit but may not be changed this way, and keys are case-sensitive.
  expectRefused(record, {{"reverse", true}, {"number", 5}}, "信道草稿包含未知或不受支持的字段");
  expectRefused(record, {{"Reverse", true}}, "信道草稿包含未知或不受支持的字段");
  expectRefused(record, {{"name", nullptr}}, "信道字段 \"name\" 缺少值");

  auto wrongType = cps::ApplyChannelChanges(record, fields({{"frequencyHz", "438.5"}}));
  ASSERT_FALSE(wrongType);
  EXPECT_THAT(wrongType.error().text(), StartsWith("信道字段格式错误："));
  EXPECT_THAT(wrongType.error().text(), HasSubstr("frequencyHz"));
  // Each draft breaks one type rule: a negative where unsigned is needed, a fraction, a number for
  // a flag, a tone value of 2^32 that is one too large for 32 bits, and a number in place of a
  // tone object.
  for (const Json& bad : {Json{{"offsetHz", -10}}, Json{{"power", 1.5}}, Json{{"narrow", 1}},
                          Json{{"rxTone", {{"kind", 1}, {"value", 4294967296}}}}, Json{{"rxTone", 885}}}) {
    auto result = cps::ApplyChannelChanges(record, fields(bad));
    ASSERT_FALSE(result) << bad.dump();
    EXPECT_THAT(result.error().text(), StartsWith("信道字段格式错误：")) << bad.dump();
  }
}

TEST(ChannelFields, EmptyDraftReturnsTheRecordUnchecked) {
  auto record = sampleRecord();
  record[16] = 9;  // would fail a power check
  // With no keys nothing is validated, so an old record with bad bytes passes through unchanged.
  // The record length is checked even then.
  EXPECT_EQ(applied(record, Json::object()), record);
  auto shortRecord = cps::Bytes(10, 0);
  EXPECT_EQ(cps::ApplyChannelChanges(shortRecord, {}).error().text(), "信道记录长度应为 64 B");
}

TEST(ChannelFields, WholeEditKeepsReservedBytesHighNibbleAndFlagBits) {
  cps::Bytes record(64, 0xAB);
  cps::LeView(record).setU32(0, 43850000);
  cps::ChannelEdit edit = cps::NewChannelTemplate();
  edit.Number = 12;  // never written
  edit.Name = "中文名";
  edit.Direction = 1;
  edit.BusyLockout = true;

  // A null key map means that all writable fields are applied. Starting from 0xAB shows the
  // different rules: byte 12 keeps A and takes direction 1, bytes 18 and 19 lose bit 0 and become
  // 0xAA, and narrow replaces its whole byte.
  auto out = cps::applyChannelFields(record, nullptr, edit);
  ASSERT_TRUE(out) << out.error().text();
  for (std::size_t i = 48; i < 60; ++i) EXPECT_EQ((*out)[i], 0xAB) << i;
  EXPECT_EQ((*out)[62], 0xAB);
  EXPECT_EQ((*out)[63], 0xAB);
  EXPECT_EQ((*out)[12], 0xA1);
  EXPECT_EQ((*out)[17], 0xAB);  // bit 0 already set
  EXPECT_EQ((*out)[18], 0xAA);
  EXPECT_EQ((*out)[19], 0xAA);
  EXPECT_EQ((*out)[61], 0x00) << "aprsReceive off: 0xAA would still read as on";
  EXPECT_EQ((*out)[13], 0);

  auto c = cps::DecodeChannel(12, *out, 2);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->FrequencyHz, 145500000u);
  EXPECT_EQ(c->Power, 1);
  EXPECT_EQ(c->ScanList, 255);
  EXPECT_EQ(c->Squelch, 1);
  EXPECT_EQ(c->Name, "中文名");
  EXPECT_EQ(c->RxTone.Kind, 0);
  EXPECT_EQ(c->ToneSummary, "无");
}

TEST(ChannelFields, KeyMapAppliesOnlyItsKeys) {
  auto record = sampleRecord();
  cps::ChannelEdit edit;  // zero: would fail frequency and clear the name if applied whole
  edit.Squelch = 4;
  // Here too the map picks which fields of the edit count, so the zero frequency and empty name
  // never reach the record.
  cps::ChannelFieldMap keys{{"squelch", 4}};
  auto out = cps::applyChannelFields(record, &keys, edit);
  ASSERT_TRUE(out);
  EXPECT_EQ(differingBytes(record, *out), std::vector<std::size_t>{23});
}

TEST(ChannelEditJson, RoundTripsAndIgnoresUnknownKeys) {
  cps::ChannelEdit edit = cps::NewChannelTemplate();
  edit.Number = 9;
  edit.Name = "Rpt";
  edit.RxTone = cps::DecodeTone(1, 1000);
  edit.AprsReceive = true;
  Json j = edit;
  // The edit has 22 keys against 27 for a decoded channel.
  EXPECT_EQ(j.size(), 22u);
  EXPECT_EQ(j["rxTone"]["display"], "100.0 Hz");
  j["extra"] = "ignored";
  auto back = cps::ChannelEdit::fromJson(j);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(Json(*back), Json(edit));

  // A null leaves the field at its default instead of failing, unlike in a draft map. The last
  // case below is 2^63, one more than a signed 64-bit number can hold.
  auto nulls = cps::ChannelEdit::fromJson({{"power", nullptr}, {"rxTone", {{"kind", nullptr}}}});
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->Power, 0);
  EXPECT_FALSE(cps::ChannelEdit::fromJson(Json::array()));
  EXPECT_FALSE(cps::ChannelEdit::fromJson({{"number", 9223372036854775808ull}}));
}

TEST(ChannelName, EncodesGbkUpToSixteenBytes) {
  auto eight = cps::EncodeName("一二三四五六七八");
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->size(), 16u);
  EXPECT_EQ((*eight)[0], 0xD2);
  EXPECT_EQ((*eight)[1], 0xBB);
  EXPECT_EQ(*cps::EncodeName(""), cps::Bytes(16, 0));
  // Encoding keeps spaces at both ends and pads with zeros. DecodeName normally trims them, so
  // such a name does not come back unchanged.
  auto ascii = *cps::EncodeName(" AB ");
  EXPECT_EQ(ascii[0], ' ');
  EXPECT_EQ(ascii[3], ' ');
  EXPECT_EQ(ascii[4], 0);
  EXPECT_EQ(cps::EncodeName("丂")->at(0), 0x81);  // outside GB2312, inside GBK

  struct Case {
    std::string text;
    std::string message;
  };
  // Length is counted in encoded bytes: nine Chinese characters need 18. C2 85 is the UTF-8 form
  // of control character U+0085, so control characters beyond ASCII are refused too. A lone 0xFF
  // is not valid UTF-8 and is shown as the replacement character.
  for (const auto& c : std::vector<Case>{
           {"一二三四五六七八九", "信道名最长 16 B，中文通常最多 8 个汉字"},
           {std::string(17, 'A'), "信道名最长 16 B，中文通常最多 8 个汉字"},
           {"A\tB", "信道名不能包含控制字符"},
           {"A\x7F", "信道名不能包含控制字符"},
           {"A\xC2\x85", "信道名不能包含控制字符"},
           {"A\xF0\x9F\x98\x80", "信道名含有无法编码为 GB2312/GBK 的字符 '😀'"},
           {"A\xFF", "信道名含有无法编码为 GB2312/GBK 的字符 '�'"},
       }) {
    auto result = cps::EncodeName(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().text(), c.message) << c.text;
  }
}

TEST(ChannelName, DecodesAsciiAndTheGb2312RangeOnly) {
  struct Case {
    cps::Bytes bytes;
    std::string text;
  };
  // Both 0x00 and 0xFF end the text. A lead byte outside the GB2312 range turns into one question
  // mark and decoding goes on at the next byte, so 82 82 gives two marks, but the pair AA A1 gives
  // one. Names such as 丂, which EncodeName accepts, therefore cannot be shown again.
  for (const auto& c : std::vector<Case>{
           {{0x41, 0x42, 0x00, 0x43, 0x44}, "AB"},
           {{0xB0, 0xA1}, "啊"},
           {{0x41, 0xB0}, "A?"},
           {{0x81, 0x40}, "?@"},  // GBK-only lead byte; the trail is ASCII
           {{0x82, 0x82}, "??"},
           {{0x20, 0x41, 0x20, 0xFF, 0x42}, "A"},
           {{0x41, 0x7F, 0x42}, "A?B"},
           {{0x41, 0xA1, 0xA1}, "A"},                 // ideographic space is trimmed
           {{0x20, 0x41, 0xAA, 0xA1, 0x20}, " A? "},  // GBK cannot decode it: shown untrimmed
           {cps::Bytes(16, 0xFF), ""},
       }) {
    EXPECT_EQ(cps::DecodeName(c.bytes), c.text);
  }
}

TEST(ChannelFrequency, FormatsMegahertzWithFiveDecimals) {
  EXPECT_EQ(cps::FormatFrequency(430025000), "430.02500");
  EXPECT_EQ(cps::FormatFrequency(25000000), "25.00000");
  // The fifth decimal is worth 10 Hz, the same step as the stored frequency word, so no digit is
  // lost for values on the grid.
  EXPECT_EQ(cps::FormatFrequency(145512340), "145.51234");
}

TEST(ChannelTone, DecodesEveryKindWithItsRangeAndText) {
  struct Case {
    std::int64_t kind;
    std::uint32_t value;
    const char* name;
    const char* display;
    bool valid;
  };
  // DCS values are shown in octal: 19 is 2 * 8 + 3 and becomes 023, 511 becomes 777, and 512 needs
  // a fourth digit and is invalid. Out-of-range tones still get a name and text, which the refusal
  // messages use. Raw codes are padded to six hex digits, unknown kinds are not.
  for (const auto& c : std::vector<Case>{
           {0, 0, "无", "", true},
           {0, 1, "无", "", false},
           {1, 885, "CTCSS", "88.5 Hz", true},
           {1, 599, "CTCSS", "59.9 Hz", false},
           {1, 2600, "CTCSS", "260.0 Hz", true},
           {1, 2601, "CTCSS", "260.1 Hz", false},
           {2, 19, "DCS-N", "023 N", true},
           {3, 511, "DCS-I", "777 I", true},
           {3, 512, "DCS-I", "1000 I", false},
           {4, 0x7FFFFF, "RAW23", "U23 0x7FFFFF", true},
           {4, 0x800000, "RAW23", "U23 0x800000", false},
           {5, 0xABC, "RAW24", "U24 0x000ABC", true},
           {5, 0x1000000, "RAW24", "U24 0x1000000", false},
           {6, 5, "未知", "未知 6 / 0x5", false},
           {-1, 0, "未知", "未知 -1 / 0x0", false},
       }) {
    auto tone = cps::DecodeTone(c.kind, c.value);
    EXPECT_EQ(tone.Name, c.name) << c.kind << "/" << c.value;
    EXPECT_EQ(tone.Display, c.display) << c.kind << "/" << c.value;
    EXPECT_EQ(tone.Valid, c.valid) << c.kind << "/" << c.value;
  }
}

TEST(ChannelTone, ParsesTypedValues) {
  struct Case {
    std::int64_t kind;
    const char* text;
    std::uint32_t value;
  };
  // DCS text is read as octal, so 754 is 7 * 64 + 5 * 8 + 4 = 492. Hex input may omit the prefix,
  // and a CTCSS value without a decimal point counts as whole hertz: 100 becomes 1000 tenths.
  for (const auto& c : std::vector<Case>{{0, "", 0},
                                         {0, " OFF ", 0},
                                         {0, "0", 0},
                                         {0, "无", 0},
                                         {1, "88.5", 885},
                                         {1, " 100 ", 1000},
                                         {2, "23", 19},
                                         {3, "023", 19},
                                         {2, "754", 492},
                                         {5, "0xFFFFFF", 0xFFFFFF},
                                         {4, "0X7fffff", 0x7FFFFF},
                                         {4, "1a", 0x1A}}) {
    auto tone = cps::ParseToneValue(c.kind, c.text);
    ASSERT_TRUE(tone) << c.kind << " " << c.text << ": " << tone.error().text();
    EXPECT_EQ(tone->Kind, c.kind);
    EXPECT_EQ(tone->Value, c.value) << c.text;
  }
}

TEST(ChannelTone, RefusesMalformedTypedValues) {
  struct Case {
    std::int64_t kind;
    const char* text;
    const char* message;
  };
  // Blank text is reported before an unknown kind, as kind 7 shows. CTCSS text is checked for form
  // first and for range afterwards, so 50.0 parses correctly and then fails with the range
  // message. For DCS, 8 is not an octal digit and 1000 is above 777.
  for (const auto& c : std::vector<Case>{
           {0, "67.0", "关闭亚音时数值必须留空"},
           {1, "", "请输入亚音数值"},
           {7, " ", "请输入亚音数值"},
           {7, "1", "未知亚音类型 7"},
           {1, "88.50", "CTCSS 必须是一位小数的 Hz 值"},
           {1, "1.2.3", "CTCSS 必须是一位小数的 Hz 值"},
           {1, "88.", "CTCSS 必须是一位小数的 Hz 值"},
           {1, ".5", "CTCSS 整数部分无效"},
           {1, "-8.5", "CTCSS 整数部分无效"},
           {1, "65536.0", "CTCSS 整数部分无效"},
           {1, "88.x", "CTCSS 小数部分无效"},
           {1, "50.0", "亚音值超出原厂范围：50.0 Hz"},
           {2, "8", "DCS 码必须是 0..777 的三位八进制样式"},
           {3, "1000", "DCS 码必须是 0..777 的三位八进制样式"},
           {4, "0x800000", "RAW23 必须是 23 位十六进制码"},
           {4, "0x", "RAW23 必须是 23 位十六进制码"},
           {5, "0x1000000", "RAW24 必须是 24 位十六进制码"},
           {5, "0xG1", "RAW24 必须是 24 位十六进制码"},
       }) {
    auto tone = cps::ParseToneValue(c.kind, c.text);
    ASSERT_FALSE(tone) << c.kind << " " << c.text;
    EXPECT_EQ(tone.error().text(), c.message) << c.kind << " " << c.text;
  }
}

TEST(ChannelTone, SummarisesTheReceiveTone) {
  struct Case {
    std::uint8_t kind;
    std::uint32_t value;
    const char* summary;
  };
  // Kinds other than none, CTCSS and the two DCS forms are shown as a plain hex code word,
  // including the unknown kind 9.
  for (const auto& c : std::vector<Case>{{0, 0, "无"},
                                         {1, 885, "CTCSS 88.5 Hz"},
                                         {2, 19, "DCS 23 N"},
                                         {3, 0x1FF, "DCS 777 I"},
                                         {4, 0xABC, "码字 0xABC"},
                                         {9, 0x12, "码字 0x12"}}) {
    auto record = sampleRecord();
    record[10] = c.kind;
    cps::LeView(record).setU32(40, c.value);
    record[11] = 2;  // the transmit tone plays no part
    EXPECT_EQ(cps::toneSummary(record), c.summary);
  }
}

}  // namespace
