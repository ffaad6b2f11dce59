// The resource and picture commands on sessions the page cannot easily make: an
// offline project, a radio that is not connected, and writes that stop partway.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "app_access.hpp"
#include "cps/maintenance/picture.hpp"
#include "cps/maintenance/resource_window.hpp"
#include "cps/memory/memory_map.hpp"
#include "sim_app.hpp"
#include "ui/maintenance/resources.hpp"

namespace {

using cps::Bytes;
using ui::Json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kModifiedWarning = "。设备可能已被修改，请重新连接核对";

class ResourceCommands : public testing_support::SimAppTest {
 protected:
  void useOffline(const Bytes& image) { ui::AppAccess::useRadio(app, cps::Radio::OpenOffline(image)); }

  void expectError(const std::string& command, const Json& args, const std::string& code, const std::string& message) {
    auto result = call(command, args);
    ASSERT_FALSE(result) << command;
    EXPECT_EQ(result.error().code(), code) << command;
    EXPECT_EQ(result.error().text(), message) << command;
  }
};

TEST_F(ResourceCommands, RefuseRepairsOfAnOfflineProjectAndOfNoRadio) {
  expectError("previewResourceRepair", {{"components", {"fonts"}}}, "not_connected", "电台尚未连接");
  useOffline(Bytes(cps::kWindowSize, 0xFF));
  for (bool restore : {false, true}) {
    expectError("previewResourceRepair", {{"components", {"fonts"}}, {"restore", restore}}, "repair_unsupported",
                "资源修复适用于已连接的原厂 8.01.xx 和 8.02.xx 电台");
  }
  expectError("writeResourceRepair", {{"token", "abc"}}, "repair_unsupported", "资源修复适用于已连接的原厂 8.01.xx 和 8.02.xx 电台");
}

TEST_F(ResourceCommands, ReadThePictureOfAnOfflineProject) {
  Bytes image(cps::kWindowSize, 0xFF);
  Bytes pixels(1024, 0x0F);
  const Bytes container = cps::encodePictureContainer(pixels);
  std::ranges::copy(container, image.begin() + 0x45000);
  useOffline(image);
  auto info = call("readPicture");
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ((*info)["containerBytes"], 1032);
  EXPECT_EQ((*info)["path"], "");
  EXPECT_FALSE(info->contains("confirmation"));
  EXPECT_EQ(messages("progress"), (std::vector<std::string>{"读取 0x045000 开机图", "开机图读取完成"}));
}

TEST_F(ResourceCommands, RefuseWritesWithNothingStaged) {
  connect();
  expectError("writePicture", {{"confirmation", ""}}, "picture_required", "请先选择并转换 BMP 开机图");
  expectError("writeResource", {{"backupDigest", ""}, {"confirmation", ""}}, "resource_required", "请先选择并校验 .ZK 资源文件");
  expectError("backupBeforeResource", Json::object(), "resource_required", "请先选择资源文件，再执行写入前备份");
  expectError("saveResourceRepairBackup", {{"token", ""}}, "stale_preview", "资源修复预检已失效，请重新检查当前电台");
  expectError("exportResource", {{"size", 129}}, "invalid_size", "资源长度必须为 128 B 整倍数，范围 128..393216 B");
  EXPECT_EQ(sim->stats().writes, 0u);
}

}  // namespace

namespace {

constexpr const char* kBackupPath = "/backups/talvex-before-resource-20250101-120000.json";
constexpr const char* kRepairBackupPath = "/backups/Talvex-resource-before-20250101-120000-abcdef12.json";
constexpr std::string_view kResourceWayBack =
    "。字库与资源区可能已部分写入新数据，可在“备份与恢复”页用写入前备份 "
    "/backups/talvex-before-resource-20250101-120000.json 恢复";
constexpr std::string_view kPictureWayBack = "。开机图可能只写入了一部分；所选图片仍保留，可再次写入";

Bytes patterned(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 128);
  return bytes;
}

// Each write is staged as its command expects, then the radio fails as the case says.
class InterruptedWrites : public ResourceCommands {
 public:
  // A radio of its own for each case, as a dead link stays dead.
  void connectAfresh() {
    (void)call("disconnectRadio");
    sim = std::make_shared<radiosim::SimRadio>();
    connect();
  }

  // A 4096-byte file bound to a backup saved at kBackupPath.
  cps::Result<Json> writeResource() {
    auto bytes = std::make_shared<const Bytes>(patterned(4096, 3));
    auto preview = cps::InspectResource(*bytes);
    EXPECT_TRUE(preview);
    app.processStaged<ui::StagedResource>().put({bytes, "/files/font.ZK", *preview, "WRITE RESOURCE 1"});
    {
      auto gate = app.begin(cps::Context::background(), "写入资源前备份");
      EXPECT_TRUE(gate && ui::bindResourceBackup(app, *gate, bytes, "backup-digest", kBackupPath));
    }
    return call("writeResource", {{"backupDigest", "backup-digest"}, {"confirmation", "WRITE RESOURCE 1"}});
  }

  cps::Result<Json> writePicture() {
    auto picture = cps::DecodePicturePixels(patterned(1024, 5));
    EXPECT_TRUE(picture);
    app.processStaged<ui::StagedPicture>().put(
        {std::make_shared<const cps::Picture>(std::move(*picture)), "/files/logo.bmp", "WRITE PICTURE 1"});
    return call("writePicture", {{"confirmation", "WRITE PICTURE 1"}});
  }

  // Two APRS sectors, their backup saved at kRepairBackupPath.
  cps::Result<Json> writeRepair() {
    auto radio = ui::AppAccess::writableRadio(app);
    EXPECT_TRUE(radio);
    auto changes = std::make_shared<std::vector<cps::ResourceRepairChange>>();
    for (std::uint32_t address : {0xA4000u, 0xA5000u}) {
      changes->push_back({address, *sim->peek(address, 4096), patterned(4096, static_cast<std::uint8_t>(address >> 12))});
    }
    ui::AppAccess::session(app)->staged<ui::PendingResourceRepair>().put({"repair-token", changes, kRepairBackupPath});
    return call("writeResourceRepair", {{"token", "repair-token"}});
  }
};

struct Interruption {
  const char* what;
  std::function<cps::Result<Json>(InterruptedWrites&)> write;
  std::function<void(radiosim::SimRadio&)> fault;
  // Whether a block had gone out before the failure, so that the radio may have changed.
  bool modified;
  std::string code;
  std::string start;  // of the message
  std::string end;    // of the message, before the warning the bridge adds
};

TEST_F(InterruptedWrites, SayThatTheRadioMayHaveChangedOnlyOnceABlockWentOut) {
  const auto resource = &InterruptedWrites::writeResource;
  const auto picture = &InterruptedWrites::writePicture;
  const auto repair = &InterruptedWrites::writeRepair;
  const std::string resourceEnd(kResourceWayBack);
  const Interruption cases[] = {
      {"a resource block that does not stick", resource, [](auto& s) { s.stickAt(cps::kResourceStart + 5 * 128); },
       true, "partial_write", "资源写入中断：资源 0x050280 写入后读回不一致", resourceEnd},
      // Each changed block is read, written and read back: three replies.
      {"the link dying at a block's read after two blocks", resource, [](auto& s) { s.dieAfter(6); }, true,
       "partial_write", "资源写入中断：读取资源 0x050100：", resourceEnd},
      {"the link dying as a block write goes out", resource, [](auto& s) { s.dieAfter(7); }, true,
       "partial_write", "资源写入中断：写入资源 0x050100：", resourceEnd},
      {"the link dead before the first resource block", resource, [](auto& s) { s.dieAfter(0); }, false,
       "operation_failed", "读取资源 0x050000：", ""},
      // The picture is read whole first (nine replies), then each block is written and read back.
      {"a picture block that does not stick", picture, [](auto& s) { s.stickAt(0x45000 + 300); }, true,
       "partial_write", "开机图写入中断：开机图 0x045100 写入后读回不一致", std::string(kPictureWayBack)},
      {"the link dying between picture blocks", picture, [](auto& s) { s.dieAfter(9 + 2 * 2); }, true,
       "partial_write", "开机图写入中断：写入开机图 0x045100：", std::string(kPictureWayBack)},
      // The failed first read only means that every block is written; the first write fails to go out.
      {"the link dead before the first picture block", picture, [](auto& s) { s.dieAfter(0); }, false,
       "operation_failed", "写入开机图 0x045000：", ""},
      // The repair re-reads both sectors first (64 replies).
      {"a repair sector that does not stick", repair, [](auto& s) { s.stickAt(0xA5F80); }, true, "partial_repair",
       "资源修复在 0x0A5000 中断，已校验 1/2 个扇区。可从备份 " + std::string(kRepairBackupPath) + " 恢复修复前数据。",
       "资源扇区 0x0A5000 写入后回读不一致"},
      {"the link dying inside the first repair sector", repair, [](auto& s) { s.dieAfter(64 + 3); }, true,
       "partial_repair",
       "资源修复在 0x0A4000 中断，已校验 0/2 个扇区。可从备份 " + std::string(kRepairBackupPath) +
           " 恢复修复前数据。写入资源块 0x0A4180：",
       ""},
      {"the link dead before the repair's recheck", repair, [](auto& s) { s.dieAfter(0); }, false,
       "operation_failed", "读取资源块 0x0A4000：", ""},
  };
  for (const Interruption& c : cases) {
    SCOPED_TRACE(c.what);
    connectAfresh();
    c.fault(*sim);
    auto result = c.write(*this);
    ASSERT_FALSE(result);
    // As the page and any other shell receive it.
    const cps::Error& error = result.error();
    EXPECT_EQ(error.mayHaveModifiedDevice(), c.modified);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_THAT(error.text(), StartsWith(c.start));
    EXPECT_THAT(error.text(), EndsWith(c.end + std::string(c.modified ? kModifiedWarning : "")));
    if (!c.modified) {
      EXPECT_THAT(error.text(), Not(HasSubstr("设备可能已被修改")));
      EXPECT_EQ(sim->stats().writes, 0u) << "no block reached the radio";
    }
  }
}

}  // namespace
