// What each flow staged, against connection changes: what was staged for one session
// goes with it, what was chosen from a file for any radio stays.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cps/core/digest.hpp"
#include "cps/maintenance/resource_window.hpp"
#include "cps/maintenance/picture.hpp"
#include "app_access.hpp"
#include "sim_app.hpp"
#include "ui/channels/channel_csv.hpp"
#include "ui/channels/channel_grid.hpp"
#include "ui/maintenance/backups.hpp"
#include "ui/maintenance/firmware.hpp"
#include "ui/maintenance/resources.hpp"
#include "ui/regions/region_transaction.hpp"

namespace {

using cps::Bytes;

// Without a session this is false, so the check also works after a disconnect, when there is no
// session left to ask.
template <class T>
bool inSession(ui::App& app) {
  auto session = ui::AppAccess::session(app);
  return session && session->staged<T>().get().has_value();
}

// Looks in the store owned by the app itself, which needs no session.
template <class T>
bool inProcess(ui::App& app) {
  return app.processStaged<T>().get().has_value();
}

using Call = std::function<cps::Result<ui::Json>(const std::string& command, const ui::Json& args)>;

// One row per thing that can be staged: how to stage it, how to tell that it is staged, and what a
// connection change should do to it. A new kind of staged item needs a row here to be covered.
struct Flow {
  const char* name;
  std::function<void(const Call&, ui::App&)> stage;
  std::function<bool(ui::App&)> staged;
  // Whether a connection change leaves it staged.
  bool outlivesSession;
};

std::shared_ptr<const Bytes> resourceFile() {
  // The buffer is made once, so the staged resource and the backup bound to it below share one and
  // the same object.
  static const auto bytes = std::make_shared<const Bytes>(Bytes(4096, 0x5A));
  return bytes;
}

void stageResourceFile(ui::App& app) {
  auto preview = cps::InspectResource(*resourceFile());
  // A failed assertion leaves just this function. The caller goes on and then fails on its own
  // check that the item is staged.
  ASSERT_TRUE(preview);
  app.processStaged<ui::StagedResource>().put({resourceFile(), "/files/font.ZK", *preview, "WRITE RESOURCE 1"});
}

const std::vector<Flow>& flows() {
  static const std::vector<Flow> table{
      {"region transaction",
       [](const Call& call, ui::App&) {
         ASSERT_TRUE(call("previewRegionWrite", {{"id", "general"}, {"dataBase64", cps::encodeBase64(Bytes(296, 0x11))}}));
       },
       inSession<ui::PendingTransaction>, false},
      {"channel grid snapshot", [](const Call& call, ui::App&) { ASSERT_TRUE(call("readChannelGrid", ui::Json::object())); },
       inSession<std::shared_ptr<const ui::ChannelGridSnapshot>>, false},
      {"hidden unlock", [](const Call& call, ui::App&) { ASSERT_TRUE(call("unlockHidden", {{"password", "7062"}})); },
       [](ui::App& app) { return app.snapshotStatus().hiddenUnlocked; }, false},
      {"channel CSV import",
       [](const Call&, ui::App& app) { ui::AppAccess::session(app)->staged<ui::PendingCSV>().put({.name = "中继.csv", .sha256 = "ab", .preview = {}}); },
       inSession<ui::PendingCSV>, false},
      {"resource repair",
       [](const Call&, ui::App& app) {
         ui::AppAccess::session(app)->staged<ui::PendingResourceRepair>().put({"repair-token", nullptr, {}});
       },
       inSession<ui::PendingResourceRepair>, false},
      {"backup bound to the resource file",
       [](const Call&, ui::App& app) {
         // This flow fills two stores: the resource goes to the process, the backup bound to it
         // goes to the session. Only the backup is checked, and it must go although the file it
         // was made for stays.
         stageResourceFile(app);
         // The binding takes the gate that begin returns, so the operation has to be open before
         // it. The gate ends with this lambda, before the connection is changed.
         auto gate = app.begin(cps::Context::background(), "写入资源前备份");
         ASSERT_TRUE(gate);
         ASSERT_TRUE(ui::bindResourceBackup(app, *gate, resourceFile(), "backup-digest", "/files/before.json"));
       },
       inSession<ui::ResourceBackup>, false},
      {"resource file", [](const Call&, ui::App& app) { stageResourceFile(app); }, inProcess<ui::StagedResource>, true},
      {"backup to restore",
       [](const Call&, ui::App& app) {
         app.processStaged<ui::PendingRestore>().put({std::make_shared<const cps::Backup>(), "/files/b.json", "RESTORE 1"});
       },
       inProcess<ui::PendingRestore>, true},
      {"firmware",
       [](const Call&, ui::App& app) {
         app.processStaged<ui::StagedFirmware>().put({std::make_shared<const cps::Firmware>(), "/files/app.bin", "FLASH 1"});
       },
       inProcess<ui::StagedFirmware>, true},
      {"startup picture",
       [](const Call&, ui::App& app) {
         auto picture = cps::DecodePicturePixels(Bytes(1024, 0x0F));
         ASSERT_TRUE(picture);
         app.processStaged<ui::StagedPicture>().put(
             {std::make_shared<const cps::Picture>(std::move(*picture)), "/files/logo.bmp", "WRITE PICTURE 1"});
       },
       inProcess<ui::StagedPicture>, true},
  };
  return table;
}

class SessionStagingTest : public testing_support::SimAppTest {
 protected:
  // Stages each flow on a fresh connection, lets `change` change the connection, and
  // checks that the item is still staged exactly when it outlives sessions.
  void expectEachFlowAfter(const std::function<void()>& change) {
    // Items in the process store are not taken out between rows, so a later flow can run with
    // earlier ones still staged.
    for (const Flow& flow : flows()) {
      SCOPED_TRACE(flow.name);
      connect();
      flow.stage([this](const std::string& command, const Json& args) { return call(command, args); }, app);
      // Without this check, a flow that staged nothing would pass as one whose item was dropped.
      ASSERT_TRUE(flow.staged(app));
      change();
      EXPECT_EQ(flow.staged(app), flow.outlivesSession);
      // Leaves the next row without a connection. Where the change was itself a disconnect, this
      // is the second in a row and must succeed too.
      ASSERT_TRUE(call("disconnectRadio"));
    }
  }
};

TEST_F(SessionStagingTest, DisconnectingDropsWhatTheSessionStagedAndKeepsWhatOutlivesIt) {
  expectEachFlowAfter([this] { ASSERT_TRUE(call("disconnectRadio")); });
}

TEST_F(SessionStagingTest, TheNextConnectionStartsWithNothingStaged) {
  // Here a session exists again when the check runs, so it looks into the new session's store and
  // not just at a missing session.
  expectEachFlowAfter([this] {
    ASSERT_TRUE(call("disconnectRadio"));
    connect();
  });
}

TEST_F(SessionStagingTest, ConnectingAgainDropsWhatTheOldSessionStaged) {
  // No disconnect is sent first: replacing a live session must drop its items just as ending it
  // does.
  expectEachFlowAfter([this] { connect(); });
}

TEST_F(SessionStagingTest, OpeningAnOfflineProjectDropsWhatTheRadioSessionStaged) {
  // The radio session is replaced by an offline project with no disconnect in between, and files
  // chosen for any radio must still be staged afterwards.
  expectEachFlowAfter([this] { ASSERT_TRUE(call("newDAT")); });
}

}  // namespace
