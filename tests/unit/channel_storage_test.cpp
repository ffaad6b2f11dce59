/*
 * Tests channel storage below the commands: decoding the attribute table and records into a
 * catalogue, reading them from a radio, changing single slots, and the firmware gate for APRS
 * channels A and B. Tests start from an erased memory image, place records and attributes in it,
 * and open it offline or load it into a simulator whose counters are then reset. A slot counts as
 * used through its attribute, and the record is looked at after that. This is why creating writes
 * the record first and the attribute last, and why deleting touches the attribute alone. The write
 * log is the main evidence: refused or needless changes must leave it empty.
 */
#include "cps/channels/channel_storage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/memory/memory_map.hpp"
#include "sim_session.hpp"

namespace {

using radiosim::WrittenBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_support::openSimSession;
using testing_support::SimSession;


// With 0xFF throughout, the channel attributes say empty and the records count as erased.
cps::Bytes blankImage() { return cps::Bytes(cps::kWindowSize, 0xFF); }

// Channel numbers start at 1: CH007 has its record at 6 * 64 = 384 and its attribute 6 bytes into
// the table.
std::uint32_t recordAt(int number) { return static_cast<std::uint32_t>(number - 1) * 64; }
std::uint32_t attributeAt(int number) { return cps::kAttributesAddress + static_cast<std::uint32_t>(number - 1); }

// Starts from the template, so a test states just the fields it cares about and can change others
// afterwards.
cps::ChannelEdit editFor(int number, std::uint64_t hz, std::string name = "") {
  cps::ChannelEdit edit = cps::NewChannelTemplate();
  edit.Number = number;
  edit.FrequencyHz = hz;
  edit.Name = std::move(name);
  return edit;
}

// The number 1 is a placeholder. It does not end up in the record, so the result can be compared
// with what is stored for another slot.
cps::Bytes recordFor(std::uint64_t hz, std::string name = "") {
  return *cps::applyChannelFields(cps::Bytes(64, 0x00), nullptr, editFor(1, hz, std::move(name)));
}

// Does not check that record and attribute agree, so tests can place a wrong band or leave old
// bytes under attribute 0xFF.
void place(cps::Bytes& image, int number, const cps::Bytes& record, std::uint8_t attribute) {
  std::ranges::copy(record, image.begin() + recordAt(number));
  image[attributeAt(number)] = attribute;
}

// Resetting after the image is loaded makes the counters start with the call under test. EXPECT is
// used because ASSERT cannot return from a function with a result.
SimSession liveRadio(const cps::Bytes& image, std::string version = "8.01.49") {
  auto session = openSimSession({.Version = std::move(version)});
  EXPECT_TRUE(session.sim->loadImage(image));
  session.sim->resetStats();
  return session;
}

cps::Bytes simBytes(const SimSession& s, std::uint32_t address, std::size_t length) {
  return *s.sim->peek(address, length);
}

// ---- catalogue decoding ----

struct FetchLog {
  // Zero-based record indexes in the order they were asked for, so index 5 stands for CH006.
  std::vector<int> indices;
  // The fetcher keeps a reference to the image and a pointer to this log, so both must outlive it.
  cps::ChannelRecordFetcher from(const cps::Bytes& image) {
    return [this, &image](int index) -> cps::Result<cps::Bytes> {
      indices.push_back(index);
      auto at = image.begin() + index * 64;
      return cps::Bytes(at, at + 64);
    };
  }
};

// The default length is the 1006 bytes that a channel read takes; other lengths let a test cut the
// table short or pass the whole region.
cps::Bytes attributeTable(const cps::Bytes& image, std::size_t length = cps::kAttributesReadBytes) {
  return cps::Bytes(image.begin() + cps::kAttributesAddress, image.begin() + cps::kAttributesAddress + length);
}

TEST(ChannelCatalog, AllEmptyAttributesReadNoRecord) {
  auto image = blankImage();
  FetchLog log;
  int progressCalls = 0;
  auto catalog = cps::decodeChannelCatalog(attributeTable(image), log.from(image), [&](const cps::Progress&) { ++progressCalls; });
  ASSERT_TRUE(catalog);
  EXPECT_THAT(catalog->Channels, IsEmpty());
  EXPECT_THAT(catalog->Issues, IsEmpty());
  EXPECT_EQ(catalog->SlotCount, 999);
  EXPECT_EQ(catalog->ValidCount, 0);
  EXPECT_EQ(catalog->Attributes.size(), 1006u);
  EXPECT_THAT(log.indices, IsEmpty());
  // Progress counts records to fetch, so a radio without used slots reports none.
  EXPECT_EQ(progressCalls, 0);
}

TEST(ChannelCatalog, AbnormalAttributesAndEmptyRecordsBecomeIssues) {
  auto image = blankImage();
  // Three ways an attribute and a record can meet: 0x07 names no band, 0x13 is band 3 with a high
  // nibble that is ignored here, and 0x05 is fine but stands over an erased record.
  place(image, 5, recordFor(438500000), 0x07);
  place(image, 6, recordFor(200000000, "SIX"), 0x13);
  place(image, 8, cps::Bytes(64, 0xFF), 0x05);
  FetchLog log;
  std::vector<std::pair<int, int>> progress;
  auto catalog = cps::decodeChannelCatalog(attributeTable(image), log.from(image),
                                           [&](const cps::Progress& p) { progress.emplace_back(p.Done, p.Total); });
  ASSERT_TRUE(catalog) << catalog.error().text();
  ASSERT_EQ(catalog->Channels.size(), 1u);
  EXPECT_EQ(catalog->Channels[0].Number, 6);
  EXPECT_EQ(catalog->Channels[0].Band, 3);
  EXPECT_EQ(catalog->Channels[0].Name, "SIX");
  EXPECT_EQ(catalog->ValidCount, 1);
  ASSERT_EQ(catalog->Issues.size(), 2u);
  EXPECT_EQ(catalog->Issues[0].Number, 5);
  EXPECT_EQ(catalog->Issues[0].Reason, "频段属性异常（0x07）");
  EXPECT_EQ(catalog->Issues[1].Number, 8);
  EXPECT_EQ(catalog->Issues[1].Reason, "信道频率为空");
  // Just CH006 and CH008 are fetched. CH005 is rejected by its attribute, so it costs no read and
  // is missing from the progress total of 2.
  EXPECT_THAT(log.indices, ElementsAre(5, 7));
  EXPECT_THAT(progress, ElementsAre(std::pair{1, 2}, std::pair{2, 2}));
}

TEST(ChannelCatalog, AFetchFailureEndsTheRead) {
  auto image = blankImage();
  place(image, 3, recordFor(438500000), 0x05);
  // A record that cannot be fetched fails the whole catalogue, whereas a record that was fetched
  // but is empty becomes an issue and the read goes on.
  auto catalog = cps::decodeChannelCatalog(
      attributeTable(image), [](int) -> cps::Result<cps::Bytes> { return cps::fail(cps::Error::plain("无应答")); }, {});
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error().text(), "读取 CH003：无应答");
}

TEST(ChannelCatalog, SlotCountFollowsTheTableLength) {
  auto image = blankImage();
  place(image, 2, recordFor(438500000), 0x05);
  place(image, 20, recordFor(438500000), 0x05);
  FetchLog log;
  // Ten attribute bytes describe ten slots, so CH020 is not looked at even though the image holds
  // it.
  auto shortTable = cps::decodeChannelCatalog(attributeTable(image, 10), log.from(image), {});
  ASSERT_TRUE(shortTable);
  EXPECT_EQ(shortTable->SlotCount, 10);
  EXPECT_EQ(shortTable->ValidCount, 1);
  auto region = cps::decodeChannelCatalog(attributeTable(image, 1024), log.from(image), {});
  ASSERT_TRUE(region);
  // A full region has more bytes than there are channels. The slot count stops at 999, while the
  // attributes are handed on in full.
  EXPECT_EQ(region->SlotCount, 999);
  EXPECT_EQ(region->Attributes.size(), 1024u);
}

// ---- reads from a radio ----

TEST(ChannelReads, ReadChannelsReadsOneRecordPerUsedSlot) {
  auto image = blankImage();
  place(image, 1, recordFor(438500000, "A"), 0x05);
  place(image, 2, recordFor(145500000, "B"), 0x02);
  // Attribute 0x00 is band 0, a used slot; empty is 0xFF and not zero.
  place(image, 999, recordFor(50000000, "Z"), 0x00);
  auto live = liveRadio(image);
  auto catalog = cps::ReadChannels(cps::Context::background(), *live.radio, {});
  ASSERT_TRUE(catalog) << catalog.error().text();
  EXPECT_EQ(catalog->ValidCount, 3);
  EXPECT_EQ(catalog->Attributes.size(), 1006u);
  EXPECT_EQ(catalog->Channels[2].Name, "Z");
  EXPECT_EQ(live.sim->stats().reads, 8u + 3u);  // 1006 attribute bytes in 128-byte pieces, then the records
}

TEST(ChannelReads, BlockReadSharesBlocksAndReadsTheShortLastOne) {
  auto image = blankImage();
  place(image, 1, recordFor(438500000, "A"), 0x05);
  place(image, 2, recordFor(145500000, "B"), 0x02);
  place(image, 999, recordFor(50000000, "Z"), 0x00);
  auto live = liveRadio(image);
  // The attribute table is passed in, so the reads counted below are record blocks alone: CH001
  // and CH002 share the first, and CH999 takes the second.
  auto read = cps::ReadChannelBlocks(cps::Context::background(), *live.radio, attributeTable(image, 1024), {});
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(live.sim->stats().reads, 2u);
  ASSERT_EQ(read->Blocks.size(), 2u);
  EXPECT_EQ(read->Blocks.at(0), cps::Bytes(image.begin(), image.begin() + 128));
  // Blocks are keyed by address. CH999 starts at 998 * 64 = 0xF980 and has no channel after it, so
  // its block is 64 bytes long.
  EXPECT_EQ(read->Blocks.at(0xF980).size(), 64u);
  EXPECT_EQ(read->Catalog.ValidCount, 3);
  EXPECT_EQ(read->Catalog.Channels[1].Name, "B");
  EXPECT_EQ(read->Catalog.Channels[2].Name, "Z");
}

TEST(ChannelReads, BlockReadRefusesShortTablesAndStopsWhenCancelled) {
  auto image = blankImage();
  place(image, 1, recordFor(438500000), 0x05);
  auto live = liveRadio(image);
  // 998 bytes are one short of the 999 channels, and the call is refused before it reads anything.
  auto tooShort = cps::ReadChannelBlocks(cps::Context::background(), *live.radio, attributeTable(image, 998), {});
  ASSERT_FALSE(tooShort);
  EXPECT_EQ(tooShort.error().text(), "信道属性表长度不正确");

  auto ctx = cps::Context::background().withCancel();
  ctx.cancel();
  auto cancelled = cps::ReadChannelBlocks(ctx, *live.radio, attributeTable(image), {});
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(cps::ErrorKind::Cancelled));
  // The error names the slot whose block was due next, though no request was sent for it.
  EXPECT_THAT(cancelled.error().text(), StartsWith("读取 CH001："));
  EXPECT_EQ(live.sim->stats().reads, 0u);
}

// ---- single-slot edits ----

TEST(ChannelUpdate, RefusesEmptyAndAbnormalSlots) {
  auto image = blankImage();
  place(image, 6, recordFor(438500000), 0x07);
  auto radio = cps::Radio::OpenOffline(image);
  // CH005 is erased and CH006 has an attribute without a valid band. An update treats both as
  // empty, since it does not set up the attribute itself.
  for (int number : {5, 6}) {
    auto update = cps::UpdateChannel(*radio, editFor(number, 438500000));
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().text(), cps::formatMessage("CH%03d 是空槽，请先在机身上建立信道", number));
  }
  EXPECT_EQ(cps::UpdateChannel(*radio, editFor(1000, 438500000)).error().text(), "信道编号必须在 1..999");
}

TEST(ChannelUpdate, AnIdenticalEditWritesNothing) {
  auto image = blankImage();
  place(image, 4, recordFor(438500000, "SAME"), 0x05);
  auto live = liveRadio(image);
  auto update = cps::UpdateChannel(*live.radio, editFor(4, 438500000, "SAME"));
  ASSERT_TRUE(update) << update.error().text();
  // The edited record equals the stored one, so the update succeeds without a write and returns
  // the same bytes twice.
  EXPECT_EQ(update->Before, update->After);
  EXPECT_EQ(update->Decoded.Name, "SAME");
  EXPECT_THAT(live.sim->writeLog(), IsEmpty());
}

TEST(ChannelUpdate, WritesTheRecordOnlyAndKeepsTheAttribute) {
  auto image = blankImage();
  auto old = recordFor(438500000, "OLD");
  old[50] = 0x5A;  // reserved
  place(image, 3, old, 0x35);
  auto live = liveRadio(image);
  // The new frequency lies in another band, yet an update writes the 64-byte record alone. The
  // grid planner differs here: it also moves the low nibble of the attribute.
  auto update = cps::UpdateChannel(*live.radio, editFor(3, 145500000, "NEW"));
  ASSERT_TRUE(update) << update.error().text();
  EXPECT_THAT(live.sim->writeLog(), ElementsAre(WrittenBlock{recordAt(3), 64}));
  EXPECT_EQ(update->Before, old);
  EXPECT_EQ(simBytes(live, recordAt(3), 64), update->After);
  EXPECT_EQ(update->After[50], 0x5A);
  EXPECT_EQ(update->Decoded.Name, "NEW");
  EXPECT_EQ(update->Decoded.Band, 5);  // the attribute still says 400–470 MHz
  EXPECT_EQ(simBytes(live, attributeAt(3), 1), cps::Bytes{0x35});
}

TEST(ChannelUpdate, ReportsARecordThatDidNotStick) {
  auto image = blankImage();
  place(image, 3, recordFor(438500000), 0x05);
  auto live = liveRadio(image);
  // The address does not take the write, so the fault shows only because the record is read back
  // and compared.
  live.sim->stickAt(recordAt(3));
  auto update = cps::UpdateChannel(*live.radio, editFor(3, 145500000));
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().text(), "写入后读回不一致");
}

TEST(ChannelCreate, FillsAnErasedSlotRecordFirst) {
  auto live = liveRadio(blankImage());
  auto channel = cps::CreateChannel(*live.radio, editFor(7, 438500000, "新建"));
  ASSERT_TRUE(channel) << channel.error().text();
  // The order is the point: until the attribute is written the slot still counts as empty, so a
  // break between the two writes does not expose a half-made channel.
  EXPECT_THAT(live.sim->writeLog(), ElementsAre(WrittenBlock{recordAt(7), 64}, WrittenBlock{attributeAt(7), 1}));
  EXPECT_EQ(simBytes(live, attributeAt(7), 1), cps::Bytes{0x05});
  EXPECT_EQ(channel->Number, 7);
  EXPECT_EQ(channel->Name, "新建");
  EXPECT_EQ(channel->Band, 5);
  EXPECT_EQ(channel->Squelch, 1);
  auto record = simBytes(live, recordAt(7), 64);
  // An erased slot is filled starting from zeros. Keeping the 0xFF bytes as a base would leave
  // them in the fields the edit does not cover.
  EXPECT_TRUE(std::ranges::all_of(std::span(record).subspan(48, 12), [](std::uint8_t b) { return b == 0; }));
}

TEST(ChannelCreate, UpdatesAUsedSlotInstead) {
  auto image = blankImage();
  place(image, 2, recordFor(438500000, "OLD"), 0x15);
  auto live = liveRadio(image);
  // The slot is in use, so the call turns into an update: one record write, and the attribute with
  // its high nibble 1 stays.
  auto channel = cps::CreateChannel(*live.radio, editFor(2, 439000000, "NEW"));
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_THAT(live.sim->writeLog(), ElementsAre(WrittenBlock{recordAt(2), 64}));
  EXPECT_EQ(channel->Name, "NEW");
  EXPECT_EQ(simBytes(live, attributeAt(2), 1), cps::Bytes{0x15});
}

TEST(ChannelCreate, RefusesBeforeWritingAnything) {
  struct Case {
    const char* what;
    cps::ChannelEdit edit;
    std::string message;
  };
  auto badPower = editFor(9, 438500000);
  badPower.Power = 5;
  // The cases cover the state of the slot, the frequency, a field value and the slot number. 100
  // MHz is refused because a new slot needs a band for its attribute.
  const std::vector<Case> cases{
      {"slot with old record bytes", editFor(8, 438500000),
       "CH008 属性为空，但记录区仍有非擦除数据；为保留固件字段，拒绝覆盖"},
      {"frequency in no band", editFor(9, 100000000), "频率不在原厂七段信道频段内"},
      {"invalid field", badPower, "功率档必须在 0..2"},
      {"number out of range", editFor(0, 438500000), "信道编号必须在 1..999"},
  };
  auto image = blankImage();
  place(image, 8, recordFor(145500000), 0xFF);
  auto live = liveRadio(image);
  for (const auto& c : cases) {
    auto channel = cps::CreateChannel(*live.radio, c.edit);
    ASSERT_FALSE(channel) << c.what;
    EXPECT_EQ(channel.error().text(), c.message) << c.what;
  }
  // Checked once after the loop, so it covers all four refusals together.
  EXPECT_THAT(live.sim->writeLog(), IsEmpty());
}

TEST(ChannelCreate, AFailedPublishLeavesTheSlotEmpty) {
  auto live = liveRadio(blankImage());
  live.sim->dieAfter(3);  // attribute read, record read, record write
  auto channel = cps::CreateChannel(*live.radio, editFor(7, 438500000));
  ASSERT_FALSE(channel);
  // The fourth request, the attribute write, is the one that fails. The message has to say that
  // the record is already there and the slot still empty, which the two checks below confirm.
  EXPECT_THAT(channel.error().text(), StartsWith("信道记录已写入但发布属性失败，槽位仍为空："));
  EXPECT_EQ(simBytes(live, recordAt(7), 64), recordFor(438500000));
  EXPECT_EQ(simBytes(live, attributeAt(7), 1), cps::Bytes{0xFF});
}

TEST(ChannelCreate, ReportsAnAttributeThatDidNotStick) {
  auto live = liveRadio(blankImage());
  // The record is stored normally and the attribute byte refuses its write, so reading back must
  // cover the attribute as well.
  live.sim->stickAt(attributeAt(7));
  auto channel = cps::CreateChannel(*live.radio, editFor(7, 438500000));
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().text(), "新建后读回不一致");
}

TEST(ChannelDelete, ClearsTheAttributeAndKeepsTheRecord) {
  auto image = blankImage();
  auto record = recordFor(438500000, "GONE");
  place(image, 12, record, 0x15);
  auto live = liveRadio(image);

  auto change = cps::DeleteChannel(*live.radio, 12);
  ASSERT_TRUE(change) << change.error().text();
  EXPECT_EQ(change->Before, 0x15);
  EXPECT_EQ(change->After, 0xFF);
  // One byte is enough to delete a channel; the 64 bytes of its record stay as they were.
  EXPECT_THAT(live.sim->writeLog(), ElementsAre(WrittenBlock{attributeAt(12), 1}));
  EXPECT_EQ(simBytes(live, recordAt(12), 64), record);

  // Deleting an empty slot succeeds and writes nothing, so the log still has the one entry from
  // the first call.
  auto again = cps::DeleteChannel(*live.radio, 12);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Before, 0xFF);
  EXPECT_EQ(again->After, 0xFF);
  EXPECT_EQ(live.sim->writeLog().size(), 1u);

  // The old record now blocks the slot for CreateChannel, which refuses to overwrite leftover
  // bytes. The grid planner accepts such a slot and keeps its reserved bytes.
  auto recreate = cps::CreateChannel(*live.radio, editFor(12, 438500000));
  ASSERT_FALSE(recreate);
  EXPECT_THAT(recreate.error().text(), StartsWith("CH012 属性为空，但记录区仍有非擦除数据"));
}

TEST(ChannelDelete, ReportsAnAttributeThatDidNotStick) {
  auto image = blankImage();
  place(image, 12, recordFor(438500000), 0x05);
  auto live = liveRadio(image);
  live.sim->stickAt(attributeAt(12));
  auto change = cps::DeleteChannel(*live.radio, 12);
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error().text(), "删除后读回不一致");
}

// ---- the APRS channel A/B gate ----

cps::Bytes aprsRecord(std::uint32_t frequencyWord, std::uint8_t target) {
  // Sets bytes 0 to 3 and byte 9 directly, which allows frequency words of 0 or 0xFFFFFFFF that an
  // ordinary edit would not give.
  cps::Bytes record = recordFor(438500000);
  cps::LeView(record).setU32(0, frequencyWord);
  record[9] = target;
  return record;
}

// The gate takes runs of whole records, and this builds a run of two.
cps::Bytes concat(const cps::Bytes& a, const cps::Bytes& b) {
  cps::Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(AprsGate, RefusesOnlyNewOrChangedNonEmptyRecordsTargetingAB) {
  auto live = liveRadio(blankImage(), "8.01.52");
  // Target 0 needs no support from the firmware, 9 and 10 are channels A and B, and 1 to 8 are
  // preset frequencies.
  const auto plain = aprsRecord(43850000, 0);
  const auto channelA = aprsRecord(43850000, 9);
  const auto channelB = aprsRecord(43850000, 10);
  struct Case {
    const char* what;
    cps::Bytes before;
    cps::Bytes after;
    bool refused;
  };
  // Records are compared by position, and just a new or changed one is refused. When the lengths
  // differ there is no pairing, so the same channel A record counts as new in "other total
  // length". Records with an empty frequency word pass whatever their target is.
  for (const auto& c : std::vector<Case>{
           {"unchanged A", concat(plain, channelA), concat(plain, channelA), false},
           {"changed to B", concat(plain, plain), concat(plain, channelB), true},
           {"no previous content", {}, channelA, true},
           {"other total length", concat(channelA, plain), channelA, true},
           {"preset frequency 8", plain, aprsRecord(43850000, 8), false},
           {"empty frequency word 0", plain, aprsRecord(0, 9), false},
           {"erased frequency word", plain, aprsRecord(0xFFFFFFFF, 10), false},
       }) {
    auto result = cps::ValidateAprsTxChannelRecords(*live.radio, c.before, c.after);
    EXPECT_EQ(!result, c.refused) << c.what;
    if (!result) {
      EXPECT_EQ(result.error().code(), "aprs_tx_channel_unsupported") << c.what;
      EXPECT_EQ(result.error().text(), "固件 8.01.52 不支持 APRS 对应信道 A/B。可选择当前信道或预置频率 1–8");
      // The gate runs before a write, so the caller can be told that the radio is unchanged.
      EXPECT_FALSE(result.error().mayHaveModifiedDevice());
    }
  }
}

TEST(AprsGate, SavingChannelABDependsOnTheFirmware) {
  struct Case {
    std::string version;
    bool accepted;
  };
  // 8.02.17 is refused although 8.01.53 is accepted, so a single lowest version would not do: each
  // of the two lines has its own first release with support, 8.01.53 and 8.02.18.
  for (const auto& c :
       std::vector<Case>{{"8.01.52", false}, {"8.01.53", true}, {"8.02.17", false}, {"8.02.18", true}}) {
    auto live = liveRadio(blankImage(), c.version);
    auto edit = editFor(7, 438500000);
    edit.AprsTxChannel = 9;
    auto channel = cps::CreateChannel(*live.radio, edit);
    EXPECT_EQ(channel.has_value(), c.accepted) << c.version;
    if (!c.accepted) {
      EXPECT_EQ(channel.error().code(), "aprs_tx_channel_unsupported");
      EXPECT_THAT(live.sim->writeLog(), IsEmpty()) << c.version;
    }
  }
  // An offline image is not held to this limit and accepts channel B.
  auto offline = cps::Radio::OpenOffline(blankImage());
  auto edit = editFor(7, 438500000);
  edit.AprsTxChannel = 10;
  auto channel = cps::CreateChannel(*offline, edit);
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_EQ(channel->AprsTxChannel, 10);
}

TEST(AprsGate, RecordWritesCompareAgainstNothing) {
  auto image = blankImage();
  place(image, 1, aprsRecord(43850000, 9), 0x05);
  auto live = liveRadio(image, "8.01.52");
  // The bytes equal those already stored at index 0, but this call hands the gate no previous
  // content, so the record counts as new and is refused.
  auto rewrite = cps::WriteChannelRecord(*live.radio, 0, aprsRecord(43850000, 9));
  ASSERT_FALSE(rewrite);
  EXPECT_EQ(rewrite.error().code(), "aprs_tx_channel_unsupported");
  // One byte short of a record; the length is refused before anything is sent.
  auto shortRecord = cps::WriteChannelRecord(*live.radio, 0, cps::Bytes(63, 0));
  ASSERT_FALSE(shortRecord);
  EXPECT_EQ(shortRecord.error().text(), "信道记录必须为 64 B");
  EXPECT_THAT(live.sim->writeLog(), IsEmpty());
}

TEST(ChannelCounting, CountsUsedSlotsOnly) {
  auto image = blankImage();
  place(image, 1, recordFor(438500000), 0x05);
  place(image, 2, recordFor(438500000), 0x13);
  place(image, 3, recordFor(438500000), 0x07);
  // Index 999 of the table comes after the last channel, so this byte must not be counted although
  // its value is a valid band.
  image[attributeAt(1000)] = 0x01;  // a VFO band attribute
  auto radio = cps::Radio::OpenOffline(image);
  // CH001 and CH002 count, CH002 despite its high nibble; CH003 does not, because 7 is no band.
  EXPECT_EQ(cps::CountSavedChannels(cps::Context::background(), *radio), 2);
}

}  // namespace
