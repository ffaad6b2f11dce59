// Restoring backups onto the in-process simulated radio: what is written, what is
// counted, and what is refused before the first write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cps/channels/channel_codec.hpp"
#include "cps/maintenance/backup.hpp"
#include "cps/maintenance/restore_backup.hpp"
#include "sim_session.hpp"

namespace {

using testing_support::openSimSession;
using testing_support::SimSession;

// The table holds one byte per slot, with slot n at this address plus n - 1.
constexpr std::uint32_t kRestoreAttributes = 0x11000;

// The name and frequency depend on the slot number, so no two slots share a record: slot 2 is CH2
// on 145,550,000 Hz. Byte 9 is patched after encoding, which puts the given value in as it is.
cps::Bytes restoreChannelRecord(int number, std::uint8_t aprsTxChannel = 0) {
  cps::ChannelEdit edit = cps::NewChannelTemplate();
  edit.Name = "CH" + std::to_string(number);
  edit.FrequencyHz = 145'500'000 + static_cast<std::uint64_t>(number) * 25'000;
  auto record = *cps::applyChannelFields(cps::Bytes(cps::kChannelRecordBytes, 0), nullptr, edit);
  record[9] = aprsTxChannel;
  return record;
}

// Records are 64 bytes and slots count from 1, so slot 2 starts at 64. The number must be at least
// 1, as 0 would wrap to a huge address.
std::uint32_t restoreRecordAddress(int number) { return static_cast<std::uint32_t>(number - 1) * 64; }

// Pokes change the memory without adding to the simulator's write log, so tests can prepare the
// radio and still expect an empty log. A failed ASSERT leaves this helper only, not the calling
// test.
void putRestoreChannel(radiosim::SimRadio& sim, int number, std::uint8_t attribute, std::uint8_t aprsTxChannel = 0) {
  ASSERT_TRUE(sim.poke(restoreRecordAddress(number), restoreChannelRecord(number, aprsTxChannel)));
  const std::uint8_t byte[] = {attribute};
  ASSERT_TRUE(sim.poke(kRestoreAttributes + number - 1, byte));
}

std::uint8_t restoreAttributeOf(radiosim::SimRadio& sim, int number) { return sim.peek(kRestoreAttributes + number - 1, 1)->at(0); }

// Needed after editing a backup on purpose. With the old digest, the restore would stop at the
// checksum and never reach the rule under test. It works on a copy, so the fixture's backup stays
// as captured.
cps::Backup resealedForRestore(cps::Backup backup) {
  backup.SHA256 = cps::backupDigest(backup);
  return backup;
}

// A radio with slots 1..6 used, and the backup taken of it.
class RestoreTest : public ::testing::Test {
 protected:
  // The statistics are reset last, so that preparing the radio and taking the backup do not count
  // towards what a test measures.
  void SetUp() override {
    session = openSimSession();
    for (int n = 1; n <= 6; ++n) putRestoreChannel(*session.sim, n, 0x02);
    auto captured = cps::ReadBackup(cps::Context::background(), *session.radio, true, false, {});
    ASSERT_TRUE(captured) << captured.error().text();
    backup = std::move(*captured);
    session.sim->resetStats();
  }

  // The reports pointer is optional. Progress is simply dropped when a test passes none.
  cps::Result<cps::RestoreResult> restore(const cps::Backup& b, std::vector<cps::Progress>* reports = nullptr) {
    auto result = cps::RestoreBackup(*session.radio, b, [&](const cps::Progress& p) {
      if (reports) reports->push_back(p);
    });
    return result;
  }

  SimSession session;
  cps::Backup backup;
};

TEST_F(RestoreTest, AnUnchangedRadioGetsNoWriteButEveryRegionIsCounted) {
  std::vector<cps::Progress> reports;
  auto result = restore(backup, &reports);
  ASSERT_TRUE(result) << result.error().text();
  // RegionsWritten and RegionBlocks count what was compared and found right as well as what was
  // sent, which is why they are not zero although the write log is empty.
  EXPECT_EQ(result->RegionsWritten, 13);
  EXPECT_EQ(result->RegionBlocks, 223);
  EXPECT_EQ(result->ChannelsWritten, 0);
  EXPECT_EQ(result->ChannelsDeleted, 0);
  EXPECT_EQ(result->HighSlotsSkipped, 0);
  EXPECT_EQ(result->ResourceBytes, 0);
  EXPECT_TRUE(session.sim->writeLog().empty());
  // 223 region blocks, one attribute table (8 blocks) and the six used slots.
  EXPECT_EQ(session.sim->stats().reads, 223u + 8 + 6);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().Stage, "done");
  // The total is the 223 region blocks plus one step for each of the 999 slots, used or not.
  EXPECT_EQ(reports.back().Done, 223 + 999);
  EXPECT_EQ(reports.back().Total, 223 + 999);
  EXPECT_EQ(reports.front().Message, "恢复VFO 与频段窗口");
}

// Slots 2, 3 and 4 differ from the backup and count as written. Slots 20 and 30 are used only on
// the radio and count as deleted. Slots 897 and 999 are in use but left alone, and count as
// skipped.
TEST_F(RestoreTest, ChannelsComeBackAndSlotsEmptyInTheBackupAreEmptied) {
  auto& sim = *session.sim;
  ASSERT_TRUE(sim.poke(restoreRecordAddress(2) + 24, cps::Bytes{'X', 'Y'}));  // renamed
  const std::uint8_t empty[] = {0xFF};
  ASSERT_TRUE(sim.poke(kRestoreAttributes + 2, empty));  // slot 3 deleted on the radio
  const std::uint8_t otherBand[] = {0x03};
  ASSERT_TRUE(sim.poke(kRestoreAttributes + 3, otherBand));  // slot 4 moved to another band
  putRestoreChannel(sim, 20, 0x02);                          // used on the radio only
  putRestoreChannel(sim, 30, 0x17);                          // abnormal attribute, counts as in use
  putRestoreChannel(sim, 897, 0x02);                         // high slots stay
  putRestoreChannel(sim, 999, 0x02);
  sim.resetStats();

  auto result = restore(backup);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ChannelsWritten, 3);
  EXPECT_EQ(result->ChannelsDeleted, 2);
  EXPECT_EQ(result->HighSlotsSkipped, 2);
  // Only the differing part of a slot is sent. Slot 2 gets its 64-byte record, slots 3 and 4 just
  // their attribute byte because their records still match. Emptying slots 20 and 30 takes one
  // byte each and leaves their records in place.
  EXPECT_EQ(sim.writeLog(), (std::vector<radiosim::WrittenBlock>{
                                {restoreRecordAddress(2), 64}, {kRestoreAttributes + 2, 1}, {kRestoreAttributes + 3, 1},
                                {kRestoreAttributes + 19, 1}, {kRestoreAttributes + 29, 1}}));
  EXPECT_EQ(*sim.peek(restoreRecordAddress(2), 64), restoreChannelRecord(2));
  EXPECT_EQ(restoreAttributeOf(sim, 3), 0x02);
  EXPECT_EQ(restoreAttributeOf(sim, 4), 0x02);
  EXPECT_EQ(restoreAttributeOf(sim, 20), 0xFF);
  EXPECT_EQ(restoreAttributeOf(sim, 30), 0xFF);
  EXPECT_EQ(restoreAttributeOf(sim, 897), 0x02);
  EXPECT_EQ(restoreAttributeOf(sim, 999), 0x02);

  // The second run finds nothing to write or delete, but still counts the two high slots, since
  // they remain in use on the radio.
  sim.resetStats();
  auto again = restore(backup);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ChannelsWritten, 0);
  EXPECT_EQ(again->ChannelsDeleted, 0);
  EXPECT_EQ(again->HighSlotsSkipped, 2);
  EXPECT_TRUE(sim.writeLog().empty());
}

TEST_F(RestoreTest, AnOlderAttributeTableRestoresChannelsAndNoTableLeavesThem) {
  const std::uint8_t empty[] = {0xFF};
  ASSERT_TRUE(session.sim->poke(kRestoreAttributes, empty));
  cps::Backup older = backup;
  // Cuts the table to one byte per slot with nothing after it. Slot 1, emptied above, must still
  // come back.
  older.Attributes = older.Attributes.slice(0, 999);
  auto result = restore(resealedForRestore(older));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ChannelsWritten, 1);
  EXPECT_EQ(restoreAttributeOf(*session.sim, 1), 0x02);

  // The restore above brought slot 1 back, so it has to be emptied again for the next part.
  ASSERT_TRUE(session.sim->poke(kRestoreAttributes, empty));
  cps::Backup recordsOnly = backup;
  recordsOnly.Attributes = {};
  session.sim->resetStats();
  auto untouched = restore(resealedForRestore(recordsOnly));
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->ChannelsWritten, 0);
  EXPECT_EQ(restoreAttributeOf(*session.sim, 1), 0xFF);
  // Just the region blocks. Without a table in the backup, neither the radio's attributes nor any
  // channel record is read.
  EXPECT_EQ(session.sim->stats().reads, 223u);
}

TEST_F(RestoreTest, AprsTargetsTheFirmwareCannotTakeAreRefusedBeforeAnyWrite) {
  const std::uint8_t changed[] = {0x00};
  // Changes a byte inside a restored region. A restore that wrote regions before checking the APRS
  // targets would then leave an entry in the write log.
  ASSERT_TRUE(session.sim->poke(0x13000, changed));
  struct Case {
    const char* name;
    std::function<void(cps::Backup&)> edit;
    const char* prefix;
  };
  // Both cases put an unsupported value into byte 9 of a record. The first edits slot 4. The
  // second fills region 0 with 14 records of 64 bytes and puts the bad one at offset 128, the
  // third position.
  const Case cases[] = {
      {"a channel", [](cps::Backup& b) {
         cps::Bytes records(b.Records.span().begin(), b.Records.span().end());
         records[restoreRecordAddress(4) + 9] = 10;
         b.Records = std::move(records);
       }, "备份的 CH004：固件 8.01.49 不支持 APRS 对应信道 A/B"},
      {"a VFO record", [](cps::Backup& b) {
         cps::Bytes vfo(64 * 14, 0);
         auto record = restoreChannelRecord(1, 9);
         std::ranges::copy(record, vfo.begin() + 128);
         b.Regions[0].Data = std::move(vfo);
       }, "备份的 VFO 配置：固件 8.01.49 不支持 APRS 对应信道 A/B"},
  };
  for (const Case& c : cases) {
    // Each case edits its own copy, so the change made by one does not carry over to the next.
    cps::Backup edited = backup;
    c.edit(edited);
    auto result = restore(resealedForRestore(edited));
    ASSERT_FALSE(result) << c.name;
    // Looks the coded error up by kind, because the visible text starts with the place in the
    // backup where the value was found.
    const cps::Error* coded = result.error().find(cps::ErrorKind::Coded);
    ASSERT_NE(coded, nullptr) << c.name;
    EXPECT_EQ(coded->code(), "aprs_tx_channel_unsupported") << c.name;
    EXPECT_THAT(result.error().text(), ::testing::StartsWith(c.prefix)) << c.name;
    EXPECT_TRUE(session.sim->writeLog().empty()) << c.name;
  }

  // Carries the same kind of value that was refused above, but in a slot the backup does not use.
  // The restore must succeed, so the check covers used slots only.
  cps::Backup unusedSlot = backup;
  cps::Bytes records(unusedSlot.Records.span().begin(), unusedSlot.Records.span().end());
  records[restoreRecordAddress(40) + 9] = 9;  // slot 40 is empty in the backup: never written
  unusedSlot.Records = std::move(records);
  EXPECT_TRUE(restore(resealedForRestore(unusedSlot)));
}

TEST_F(RestoreTest, ResourcesAreWrittenWhereTheyDiffer) {
  cps::Backup withResources = backup;
  // 4352 bytes are one full sector and two blocks, 34 blocks in all, and each of them differs from
  // the erased window.
  cps::Bytes resources(4096 + 256, 0x5A);
  withResources.Resources = resources;
  auto result = restore(resealedForRestore(withResources));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ResourceBytes, 4352);
  EXPECT_EQ(result->ResourceBlocks, 34);
  EXPECT_EQ(session.sim->writeLog().size(), 34u);
  // The block right after the data is still erased, so a sector that is only partly covered does
  // not get its remainder overwritten.
  EXPECT_EQ(*session.sim->peek(0x50000 + 4352, 128), cps::Bytes(128, 0xFF));
  EXPECT_EQ(*session.sim->peek(0x50000, 4352), resources);
}

TEST_F(RestoreTest, AFailureStopsThereAndARepeatWritesOnlyWhatStillDiffers) {
  auto& sim = *session.sim;
  const std::uint8_t changed[] = {0x11};
  ASSERT_TRUE(sim.poke(0x13000, changed));
  // The address is 0x31FFF, the last byte of the block at 0x31F80. Sticking that byte below makes
  // the region fail in its final block.
  ASSERT_TRUE(sim.poke(0x2E000 + 16383, changed));
  ASSERT_TRUE(sim.poke(restoreRecordAddress(5), changed));
  sim.stickAt(0x2E000 + 16383);
  auto failed = restore(backup);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "预置短消息 0x031F80 写入后读回不一致");
  // The block at 0x13000 and the stuck one. Slot 5 also differs but is not reached, as channels
  // come after the regions.
  EXPECT_EQ(sim.writeLog().size(), 2u);

  sim.clearFaults();
  sim.resetStats();
  auto repeated = restore(backup);
  ASSERT_TRUE(repeated) << repeated.error().text();
  EXPECT_EQ(repeated->ChannelsWritten, 1);
  // The block at 0x13000 was put right by the failed run and is not sent again. What remains is
  // the block that had stuck and the record of slot 5.
  EXPECT_EQ(sim.writeLog(), (std::vector<radiosim::WrittenBlock>{{0x31F80, 128}, {restoreRecordAddress(5), 64}}));
}

TEST_F(RestoreTest, AnInvalidBackupIsRefused) {
  cps::Backup edited = backup;
  // The edit is left without a new digest, so the checksum no longer fits and the backup is
  // refused before anything is written.
  edited.Regions[2].Data = cps::Bytes(296, 0);
  auto result = restore(edited);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "备份 SHA-256 校验失败，文件可能已损坏或被修改");
  EXPECT_TRUE(session.sim->writeLog().empty());
}

}  // namespace
