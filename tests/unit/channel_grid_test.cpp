/*
 * Tests reading, previewing, writing and bulk copying of the channel table, from the command table
 * down to the two planners. Tests lay out a radio memory as 64-byte records, two to a 128-byte
 * block, plus one attribute byte per slot, and load it into a simulated radio or an offline image.
 * At command level the order matters: connect, read the grid for a token, preview changes under
 * that token, then write with the confirmations taken from the preview. A second fixture builds
 * the snapshot itself and calls the draft planner directly, so that spans, bytes and attributes
 * can be compared without a transaction. The simulator's read counter and write log show which
 * blocks were touched, so helpers reset the counters after their own setup reads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app_access.hpp"
#include "confirmations.hpp"
#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_storage.hpp"
#include "cps/memory/memory_map.hpp"
#include "sim_radio.hpp"
#include "sim_session.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"
#include "ui/channels/channel_grid.hpp"

namespace {

using cps::Bytes;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ui::Json;

// The attribute region is 1024 bytes and is read in 128-byte pieces, which makes 8 reads before a
// record block is fetched.
constexpr std::size_t kAttributeRegionReads = 1024 / 128;

// Slots count from 1, so slot 1 lies at 0 and slot 10 at 9 * 64 = 576.
std::uint32_t recordAddress(int slot) { return static_cast<std::uint32_t>(slot - 1) * 64; }
// Integer division rounds down to the start of the 128-byte block. Slot 10 at 576 gives 512, the
// block it shares with slot 9, so an odd slot opens a block and the even one after it fills the
// second half.
std::uint32_t blockAddress(int slot) { return recordAddress(slot) / 128 * 128; }

// Encodes onto 64 zero bytes, so whatever the codec leaves alone stays 0 in the result.
Bytes channelRecord(std::uint64_t hz, const std::string& name) {
  auto edit = cps::NewChannelTemplate();
  edit.FrequencyHz = hz;
  edit.Name = name;
  return cps::applyChannelFields(Bytes(64, 0), nullptr, edit).value();
}

// A record with its reserved bytes marked, so that edits that keep them show.
Bytes markedRecord(std::uint64_t hz, const std::string& name) {
  Bytes record = channelRecord(hz, name);
  // The marks differ from the zeros under a fresh record and from the 0xFF of erased memory, so a
  // planner that rebuilt the record from either base would fail the checks on bytes 50 and 63.
  record[50] = 0xA5;
  record[63] = 0x5A;
  return record;
}

// There is no bounds check: offset + length must lie within bytes.
Bytes sliceOf(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// Memory of a radio: records and attributes put at their addresses, the rest erased.
class ChannelImage {
 public:
  // Record and attribute are set independently, which lets a test build contradictory slots, such
  // as a used attribute over an erased record or an old record under attribute 0xFF. Returning the
  // object allows chaining; a later put on the same slot replaces the earlier one.
  ChannelImage& put(int slot, const Bytes& record, std::uint8_t attribute) {
    std::ranges::copy(record, image_.begin() + recordAddress(slot));
    image_[cps::kAttributesAddress + slot - 1] = attribute;
    return *this;
  }
  ChannelImage& channel(int slot, std::uint64_t hz, const std::string& name, std::uint8_t attribute) {
    return put(slot, markedRecord(hz, name), attribute);
  }
  // The reference points into this object. With a temporary ChannelImage it is good until the end
  // of the full expression, which is enough when it is passed straight into a call.
  const Bytes& bytes() const { return image_; }

 private:
  // Starting from 0xFF leaves a slot empty until put() gives it another attribute.
  Bytes image_ = Bytes(cps::kWindowSize, 0xFF);
};

// The grid as the page reaches it: App's command table over an in-process simulated
// radio, with every event kept.
class ChannelGridTest : public ::testing::Test {
 protected:
  ChannelGridTest() {
    // The sink captures this and uses members declared further down. That works because the
    // members are constructed before the constructor body runs.
    app.configure([&](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        std::function<void(const Json&)> hook;
        {
          // The lock covers the list and the copying of the hook, but not the call of the hook.
          // Hooks reach back into App or cancel a context, and running them under this
          // non-recursive mutex would deadlock as soon as one led to another event.
          std::lock_guard lock(eventsMu);
          if (event == "progress") progress.push_back(payload);
          hook = onProgress;
        }
        if (event == "progress" && hook) hook(payload);
        return {};
      };
    });
  }

  // Options choose the simulated firmware, which decides whether previews are allowed. A failing
  // ASSERT here leaves connect() but not the test that called it.
  void connect(const ChannelImage& image, radiosim::Options options = {}) {
    session = testing_support::openSimSession(options);
    ASSERT_TRUE(session.sim->loadImage(testing_support::withoutCredentials(image.bytes())));
    ui::AppAccess::useRadio(app, session.radio);
  }

  // Commands run through the same table the page uses, by name and with JSON arguments. Tests of
  // cancellation pass their own context.
  cps::Result<Json> call(const std::string& command, const Json& args = Json::object(),
                         const cps::Context& ctx = cps::Context::background()) {
    return commands.at(command)(ctx, args);
  }

  Json ok(const std::string& command, const Json& args = Json::object()) {
    auto result = call(command, args);
    // The streamed part is evaluated on failure alone, so error() is not asked of a successful
    // result.
    EXPECT_TRUE(result) << command << ": " << result.error().text();
    // After a failure the caller gets a null Json and goes on, with the failure already recorded.
    return result ? *result : Json();
  }

  cps::Error refusal(const std::string& command, const Json& args) {
    auto result = call(command, args);
    EXPECT_FALSE(result) << command << " was accepted";
    return result ? cps::Error::plain("(accepted)") : result.error();
  }

  // Reads the grid and returns its token. The read counter and progress list are cleared
  // afterwards, so later expectations such as "one extra read" count from here. It needs connect()
  // first, because it uses the simulator of the session.
  std::string readGrid() {
    Json grid = ok("readChannelGrid");
    session.sim->resetStats();
    std::lock_guard lock(eventsMu);
    progress.clear();
    return grid.value("token", "");
  }

  // A successful preview stages the transaction that write() then confirms, so the two belong
  // together and in this order.
  Json previewGrid(const std::string& token, const Json& changes) {
    return ok("previewChannelGrid", {{"token", token}, {"changes", changes}});
  }

  void write(const Json& preview) { ok("writeRegionTransaction", testing_support::confirmationsOf(preview)); }

  // Looks into the simulator's memory directly, so a check does not depend on the read commands
  // under test.
  Bytes onSim(std::uint32_t address, std::size_t length) { return session.sim->peek(address, length).value(); }
  Bytes recordOnSim(int slot) { return onSim(recordAddress(slot), 64); }
  std::uint8_t attributeOnSim(int slot) { return onSim(cps::kAttributesAddress + slot - 1, 1)[0]; }

  // Copies the messages out under the lock. A caller must not hold eventsMu already, since the
  // mutex is not recursive.
  std::vector<std::string> progressMessages() {
    std::lock_guard lock(eventsMu);
    std::vector<std::string> out;
    for (const Json& p : progress) out.push_back(p["message"]);
    return out;
  }

  testing_support::SimSession session;
  std::mutex eventsMu;
  std::vector<Json> progress;
  std::function<void(const Json&)> onProgress;
  // Declared after the mutex, the progress list and the hook, so App is destroyed before the
  // members its event sink refers to.
  ui::App app{"test"};
  // Must follow app, because members are initialised in declaration order and the table is built
  // from it.
  ui::CommandTable commands = ui::Bindings(app);
};

// ---- reading the grid ----

TEST_F(ChannelGridTest, ReadReturnsTheCatalogueUnderAFreshTokenAndReadsEachUsedBlockOnce) {
  // 23 slots have an attribute other than 0xFF: 1 to 20, 500, 501 and 999. Slot 501 is turned down
  // for its attribute, which leaves the 22 that the progress messages count.
  ChannelImage image;
  for (int slot = 1; slot <= 20; ++slot) image.channel(slot, 145000000 + slot * 12500, "CH", 0x02);
  image.channel(999, 438500000, "LAST", 0x05);
  image.put(500, Bytes(64, 0xFF), 0x03);  // used attribute, empty record
  // Low nibble 7 names no band, so the slot becomes an issue from its attribute alone. Its block
  // starts at 500 * 64 = 32000, while slot 500 lies in the block at 31872, so fetching slot 501
  // would show as a 13th block read.
  image.put(501, channelRecord(145500000, "ODD"), 0x07);
  connect(image);

  Json grid = ok("readChannelGrid");
  // 24 lower-case hex digits (without a regular expression: Windows's googletest lacks classes and counts).
  const std::string token = grid["token"].get<std::string>();
  // The form is pinned, not the value, because the token is new for each read.
  EXPECT_EQ(token.size(), 24u) << token;
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_EQ(grid["slotCount"], 999);
  ASSERT_EQ(grid["channels"].size(), 21u);
  // Channels come in slot order without the two problem slots, so index 20 holds slot 999.
  EXPECT_EQ(grid["channels"][20]["number"], 999);
  EXPECT_EQ(grid["channels"][20]["name"], "LAST");
  EXPECT_EQ(grid["issues"], Json::parse(R"([{"number":500,"reason":"信道频率为空"},
                                            {"number":501,"reason":"频段属性异常（0x07）"}])"));
  // 10 blocks for slots 1..20, one each for 500 and 999.
  EXPECT_EQ(session.sim->stats().reads, kAttributeRegionReads + 12);
  // Progress is reported after 16 slots and again at the end, not per slot; with 22 used slots
  // that gives 16/22 and 22/22.
  EXPECT_THAT(progressMessages(),
              ElementsAre("读取信道属性", "读取已启用信道 16/22", "读取已启用信道 22/22", "信道表读取完成"));
  // Taken after progressMessages() has returned, since that helper locks the same mutex.
  std::lock_guard lock(eventsMu);
  // The total is 0 at first: how many slots are used is not known until the attributes have been
  // read.
  EXPECT_EQ(progress.front(),
            Json({{"stage", "channel-grid-read"}, {"done", 0}, {"total", 0}, {"message", "读取信道属性"}}));
  EXPECT_EQ(progress.back(),
            Json({{"stage", "channel-grid-read"}, {"done", 1}, {"total", 1}, {"message", "信道表读取完成"}}));
}

TEST_F(ChannelGridTest, ReadNeedsARadio) {
  // Without connect() App has no session, and the command must say so with a code the page can act
  // on.
  EXPECT_EQ(refusal("readChannelGrid", Json::object()).code(), "not_connected");
}

TEST_F(ChannelGridTest, ReadWhoseSessionChangedMeanwhileIsStaleAndStoresNothing) {
  connect(ChannelImage().channel(1, 145500000, "A", 0x02));
  const std::string token = readGrid();
  auto other = cps::Radio::OpenOffline(ChannelImage().bytes());
  // With one used slot the 1/1 event arrives while the command is still running. Swapping the
  // radio there makes the finished result belong to a session that is no longer current.
  onProgress = [&](const Json& p) {
    if (p["message"] == "读取已启用信道 1/1") ui::AppAccess::useRadio(app, other);
  };
  cps::Error error = refusal("readChannelGrid", Json::object());
  EXPECT_EQ(error.code(), "stale_preview");
  EXPECT_EQ(error.text(), "电台连接已变化，请重新读取信道");

  // Neither the refused read nor the earlier one reached the session that is current now.
  onProgress = nullptr;
  // The snapshot is staged per session, so the new session must hold none at all, not even an
  // older one.
  EXPECT_FALSE(ui::AppAccess::session(app)->staged<std::shared_ptr<const ui::ChannelGridSnapshot>>().get());
  // The change itself is valid against the first image, so the refusal comes from the token and
  // not from the draft.
  EXPECT_EQ(refusal("previewChannelGrid",
                    {{"token", token}, {"changes", Json::parse(R"([{"number": 1, "source": 1, "fields": {"name": "B"}}])")}})
                .code(),
            "stale_preview");
  EXPECT_FALSE(ui::AppAccess::hasPendingTransaction(app));
}

TEST_F(ChannelGridTest, CancelledReadReturnsTheCancellationAndKeepsTheEarlierSnapshot) {
  ChannelImage image;
  // Odd slots 1 to 39 are 20 slots in 20 different blocks, so the number of block reads equals the
  // number of slots done.
  for (int slot = 1; slot <= 40; slot += 2) image.channel(slot, 145500000, "A", 0x02);
  connect(image);
  const std::string token = readGrid();
  cps::Context ctx = cps::Context::background().withCancel();
  onProgress = [&](const Json& p) {
    // Cancelling at 16/20 must leave 8 attribute reads and 16 block reads, that is 24 in all.
    if (p["message"] == "读取已启用信道 16/20") ctx.cancel();
  };
  auto result = call("readChannelGrid", Json::object(), ctx);
  ASSERT_FALSE(result);
  // The command reports DialogCancelled, whereas the planner on its own returns Cancelled.
  EXPECT_TRUE(result.error().is(cps::ErrorKind::DialogCancelled));
  EXPECT_EQ(session.sim->stats().reads, kAttributeRegionReads + 16) << "no block is read after the cancellation";
  // A cancellation is the user's own choice and must not be kept as the last error.
  EXPECT_EQ(ui::AppAccess::lastError(app), "");

  // The hook refers to ctx, a local of this test that is gone before the fixture is, so it is
  // removed once it has done its work.
  onProgress = nullptr;
  // The old token still works, which shows that the cancelled read did not replace or drop the
  // earlier snapshot.
  previewGrid(token, Json::parse(R"([{"number": 1, "source": 1, "fields": {"name": "B"}}])"));
}

// ---- previewing drafts ----

TEST_F(ChannelGridTest, MalformedBatchesFailWholeAndStageNothing) {
  // The four slots cover the states a source can be in: 1 and 2 are good, 3 has a used attribute
  // over an erased record, and 4 has a good record under an empty attribute.
  ChannelImage image;
  image.channel(1, 145500000, "ONE", 0x02);
  image.channel(2, 438500000, "TWO", 0x05);
  image.put(3, Bytes(64, 0xFF), 0x02);
  image.put(4, channelRecord(145500000, "GONE"), 0xFF);
  connect(image);
  const std::string token = readGrid();

  struct Case {
    const char* name;
    const char* changes;
    const char* message;
  };
  // Messages are compared in full because they name the slot at fault. For a bad source that can
  // be the source itself, as with CH003, or the target that asked for it, as with CH002.
  const Case cases[] = {
      {"no change", R"([])", "信道草稿数量无效"},
      {"number 0", R"([{"number": 0, "source": 1}])", "目标信道超出范围或有重复"},
      {"number 1000", R"([{"number": 1000, "source": 1}])", "目标信道超出范围或有重复"},
      {"same slot twice", R"([{"number": 1, "clear": true}, {"number": 1, "clear": true}])",
       "目标信道超出范围或有重复"},
      {"clear with fields", R"([{"number": 7, "clear": true, "fields": {"name": "X"}}])", "CH007 同时提交了清空和修改"},
      {"clear with a source", R"([{"number": 7, "clear": true, "source": 1}])", "CH007 同时提交了清空和修改"},
      {"source 1000", R"([{"number": 7, "source": 1000}])", "CH007 的源信道超出范围"},
      {"negative source", R"([{"number": 7, "source": -1}])", "CH007 的源信道超出范围"},
      {"source empty in the snapshot", R"([{"number": 2, "source": 4}])", "CH002 的源信道未启用"},
      {"source that does not decode", R"([{"number": 2, "source": 3}])", "源信道 CH003 无效：信道频率为空"},
      {"new slot without frequency", R"([{"number": 2, "fields": {"name": "X"}}])", "请先填写 CH002 的接收频率"},
      {"codec refusal", R"([{"number": 1, "source": 1, "fields": {"power": 7}}])", "CH001：功率档必须在 0..2"},
      {"unknown key", R"([{"number": 1, "source": 1, "fields": {"number": 2}}])",
       "CH001：信道草稿包含未知或不受支持的字段"},
      {"a later change fails after good ones",
       R"([{"number": 1, "source": 1, "fields": {"name": "OK"}}, {"number": 2, "source": 2, "fields": {"squelch": 10}}])",
       "CH002：静噪等级必须在 0..9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cps::Error error = refusal("previewChannelGrid", {{"token", token}, {"changes", Json::parse(c.changes)}});
    EXPECT_EQ(error.code(), "invalid_grid_change");
    EXPECT_EQ(error.name(), "CPS");
    EXPECT_EQ(error.text(), c.message);
    // Checked after each case. It matters most for the last one, whose first change is fine and
    // must still not be staged alone.
    EXPECT_FALSE(ui::AppAccess::hasPendingTransaction(app));
  }
  // The batch also contains slot 1000, which is out of range. Getting the message about the count
  // shows that the size is checked before the single targets.
  Json thousand = Json::array();
  for (int slot = 1; slot <= 1000; ++slot) thousand.push_back({{"number", slot}, {"clear", true}});
  EXPECT_EQ(refusal("previewChannelGrid", {{"token", token}, {"changes", thousand}}).text(), "信道草稿数量无效");
  EXPECT_EQ(session.sim->stats().reads, 0u) << "every refused slot lay in a block the snapshot holds";
}

TEST_F(ChannelGridTest, PreviewAgainstAnotherReadOrSessionIsStale) {
  connect(ChannelImage().channel(1, 145500000, "ONE", 0x02));
  // The edit would be accepted against a current snapshot, as the last line of the test shows, so
  // a refusal before that is due to the token.
  const Json edit = Json::parse(R"([{"number": 1, "source": 1, "fields": {"name": "X"}}])");
  auto staleFor = [&](const std::string& token) {
    cps::Error error = refusal("previewChannelGrid", {{"token", token}, {"changes", edit}});
    EXPECT_EQ(error.code(), "stale_preview");
    EXPECT_EQ(error.text(), "电台或信道表读取已变化，请重新读取");
  };
  {
    SCOPED_TRACE("no grid read yet");
    // Has the length and alphabet of a real token, so it fails for being unknown and not for its
    // form.
    staleFor(std::string(24, 'a'));
  }
  // The second read replaces the snapshot of the first, although the radio's contents are the
  // same.
  const std::string older = readGrid();
  const std::string newer = readGrid();
  {
    SCOPED_TRACE("the token of an older read");
    staleFor(older);
  }
  {
    SCOPED_TRACE("a new session starts without the snapshot");
    // The new radio holds the same channel. Equal contents do not carry a token over to another
    // session.
    ui::AppAccess::useRadio(app, cps::Radio::OpenOffline(ChannelImage().channel(1, 145500000, "ONE", 0x02).bytes()));
    staleFor(newer);
  }
  {
    SCOPED_TRACE("closing the session drops the snapshot");
    ui::AppAccess::useRadio(app, session.radio);
    const std::string token = readGrid();
    // Closing and then using the same radio again starts a new session, so the snapshot goes with
    // the session and not with the radio object.
    ASSERT_TRUE(app.closeRadio());
    ui::AppAccess::useRadio(app, session.radio);
    staleFor(token);
  }
  previewGrid(readGrid(), edit);
}

TEST_F(ChannelGridTest, PreviewNeedsAWritableSession) {
  // With this version the grid can still be read; the refusal comes at the preview, before a user
  // could confirm anything.
  connect(ChannelImage().channel(1, 145500000, "ONE", 0x02), {.Version = "7.00.01"});
  const std::string token = readGrid();
  EXPECT_EQ(
      refusal("previewChannelGrid", {{"token", token}, {"changes", Json::parse(R"([{"number": 1, "source": 1}])")}})
          .code(),
      "read_only");
}

TEST_F(ChannelGridTest, PreviewWriteAndRereadTouchOnlyTheDraftedBlocks) {
  // Slots 10 and 11 look like neighbours but lie in different blocks, at 512 and 640, so slot 11
  // shows whether an undrafted block is left alone.
  ChannelImage image;
  image.channel(10, 145500000, "TEN", 0x32);
  image.channel(11, 145525000, "ELEVEN", 0x02);
  image.channel(400, 438500000, "FOUR", 0x05);
  image.channel(998, 145600000, "END", 0x02);
  connect(image);
  const std::string token = readGrid();

  // The batch has one change of each kind: a rename, a move to another band, a clear and a new
  // slot without a source.
  Json preview = previewGrid(token, Json::parse(R"([
      {"number": 10, "source": 10, "fields": {"name": "中继"}},
      {"number": 400, "source": 400, "fields": {"frequencyHz": 145650000}},
      {"number": 998, "clear": true},
      {"number": 700, "fields": {"frequencyHz": 438500000}}])"));
  EXPECT_EQ(preview["atomicNote"], "写入前重新核对相关信道块和属性表，发现变化就中止。写入中断时会报告已完成的区域。");
  ASSERT_EQ(preview["regions"].size(), 2u);
  EXPECT_EQ(preview["regions"][0]["region"]["id"], "channels");
  EXPECT_EQ(preview["regions"][1]["region"]["id"], "attributes");
  EXPECT_EQ(preview["regions"][0]["changedBlocks"], 3) << "blocks of 10, 400 and 700; the cleared 998 keeps its bytes";
  // Slot 10 is not among them: a rename keeps its attribute 0x32.
  EXPECT_EQ(preview["regions"][1]["changedBytes"], 3) << "attributes of 400, 998 and 700";
  EXPECT_EQ(session.sim->stats().reads, 1u) << "one extra read: the block of slot 700, empty at read time";

  session.sim->resetStats();
  write(preview);
  std::vector<radiosim::WrittenBlock> channelWrites;
  // Attribute writes lie from kAttributesAddress up and are filtered out here; their result is
  // checked byte by byte below.
  for (const auto& block : session.sim->writeLog()) {
    if (block.address < cps::kAttributesAddress) channelWrites.push_back(block);
  }
  // Whole blocks are written in ascending address order. There is no entry for slot 998, whose
  // record does not change, nor for the untouched slot 11.
  EXPECT_THAT(channelWrites,
              ElementsAre(radiosim::WrittenBlock{blockAddress(10), 128}, radiosim::WrittenBlock{blockAddress(400), 128},
                          radiosim::WrittenBlock{blockAddress(700), 128}));
  EXPECT_EQ(attributeOnSim(10), 0x32);
  // 145.65 MHz lies in band 2, so the low nibble moves from 5 to 2.
  EXPECT_EQ(attributeOnSim(400), 0x02);
  EXPECT_EQ(attributeOnSim(998), 0xFF);
  EXPECT_EQ(attributeOnSim(700), 0x05);
  EXPECT_EQ(recordOnSim(998), markedRecord(145600000, "END"));

  Json grid = ok("readChannelGrid");
  // Slots 10, 11, 400 and 700 are left after 998 was cleared, which is why index 2 is slot 400.
  ASSERT_EQ(grid["channels"].size(), 4u);
  EXPECT_EQ(grid["channels"][0]["name"], "中继");
  EXPECT_EQ(grid["channels"][2]["number"], 400);
  // The band name follows the attribute, so this confirms that the new attribute and the new
  // frequency agree after the write.
  EXPECT_EQ(grid["channels"][2]["bandName"], "136–174 MHz");
  EXPECT_EQ(grid["channels"][3]["number"], 700);
  EXPECT_EQ(grid["channels"][3]["frequency"], "438.50000");
}

TEST_F(ChannelGridTest, EngineRefusalsPassThroughUnchanged) {
  connect(ChannelImage().channel(1, 145500000, "ONE", 0x02), {.Version = "8.01.52"});
  const Json changes = Json::parse(R"([{"number": 1, "source": 1, "fields": {"aprsTxChannel": 9}}])");
  cps::Error error = refusal("previewChannelGrid", {{"token", readGrid()}, {"changes", changes}});
  // The value passes the draft checks and is refused later for the firmware. The error keeps its
  // own code and is not turned into invalid_grid_change.
  EXPECT_EQ(error.code(), "aprs_tx_channel_unsupported");
  EXPECT_FALSE(ui::AppAccess::hasPendingTransaction(app));
}

// ---- the draft planner on its own ----

class ChannelGridPlanTest : public ::testing::Test {
 protected:
  // Builds the snapshot from the library calls, without App or a staged session. The counter is
  // reset last, so a test sees the reads of the planner alone.
  void open(const ChannelImage& image) {
    session = testing_support::openSimSession();
    ASSERT_TRUE(session.sim->loadImage(testing_support::withoutCredentials(image.bytes())));
    auto attributes =
        cps::ReadRegion(ctx, *session.radio, *cps::LookupRegion("attributes", cps::RegionScope::WithAuxiliary));
    ASSERT_TRUE(attributes);
    auto read = cps::ReadChannelBlocks(ctx, *session.radio, *attributes, {});
    ASSERT_TRUE(read);
    // The token is a plain word, since no command compares it here.
    snapshot = {"token", *attributes, read->Blocks};
    session.sim->resetStats();
  }

  cps::Result<ui::ChannelGridPlan> plan(const char* changes) {
    // Going through decodeArgs keeps the drafts in the JSON form the command accepts, including
    // the difference between an absent field and a given one.
    auto decoded = ui::decodeArgs<ui::ChannelGridRequest>(Json{{"changes", Json::parse(changes)}});
    EXPECT_TRUE(decoded) << decoded.error().text();
    return ui::planChannelGrid(ctx, *session.radio, snapshot, decoded->changes);
  }

  ui::ChannelGridPlan planned(const char* changes) {
    auto result = plan(changes);
    EXPECT_TRUE(result) << result.error().text();
    return result ? *result : ui::ChannelGridPlan{};
  }

  // Keeps the order of the plan, so tests can check that the spans ascend, and confirms that each
  // span belongs to the channels region.
  static std::vector<std::uint32_t> spanAddresses(const ui::ChannelGridPlan& p) {
    std::vector<std::uint32_t> out;
    for (const cps::Region& span : p.spans) {
      EXPECT_EQ(span.ID, "channels");
      out.push_back(span.Address);
    }
    return out;
  }

  // The target record of `slot` within the plan's concatenated blocks.
  static Bytes targetRecord(const ui::ChannelGridPlan& p, int slot) {
    // The plan joins its spans without gaps, so offset is the total size of the spans passed so
    // far. With spans at 0, 128 and 12672, slot 200 at 12736 is found at 256 + 12736 - 12672 =
    // 320.
    std::size_t offset = 0;
    for (const cps::Region& span : p.spans) {
      if (span.Address == blockAddress(slot)) return sliceOf(p.target, offset + recordAddress(slot) - span.Address, 64);
      offset += span.Size;
    }
    ADD_FAILURE() << "slot " << slot << " is not in the plan";
    return {};
  }

  // A member and not a local, so that the cancellation test can swap it for a context it can
  // cancel.
  cps::Context ctx = cps::Context::background();
  testing_support::SimSession session;
  ui::ChannelGridSnapshot snapshot;
};

TEST_F(ChannelGridPlanTest, NewSlotGetsTheTemplateAndItsBandAndCostsOneReadForAnUnreadBlock) {
  open(ChannelImage().channel(1, 145500000, "ONE", 0x02));
  // Slot 51 starts at 50 * 64 = 3200, exactly on a block boundary. It takes the first half of the
  // block, and slot 52 is the second half checked at the end.
  auto p = planned(R"([{"number": 51, "fields": {"frequencyHz": 438500000}}])");
  EXPECT_THAT(spanAddresses(p), ElementsAre(blockAddress(51)));
  EXPECT_EQ(p.spans[0].Size, 128u);
  // The block was not in the snapshot, so its previous content had to be fetched and is erased.
  EXPECT_EQ(p.before, Bytes(128, 0xFF));
  EXPECT_EQ(session.sim->stats().reads, 1u);
  EXPECT_EQ(p.attributes[50], 0x05);

  auto channel = cps::DecodeChannel(51, targetRecord(p, 51), p.attributes[50]).value();
  EXPECT_EQ(channel.FrequencyHz, 438500000u);
  EXPECT_EQ(channel.Band, 5);
  // The draft gives just a frequency; the power, squelch, scan list and tones checked here come
  // from the template.
  EXPECT_EQ(channel.Power, 1);
  EXPECT_EQ(channel.Squelch, 1);
  EXPECT_EQ(channel.ScanList, 255);
  EXPECT_EQ(channel.RxTone.Kind, 0);
  EXPECT_EQ(channel.TxTone.Kind, 0);
  EXPECT_EQ(channel.Name, "");
  EXPECT_EQ(sliceOf(p.target, 64, 64), Bytes(64, 0xFF)) << "slot 52 stays erased";
}

TEST_F(ChannelGridPlanTest, NewSlotOverLeftoverBytesKeepsTheirReservedFields) {
  // The attribute says empty, but the old record is still there, as it is after a clear.
  open(ChannelImage().put(5, markedRecord(145500000, "OLD"), 0xFF));
  auto p = planned(R"([{"number": 5, "fields": {"frequencyHz": 145600000}}])");
  Bytes record = targetRecord(p, 5);
  // The new record is built on top of what lies in the slot, not on zeros, or the two marks would
  // be lost.
  EXPECT_EQ(record[50], 0xA5);
  EXPECT_EQ(record[63], 0x5A);
  EXPECT_EQ(cps::DecodeChannel(5, record, p.attributes[4])->Name, "") << "the template's empty name";
  EXPECT_EQ(p.attributes[4], 0x02) << "a new slot's attribute has no high nibble";
}

TEST_F(ChannelGridPlanTest, EditInPlaceKeepsTheAttributeUnlessTheFrequencyChangesBand) {
  // The low nibble 5 is the band and the high nibble 3 is a separate value that an edit has to
  // carry along.
  open(ChannelImage().channel(10, 438500000, "TEN", 0x35));
  struct Case {
    const char* name;
    const char* changes;
    std::uint8_t attribute;
  };
  // Moving from 438.5 to 145.5 MHz changes band 5 to 2 and gives 0x32; 439 MHz is still band 5, so
  // 0x35 stays.
  const Case cases[] = {
      {"name only", R"([{"number": 10, "source": 10, "fields": {"name": "X"}}])", 0x35},
      {"frequency in the same band", R"([{"number": 10, "source": 10, "fields": {"frequencyHz": 439000000}}])", 0x35},
      {"frequency in another band", R"([{"number": 10, "source": 10, "fields": {"frequencyHz": 145500000}}])", 0x32},
      {"no fields", R"([{"number": 10, "source": 10}])", 0x35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Planning does not write to the radio or the snapshot, so the cases all start from the same
    // state.
    auto p = planned(c.changes);
    EXPECT_EQ(p.attributes[9], c.attribute);
    Bytes record = targetRecord(p, 10);
    EXPECT_EQ(record[50], 0xA5);
    EXPECT_EQ(record[63], 0x5A);
  }
}

TEST_F(ChannelGridPlanTest, PastesReadTheSourceAsItWasInTheSnapshot) {
  open(ChannelImage()
           .channel(3, 145500000, "THREE", 0x12)
           .channel(4, 438500000, "FOUR", 0x05)
           .channel(200, 438600000, "TWOHUNDRED", 0x25));
  const Bytes three = markedRecord(145500000, "THREE");
  const Bytes twoHundred = markedRecord(438600000, "TWOHUNDRED");

  // Slot 3 is edited and is also the source for slot 4, so the order of work within the batch
  // would show if the planner read from its own output.
  auto p = planned(R"([{"number": 3, "source": 3, "fields": {"name": "NEW"}},
                        {"number": 4, "source": 3},
                        {"number": 1, "source": 200}])");
  // The block of slot 200 is part of the plan although it is just a source, so its bytes are there
  // for comparison too.
  EXPECT_THAT(spanAddresses(p), ElementsAre(0, blockAddress(3), blockAddress(200)));
  EXPECT_EQ(targetRecord(p, 4), three) << "slot 4 gets slot 3 as read, not as edited in the same batch";
  // A paste takes the whole attribute of the source, high nibble included, unlike a new slot.
  EXPECT_EQ(p.attributes[3], 0x12);
  EXPECT_EQ(targetRecord(p, 1), twoHundred);
  EXPECT_EQ(p.attributes[0], 0x25);
  // The third span starts at 128 + 128 = 256 in the joined bytes.
  EXPECT_EQ(sliceOf(p.before, 256, 128), sliceOf(p.target, 256, 128)) << "the source block is only looked at";
  EXPECT_EQ(session.sim->stats().reads, 1u) << "the block of slot 1, empty at read time";
}

TEST_F(ChannelGridPlanTest, ClearDropsTheAttributeAndKeepsTheRecord) {
  open(ChannelImage().channel(7, 145500000, "SEVEN", 0x02).channel(999, 438500000, "LAST", 0x05));
  auto p = planned(R"([{"number": 7, "clear": true}, {"number": 999, "clear": true}])");
  // Slot 999 starts at 998 * 64 = 63872, which is 0xF980.
  EXPECT_THAT(spanAddresses(p), ElementsAre(blockAddress(7), 0xF980));
  EXPECT_EQ(p.spans[1].Size, 64u) << "the last block holds slot 999 only";
  // Clearing changes no record byte, so the blocks are in the plan with equal contents and the
  // difference lies in the attributes.
  EXPECT_EQ(p.before, p.target);
  EXPECT_EQ(p.attributes[6], 0xFF);
  EXPECT_EQ(p.attributes[998], 0xFF);
  // The table has 1024 bytes, of which the first 999 belong to channels; indexes 999 to 1023 must
  // come through unchanged.
  EXPECT_EQ(sliceOf(p.attributes, 999, 25), sliceOf(snapshot.attributes, 999, 25)) << "VFO and reserved bytes";
}

TEST_F(ChannelGridPlanTest, ExtraBlockReadFailureIsAPlainErrorNamingTheSlot) {
  open(ChannelImage().channel(1, 145500000, "ONE", 0x02));
  // The simulated radio fails from the next request on. Slot 60 lies in a block that was not read,
  // so that request is the planner's extra read.
  session.sim->dieAfter(0);
  auto result = plan(R"([{"number": 60, "fields": {"frequencyHz": 145500000}}])");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().text(), StartsWith("补读 CH060 所在信道块："));
  EXPECT_FALSE(result.error().is(cps::ErrorKind::Bridge));
}

TEST_F(ChannelGridPlanTest, CancelledBatchReadsNothingMore) {
  open(ChannelImage().channel(1, 145500000, "ONE", 0x02));
  ctx = cps::Context::background().withCancel();
  ctx.cancel();
  // The block of slot 1 is already in the snapshot, so no read takes place that could notice the
  // cancellation on the way.
  auto untouched = plan(R"([{"number": 1, "source": 1, "fields": {"name": "X"}}])");
  ASSERT_FALSE(untouched);
  EXPECT_TRUE(untouched.error().is(cps::ErrorKind::Cancelled)) << "checked at the end of the batch too";
  // This draft does need another block, and the cancellation must stop it before the request goes
  // out.
  auto unread = plan(R"([{"number": 60, "fields": {"frequencyHz": 145500000}}])");
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().is(cps::ErrorKind::Cancelled));
  EXPECT_EQ(session.sim->stats().reads, 0u);
}

TEST(ChannelGridOffline, PlansAgainstAnOfflineImage) {
  auto radio = cps::Radio::OpenOffline(ChannelImage().channel(2, 145500000, "TWO", 0x02).bytes());
  const auto& memory = radio->memory();
  // The snapshot carries the attributes but no blocks, which forces the planner to fetch block 0
  // even though slot 2 is used.
  ui::ChannelGridSnapshot snapshot{
      "t", Bytes(memory.begin() + cps::kAttributesAddress, memory.begin() + cps::kAttributesAddress + 1024), {}};
  std::vector<ui::ChannelGridChange> changes(1);
  changes[0].number = 2;
  changes[0].source = 2;
  changes[0].drafted["squelch"] = 4;
  auto p = ui::planChannelGrid(cps::Context::background(), *radio, snapshot, changes);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->before, sliceOf(memory, 0, 128)) << "a block missing from the snapshot is read from the image";
  // Slot 2 starts at byte 64 of its block and squelch is byte 23 of a record, hence index 87.
  EXPECT_EQ(p->target[64 + 23], 4);
}

// ---- bulk copy ----

TEST(ChannelCopyPlan, OverlappingRunsCopyTheContentsAsRead) {
  ChannelImage image;
  for (int slot = 1; slot <= 5; ++slot) image.channel(slot, 145000000 + slot * 100000, "S", 0x02);
  const Bytes& memory = image.bytes();
  const Bytes records = sliceOf(memory, 0, cps::kChannelAreaBytes);
  const Bytes attributes = sliceOf(memory, cps::kAttributesAddress, 1024);

  // The sources are given out of order on purpose; they are copied in ascending slot order,
  // whatever the order of selection.
  auto sources = ui::sortedCopySources({.sources = {5, 3, 1, 4, 2}, .first = 3});
  ASSERT_TRUE(sources);
  EXPECT_THAT(*sources, ElementsAre(1, 2, 3, 4, 5));
  auto plan = ui::planChannelCopy(records, attributes, *sources, 3);
  ASSERT_TRUE(plan) << plan.error().text();
  // Slot 5 must get the original slot 3, although slot 3 is itself replaced by slot 1. Copying in
  // place from low to high would put slot 1's record there instead.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sliceOf(plan->records, recordAddress(3 + i), 64), sliceOf(records, recordAddress(1 + i), 64)) << i;
  }
  EXPECT_EQ(sliceOf(plan->records, 0, 128), sliceOf(records, 0, 128)) << "slots 1 and 2 keep their records";
  EXPECT_EQ(plan->summary.overwrite, 3) << "targets 3..5 were used and change";
  // Five sources from slot 3 on fill 3 to 7; of these, 6 and 7 were empty and do not count as
  // overwritten.
  EXPECT_EQ(plan->summary.last, 7);
}

TEST(ChannelCopyPlan, OverwriteCountsOccupiedTargetsWhoseContentChanges) {
  const Bytes source = markedRecord(145500000, "SRC");
  struct Case {
    const char* name;
    Bytes targetRecord;
    std::uint8_t targetAttribute;
    int overwrite;
  };
  // A target counts when it holds something, be it an attribute or leftover record bytes, and the
  // copy would change its record or attribute. The last case has the right record already and
  // counts because its attribute changes from 0xFF to 0x02.
  const Case cases[] = {
      {"erased and empty", Bytes(64, 0xFF), 0xFF, 0},
      {"same record, same attribute", source, 0x02, 0},
      {"same record, other attribute high nibble", source, 0x12, 1},
      {"other record, same attribute", markedRecord(145600000, "SRC"), 0x02, 1},
      {"empty attribute but leftover bytes", source, 0xFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelImage image;
    image.put(1, source, 0x02).put(9, c.targetRecord, c.targetAttribute);
    auto plan = ui::planChannelCopy(sliceOf(image.bytes(), 0, cps::kChannelAreaBytes),
                                    sliceOf(image.bytes(), cps::kAttributesAddress, 1024), std::vector<std::int64_t>{1}, 9);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->summary.overwrite, c.overwrite);
    // The attribute is copied as a whole byte in each case, so the old high nibble of the target,
    // as in 0x12, does not survive.
    EXPECT_EQ(plan->attributes[8], 0x02);
  }
}

TEST_F(ChannelGridTest, CopyRefusesBadRangesAndSources) {
  ChannelImage image;
  image.channel(1, 145500000, "ONE", 0x02);
  // The attribute makes the slot look used, so the refusal has to come from decoding the record.
  image.put(2, Bytes(64, 0xFF), 0x02);
  connect(image);
  struct Case {
    const char* name;
    Json args;
    const char* code;
    const char* message;
  };
  const char* range = "请选中信道，目标连续槽位须在 CH001–CH999 内";
  // "run past 999" starts at a valid slot, but two sources from 999 on would end at 1000. The
  // source cases use a valid range, so their code is the one for sources.
  const Case cases[] = {
      {"no sources", {{"sources", Json::array()}, {"first", 5}}, "invalid_copy_range", range},
      {"first 0", {{"sources", Json::array({1})}, {"first", 0}}, "invalid_copy_range", range},
      {"first 1000", {{"sources", Json::array({1})}, {"first", 1000}}, "invalid_copy_range", range},
      {"run past 999", {{"sources", Json::array({1, 3})}, {"first", 999}}, "invalid_copy_range", range},
      {"source 0", {{"sources", Json::array({0, 1})}, {"first", 5}}, "invalid_copy_source", "源信道编号无效或重复"},
      {"source 1000",
       {{"sources", Json::array({1, 1000})}, {"first", 5}},
       "invalid_copy_source",
       "源信道编号无效或重复"},
      {"duplicate source",
       {{"sources", Json::array({1, 3, 1})}, {"first", 5}},
       "invalid_copy_source",
       "源信道编号无效或重复"},
      {"empty source",
       {{"sources", Json::array({1, 3})}, {"first", 5}},
       "invalid_copy_source",
       "CH003 已不是有效信道，请刷新列表"},
      {"undecodable source",
       {{"sources", Json::array({2})}, {"first", 5}},
       "invalid_copy_source",
       "CH002 无法复制：信道频率为空"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cps::Error error = refusal("previewChannelCopy", c.args);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.text(), c.message);
    EXPECT_FALSE(ui::AppAccess::hasPendingTransaction(app));
  }
}

TEST_F(ChannelGridTest, CopyChecksItsRangeBeforeTheSession) {
  // No radio is connected in either call. The bad range is reported first, and the good one gets
  // as far as the check for a session.
  EXPECT_EQ(refusal("previewChannelCopy", {{"sources", Json::array({1})}, {"first", 1000}}).code(),
            "invalid_copy_range");
  EXPECT_EQ(refusal("previewChannelCopy", {{"sources", Json::array({1})}, {"first", 5}}).code(), "not_connected");
}

TEST_F(ChannelGridTest, CopyToTheLastSlotsPreviewsAndWritesBothWholeRegions) {
  connect(ChannelImage().channel(1, 145500000, "ONE", 0x02).channel(2, 438500000, "TWO", 0x15));
  // Sorting puts source 1 into slot 998 and source 2 into slot 999, although they were listed as
  // 2, 1.
  Json result = ok("previewChannelCopy", {{"sources", Json::array({2, 1})}, {"first", 998}});
  EXPECT_EQ(result["copy"], Json({{"count", 2}, {"first", 998}, {"last", 999}, {"overwrite", 0}}));
  const Json& transaction = result["transaction"];
  ASSERT_EQ(transaction["regions"].size(), 2u);
  EXPECT_EQ(transaction["regions"][0]["region"]["id"], "channels");
  EXPECT_EQ(transaction["regions"][0]["changedBlocks"], 2) << "998 and 999 lie in two blocks";
  EXPECT_EQ(transaction["regions"][1]["changedBytes"], 2);
  // The note differs from the one of a grid preview, because a copy reads both regions again in
  // full before writing.
  EXPECT_THAT(transaction["atomicNote"].get<std::string>(), StartsWith("写入前会重新读取全部区域"));
  {
    // The lock is confined to this block, since the event sink takes the same mutex if write()
    // sends progress.
    std::lock_guard lock(eventsMu);
    ASSERT_FALSE(progress.empty());
    for (const Json& p : progress) EXPECT_EQ(p["stage"], "channel-copy-read");
  }

  write(transaction);
  EXPECT_EQ(recordOnSim(998), markedRecord(145500000, "ONE"));
  EXPECT_EQ(recordOnSim(999), markedRecord(438500000, "TWO"));
  EXPECT_EQ(attributeOnSim(998), 0x02);
  // The high nibble of 0x15 arrives as well: a copy does not work out the attribute anew from the
  // frequency.
  EXPECT_EQ(attributeOnSim(999), 0x15);
}

}  // namespace
