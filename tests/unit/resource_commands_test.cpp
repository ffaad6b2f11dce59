// The resource and picture commands on sessions the page cannot easily make: an
// offline project and a radio that is not connected.

#include <gtest/gtest.h>

#include "app_access.hpp"
#include "cps/maintenance/picture.hpp"
#include "sim_app.hpp"

namespace {

using cps::Bytes;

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
