/*
 * Checks how a DAT file is taken apart into named regions and put together again, and how an
 * offline project tracks unsaved edits. ImportDAT yields the regions and an envelope that holds
 * the original bytes as Base64 with a digest. ExportDAT lays regions over the bytes of that
 * envelope, or over FF when there is none, so bytes outside the regions survive a round trip. The
 * last tests drive the application through its command table and follow the changed and exported
 * facts in its status.
 */
#include "cps/channels/dat_project.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "confirmations.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/le_view.hpp"
#include "cps/session/radio.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace {

using cps::Bytes;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// A DAT file whose bytes follow their address, so that misplaced copies show; its
// channel slots are empty.
Bytes patternedFile() {
  Bytes file(cps::kDATBytes);
  // 7i alone repeats every 256 bytes; the second term adds one for each 2048, so byte 0 is 0 and
  // byte 2048 is 1. The first word comes out as 0x150E0700, which is outside the stack range of
  // the firmware check, so the file imports.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
  // One attribute byte for each of the 999 slots. Left patterned, some slots could count as used
  // and add a modulation warning to the lists the tests expect.
  std::fill_n(file.begin() + 0x11000, 999, 0xFF);
  return file;
}

// Cuts the file by the region table without going through ImportDAT, which gives the import test
// an independent result to compare with.
cps::DATRegionData regionsOf(const Bytes& file) {
  cps::DATRegionData regions;
  for (const auto& r : cps::kDATRegions) {
    regions.emplace(std::string(r.ID), Bytes(file.begin() + r.Address, file.begin() + r.Address + r.Size));
  }
  return regions;
}

// Slots count from 1, and each record takes 64 bytes with the modulation at byte 21, so slot 2 has
// it at 85. Both regions must already be present at full size, because indexing a missing one
// would create it empty.
void setUsedChannel(cps::DATRegionData& regions, int slot, std::uint8_t audio) {
  regions["attributes"][slot - 1] = 0x02;
  regions["channels"][(slot - 1) * 64 + 21] = audio;
}

TEST(DATTable, RegionsLieInsideTheFileInAddressOrder) {
  std::uint32_t end = 0;
  for (const auto& r : cps::kDATRegions) {
    // Starting at or after the end of the previous region rules out overlap, while gaps are
    // allowed. The export test below relies on this when it counts region bytes.
    EXPECT_GE(r.Address, end) << r.ID;
    end = r.Address + r.Size;
  }
  EXPECT_LE(end, cps::kDATBytes);
  EXPECT_EQ(cps::kDATRegions.front().ID, "channels");
  EXPECT_EQ(cps::kDATRegions.back().ID, "boot_image");
}

TEST(DATImport, ChecksConfirmationSizeAndFirmwareVectors) {
  const Bytes file = patternedFile();
  // The file itself is valid, so the missing confirmation is the sole reason for the refusal.
  EXPECT_EQ(cps::ImportDAT(file, false).error().text(),
            "请先明确确认该文件来自 Talvex 官方 CPS 0.56；DAT 内没有可验证的唯一机型标识");
  Bytes longer = file;
  longer.push_back(0);
  EXPECT_EQ(cps::ImportDAT(longer, true).error().text(), "仅支持 Talvex 手台 的 880640 B（0xD7000）DAT，实际 880641 B");

  struct Vector {
    std::uint32_t stack;
    std::uint32_t reset;
    bool firmware;
  };
  // An image counts as firmware when its first word lies in 0x20000000 to 0x20010000, both
  // included, and its second is an odd address from 0x08000001 to 0x080FFFFF. Cortex-M sets the
  // low bit of a code address to mark Thumb code, so 0x08002100 passes as data. The other refuted
  // rows step just outside one limit, and the last is an erased start.
  for (const Vector& v : std::vector<Vector>{{0x20002000, 0x08002101, true},
                                             {0x20000000, 0x08000001, true},
                                             {0x20010000, 0x080FFFFF, true},
                                             {0x20010004, 0x08002101, false},
                                             {0x20002000, 0x08002100, false},
                                             {0x20002000, 0x08100001, false},
                                             {0x1FFFFFFF, 0x08002101, false},
                                             {0xFFFFFFFF, 0xFFFFFFFF, false}}) {
    // A fresh copy for each pair, with just the first eight bytes replaced.
    Bytes image = file;
    cps::LeView(image).setU32(0, v.stack);
    cps::LeView(image).setU32(4, v.reset);
    auto imported = cps::ImportDAT(image, true);
    EXPECT_EQ(!imported, v.firmware) << std::hex << v.stack << " " << v.reset;
    if (!imported) {
      EXPECT_EQ(imported.error().text(), "检测到 Cortex-M 应用向量；固件镜像不能作为 CPS DAT 配置导入");
    }
  }
}

TEST(DATImport, KeepsTheFileInACanonicalEnvelopeAndSplitsTheRegions) {
  const Bytes file = patternedFile();
  auto imported = cps::ImportDAT(file, true);
  ASSERT_TRUE(imported) << imported.error().text();
  EXPECT_EQ(imported->Envelope.Format, "talvex-cps-dat-original");
  EXPECT_EQ(imported->Envelope.Version, 1);
  EXPECT_EQ(imported->Envelope.Bytes, 880640u);
  EXPECT_EQ(imported->Envelope.SHA256, cps::digestBytes(file));
  // 880640 bytes are 293546 groups of three and two bytes over. That makes 293547 groups of four
  // symbols, or 1174188, the last of them ending in one padding sign.
  EXPECT_THAT(imported->Envelope.Base64, SizeIs(1174188));
  EXPECT_EQ(imported->Original, file);
  EXPECT_EQ(imported->Regions, regionsOf(file));
  EXPECT_THAT(imported->Warnings, ElementsAre("DAT 没有唯一机型标识或厂商签名；仅用于已确认的 Talvex 手台 文件。",
                                               "配置区外的内容保持原样，但 DAT 不是 4 MiB NOR 全片转储。"));
  EXPECT_EQ(cps::DecodeDATEnvelope(imported->Envelope).value(), file);
}

// Each case spoils one property and leaves those checked earlier intact, so its message shows
// which check caught it.
TEST(DATEnvelope, EveryCheckRefusesInOrder) {
  const Bytes file = patternedFile();
  const cps::DATEnvelope good = cps::ImportDAT(file, true).value().Envelope;
  Bytes firmware = file;
  cps::LeView(firmware).setU32(0, 0x20002000);
  cps::LeView(firmware).setU32(4, 0x08002101);

  struct Case {
    std::string name;
    std::function<void(cps::DATEnvelope&)> change;
    std::string error;
  };
  // The final group carries two bytes, so its third symbol has two unused bits. Adding 1 to that
  // symbol sets one of them: the bytes stay the same but the text is no longer canonical. An A in
  // place of the padding sign decodes to 880641 bytes. The firmware case renews text and digest
  // together, so that it gets past both of those checks.
  const std::vector<Case> cases{
      {"format", [](auto& e) { e.Format = "talvex-cps-dat"; }, "原始 DAT 封套元数据无效"},
      {"version", [](auto& e) { e.Version = 2; }, "原始 DAT 封套元数据无效"},
      {"bytes", [](auto& e) { e.Bytes = 880641; }, "原始 DAT 封套元数据无效"},
      {"digest case", [](auto& e) { e.SHA256[0] = 'A'; }, "原始 DAT 封套 SHA-256 格式无效"},
      {"digest length", [](auto& e) { e.SHA256.pop_back(); }, "原始 DAT 封套 SHA-256 格式无效"},
      {"short text", [](auto& e) { e.Base64.pop_back(); }, "原始 DAT 封套 Base64 长度应为 1174188，实际 1174187"},
      {"bad character", [](auto& e) { e.Base64[10] = '*'; }, "原始 DAT 封套 Base64 无效：illegal base64 data at input byte 10"},
      {"white space", [](auto& e) { e.Base64[100] = '\n'; }, "原始 DAT 封套 Base64 无效：illegal base64 data at input byte 100"},
      {"padding inside", [](auto& e) { e.Base64[4] = '='; }, "原始 DAT 封套 Base64 无效：illegal base64 data at input byte 4"},
      {"no padding", [](auto& e) { e.Base64.back() = 'A'; }, "原始 DAT 封套不是规范的 880640 字节 Base64 数据"},
      {"non-canonical last symbol", [](auto& e) { e.Base64[e.Base64.size() - 2] += 1; },
       "原始 DAT 封套不是规范的 880640 字节 Base64 数据"},
      {"one symbol altered", [](auto& e) { e.Base64[500000] = e.Base64[500000] == 'A' ? 'B' : 'A'; },
       "原始 DAT 封套 SHA-256 校验失败"},
      {"firmware", [&](auto& e) { e.Base64 = cps::encodeBase64(firmware); e.SHA256 = cps::digestBytes(firmware); },
       "检测到 Cortex-M 应用向量；固件镜像不能作为 CPS DAT 配置导入"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the good envelope each time, so changes do not add up across cases.
    cps::DATEnvelope envelope = good;
    c.change(envelope);
    auto decoded = cps::DecodeDATEnvelope(envelope);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text(), c.error);
  }
}

TEST(DATExport, ReproducesTheOpenedFileOutsideTheEditedRegions) {
  const Bytes file = patternedFile();
  auto imported = cps::ImportDAT(file, true).value();
  auto regions = imported.Regions;
  // Flipping all bits is sure to change the byte, whatever the pattern put there.
  regions["general"][3] ^= 0xFF;
  auto exported = cps::ExportDAT(&imported.Envelope, regions);
  ASSERT_TRUE(exported) << exported.error().text();
  Bytes expected = file;
  // The general region starts at 0x13000, so its byte 3 is 0x13003 in the file. All other bytes
  // must equal the opened file, in the gaps between regions too.
  expected[0x13003] ^= 0xFF;
  EXPECT_EQ(exported->File, expected);
  EXPECT_THAT(exported->Warnings,
              ElementsAre("DAT 不含唯一机型标识、校验和或读取覆盖信息；只用于已确认的 Talvex 手台。",
                          "官方 CPS 再次打开并保存会重新编码已知字段，可能归一化未知值；请同时保留完整 JSON 备份。"));
}

TEST(DATExport, FillsWithFFWithoutAnEnvelope) {
  // Regions full of 00 stand out against the FF filler, so each byte of the result shows where it
  // came from.
  cps::DATRegionData regions = regionsOf(Bytes(cps::kDATBytes, 0x00));
  auto exported = cps::ExportDAT(nullptr, regions).value();
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < exported.File.size(); ++i) {
    const bool inRegion = std::ranges::any_of(cps::kDATRegions, [&](const auto& r) { return i >= r.Address && i < r.Address + r.Size; });
    EXPECT_EQ(exported.File[i], inRegion ? 0x00 : 0xFF) << i;
    // Adds 1 for a byte inside a region. As regions do not overlap, the total is the sum of their
    // sizes, 93997.
    zeros += inRegion;
    // Stops at the first wrong byte, which has just been reported, instead of printing up to
    // 880640 failures.
    if (exported.File[i] != (inRegion ? 0x00 : 0xFF)) break;
  }
  EXPECT_EQ(zeros, 93997u);
  // The two standing warnings, then the one about the filler, which an export with an envelope
  // does not give.
  EXPECT_THAT(exported.Warnings, SizeIs(3));
  EXPECT_EQ(exported.Warnings[2], "未提供原始 DAT 封套时，非配置填充区按官方保存器行为初始化为 FF；这不是电台 NOR 全片转储。");
}

TEST(DATExport, RefusesMissingOrMisSizedRegionsBeforeCopying) {
  auto regions = regionsOf(patternedFile());
  regions.erase("aprs");
  // The message gives the address and size from the region table, as there is no data to measure.
  EXPECT_EQ(cps::ExportDAT(nullptr, regions).error().text(), "DAT 所需配置区 aprs 未载入（0x1E000，256 B）");
  regions = regionsOf(patternedFile());
  regions["power_flag"].push_back(0);
  EXPECT_EQ(cps::ExportDAT(nullptr, regions).error().text(), "DAT 配置区 power_flag 长度应为 1 B，实际 2 B");
  // A bad envelope must fail the export with its own error, and not fall back to the FF filler.
  cps::DATEnvelope broken = cps::ImportDAT(patternedFile(), true).value().Envelope;
  broken.Version = 0;
  EXPECT_EQ(cps::ExportDAT(&broken, regionsOf(patternedFile())).error().text(), "原始 DAT 封套元数据无效");
}

TEST(DATModulation, CountsUsedSlotsAboveAM) {
  // With FF throughout, each modulation byte is above the limit but each attribute marks an empty
  // slot, so nothing is counted.
  auto regions = regionsOf(Bytes(cps::kDATBytes, 0xFF));
  EXPECT_THAT(cps::datModulationWarnings(regions), SizeIs(0));
  // Slots 1, 2 and 500 hold 2 or 3 and make up the count of three. Slot 3 is used too, but its
  // value 1 is still within the limit.
  setUsedChannel(regions, 1, 3);
  setUsedChannel(regions, 2, 3);
  setUsedChannel(regions, 500, 2);
  setUsedChannel(regions, 3, 1);
  regions["channels"][(4 - 1) * 64 + 21] = 2;  // an empty slot does not count
  // Index 5 is slot 6. Its modulation would count, so the attribute 0x0F alone keeps it out.
  regions["attributes"][5] = 0x0F;             // nor an abnormal one
  regions["channels"][5 * 64 + 21] = 2;
  EXPECT_THAT(cps::datModulationWarnings(regions),
              ElementsAre("3 个信道使用 SSB/CW 等官方 CSV 不完整支持的调制值；DAT 保留原字节，但官方 CPS 重存时可能归一化"));
  auto exported = cps::ExportDAT(nullptr, regions).value();
  // The three warnings of an export without an envelope and the modulation warning.
  EXPECT_THAT(exported.Warnings, SizeIs(4));
  // Without the attributes there is no telling which slots are used, and the function then gives
  // no warning instead of failing.
  regions.erase("attributes");
  EXPECT_THAT(cps::datModulationWarnings(regions), SizeIs(0));
}

TEST(OfflineImage, CountsOnlyWritesThatChangeIt) {
  // The image starts as all FF, which makes the first write below one that changes nothing.
  auto project = cps::Radio::OpenOffline(Bytes(cps::kWindowSize, 0xFF));
  ASSERT_TRUE(project->WriteBlock(0x13000, Bytes(16, 0xFF)));
  EXPECT_EQ(project->memoryChanges(), 0u) << "the bytes it already held";
  ASSERT_TRUE(project->WriteBlock(0x13000, Bytes(16, 0x11)));
  ASSERT_TRUE(project->WriteBlock(0x13000, Bytes(16, 0x11)));
  // Three writes succeed, but just the second alters bytes; the third repeats what it wrote.
  EXPECT_EQ(project->memoryChanges(), 1u);
}

// An export saves into memory here, as the browser's download would.
class KeptExports : public ui::FileHost {
 public:
  // These tests open no file, so a read answers as if the user had closed the dialog.
  cps::Result<ReadResult> ReadFile(const cps::Context&, const std::string&, const ui::FileFilter&,
                                   std::size_t) override {
    return cps::fail(cps::Error::dialogCancelled());
  }
  cps::Result<SaveResult> SaveFile(const cps::Context&, const std::string&, const std::string& defaultName,
                                   const ui::FileFilter&, bool) override {
    // Returns a destination name and the function that takes the bytes. That function keeps a
    // pointer to this object, which therefore has to live until the bytes are delivered; the
    // fixture holds it for the whole test.
    return SaveResult{"download:" + defaultName, [this](std::span<const std::uint8_t> bytes) {
                        saved.assign(bytes.begin(), bytes.end());
                        return cps::Result<void>{};
                      }};
  }
  Bytes saved;
};

// Runs an App without a page: commands are called by name from the table, exports land in
// KeptExports, and each status event is stored for the tests to inspect.
class OfflineProjectChanges : public ::testing::Test {
 protected:
  using Json = ui::Json;

  OfflineProjectChanges() {
    app.configure([&](ui::Dependencies& uses) { uses.files = exports; });
    app.configure([&](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        // Guards statusEvents, which this callback fills and the helpers below read under the same
        // lock.
        std::lock_guard lock(eventsMu);
        if (event == "status") statusEvents.push_back(payload);
        return {};
      };
    });
  }

  // A failed command is recorded as a test failure and yields null, so the test goes on to its
  // remaining checks.
  Json call(const std::string& command, const Json& args = Json::object()) {
    auto result = commands.at(command)(cps::Context::background(), args);
    EXPECT_TRUE(result) << command << ": " << result.error().text();
    return result ? *result : Json();
  }

  // A status record's projectChanged and projectExported, "null" where absent.
  static std::string facts(const Json& status) {
    return status.value("projectChanged", Json()).dump() + " " + status.value("projectExported", Json()).dump();
  }

  std::string lastStatusEvent() {
    std::lock_guard lock(eventsMu);
    return statusEvents.empty() ? "no event" : facts(statusEvents.back());
  }

  std::size_t statusEventCount() {
    std::lock_guard lock(eventsMu);
    return statusEvents.size();
  }

  // A write takes two steps: the preview returns a token, a region token and a confirmation, and
  // the transaction has to hand all three back. Callers pass a new fill value each time, since
  // writing the bytes already held would not count as a change.
  void writeGeneral(std::uint8_t fill) {
    Json preview = call("previewRegionWrite", {{"id", "general"}, {"dataBase64", cps::encodeBase64(Bytes(296, fill))}});
    call("writeRegionTransaction",
         {{"token", preview["token"]},
          {"regions", Json::array({{{"id", "general"},
                                    {"token", preview["regionToken"]},
                                    {"confirmation", preview["confirmation"]}}})}});
  }

  std::shared_ptr<KeptExports> exports = std::make_shared<KeptExports>();
  ui::App app{"test"};
  ui::CommandTable commands = ui::Bindings(app);
  std::mutex eventsMu;
  std::vector<Json> statusEvents;
};

// Follows the pair changed and exported: a new project is false false, a write makes it true
// false, an export false true. A later write gives true true, as the earlier export still stands.
TEST_F(OfflineProjectChanges, AreReportedUntilAnExportSavesThem) {
  EXPECT_EQ(facts(call("status")), "null null") << "only an offline session has them";
  EXPECT_EQ(facts(call("newDAT")["status"]), "false false");

  writeGeneral(0x11);
  EXPECT_EQ(facts(call("status")), "true false");
  EXPECT_EQ(lastStatusEvent(), "true false") << "the write's end tells the page";

  Json exported = call("exportDAT");
  // The size shows that the bytes reached the file host before the status is believed.
  EXPECT_EQ(exports->saved.size(), cps::kDATBytes);
  EXPECT_EQ(facts(exported["status"]), "false true");
  EXPECT_EQ(lastStatusEvent(), "false true");
  EXPECT_EQ(facts(call("status")), "false true");

  // Taken before the read, because the earlier commands have already sent events.
  const std::size_t events = statusEventCount();
  call("readRegion", {{"id", "general"}});
  EXPECT_EQ(statusEventCount(), events) << "an operation that changed nothing sends no status";

  writeGeneral(0x22);
  EXPECT_EQ(facts(call("status")), "true true");
  EXPECT_EQ(facts(call("newDAT")["status"]), "false false") << "a new project starts clean";
  // Leaves an unsaved change in place, so the next step shows that disconnecting still succeeds
  // and removes both facts from the status.
  writeGeneral(0x33);
  EXPECT_EQ(facts(call("disconnectRadio")["status"]), "null null");
}

}  // namespace
