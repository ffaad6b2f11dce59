// Backup records: the digest, validation, the full-window checks, the file text and
// the two captures against the in-process simulated radio.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <regex>
#include <string>

#include "cps/core/digest.hpp"
#include "cps/maintenance/backup.hpp"
#include "cps/memory/memory_map.hpp"
#include "patterned_bytes.hpp"
#include "sim_session.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::openSimSession;
using testing_support::patternedBytes;

// A partitioned backup of made-up contents, sealed with its digest.
cps::Backup partitionedBackup() {
  cps::Backup backup;
  backup.Format = std::string(cps::kBackupFormat);
  backup.CreatedAt = "2026-12-30T09:00:00+08:00";
  backup.Version = "8.01.53";
  // Each region is filled from its own seed, and the records and resources from two others, so
  // contents that end up in the wrong part do not match.
  unsigned seed = 1;
  for (const cps::Region& region : cps::RegionCatalog()) {
    backup.Regions.push_back({region.ID, region.Name, region.Address, region.Size, patternedBytes(region.Size, seed++)});
  }
  backup.Attributes = cps::Bytes(cps::kBackupAttributeBytes, 0xFF);
  // 999 channel slots of 64 bytes each make 63936.
  backup.Records = patternedBytes(63936, 40);
  backup.Resources = patternedBytes(4096, 41);
  // Sealing comes last because the digest covers the region, attribute, record and resource bytes
  // set above.
  backup.SHA256 = cps::backupDigest(backup);
  return backup;
}

// Recomputes the digest after an edit. Without this an edited backup would be refused for its
// checksum, and the check a case is aimed at would not be the one that answers.
cps::Backup resealedBackup(cps::Backup backup) {
  backup.SHA256 = cps::backupDigest(backup);
  return backup;
}

cps::Bytes partCopy(const cps::BackupBytes& part) { return {part.span().begin(), part.span().end()}; }

// Changes one bit in a private copy of the part. Parts of a full backup share the storage of its
// window ranges, so an edit in place would alter both sides of the comparison that the tests want
// to see fail. An offset past the end throws from at().
cps::BackupBytes flippedPart(const cps::BackupBytes& part, std::size_t at) {
  cps::Bytes bytes = partCopy(part);
  bytes.at(at) ^= 0x01;
  return bytes;
}

// The digest's byte sequence laid out here from its definition.
class ReferenceDigest {
 public:
  // Appends the value as eight bytes, lowest first: 296, which is 0x128, becomes 28 01 00 00 00 00
  // 00 00.
  ReferenceDigest& number(std::int64_t v) {
    for (int i = 0; i < 8; ++i) sequence_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return *this;
  }
  // The length goes in front of the characters, so bytes cannot move from one field to the next
  // and leave the sequence the same: "ab" then "c" differs from "a" then "bc".
  ReferenceDigest& text(const std::string& s) {
    number(static_cast<std::int64_t>(s.size()));
    sequence_.insert(sequence_.end(), s.begin(), s.end());
    return *this;
  }
  ReferenceDigest& bytes(std::span<const std::uint8_t> b) {
    number(static_cast<std::int64_t>(b.size()));
    sequence_.insert(sequence_.end(), b.begin(), b.end());
    return *this;
  }
  // The hash itself comes from the program's own digestBytes, so a comparison with this class
  // tests the order and framing of the fields and not the hash function.
  std::string hex() const { return cps::digestBytes(sequence_); }

 private:
  cps::Bytes sequence_;
};

// The time a backup records: the local wall clock with its offset from UTC.
std::tm wallClock(int year, int month, int day, int hour, int minute, int second) {
  // The fields for weekday, day of the year and daylight saving stay zero. The offsets the test
  // expects therefore have to follow from the date and time fields set here and the moment. tm
  // counts years from 1900 and months from 0.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

// The offset is the wall clock read as if it were UTC, less the moment. For 1709250307, which is
// 23:45:07 UTC on 29 February 2024, a clock showing 09:15:07 on 1 March is 9 hours 30 minutes
// ahead, hence +09:30. The cases cross a day, a year and a leap day because a difference of hours
// alone would go wrong there.
TEST(BackupTimestamp, GivesTheWallClockAndHowFarItIsFromUTC) {
  struct Case {
    std::tm local;
    std::time_t moment;
    std::string text;
  } cases[] = {
      {wallClock(1970, 1, 1, 0, 0, 0), 0, "1970-01-01T00:00:00Z"},
      {wallClock(1970, 1, 1, 5, 30, 0), 0, "1970-01-01T05:30:00+05:30"},
      // A day and a year back from the moment, west of UTC.
      {wallClock(1970, 12, 31, 19, 0, 0), 31536000, "1970-12-31T19:00:00-05:00"},
      // Past a leap day, east of UTC.
      {wallClock(2024, 3, 1, 9, 15, 7), 1709250307, "2024-03-01T09:15:07+09:30"},
      {wallClock(2024, 2, 29, 12, 45, 0), 1709250300, "2024-02-29T12:45:00-11:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(cps::rfc3339Timestamp(c.local, c.moment), c.text);
}

TEST(BackupTimestamp, NamesTheMomentItIsTaken) {
  using namespace std::chrono;
  // The text carries whole seconds, so the lower bound is cut to whole seconds too. Otherwise a
  // call made at 12:00:00.9 would show 12:00:00 and seem to come before the test began.
  const auto before = floor<seconds>(system_clock::now());
  const std::string text = cps::localTimestamp();
  const auto after = system_clock::now();
  std::smatch parts;
  // Groups 1 to 6 are the date and time, 7 is Z or the whole offset, 8 its sign, and 9 and 10 its
  // hours and minutes. The last three are empty when the text ends in Z, and stoi throws on an
  // empty string, so they are read only in the other case.
  ASSERT_TRUE(std::regex_match(text, parts, std::regex(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(Z|([+-])(\d\d):(\d\d)))")))
      << text;
  const auto number = [&](int part) { return std::stoi(parts[part].str()); };
  const sys_days day = year{number(1)} / number(2) / number(3);
  auto shown = day + hours{number(4)} + minutes{number(5)} + seconds{number(6)};
  if (parts[7] != "Z") {
    const minutes offset = hours{number(9)} + minutes{number(10)};
    // Local time is UTC plus the offset, so the offset is taken away to get back to UTC:
    // 09:00:00+08:00 is 01:00:00 UTC.
    shown -= parts[8] == "+" ? offset : -offset;
  }
  EXPECT_GE(shown, before) << text;
  EXPECT_LE(shown, after) << text;
}

}  // namespace

// Rebuilds the sequence field by field: for each region its ID, address, size and data, then
// attributes, records and resources. Names and header fields have no place in it for a partitioned
// backup, so a field added to the digest or moved within it fails here.
TEST(BackupDigest, FollowsItsDefinition) {
  cps::Backup backup = partitionedBackup();
  ReferenceDigest reference;
  for (const cps::BackupRegion& r : backup.Regions) reference.text(r.ID).number(r.Address).number(r.Size).bytes(r.Data);
  reference.bytes(backup.Attributes).bytes(backup.Records).bytes(backup.Resources);
  EXPECT_EQ(cps::backupDigest(backup), reference.hex());

  backup.Attributes = {};
  backup.Resources = {};
  ReferenceDigest withoutParts;
  for (const cps::BackupRegion& r : backup.Regions) withoutParts.text(r.ID).number(r.Address).number(r.Size).bytes(r.Data);
  // An absent part still adds its length of zero, eight zero bytes, and does not drop out of the
  // sequence. That keeps a backup with only records distinct from one with the same bytes as
  // attributes.
  withoutParts.number(0).bytes(backup.Records).number(0);
  EXPECT_EQ(cps::backupDigest(backup), withoutParts.hex());
}

// Makes one edit at a time and compares the digest before and after. Time, version, port, identity
// and window bytes count in a full backup only, and a region's display name counts in neither
// kind. The remaining edits, region order among them, must change the digest in both.
TEST(BackupDigest, CoversTheDataAlwaysAndTheHeaderOnlyOfFullBackups) {
  struct Case {
    const char* field;
    std::function<void(cps::Backup&)> edit;
    bool coveredInPartitioned;
    bool coveredInFull;
  };
  const Case cases[] = {
      {"createdAt", [](cps::Backup& b) { b.CreatedAt = "2027-01-01T00:00:00Z"; }, false, true},
      {"version", [](cps::Backup& b) { b.Version = "8.02.18"; }, false, true},
      {"port", [](cps::Backup& b) { b.Port = "/dev/ttyACM1"; }, false, true},
      {"identity", [](cps::Backup& b) { b.Identity = "OTHER"; }, false, true},
      {"region name", [](cps::Backup& b) { b.Regions[2].Name = "改名"; }, false, false},
      {"region id", [](cps::Backup& b) { b.Regions[10].ID = "lock_freq"; }, true, true},
      {"region address", [](cps::Backup& b) { b.Regions[0].Address += 1; }, true, true},
      {"region size", [](cps::Backup& b) { b.Regions[0].Size += 1; }, true, true},
      {"region data", [](cps::Backup& b) { b.Regions[3].Data = flippedPart(b.Regions[3].Data, 5); }, true, true},
      {"region order", [](cps::Backup& b) { std::swap(b.Regions[0], b.Regions[1]); }, true, true},
      {"attributes", [](cps::Backup& b) { b.Attributes = flippedPart(b.Attributes, 0); }, true, true},
      {"records", [](cps::Backup& b) { b.Records = flippedPart(b.Records, 63935); }, true, true},
      {"resources", [](cps::Backup& b) { b.Resources = flippedPart(b.Resources, 0); }, true, true},
      {"window bytes", [](cps::Backup& b) { b.Window.push_back({0x17000, cps::Bytes(128, 0)}); }, false, true},
  };
  // This is a full backup for the digest only: it has the format, port and identity but no window
  // ranges, so it is not one that validation would accept.
  cps::Backup full = partitionedBackup();
  full.Format = std::string(cps::kFullBackupFormat);
  full.Port = "/dev/ttyACM0";
  full.Identity = "TVX0001";
  for (const Case& c : cases) {
    // The list is built anew for each case and the binding copies each pair, so an edit reaches
    // neither the next case nor the full backup above.
    for (auto [backup, covered] : {std::pair{partitionedBackup(), c.coveredInPartitioned}, {full, c.coveredInFull}}) {
      const std::string before = cps::backupDigest(backup);
      c.edit(backup);
      EXPECT_EQ(cps::backupDigest(backup) != before, covered) << c.field << " in " << backup.Format;
    }
  }
}

TEST(BackupValidation, RefusesDamagedAndInconsistentFiles) {
  struct Case {
    const char* name;
    std::function<cps::Backup()> make;
    const char* message;  // nullptr: valid
  };
  // Returns a maker, so each case edits a fresh backup. With reseal the digest fits the edited
  // contents and the refusal must come from another check. Without it the old digest stays, which
  // is how the checksum cases and the uncovered header fields are tested.
  auto edited = [](std::function<void(cps::Backup&)> edit, bool reseal = true) {
    return [edit, reseal] {
      cps::Backup b = partitionedBackup();
      edit(b);
      return reseal ? resealedBackup(b) : b;
    };
  };
  // Several cases sit just beyond a limit. 100 resource bytes are no multiple of 128, while 393344
  // is one but exceeds the 393216 limit by a single block. Dropping one of the 13 regions leaves
  // 12. Region 10 is accepted under either of its two names, but a backup that has both is refused
  // as a duplicate.
  const Case cases[] = {
      {"as captured", partitionedBackup, nullptr},
      {"edited header of a partitioned backup",
       edited([](cps::Backup& b) { b.CreatedAt = std::string("x"), b.Version = std::string("y"), b.Port = std::string("z"),
                                   b.Regions[0].Name = std::string("n"); }, false),
       nullptr},
      {"unknown format", edited([](cps::Backup& b) { b.Format = "talvex-cps-backup-2"; }),
       "备份格式 \"talvex-cps-backup-2\" 不受支持"},
      {"partitioned with a window", edited([](cps::Backup& b) { b.Window.push_back({0, cps::Bytes(128, 1)}); }),
       "分区备份含有未受该格式校验的整窗数据"},
      {"empty digest", edited([](cps::Backup& b) { b.SHA256.clear(); }, false),
       "备份 SHA-256 校验失败，文件可能已损坏或被修改"},
      {"upper-case digest", edited([](cps::Backup& b) { for (char& c : b.SHA256) c = static_cast<char>(std::toupper(c)); }, false),
       "备份 SHA-256 校验失败，文件可能已损坏或被修改"},
      {"edited data", edited([](cps::Backup& b) { b.Records = flippedPart(b.Records, 9); }, false),
       "备份 SHA-256 校验失败，文件可能已损坏或被修改"},
      {"old name of band_groups", edited([](cps::Backup& b) { b.Regions[10].ID = "lock_freq"; }), nullptr},
      {"regions in another order", edited([](cps::Backup& b) { std::swap(b.Regions[0], b.Regions[12]); }), nullptr},
      {"both names of band_groups", edited([](cps::Backup& b) { b.Regions.push_back(b.Regions[10]), b.Regions.back().ID = "lock_freq"; }),
       "备份包含未知或重复区域 \"lock_freq\""},
      {"unknown region", edited([](cps::Backup& b) { b.Regions[0].ID = "calibration"; }),
       "备份包含未知或重复区域 \"calibration\""},
      {"wrong address", edited([](cps::Backup& b) { b.Regions[1].Address = 0x12800; }),
       "备份区域 broadcast 地址、长度或数据不符"},
      {"short data", edited([](cps::Backup& b) { b.Regions[4].Data = cps::Bytes(15, 0); }),
       "备份区域 bookmarks 地址、长度或数据不符"},
      {"missing region", edited([](cps::Backup& b) { b.Regions.pop_back(); }), "备份缺少配置区域：需要 13 组，实际 12 组"},
      {"older attribute table", edited([](cps::Backup& b) { b.Attributes = cps::Bytes(999, 0xFF); }), nullptr},
      {"odd attribute table", edited([](cps::Backup& b) { b.Attributes = cps::Bytes(1024, 0xFF); }),
       "备份信道属性长度应为 999 B（旧版）或 1006 B（新版）"},
      {"records without attributes", edited([](cps::Backup& b) { b.Attributes = {}; }), nullptr},
      {"short records", edited([](cps::Backup& b) { b.Records = cps::Bytes(64, 0); }), "备份信道记录长度应为 63936 B"},
      {"resources off the block raster", edited([](cps::Backup& b) { b.Resources = cps::Bytes(100, 0); }),
       "备份资源长度必须为 128 B 整倍数且不超过 393216 B"},
      {"resources beyond the window", edited([](cps::Backup& b) { b.Resources = cps::Bytes(393344, 0); }),
       "备份资源长度必须为 128 B 整倍数且不超过 393216 B"},
      {"whole resource window", edited([](cps::Backup& b) { b.Resources = cps::Bytes(393216, 0); }), nullptr},
  };
  for (const Case& c : cases) {
    auto result = cps::ValidateBackup(c.make());
    if (c.message == nullptr) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().text();
    } else {
      // The assertion ends the test here on an unexpected success, before error() is asked of a
      // result that holds a backup.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().text(), c.message) << c.name;
    }
  }
}

// Captures one full backup from the simulated radio for the whole suite, since a capture takes
// 16288 block reads. The tests work on copies from full(), so their edits do not reach each other.
class FullBackupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The two pokes below fill 0 to 0x16FFF and 0x19000 to 0x1FEFFF with different seeds. These
    // are the two ranges a full capture keeps, and the gap from 0x17000 to 0x18FFF is in neither.
    auto session = openSimSession();
    (void)session.sim->poke(0x0, patternedBytes(0x17000, 3));
    (void)session.sim->poke(0x19000, patternedBytes(0x1FF000 - 0x19000, 4));
    auto captured = cps::ReadFullBackup(cps::Context::background(), *session.radio, "/dev/ttyACM0", "TVX0001", {});
    ASSERT_TRUE(captured) << captured.error().text();
    captured_ = new cps::Backup(std::move(*captured));
  }
  static void TearDownTestSuite() { delete captured_; }
  static cps::Backup full() { return *captured_; }
  static cps::Backup* captured_;
};
cps::Backup* FullBackupTest::captured_ = nullptr;

// The parts must be views into the window ranges, not copies beside them. A part's offset is its
// address less the start of its range: resources at 0x50000 lie 0x37000 bytes into the range that
// starts at 0x19000. The pointers are compared on a copy of the capture, so copying a Backup has
// to keep this sharing.
TEST_F(FullBackupTest, CutsItsPartsFromTheRangesItShares) {
  cps::Backup backup = full();
  ASSERT_EQ(backup.Window.size(), 2u);
  EXPECT_EQ(backup.Window[0].Data.size(), 94208u);
  EXPECT_EQ(backup.Window[1].Address, 0x19000);
  // 0x1FF000 less 0x19000 is 0x1E6000, or 1990656 bytes.
  EXPECT_EQ(backup.Window[1].Data.size(), 1990656u);
  EXPECT_TRUE(backup.Records.sharesWith(backup.Window[0].Data));
  EXPECT_EQ(backup.Attributes.span().data(), backup.Window[0].Data.span().data() + 0x11000);
  EXPECT_EQ(backup.Resources.span().data(), backup.Window[1].Data.span().data() + (0x50000 - 0x19000));
  EXPECT_EQ(backup.Regions[12].Data.span().data(), backup.Window[1].Data.span().data() + (0x2E000 - 0x19000));
  EXPECT_EQ(backup.Attributes.size(), 1006u);
  EXPECT_EQ(backup.Resources.size(), 393216u);
  EXPECT_EQ(backup.Port, "/dev/ttyACM0");
  EXPECT_EQ(backup.Identity, "TVX0001");
  EXPECT_TRUE(cps::ValidateBackup(backup));
}

TEST_F(FullBackupTest, ChecksEveryPartAgainstTheRanges) {
  struct Case {
    const char* name;
    std::function<void(cps::Backup&)> edit;
    const char* message;
  };
  // A full backup is held to more than a partitioned one. The 999-byte attribute table, accepted
  // there, is refused here because it no longer matches the window, and so are missing resources.
  // An unknown region ID is reported as differing from the window, not as unknown.
  const Case cases[] = {
      {"one range", [](cps::Backup& b) { b.Window.pop_back(); }, "完整备份缺少 CPS 数据段"},
      {"short range", [](cps::Backup& b) { b.Window[1].Data = b.Window[1].Data.slice(0, 128); },
       "完整备份的数据段地址或长度不符"},
      {"moved range", [](cps::Backup& b) { b.Window[1].Address = 0x18000; }, "完整备份的数据段地址或长度不符"},
      {"region apart from the window", [](cps::Backup& b) { b.Regions[2].Data = flippedPart(b.Regions[2].Data, 0); },
       "整窗数据与恢复区域 \"general\" 不一致"},
      {"unknown region", [](cps::Backup& b) { b.Regions[2].ID = "calibration"; }, "整窗数据与恢复区域 \"calibration\" 不一致"},
      {"records apart", [](cps::Backup& b) { b.Records = flippedPart(b.Records, 1); }, "整窗数据与信道、属性或资源恢复数据不一致"},
      {"older attribute table", [](cps::Backup& b) { b.Attributes = b.Attributes.slice(0, 999); },
       "整窗数据与信道、属性或资源恢复数据不一致"},
      {"no resources", [](cps::Backup& b) { b.Resources = {}; }, "整窗数据与信道、属性或资源恢复数据不一致"},
  };
  for (const Case& c : cases) {
    cps::Backup backup = full();
    c.edit(backup);
    // Resealing gives the edited backup a matching digest, so the messages above come from the
    // comparison with the window.
    auto result = cps::ValidateBackup(resealedBackup(backup));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text(), c.message) << c.name;
  }
  // These edits are not resealed. The digest of a full backup covers its header, so changing any
  // of these four fields alone is enough for a refusal.
  for (auto edit : std::initializer_list<std::function<void(cps::Backup&)>>{
           [](cps::Backup& b) { b.CreatedAt = "2027-01-01T00:00:00Z"; }, [](cps::Backup& b) { b.Port.clear(); },
           [](cps::Backup& b) { b.Identity = std::string("X"); }, [](cps::Backup& b) { b.Version = "8.02.18"; }}) {
    cps::Backup backup = full();
    edit(backup);
    auto result = cps::ValidateBackup(backup);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "备份 SHA-256 校验失败，文件可能已损坏或被修改");
  }
}

TEST_F(FullBackupTest, FileTextRoundTrips) {
  cps::Backup backup = full();
  auto text = cps::EncodeBackup(backup);
  ASSERT_TRUE(text);
  // ParseBackup takes bytes, so the text is viewed as bytes without a copy and has to outlive the
  // call.
  auto parsed = cps::ParseBackup(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->SHA256, backup.SHA256);
  // The line above compares the stored string only. Computing the digest again from the parsed
  // backup shows that its data, window and header came through the text unchanged.
  EXPECT_EQ(cps::backupDigest(*parsed), backup.SHA256);
  EXPECT_EQ(parsed->Identity, "TVX0001");
}

TEST(BackupFile, IsIndentedJsonWithKeysInOrderAndOneFinalLineFeed) {
  cps::Backup backup = partitionedBackup();
  // An empty part has to leave its key out of the file, which the key list below checks. The port
  // is empty as well, yet its key is written.
  backup.Resources = {};
  backup = resealedBackup(backup);
  auto text = cps::EncodeBackup(backup);
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, StartsWith("{\n  \"format\": \"talvex-cps-backup-1\",\n  \"createdAt\": "));
  EXPECT_TRUE(text->ends_with("\n}\n")) << text->substr(text->size() - 10);
  EXPECT_FALSE(text->ends_with("\n\n"));
  // ordered_json keeps the keys as they stand in the file. The plain json type would sort them and
  // hide a wrong order.
  auto keys = nlohmann::ordered_json::parse(*text);
  std::vector<std::string> order;
  for (const auto& [key, value] : keys.items()) order.push_back(key);
  EXPECT_EQ(order, (std::vector<std::string>{"format", "createdAt", "version", "port", "sha256", "regions", "attributes",
                                             "records"}));
  EXPECT_THAT(*text, HasSubstr("      \"name\": \"VFO 与频段窗口\",\n"));
  std::vector<std::string> regionKeys;
  for (const auto& [key, value] : keys["regions"][0].items()) regionKeys.push_back(key);
  EXPECT_EQ(regionKeys, (std::vector<std::string>{"id", "name", "address", "size", "data"}));
  EXPECT_EQ(keys["regions"][0]["data"], cps::encodeBase64(backup.Regions[0].Data));
}

TEST(BackupFile, ParsingIgnoresUnknownKeysAndRefusesBadJson) {
  cps::Backup backup = partitionedBackup();
  // The additions sit at the top level and inside a region, and dump() writes everything on one
  // line, so parsing may depend neither on known keys nor on the indentation.
  auto object = nlohmann::ordered_json::parse(*cps::EncodeBackup(backup));
  object["comment"] = "kept by another tool";
  object["regions"][0]["extra"] = 1;
  std::string text = object.dump();
  auto parsed = cps::ParseBackup(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->Regions.size(), 13u);
  EXPECT_EQ(parsed->Records.size(), 63936u);

  struct Case {
    std::string text;
    const char* startsWith;
  };
  // Replaces the value at a JSON pointer in a copy, so each case departs from the good file in one
  // place.
  auto with = [&](const char* pointer, nlohmann::ordered_json value) {
    auto copy = object;
    copy[nlohmann::ordered_json::json_pointer(pointer)] = std::move(value);
    return copy.dump();
  };
  // A number written as a string and a fraction are both refused for an integer field, and the
  // message names the path to the field. The last case is good JSON with good Base64 and is still
  // refused, so parsing also checks the digest.
  const Case cases[] = {
      {"{\"format\": ", "解析备份 JSON："},
      {"[]", "解析备份 JSON："},
      {with("/regions/0/address", "65536"), "解析备份 JSON：field \"regions[0].address\": expected integer"},
      {with("/regions/0/size", 1.5), "解析备份 JSON：field \"regions[0].size\": expected integer"},
      {with("/records", "not base64!"), "解析备份 JSON：records Base64 解码失败"},
      {with("/regions/1/data", "?"), "解析备份 JSON：regions[1].data Base64 解码失败"},
      {with("/regions", "none"), "解析备份 JSON：field \"regions\": expected array"},
      {with("/sha256", 7), "解析备份 JSON：field \"sha256\": expected string"},
      {with("/regions/3/data", cps::encodeBase64(cps::Bytes(16, 9))), "备份 SHA-256 校验失败"},
  };
  for (const Case& c : cases) {
    auto result = cps::ParseBackup(std::span(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()));
    ASSERT_FALSE(result) << c.text.substr(0, 40);
    EXPECT_THAT(result.error().text(), StartsWith(c.startsWith));
  }
}

// The 4302 reads are 223 blocks for the regions, 8 for the 1006 attribute bytes, one for each of
// the 999 channel slots and 3072 for the 393216 resource bytes.
TEST(BackupCapture, PartitionedCaptureCountsBlocksAndThinsItsReports) {
  auto session = openSimSession();
  (void)session.sim->poke(0x13000, patternedBytes(296, 5));
  std::vector<cps::Progress> reports;
  auto backup = cps::ReadBackup(cps::Context::background(), *session.radio, true, true,
                                [&](const cps::Progress& p) { reports.push_back(p); });
  ASSERT_TRUE(backup) << backup.error().text();
  EXPECT_EQ(session.sim->stats().reads, 4302u);
  EXPECT_TRUE(cps::ValidateBackup(*backup));
  // 296 bytes reach into a third 128-byte block, so what was read beyond the region's size has to
  // be cut off.
  EXPECT_EQ(backup->Regions[2].Data.span().size(), 296u);
  EXPECT_TRUE(std::ranges::equal(backup->Regions[2].Data.span(), patternedBytes(296, 5)));
  EXPECT_EQ(backup->Port, "");
  EXPECT_EQ(backup->Version, session.radio->version());

  // front() and back() are undefined on an empty vector, so the test has to stop here if nothing
  // was reported.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().Message, "读取VFO 与频段窗口");
  EXPECT_EQ(reports.front().Total, 4302);
  EXPECT_EQ(reports.front().TotalBytes, 4302 * 128);
  EXPECT_EQ(reports.back().Stage, "done");
  EXPECT_EQ(reports.back().Done, 4302);
  auto count = [&](std::string_view stage) {
    return std::ranges::count_if(reports, [&](const cps::Progress& p) { return p.Stage == stage; });
  };
  EXPECT_EQ(count("regions"), 13);
  EXPECT_EQ(count("channels"), 1 + 63);    // the attribute report, then slots 1, 17, ..., 993
  EXPECT_EQ(count("resources"), 1 + 96);  // the window report, then every 32 blocks
  auto slot17 = std::ranges::find_if(reports, [](const cps::Progress& p) { return p.Message == "读取信道 17/999"; });
  ASSERT_NE(slot17, reports.end());
  // Done counts reads, here 248 after slot 17. Bytes counts the data kept, 64 for a slot and 1006
  // for the attributes, so it is less than 248 times 128.
  EXPECT_EQ(slot17->Done, 223 + 8 + 17);
  EXPECT_EQ(slot17->Bytes, 28008 + 1006 + 17 * 64);
}

// With both options off the parts have to be missing from the capture and their keys from the
// file, not present and empty. The total drops to the 223 region blocks, so progress still ends at
// its full count.
TEST(BackupCapture, PartitionedCaptureWithoutOptionsReadsTheRegionsOnly) {
  auto session = openSimSession();
  std::int64_t total = 0;
  auto backup = cps::ReadBackup(cps::Context::background(), *session.radio, false, false,
                                [&](const cps::Progress& p) { total = p.Total; });
  ASSERT_TRUE(backup);
  EXPECT_EQ(total, 223);
  EXPECT_EQ(session.sim->stats().reads, 223u);
  EXPECT_TRUE(backup->Attributes.empty() && backup->Records.empty() && backup->Resources.empty());
  auto text = cps::EncodeBackup(*backup);
  for (const char* key : {"\"attributes\"", "\"records\"", "\"resources\"", "\"window\"", "\"identity\""}) {
    EXPECT_THAT(*text, ::testing::Not(HasSubstr(key)));
  }
}

TEST(BackupCapture, FailuresNameWhatWasBeingRead) {
  auto session = openSimSession();
  // The regions take 223 reads, the attributes 8 and the first four channels one each. The radio
  // stops answering after those 235, so the failure falls on the fifth channel and the message
  // must name CH005.
  session.sim->dieAfter(223 + 8 + 4);
  auto backup = cps::ReadBackup(cps::Context::background(), *session.radio, true, false, {});
  ASSERT_FALSE(backup);
  EXPECT_THAT(backup.error().text(), StartsWith("备份 CH005："));
}

TEST(BackupCapture, FullCaptureRefusesAllZeroReadsAndOfflineProjects) {
  auto session = openSimSession();
  // The fault applies to each read, so the capture sees nothing but zeros. It must fail with its
  // own code and not return a backup full of zeros.
  session.sim->inject(radiosim::Fault::ZeroReads, radiosim::kAlways);
  auto zeros = cps::ReadFullBackup(cps::Context::background(), *session.radio, "", "", {});
  ASSERT_FALSE(zeros);
  EXPECT_EQ(zeros.error().code(), "ambiguous_read_access");

  auto offline = cps::Radio::OpenOffline(cps::Bytes(cps::kWindowSize, 0xFF));
  auto refused = cps::ReadFullBackup(cps::Context::background(), *offline, "", "", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "offline_project");
  // The same offline project gives a partitioned backup, so the refusal above is particular to the
  // full capture.
  EXPECT_TRUE(cps::ReadBackup(cps::Context::background(), *offline, true, true, {}));
}

TEST(BackupCapture, FullCaptureStopsWithinOneBlockOfACancel) {
  auto session = openSimSession();
  auto ctx = cps::Context::background().withCancel();
  std::vector<cps::Progress> reports;
  auto backup = cps::ReadFullBackup(ctx, *session.radio, "", "", [&](const cps::Progress& p) {
    reports.push_back(p);
    // The cancel comes from inside the report of block 64. The simulator must then have served
    // exactly 64 reads, so the context has to be looked at again before block 65 is requested.
    if (p.Done == 64) ctx.cancel();
  });
  ASSERT_FALSE(backup);
  EXPECT_TRUE(backup.error().is(cps::ErrorKind::Cancelled));
  EXPECT_EQ(session.sim->stats().reads, 64u);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[0].Done, 1);
  EXPECT_EQ(reports[0].Message, "读取外置 NOR 0x000000");
  // Reports come for the first block and then at multiples of 32. The message names the address
  // where the block starts, so block 32 is at 31 times 128, which is 0xF80.
  EXPECT_EQ(reports[1].Done, 32);
  EXPECT_EQ(reports[1].Message, "读取外置 NOR 0x000F80");
  // The two ranges hold 94208 and 1990656 bytes, which is 736 and 15552 blocks of 128.
  EXPECT_EQ(reports[1].Total, 16288);
}
