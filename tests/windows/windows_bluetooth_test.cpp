/*
 * Runs the app's command table on a system without a Bluetooth central and follows that absence
 * outward: the null central must show up as a flag in the bootstrap reply and as the same refusal
 * from both Bluetooth commands.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ble/system_central.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace {

// The program as it starts on Windows: the system's dependencies, no Bluetooth stack.
TEST(WindowsBluetooth, ThePageLearnsThereIsNoneAndBothCommandsSendTheUserToTheCable) {
  EXPECT_EQ(ble::systemCentral(), nullptr);
  ui::App app("test");
  ui::CommandTable commands = ui::Bindings(app);
  const cps::Context& ctx = cps::Context::background();

  auto boot = commands.at("bootstrap")(ctx, ui::Json::object());
  ASSERT_TRUE(boot) << boot.error().text();
  EXPECT_EQ((*boot)["platform"], "windows");
  EXPECT_EQ((*boot)["bluetoothAvailable"], false);

  // The connect call carries a filled-in address, so its refusal is about Bluetooth and not about
  // a missing argument.
  const std::pair<std::string, ui::Json> calls[] = {{"scanBluetooth", ui::Json::object()},
                                                     {"connectBluetooth", {{"address", "C0:FF:EE:00:00:01"}}}};
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto refused = commands.at(command)(ctx, args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "bluetooth_unsupported");
    EXPECT_EQ(refused.error().text(), "此版本暂不支持蓝牙，请使用 USB 数据线");
  }
}

}  // namespace
