/*
 * Checks decoding of the VFO region into records and patching of one record by an edit. The region
 * holds 14 records of 64 bytes, the one for a band and side at index band * 2 + side, and the
 * attribute table holds one byte per band at offset 999 + band. PatchVFO returns new copies of
 * both buffers, which the tests read through little-endian views or pass back to DecodeVFOs. Many
 * cases start from buffers full of 0xFF, the erased state, and change only the bytes under test.
 */
#include "cps/channels/vfo_codec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/core/le_view.hpp"

namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using Json = nlohmann::ordered_json;

const cps::Bytes kErasedRegion(cps::kVFORegionBytes, 0xFF);
// Longer than the 1006 bytes the codec requires, so there are bytes behind the last band's
// attribute at 1005 whose preservation can be checked.
const cps::Bytes kErasedAttributes(1024, 0xFF);

// Takes the frequency in Hz, while a record stores it in units of 10 Hz. Band and side are signed
// and unchecked here so that refusal tests can pass values such as -1.
cps::VFOEdit editAt(std::int64_t band, std::int64_t side, std::uint64_t hz) {
  cps::VFOEdit edit{.Band = band, .Side = side, .Channel = cps::NewChannelTemplate()};
  edit.Channel.FrequencyHz = hz;
  edit.Channel.Name = "VFO";
  return edit;
}

// Works on a copy, leaving the shared constant erased. A wrong offset throws from at() instead of
// writing outside the table.
cps::Bytes withAttribute(std::size_t offset, std::uint8_t value) {
  cps::Bytes attributes = kErasedAttributes;
  attributes.at(offset) = value;
  return attributes;
}

TEST(VFODecode, ErasedRegionGivesFourteenEmptyRecordsInBandThenSideOrder) {
  auto vfos = cps::DecodeVFOs(kErasedRegion, kErasedAttributes);
  ASSERT_TRUE(vfos) << vfos.error().text();
  ASSERT_EQ(vfos->size(), 14u);
  std::vector<std::string> labels;
  for (const cps::VFO& vfo : *vfos) {
    labels.push_back(vfo.Label);
    EXPECT_TRUE(vfo.Empty);
    EXPECT_EQ(vfo.Record.FrequencyHz, 0u);
  }
  EXPECT_EQ(labels.front(), "A / 25–76 MHz");
  EXPECT_EQ(labels[1], "B / 25–76 MHz");
  EXPECT_EQ(labels[4], "A / 136–174 MHz");
  EXPECT_EQ(labels.back(), "B / 470–580 MHz");
  // Index 5 is 2 * 2 + 1: band 2, side B.
  EXPECT_EQ((*vfos)[5].Band, 2);
  EXPECT_EQ((*vfos)[5].Side, 1);

  // The JSON form of an empty record shows an empty string and zero, not the 0xFF bytes it was
  // read from.
  Json shown = (*vfos)[0];
  EXPECT_EQ(shown["recordBase64"], "");
  EXPECT_EQ(shown["channel"]["frequencyHz"], 0);
  EXPECT_EQ(shown["label"], "A / 25–76 MHz");
}

TEST(VFODecode, RecordsShowAsEmptyUnlessTheyDecode) {
  struct Case {
    const char* name;
    std::uint32_t frequencyWord;
    bool empty;
  };
  const Case cases[] = {
      {"a frequency", 14550000, false},
      {"frequency word zero", 0, true},
      {"frequency word erased, other bytes not", 0xFFFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cps::Bytes region = kErasedRegion;
    // The view writes through to region. Record 5 starts at byte 320 and is zeroed first, so in
    // the last row only the frequency word is erased and that alone must make the record empty.
    auto record = cps::LeView(region).sub(5 * 64, 64);
    record.fill(0, 64, 0x00);
    record.setU32(0, c.frequencyWord);
    auto vfos = cps::DecodeVFOs(region, withAttribute(1001, 0x32));
    ASSERT_TRUE(vfos);
    EXPECT_EQ((*vfos)[5].Empty, c.empty);
    if (!c.empty) {
      EXPECT_EQ((*vfos)[5].Record.Number, 1);
      // The stored word counts 10 Hz steps: 14550000 * 10 = 145500000 Hz.
      EXPECT_EQ((*vfos)[5].Record.FrequencyHz, 145500000u);
      EXPECT_EQ((*vfos)[5].Record.Band, 2) << "the band comes from the attribute's low nibble";
    }
    // Record 4 shares the band attribute set above but is itself still erased, so an attribute
    // alone does not fill a record.
    EXPECT_TRUE((*vfos)[4].Empty);
  }
}

TEST(VFOPatch, ErasedRecordStartsFromZeroBytesAndTheAttributeNamesTheBand) {
  auto patch = cps::PatchVFO(kErasedRegion, kErasedAttributes, editAt(2, 1, 145500000));
  ASSERT_TRUE(patch) << patch.error().text();
  ASSERT_EQ(patch->Region.size(), 896u);
  ASSERT_EQ(patch->Attributes.size(), 1024u);
  // Band 2, side 1 is record 5, so it occupies bytes 320 to 383.
  cps::ConstLeView record(std::span<const std::uint8_t>(patch->Region).subspan(320, 64));
  EXPECT_EQ(record.u32(0), 14550000u);
  EXPECT_EQ(record.raw(24, 3), "VFO");
  EXPECT_EQ(record.u8(48), 0x00) << "reserved bytes of an erased record start as zero";
  // An erased 0xFF turns into 0x02, not 0xF2: its high nibble counts as erased too and is not
  // carried over.
  EXPECT_EQ(patch->Attributes[1001], 0x02);

  // Together these four ranges cover everything outside the patched record and its band's
  // attribute, so a write to a neighbour would be caught.
  EXPECT_THAT(std::vector(patch->Region.begin(), patch->Region.begin() + 320), Each(0xFF));
  EXPECT_THAT(std::vector(patch->Region.begin() + 384, patch->Region.end()), Each(0xFF));
  EXPECT_THAT(std::vector(patch->Attributes.begin(), patch->Attributes.begin() + 1001), Each(0xFF));
  EXPECT_THAT(std::vector(patch->Attributes.begin() + 1002, patch->Attributes.end()), Each(0xFF));
}

// The high nibble survives and the low one becomes the band: 0x35 for band 2 gives 0x32. The band
// is that of the VFO, not of the frequency, so 438.5 MHz in band 0 turns 0x75 into 0x70.
TEST(VFOPatch, BandAttributeKeepsItsHighNibbleAndTakesTheVFOsBand) {
  struct Case {
    const char* name;
    std::int64_t band;
    std::uint64_t hz;
    std::uint8_t before;
    std::uint8_t after;
  };
  const Case cases[] = {
      {"already names the band", 2, 145500000, 0x32, 0x32},
      {"names another band", 2, 145500000, 0x35, 0x32},
      {"erased", 2, 145500000, 0xFF, 0x02},
      {"frequency in another band's range", 0, 438500000, 0xFF, 0x00},
      {"another band's range, high nibble kept", 0, 438500000, 0x75, 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t offset = 999 + static_cast<std::size_t>(c.band);
    auto patch = cps::PatchVFO(kErasedRegion, withAttribute(offset, c.before), editAt(c.band, 0, c.hz));
    ASSERT_TRUE(patch) << patch.error().text();
    EXPECT_EQ(patch->Attributes[offset], c.after);
  }
}

TEST(VFOPatch, KeepsTheBytesAnEditDoesNotNameAndLeavesItsInputsAlone) {
  cps::Bytes region = kErasedRegion;
  auto record = cps::LeView(region).sub(64, 64);
  record.fill(0, 64, 0x00);
  // Equals the 50 MHz of the edit below. The values set at byte 12, bytes 48 to 59 and byte 63
  // belong to nothing the edit names, so they must come through unchanged.
  record.setU32(0, 5000000);
  record.setU8(12, 0x30);
  record.fill(48, 12, 0xA5);
  record.setU8(63, 0x5A);
  // Taken after the setup and before the patch, to show that PatchVFO does not write into its
  // input.
  const cps::Bytes regionBefore = region;
  const cps::Bytes attributes = withAttribute(999, 0x40);

  auto patch = cps::PatchVFO(region, attributes, editAt(0, 1, 50000000));
  ASSERT_TRUE(patch) << patch.error().text();
  cps::ConstLeView patched(std::span<const std::uint8_t>(patch->Region).subspan(64, 64));
  EXPECT_EQ(patched.u32(0), 5000000u);
  EXPECT_EQ(patched.u8(12), 0x30);
  EXPECT_THAT(std::vector<std::uint8_t>(patch->Region.begin() + 64 + 48, patch->Region.begin() + 64 + 60), Each(0xA5));
  EXPECT_EQ(patched.u8(63), 0x5A);
  EXPECT_EQ(region, regionBefore);
  EXPECT_EQ(attributes[999], 0x40);
  EXPECT_EQ(patch->Attributes[999], 0x40);
}

// A VFO record is a channel record: a flag byte another tool left at 0x02 or 0x03 is
// turned off for good.
TEST(VFOPatch, FlagsTurnedOffReadBackOff) {
  // 0x02 and 0xFE have bit 0 clear without being zero, and 0x03 has it set, so both kinds of
  // leftover must read as off once patched.
  for (std::uint8_t byte : {0x02, 0x03, 0xFE}) {
    cps::Bytes region = kErasedRegion;
    auto record = cps::LeView(region).sub(4 * 64, 64);
    record.fill(0, 64, 0x00);
    record.setU32(0, 14550000);
    record.setU8(17, byte);
    record.setU8(61, byte);
    cps::VFOEdit edit = editAt(2, 0, 145500000);
    edit.Channel.BusyLockout = false;
    edit.Channel.AprsReceive = false;
    auto patch = cps::PatchVFO(region, kErasedAttributes, edit);
    ASSERT_TRUE(patch) << patch.error().text();
    auto vfos = cps::DecodeVFOs(patch->Region, patch->Attributes);
    ASSERT_TRUE(vfos);
    EXPECT_FALSE((*vfos)[4].Record.BusyLockout) << int{byte};
    EXPECT_FALSE((*vfos)[4].Record.AprsReceive) << int{byte};

    edit.Channel.BusyLockout = true;
    // Patches the original region again rather than the first result, so the leftover bits are
    // still there: 0x02 becomes 0x03 and 0xFE becomes 0xFF.
    auto on = cps::PatchVFO(region, kErasedAttributes, edit);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->Region[4 * 64 + 17], byte | 0x01) << "turning on keeps the other bits";
  }
}

TEST(VFOPatch, RefusesBadPlacesLengthsAndChannelValues) {
  struct Case {
    const char* name;
    std::size_t regionBytes;
    std::size_t attributeBytes;
    cps::VFOEdit edit;
    const char* message;
  };
  const Case cases[] = {
      {"band 7", 896, 1024, editAt(7, 0, 145500000), "VFO 频段必须在 0..6"},
      {"band -1", 896, 1024, editAt(-1, 0, 145500000), "VFO 频段必须在 0..6"},
      {"side 2", 896, 1024, editAt(2, 2, 145500000), "VFO 侧必须在 A/B"},
      {"region one byte short", 895, 1024, editAt(2, 0, 145500000), "VFO 区域长度应为 896 B"},
      {"attributes without the band bytes", 896, 1005, editAt(2, 0, 145500000), "VFO 属性表至少需要 1006 B"},
      {"frequency outside every band", 896, 1024, editAt(2, 0, 100000000), "频率不在原厂七段信道频段内"},
      {"frequency off the grid", 896, 1024, editAt(2, 0, 145500005), "频率必须落在 10 Hz 栅格"},
  };
  // Each row breaks one rule only, so the expected message does not depend on the order of the
  // checks. In the row with 1005 attribute bytes, band 2's own byte at 1001 is present, yet the
  // table is refused because it must reach band 6 at 1005.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto patch = cps::PatchVFO(cps::Bytes(c.regionBytes, 0xFF), cps::Bytes(c.attributeBytes, 0xFF), c.edit);
    ASSERT_FALSE(patch);
    EXPECT_EQ(patch.error().text(), c.message);
  }
}

TEST(VFODecode, RefusesWrongLengths) {
  struct Case {
    std::size_t regionBytes;
    std::size_t attributeBytes;
    const char* message;
  };
  const Case cases[] = {
      {897, 1024, "VFO 区域长度应为 896 B"},
      {896, 1005, "VFO 需要包含 7 个频段属性的 1006 B 属性表"},
  };
  for (const Case& c : cases) {
    auto vfos = cps::DecodeVFOs(cps::Bytes(c.regionBytes, 0xFF), cps::Bytes(c.attributeBytes, 0xFF));
    ASSERT_FALSE(vfos);
    EXPECT_EQ(vfos.error().text(), c.message);
  }
  // 1006 bytes is the shortest table accepted, as the last band's byte sits at 999 + 6 = 1005.
  EXPECT_TRUE(cps::DecodeVFOs(kErasedRegion, cps::Bytes(1006, 0xFF)));
}

}  // namespace
