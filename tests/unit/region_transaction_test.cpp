/*
 * Exercises the staged write of configuration regions from preview to verified result, mostly
 * through the command table and against a simulated radio or an offline image. A preview takes
 * target bytes, stages one transaction and returns a token plus a token and confirmation text for
 * each region; the write command must get these back. It then rereads the targets, stops if they
 * changed, writes the differing blocks and verifies them. An attempt uses the staged preview up
 * even when it is refused. The fixtures share one App, whose events are recorded for the checks,
 * and the last tests call the block writer directly without previews.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app_access.hpp"
#include "ui/regions/regions.hpp"
#include "cps/channels/channel_tables.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/memory/region_write.hpp"
#include "confirmations.hpp"
#include "sim_link.hpp"
#include "patterned_bytes.hpp"
#include "sim_radio.hpp"
#include "sim_session.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_transaction.hpp"

namespace {

using testing_support::confirmationsOf;

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using cps::Bytes;
using ui::Json;

// The lookup result is dereferenced at once, so the id has to be a known one. An id may be an
// alias: "lock_freq" yields the band_groups region.
const cps::Region& regionOf(std::string_view id) { return *cps::LookupRegion(id, cps::RegionScope::WithAuxiliary); }

// Every catalogue region holds its own pattern; channel records and attributes stay erased.
Bytes patternedImage() {
  // 0xFF is the erased state of flash memory. The seed grows with each region, so bytes that end
  // up in the wrong region do not match what is expected there.
  Bytes image(cps::kWindowSize, 0xFF);
  unsigned seed = 1;
  for (const cps::Region& region : cps::RegionCatalog()) {
    auto bytes = testing_support::patternedBytes(region.Size, seed++);
    std::ranges::copy(bytes, image.begin() + region.Address);
  }
  // Calibration gets its pattern in a separate step after the loop, with a seed of its own, so its
  // content does not depend on what the catalogue contains.
  auto calibration = testing_support::patternedBytes(regionOf("calibration").Size, 99);
  std::ranges::copy(calibration, image.begin() + regionOf("calibration").Address);
  return image;
}

// Holds an App, its command table and a record of the events it sends. No radio is connected at
// the start, which the not_connected tests rely on; a test picks connectSim for a live link or
// openOffline for an image in memory. Both may be called again within a test to start from fresh
// content.
class RegionTransactionTest : public ::testing::Test {
 protected:
  RegionTransactionTest() {
    app.configure([&](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        // The mutex is still held while onEvent runs. A hook must therefore not call payloadsOf or
        // clearEvents, nor cause another event on the same thread, because std::mutex is not
        // recursive and the test would hang.
        std::lock_guard lock(eventsMu);
        events.emplace_back(std::string(event), payload);
        if (onEvent) onEvent(event, payload);
        return {};
      };
    });
  }

  // Opens a new simulated session each time, so in a loop over cases no case sees the writes or
  // faults of the one before. A failing ASSERT here leaves only this helper, not the calling test.
  void connectSim(radiosim::Options options = {}) {
    session = testing_support::openSimSession(options);
    ASSERT_TRUE(session.sim->loadImage(testing_support::withoutCredentials(patternedImage())));
    ui::AppAccess::useRadio(app, session.radio);
  }

  // Uses the same patterned image without any link. Writes then go to the image, so a test can
  // check the result through current() just as with a live radio.
  void openOffline() {
    offline = cps::Radio::OpenOffline(patternedImage());
    ui::AppAccess::useRadio(app, offline);
  }

  std::shared_ptr<cps::Radio> currentRadio() { return *ui::AppAccess::radio(app); }

  // Runs a command by name, as a client would. at() throws for an unknown name, so a misspelt
  // command fails the test loudly instead of adding an empty entry to the table.
  cps::Result<Json> call(const std::string& command, const Json& args = Json::object(),
                         const cps::Context& ctx = cps::Context::background()) {
    return commands.at(command)(ctx, args);
  }

  // For commands expected to succeed. The streamed text is evaluated only when the expectation
  // fails, so error() is not asked of a successful result. After a failure the test goes on with a
  // null Json.
  Json ok(const std::string& command, const Json& args = Json::object()) {
    auto result = call(command, args);
    EXPECT_TRUE(result) << command << ": " << result.error().text();
    return result ? *result : Json();
  }

  cps::Error refusal(const std::string& command, const Json& args = Json::object()) {
    auto result = call(command, args);
    EXPECT_FALSE(result) << command << " was not refused";
    return result ? cps::Error::plain("(accepted)") : result.error();
  }

  // The region as it is now on the current radio.
  Bytes current(std::string_view id) {
    // Reads through the radio object, so it needs a working link and counts in the simulator's
    // read statistics. Use onSim once a fault has been armed.
    auto bytes = cps::ReadRegion(cps::Context::background(), *currentRadio(), regionOf(id));
    EXPECT_TRUE(bytes) << bytes.error().text();
    return bytes ? *bytes : Bytes();
  }

  // The current contents with the bytes at `offsets` (those inside the region) flipped.
  Bytes changed(std::string_view id, std::initializer_list<std::size_t> offsets = {1, 257}) {
    Bytes bytes = current(id);
    // XOR with a non-zero value is certain to change a byte. The default offsets 1 and 257 fall in
    // the first and third 128-byte blocks, leaving the one between untouched. Offsets past the end
    // are skipped without notice, so a region of one block gets a single changed byte.
    for (std::size_t offset : offsets) {
      if (offset < bytes.size()) bytes[offset] ^= 0x5A;
    }
    return bytes;
  }

  static Json base64Map(const cps::RegionData& targets) {
    Json regions = Json::object();
    for (const auto& [id, bytes] : targets) regions[id] = cps::encodeBase64(bytes);
    return regions;
  }

  Json preview(const cps::RegionData& targets) {
    return ok("previewRegionTransaction", {{"regions", base64Map(targets)}});
  }

  // Returns copies made under the lock, so the caller can index them freely. Calling back() on the
  // result needs at least one event of that name.
  std::vector<Json> payloadsOf(const std::string& name) {
    std::lock_guard lock(eventsMu);
    std::vector<Json> out;
    for (const auto& [event, payload] : events) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }

  void clearEvents() {
    std::lock_guard lock(eventsMu);
    events.clear();
  }

  // Stages a preview as a command does, behind a gate of its own that is released again.
  cps::Result<ui::TransactionPreview> previewUnderGate(const std::shared_ptr<cps::Radio>& radio,
                                                       const cps::RegionData& targets,
                                                       const cps::RegionData& baseline = {},
                                                       std::span<const cps::Region> spans = {}) {
    // This route can pass a baseline and spans, which the preview command's arguments in these
    // tests do not carry. op ends with this function, so the gate is free again when the test goes
    // on to run the write command.
    auto op = app.begin(cps::Context::background(), "预检");
    if (!op) return cps::fail(op.error());
    return ui::previewRegionDataWithChannels(*op, radio, targets, baseline, spans);
  }

  std::vector<radiosim::WrittenBlock> simWrites() { return session.sim->writeLog(); }
  // The simulated radio's memory, whatever state its link is in.
  Bytes onSim(std::string_view id) { return session.sim->peek(regionOf(id).Address, regionOf(id).Size).value(); }

  testing_support::SimSession session;
  std::shared_ptr<cps::Radio> offline;
  std::mutex eventsMu;
  std::vector<std::pair<std::string, Json>> events;
  std::function<void(std::string_view, const Json&)> onEvent;
  // Declared after the event members, because its event sink uses them, and before commands, which
  // is built from it. Members are destroyed in reverse order, so the mutex, the list and the hook
  // outlive the App.
  ui::App app{"test"};
  ui::CommandTable commands = ui::Bindings(app);
};

TEST(RegionTransactionRules, WriteOrderRanksCatalogueThenChannelsThenAttributesThenTheRest) {
  // Only the ids matter for the order, so the byte lists stay empty. The last two expected ids,
  // calibration and lock_freq, are the ones outside the three ranked groups.
  cps::RegionData targets;
  for (const char* id : {"lock_freq", "attributes", "calibration", "messages", "channels", "vfo", "general", "aprs"}) {
    targets.emplace(id, Bytes{});
  }
  EXPECT_THAT(ui::orderedTargetIDs(targets),
              ElementsAre("vfo", "general", "aprs", "messages", "channels", "attributes", "calibration", "lock_freq"));
}

TEST(RegionTransactionRules, ConfirmationNamesTheRegionInUpperCaseAndTheDigestPrefix) {
  // Only the first eight characters of the digest go into the text, and the underscore of an id is
  // kept as it is.
  EXPECT_EQ(ui::writeRegionConfirmation("general", "0123abcdef"), "WRITE GENERAL 0123abcd");
  EXPECT_EQ(ui::writeRegionConfirmation("band_groups", "ffeeddccbb"), "WRITE BAND_GROUPS ffeeddcc");
}

TEST(RegionTransactionRules, SpanDigestBindsAddressAndSize) {
  cps::Region first = regionOf("channels");
  first.Address = 0x80;
  first.Size = 2;
  cps::Region second = first;
  second.Address = 0x1000;
  second.Size = 1;
  const Bytes bytes{0xAA, 0xBB, 0xCC};
  // Each span contributes its address and its size as four little-endian bytes each, then its own
  // part of the data. The first gives 80 00 00 00, 02 00 00 00, AA BB; the second gives 00 10 00
  // 00, 01 00 00 00, CC.
  const Bytes bound{0x80, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB, 0x00, 0x10, 0, 0, 1, 0, 0, 0, 0xCC};
  EXPECT_EQ(ui::regionDigest(std::vector{first, second}, bytes), cps::digestBytes(bound));
  // Without spans the digest is that of the bare bytes, so a whole region can be compared with an
  // ordinary SHA-256 of its content.
  EXPECT_EQ(ui::regionDigest({}, bytes), cps::digestBytes(bytes));
  // The same bytes at another address must give another digest; otherwise a confirmation for one
  // channel block would also fit a different one.
  second.Address = 0x1080;
  EXPECT_NE(ui::regionDigest(std::vector{first, second}, bytes), cps::digestBytes(bound));
}

TEST(RegionTransactionRules, RemainingRegionsFollowTheNamedOne) {
  std::vector<ui::PendingTransactionRegion> regions(3);
  regions[0].region = regionOf("general");
  regions[1].region = regionOf("scan");
  regions[2].region = regionOf("messages");
  // The names follow the order of the list, not the alphabet, and the named region itself is left
  // out. For the last one the answer is the word for "none" and not an empty string, because the
  // text is set into a sentence.
  EXPECT_EQ(ui::remainingRegions(regions, "general"), "扫描列表、预置短消息");
  EXPECT_EQ(ui::remainingRegions(regions, "scan"), "预置短消息");
  EXPECT_EQ(ui::remainingRegions(regions, "messages"), "无");
}

TEST_F(RegionTransactionTest, ReadPreviewWriteRereadWritesOnlyTheDifferingBlocks) {
  connectSim();
  // general is 296 bytes, three blocks of 128, 128 and 40, and offsets 5 and 200 touch the first
  // two. messages is 16384 bytes, and 16383 is the very last one, so the end of a large region is
  // covered too.
  const Bytes general = changed("general", {5, 200});
  const Bytes messages = changed("messages", {16383});
  const Bytes generalBefore = current("general");

  Json staged = preview({{"general", general}, {"messages", messages}});
  ASSERT_EQ(staged["regions"].size(), 2u);
  const Json& first = staged["regions"][0];
  EXPECT_EQ(first["region"]["id"], "general");
  EXPECT_EQ(first["sha256"], cps::digestBytes(general));
  EXPECT_EQ(first["beforeSha256"], cps::digestBytes(generalBefore));
  EXPECT_EQ(first["changedBytes"], 2);
  EXPECT_EQ(first["changedBlocks"], 2);
  EXPECT_EQ(first["confirmation"], "WRITE GENERAL " + cps::digestBytes(general).substr(0, 8));
  EXPECT_EQ(first["token"].get<std::string>().size(), 24u);
  // The transaction and each region have tokens of their own, and the write request needs both
  // kinds in their proper places.
  EXPECT_NE(first["token"], staged["token"]);
  EXPECT_EQ(staged["regions"][1]["region"]["id"], "messages");
  EXPECT_EQ(staged["changedBytes"], 3);
  EXPECT_EQ(staged["changedBlocks"], 3);
  EXPECT_EQ(staged["atomicNote"],
            "写入前会重新读取全部区域；任一区域已变化则整体中止。写入阶段不是固件级原子事务，失败结果会逐区报告。");
  EXPECT_EQ(payloadsOf("progress").back(),
            Json({{"stage", "transaction-preview"}, {"done", 1}, {"total", 1}, {"message", "2 个区域、3 B 差异"}}));
  EXPECT_TRUE(simWrites().empty());

  clearEvents();
  Json written = ok("writeRegionTransaction", confirmationsOf(staged));
  // blocks counts all blocks of the targets, 3 + 128 = 131, not the three that were actually
  // written. Progress uses the same total.
  EXPECT_EQ(written, Json({{"regions", {"general", "messages"}},
                           {"blocks", 3 + 128},
                           {"note", "写入目标已重新读取并通过 SHA-256 校验。多区域写入中断时，部分更新可能已生效。"}}));
  // Three blocks differ, so three writes are logged, in region order. The last address is the
  // start of messages, 0x2E000, plus 127 blocks of 0x80 bytes.
  EXPECT_THAT(simWrites(), ElementsAre(radiosim::WrittenBlock{0x13000, 128}, radiosim::WrittenBlock{0x13080, 128},
                                       radiosim::WrittenBlock{0x31F80, 128}));
  EXPECT_EQ(current("general"), general);
  EXPECT_EQ(current("messages"), messages);
  EXPECT_EQ(ok("readRegion", {{"id", "general"}})["sha256"], cps::digestBytes(general));

  std::vector<Json> steps;
  for (const Json& p : payloadsOf("progress")) {
    if (p["stage"] == "transaction-write") steps.push_back(p);
  }
  // Blocks that already match are counted as well, which gives 131 steps for three writes. Steps 1
  // to 3 belong to general, so index 3 is the first block of messages, reported as 4/131.
  ASSERT_EQ(steps.size(), 131u);
  EXPECT_EQ(steps.front(), Json({{"stage", "transaction-write"}, {"done", 1}, {"total", 131}, {"message", "写入通用设置 1/131 块"}}));
  EXPECT_EQ(steps[3]["message"], "写入预置短消息 4/131 块");
  EXPECT_EQ(steps.back()["message"], "写入预置短消息 131/131 块");
  EXPECT_EQ(payloadsOf("journal").back()["level"], "success");
  EXPECT_EQ(payloadsOf("journal").back()["message"], "2 个配置区域已写入并逐块校验：通用设置、预置短消息");
}

TEST_F(RegionTransactionTest, UnchangedTargetsAreStagedAndWriteNothing) {
  connectSim();
  // The target equals the present content. Such a preview is still staged and can be confirmed,
  // and the region is reported as done although no block is sent.
  Json staged = preview({{"scan", current("scan")}});
  EXPECT_EQ(staged["changedBytes"], 0);
  EXPECT_EQ(staged["changedBlocks"], 0);
  EXPECT_TRUE(ui::AppAccess::hasPendingTransaction(app));
  EXPECT_EQ(ok("writeRegionTransaction", confirmationsOf(staged))["regions"], Json({"scan"}));
  EXPECT_TRUE(simWrites().empty());
  EXPECT_GT(session.sim->stats().reads, 0u);
}

TEST_F(RegionTransactionTest, RefusedWriteTouchesNothingAndUsesThePreviewUp) {
  struct Case {
    const char* name;
    // Changes one thing in an otherwise correct request, so the refusal can only come from that
    // change.
    std::function<void(Json& request)> tamper;
    const char* code;
    // A function of the preview and not a plain string, because some messages quote the
    // confirmation text, which contains a digest known only after the preview. fixed() wraps the
    // texts that do not depend on it.
    std::function<std::string(const Json& preview)> message;
  };
  const auto fixed = [](const char* text) { return [text](const Json&) { return std::string(text); }; };
  // The checks go from the transaction token over the number of entries and duplicates to each
  // region's token and text. An entry renamed to another region is reported as a token mismatch of
  // the staged region left without an entry. Confirmation texts are compared exactly: neither
  // letter case nor a trailing space is forgiven.
  const Case cases[] = {
      {"wrong transaction token", [](Json& r) { r["token"] = std::string(24, '0'); }, "preview_required",
       fixed("请重新预检当前区域；预检凭据缺失或已过期")},
      {"empty transaction token", [](Json& r) { r["token"] = ""; }, "preview_required",
       fixed("请重新预检当前区域；预检凭据缺失或已过期")},
      {"a region's confirmation left out", [](Json& r) { r["regions"].erase(1); }, "confirmation_mismatch",
       fixed("确认项数量与预检区域数量不一致")},
      {"a region confirmed twice", [](Json& r) { r["regions"][1] = r["regions"][0]; }, "confirmation_mismatch",
       fixed("区域 general 的确认项重复")},
      {"region tokens swapped", [](Json& r) { std::swap(r["regions"][0]["token"], r["regions"][1]["token"]); },
       "confirmation_mismatch", fixed("通用设置 的预检 token 不匹配")},
      {"an entry for another region", [](Json& r) { r["regions"][1]["id"] = "scan"; }, "confirmation_mismatch",
       fixed("预置短消息 的预检 token 不匹配")},
      {"confirmation in lower case",
       [](Json& r) {
         std::string text = r["regions"][1]["confirmation"];
         // The text consists of ASCII letters, digits, underscores and a space, so tolower gets no
         // negative char values.
         std::ranges::transform(text, text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
         r["regions"][1]["confirmation"] = text;
       },
       "confirmation_required",
       [](const Json& p) {
         return cps::formatMessage("请输入确认文本“%s”后再继续", p["regions"][1]["confirmation"].get<std::string>());
       }},
      {"confirmation with a trailing space",
       [](Json& r) { r["regions"][0]["confirmation"] = r["regions"][0]["confirmation"].get<std::string>() + " "; },
       "confirmation_required",
       [](const Json& p) {
         return cps::formatMessage("请输入确认文本“%s”后再继续", p["regions"][0]["confirmation"].get<std::string>());
       }},
  };
  connectSim();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json staged = preview({{"general", changed("general")}, {"messages", changed("messages")}});
    // The preview and the changed() calls above have read the radio. Clearing the counters lets
    // the check below show that a refused request is turned down before any read.
    session.sim->resetStats();
    Json request = confirmationsOf(staged);
    c.tamper(request);
    cps::Error error = refusal("writeRegionTransaction", request);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.text(), c.message(staged));
    EXPECT_EQ(session.sim->stats().reads, 0u) << "refused before reading the radio";

    // This request is correct, yet it fails too: the tampered attempt has already used the preview
    // up. Each attempt after a refusal needs a new preview, which is why the loop stages one per
    // case.
    cps::Error retried = refusal("writeRegionTransaction", confirmationsOf(staged));
    EXPECT_EQ(retried.code(), "preview_required");
    EXPECT_TRUE(simWrites().empty());
  }
  // Pairs with the next test: other refusals carry the general name "CPS", while a wrong
  // confirmation text has its own name, so callers can tell the two apart without reading the
  // message.
  EXPECT_EQ(refusal("writeRegionTransaction", {{"confirmation", "x"}}).name(), "CPS");
}

TEST_F(RegionTransactionTest, ConfirmationRefusalCarriesItsOwnName) {
  connectSim();
  Json staged = preview({{"general", changed("general")}});
  Json request = confirmationsOf(staged);
  request["regions"][0]["confirmation"] = "WRITE";
  EXPECT_EQ(refusal("writeRegionTransaction", request).name(), "ConfirmationRequired");
}

TEST_F(RegionTransactionTest, ASecondPreviewReplacesTheFirst) {
  connectSim();
  Json first = preview({{"general", changed("general", {3})}});
  Json second = preview({{"general", changed("general", {4})}});
  EXPECT_NE(first["token"], second["token"]);
  // Presenting the replaced token does more than fail. It also uses up the second, newer preview,
  // as the next check shows.
  EXPECT_EQ(refusal("writeRegionTransaction", confirmationsOf(first)).code(), "preview_required");
  EXPECT_FALSE(ui::AppAccess::hasPendingTransaction(app));
  EXPECT_TRUE(simWrites().empty());
}

TEST_F(RegionTransactionTest, ChangeOnTheRadioSincePreviewStopsBeforeTheFirstWrite) {
  connectSim();
  Json staged = preview({{"general", changed("general")}, {"scan", changed("scan")}});
  // poke changes the simulated memory directly and leaves no entry in the write log. The changed
  // byte is in the second region and away from the offsets being edited, so this shows that all
  // targets are reread in full before the first one is written.
  ASSERT_TRUE(session.sim->poke(regionOf("scan").Address + 4000, Bytes{0x00}));
  cps::Error error = refusal("writeRegionTransaction", confirmationsOf(staged));
  EXPECT_EQ(error.code(), "stale_preview");
  EXPECT_EQ(error.text(), "扫描列表 在预检后已变化，本次写入未开始；请重新读取并预检");
  EXPECT_TRUE(simWrites().empty());

  staged = preview({{"general", changed("general")}});
  // Byte 295 is the last of the 296 and lies in the short third block, so the comparison must
  // reach the tail as well.
  ASSERT_TRUE(session.sim->poke(regionOf("general").Address + 295, Bytes{0x00}));
  error = refusal("writeRegionTransaction", confirmationsOf(staged));
  EXPECT_EQ(error.text(), "通用设置 在预检后已变化，本次写入未开始；请重新读取并预检");
  EXPECT_TRUE(simWrites().empty());
}

TEST_F(RegionTransactionTest, AnotherSessionCannotConsumeThePreview) {
  connectSim();
  Json staged = preview({{"general", changed("general")}});
  auto other = testing_support::openSimSession();
  // Tokens and texts are all correct and only the current session differs. The refusal is the same
  // as for a missing preview.
  ui::AppAccess::useRadio(app, other.radio);
  cps::Error error = refusal("writeRegionTransaction", confirmationsOf(staged));
  EXPECT_EQ(error.code(), "preview_required");
  EXPECT_EQ(error.text(), "请重新预检当前区域；预检凭据缺失或已过期");
  // Nor can a later session of the radio that was previewed.
  ui::AppAccess::useRadio(app, session.radio);
  EXPECT_EQ(refusal("writeRegionTransaction", confirmationsOf(staged)).code(), "preview_required");
  EXPECT_TRUE(other.sim->writeLog().empty());
  EXPECT_TRUE(simWrites().empty());
}

TEST_F(RegionTransactionTest, APreviewWhoseSessionChangedMeanwhileIsStaleAndStagesNothing) {
  connectSim();
  Json earlier = preview({{"general", changed("general")}});
  auto other = testing_support::openSimSession();
  // The swap happens when the command announces that it is busy. The preview thus starts with one
  // session and ends while another is current, which is the moment at which staging has to be
  // refused.
  onEvent = [&](std::string_view event, const Json& payload) {
    if (event == "busy" && payload["busy"] == true) ui::AppAccess::useRadio(app, other.radio);
  };
  cps::Error error = refusal("previewRegionTransaction", {{"regions", base64Map({{"scan", changed("scan")}})}});
  // The hook refers to the local variable other and would swap the radio again on the next
  // command, so it is removed before going on.
  onEvent = nullptr;
  EXPECT_EQ(error.code(), "stale_preview");
  EXPECT_EQ(error.text(), "电台连接已变化，请重新预检");
  EXPECT_FALSE(ui::AppAccess::hasPendingTransaction(app));
  // The preview staged earlier is gone as well, because it belonged to the session that was
  // replaced. Refusals caused by bad arguments leave a staged preview alone, as a later test
  // shows.
  EXPECT_EQ(refusal("writeRegionTransaction", confirmationsOf(earlier)).code(), "preview_required");
  EXPECT_TRUE(other.sim->writeLog().empty());
  EXPECT_TRUE(simWrites().empty());
}

TEST_F(RegionTransactionTest, ClosingTheSessionDropsThePendingTransaction) {
  connectSim();
  Json staged = preview({{"general", changed("general")}});
  ok("disconnectRadio");
  EXPECT_FALSE(ui::AppAccess::hasPendingTransaction(app));
  // The same radio object is put back, but the transaction was dropped on disconnecting and does
  // not return with it.
  ui::AppAccess::useRadio(app, session.radio);
  EXPECT_EQ(refusal("writeRegionTransaction", confirmationsOf(staged)).code(), "preview_required");
  EXPECT_TRUE(simWrites().empty());
}

TEST_F(RegionTransactionTest, FailedPreviewsKeepTheStagedTransaction) {
  struct Case {
    const char* name;
    std::string command;
    Json args;
    const char* code;
    std::string message;
  };
  openOffline();
  Bytes generalShort(295, 0);
  // The id " general " with spaces still finds its region and gets as far as the length check, so
  // ids are trimmed. In the last case the first region is acceptable and the second is not, and
  // the preview fails as a whole.
  const Case cases[] = {
      {"no regions", "previewRegionTransaction", {{"regions", Json::object()}}, "nothing_to_write", "没有可写入的区域"},
      {"unknown region", "previewRegionWrite", {{"id", "nope"}, {"dataBase64", "AA=="}}, "unknown_region",
       "未知配置区域 \"nope\""},
      {"one byte short", "previewRegionWrite", {{"id", " general "}, {"dataBase64", cps::encodeBase64(generalShort)}},
       "length_mismatch", "通用设置 必须正好为 296 B，实际 295 B"},
      {"calibration outside its flow", "previewRegionWrite",
       {{"id", "calibration"}, {"dataBase64", cps::encodeBase64(Bytes(4096, 0))}}, "calibration_unsupported",
       "请在 NOR 存储区使用专用的校准微调"},
      {"second region unknown", "previewRegionTransaction",
       {{"regions", {{"general", cps::encodeBase64(Bytes(296, 0))}, {"zzz", "AA=="}}}}, "unknown_region",
       "未知配置区域 \"zzz\""},
  };
  // Staged before the loop and not touched by it. The write at the end works only if none of the
  // refused previews replaced or dropped this one.
  Json staged = preview({{"bookmarks", changed("bookmarks")}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cps::Error error = refusal(c.command, c.args);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.text(), c.message);
  }
  // The single-region command reports bad Base64 in general terms, while the transaction command
  // names the region id, since several may be present. Only the start is compared because the
  // decoder's own message follows.
  EXPECT_THAT(refusal("previewRegionWrite", {{"id", "general"}, {"dataBase64", "!!"}}).text(),
              StartsWith("区域数据 Base64 解码失败："));
  EXPECT_THAT(refusal("previewRegionTransaction", {{"regions", {{"aprs", "@"}}}}).text(),
              StartsWith("aprs Base64 解码失败："));

  const Bytes before = current("bookmarks");
  ok("writeRegionTransaction", confirmationsOf(staged));
  EXPECT_NE(current("bookmarks"), before);
}

TEST_F(RegionTransactionTest, SingleRegionPreviewIsReshapedForThePage) {
  openOffline();
  const Bytes target = changed("aprs", {0});
  Json result = ok("previewRegionWrite", {{"id", "aprs"}, {"dataBase64", cps::encodeBase64(target)}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("region", "sha256", "changedBytes", "changedBlocks", "token", "confirmation",
                                "regionToken", "beforeSha256"));
  EXPECT_EQ(result["region"]["name"], "APRS 配置");
  EXPECT_EQ(result["changedBytes"], 1);
  EXPECT_EQ(result["beforeSha256"], cps::digestBytes(current("aprs")));

  // In this flat shape "token" belongs to the transaction and "regionToken" to the region. They go
  // to the top level and into the region's entry respectively; the successful write confirms that
  // assignment.
  Json request = {{"token", result["token"]},
                  {"regions", {{{"id", "aprs"}, {"token", result["regionToken"]}, {"confirmation", result["confirmation"]}}}}};
  ok("writeRegionTransaction", request);
  EXPECT_EQ(current("aprs"), target);
}

TEST_F(RegionTransactionTest, HiddenSettingsRegionsNeedTheUnlockOnlyWhenChanged) {
  struct Case {
    const char* id;
    bool change;
    bool unlocked;
    const char* refusal;  // nullptr: previewed
  };
  // The unlock is asked for only when the target differs from the present content, so an unchanged
  // hidden region can be previewed while locked. general is the control: changed, locked and still
  // accepted.
  const Case cases[] = {
      {"hidden", true, false, "hidden_unlock_required"},  {"hidden", false, false, nullptr},
      {"hidden", true, true, nullptr},                    {"band_groups", true, false, "hidden_unlock_required"},
      {"lock_freq", true, false, "hidden_unlock_required"}, {"lock_freq", true, true, nullptr},
      {"power_option", true, false, "hidden_unlock_required"}, {"power_option", false, false, nullptr},
      {"general", true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.change ? " changed" : " unchanged") + (c.unlocked ? ", unlocked" : ""));
    // A new session for each case, because an unlock from the case before would otherwise hide a
    // missing check.
    openOffline();
    if (c.unlocked) ok("unlockHidden", {{"password", "7062"}});
    Bytes target = c.change ? changed(c.id, {0}) : current(c.id);
    auto result = call("previewRegionWrite", {{"id", c.id}, {"dataBase64", cps::encodeBase64(target)}});
    if (c.refusal) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code(), c.refusal);
      EXPECT_EQ(result.error().text(), "请先使用机身特殊设置口令认证隐藏功能");
    } else {
      ASSERT_TRUE(result) << result.error().text();
      // lock_freq is another name for band_groups. The preview answers with the real id, and the
      // confirmation text uses that one too.
      if (std::string_view(c.id) == "lock_freq") {
        EXPECT_EQ((*result)["region"]["id"], "band_groups");
        EXPECT_THAT((*result)["confirmation"].get<std::string>(), StartsWith("WRITE BAND_GROUPS "));
      }
    }
  }
}

TEST_F(RegionTransactionTest, UnlockBelongsToOneSession) {
  connectSim();
  EXPECT_TRUE(ok("unlockHidden", {{"password", "7062"}})["status"]["hiddenUnlocked"]);
  EXPECT_TRUE(app.hiddenAllowed(session.radio));
  auto other = testing_support::openSimSession();
  ui::AppAccess::useRadio(app, other.radio);
  // Permission needs the radio to be both the current one and the one that was unlocked, so a
  // change of session withdraws it from the old radio without granting it to the new.
  EXPECT_FALSE(app.hiddenAllowed(session.radio)) << "no longer the current radio";
  EXPECT_FALSE(app.hiddenAllowed(other.radio));
  EXPECT_FALSE(ok("status")["hiddenUnlocked"]);

  // Now the second radio is unlocked, closed and put back as the same object. It must be locked
  // again, which shows that the permission ends with the session and is not remembered for the
  // radio.
  ok("unlockHidden", {{"password", "7062"}});
  ok("disconnectRadio");
  ui::AppAccess::useRadio(app, other.radio);
  EXPECT_FALSE(app.hiddenAllowed(other.radio)) << "closing clears the unlock";
}

TEST_F(RegionTransactionTest, UnlockNeedsTheExactAccessCode) {
  openOffline();
  // Covers a code that is off by one, too short, too long, empty, padded with a space and entirely
  // different. Only an exact match counts, without trimming or prefix comparison.
  for (const char* wrong : {"7061", "706", "70620", "", "7062 ", "1234"}) {
    SCOPED_TRACE(wrong);
    cps::Error error = refusal("unlockHidden", {{"password", wrong}});
    EXPECT_EQ(error.code(), "hidden_password_incorrect");
    EXPECT_EQ(error.text(), "机身特殊设置口令不正确");
  }
  EXPECT_FALSE(ok("status")["hiddenUnlocked"]);
  // A configured code replaces the default instead of adding to it, so the default is refused from
  // here on. It may contain letters as well as digits.
  app.configure([&](ui::Dependencies& uses) { uses.hiddenAccessCode = "A1b2"; });
  EXPECT_EQ(refusal("unlockHidden", {{"password", "7062"}}).code(), "hidden_password_incorrect");
  Json unlocked = ok("unlockHidden", {{"password", "A1b2"}});
  EXPECT_TRUE(unlocked["status"]["hiddenUnlocked"]);
  EXPECT_TRUE(unlocked["status"]["connected"]);
}

TEST_F(RegionTransactionTest, UnlockNeedsAWritableSession) {
  EXPECT_EQ(refusal("unlockHidden", {{"password", "7062"}}).code(), "not_connected");
  connectSim({.Version = "8.00.10"});
  EXPECT_EQ(refusal("unlockHidden", {{"password", "7062"}}).code(), "read_only");
  // Empty data would also be the wrong length for general. Getting read_only shows that the state
  // of the session is checked before the data.
  EXPECT_EQ(refusal("previewRegionWrite", {{"id", "general"}, {"dataBase64", ""}}).code(), "read_only");
}

TEST_F(RegionTransactionTest, AprsTransmitChannelABNeedsFirmwareSupport) {
  struct Case {
    const char* version;
    bool accepted;
  };
  // The versions enclose the limit: 8.01.49 is refused, while 8.01.53 and the later 8.02.18 are
  // accepted. Each case connects anew, since the version is a property of the session.
  for (const Case& c : {Case{"8.01.49", false}, Case{"8.01.53", true}, Case{"8.02.18", true}}) {
    SCOPED_TRACE(c.version);
    connectSim({.Version = c.version});
    Bytes vfo = current("vfo");
    // The view covers the first 64 bytes of vfo and writes straight into that buffer, so the two
    // set calls change what is encoded below. vfo must not be resized while record is in use.
    cps::LeView record(std::span<std::uint8_t>(vfo).first(64));
    record.setU32(cps::channel_tables::at::kFrequency, 14'500'000);
    record.setU8(cps::channel_tables::at::kAprsTxChannel, 9);
    auto result = call("previewRegionWrite", {{"id", "vfo"}, {"dataBase64", cps::encodeBase64(vfo)}});
    EXPECT_EQ(result.has_value(), c.accepted);
    if (!result) {
      EXPECT_EQ(result.error().code(), "aprs_tx_channel_unsupported");
    }
  }
}

TEST_F(RegionTransactionTest, CalibrationTargetNeedsTheCalibrationReadOnALiveRadioAndOneVerifiedChange) {
  connectSim();
  const Bytes calibration = current("calibration");
  Bytes tuned = calibration;
  tuned[10] ^= 1;  // the base of squelch set 5, band 0
  Bytes uncovered = calibration;
  uncovered[13] ^= 1;  // between the noise grading base and slope
  auto radio = currentRadio();
  // With its own content as the baseline, an unchanged calibration is accepted. The next call
  // differs only in lacking the baseline and is refused, so the baseline is what matters, not the
  // presence of a difference.
  auto unchanged = previewUnderGate(radio, {{"calibration", calibration}}, {{"calibration", calibration}});
  ASSERT_TRUE(unchanged) << unchanged.error().text();
  EXPECT_EQ(unchanged->regions[0].confirmation, "WRITE CALIBRATION " + cps::digestBytes(calibration).substr(0, 8));

  auto withoutBaseline = previewUnderGate(radio, {{"calibration", calibration}});
  ASSERT_FALSE(withoutBaseline);
  EXPECT_EQ(withoutBaseline.error().code(), "calibration_unsupported");
  auto oneValue = previewUnderGate(radio, {{"calibration", tuned}}, {{"calibration", calibration}});
  ASSERT_TRUE(oneValue) << oneValue.error().text();
  EXPECT_EQ(oneValue->changedBytes, 1u);
  // Keeps the change at byte 10, which was accepted on its own, and adds another at byte 100. The
  // refusal is about the number of changed items, whereas uncovered fails with a single byte
  // because no verified item includes it.
  auto twoValues = tuned;
  twoValues[100] ^= 1;
  const std::pair<Bytes, std::string> refusals[] = {{uncovered, "校准微调仅允许修改已核实的校准项目"},
                                                    {twoValues, "每次只允许微调一个已核实的校准项目"}};
  for (const auto& [refused, message] : refusals) {
    auto preview = previewUnderGate(radio, {{"calibration", refused}}, {{"calibration", calibration}});
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().text(), message);
  }
  auto rawTuned = call("previewRegionTransaction", {{"regions", base64Map({{"calibration", tuned}})}});
  ASSERT_FALSE(rawTuned);
  EXPECT_EQ(rawTuned.error().code(), "calibration_unsupported") << "a raw preview has no calibration read";

  // The same target and baseline that passed on the live radio are refused for an offline image.
  openOffline();
  auto offlineProject = previewUnderGate(offline, {{"calibration", calibration}}, {{"calibration", calibration}});
  ASSERT_FALSE(offlineProject);
  EXPECT_EQ(offlineProject.error().code(), "calibration_unsupported");
}

// Stages two separate 128-byte pieces of the channel area together with the complete attribute
// table. The pieces are joined into one buffer of 256 bytes in span order: indexes 0 to 127 belong
// to address 0x80, and 128 to 255 to address 0x1000. The baseline and the targets in these tests
// use that layout.
class ChannelSpanTest : public RegionTransactionTest {
 protected:
  void SetUp() override {
    connectSim();
    // A copy of the channels region with only address and size narrowed. It keeps its id and name,
    // so results and messages still speak of "channels".
    cps::Region span = regionOf("channels");
    span.Size = 128;
    span.Address = 0x80;
    spans.push_back(span);
    span.Address = 0x1000;
    spans.push_back(span);
    for (const cps::Region& s : spans) {
      auto piece = cps::ReadRegion(cps::Context::background(), *session.radio, s);
      ASSERT_TRUE(piece);
      // The pieces must be appended in the order of spans, since nothing in the buffer itself
      // tells where one ends and the next begins.
      baseline.insert(baseline.end(), piece->begin(), piece->end());
    }
  }

  cps::Result<ui::TransactionPreview> previewSpans(const Bytes& channels, const cps::RegionData& baselines) {
    // spans apply to the channels entry alone; attributes is a whole region. It is passed without
    // a baseline, which is accepted there but not for channels.
    return previewUnderGate(session.radio, {{"channels", channels}, {"attributes", attributes}}, baselines, spans);
  }

  std::vector<cps::Region> spans;
  Bytes baseline;
  // The image leaves this table erased, so setting the first byte makes exactly one of its eight
  // blocks differ.
  Bytes attributes = [] {
    Bytes table(1024, 0xFF);
    table[0] = 0x02;
    return table;
  }();
};

TEST_F(ChannelSpanTest, SpansAreWrittenBeforeTheAttributeTableOneProgressUnitEach) {
  Bytes target = baseline;
  // Index 128 + 5 is byte 5 of the second span, radio address 0x1005. The first span stays as it
  // was, so only the block at 0x1000 has to be written.
  target[128 + 5] = 0x00;  // a record in the second span
  auto staged = previewSpans(target, {{"channels", baseline}});
  ASSERT_TRUE(staged) << staged.error().text();
  EXPECT_EQ(staged->atomicNote, "写入前重新核对相关信道块和属性表，发现变化就中止。写入中断时会报告已完成的区域。");
  ASSERT_EQ(staged->regions.size(), 2u);
  EXPECT_EQ(staged->regions[0].region.ID, "channels");
  EXPECT_EQ(staged->regions[0].sha256, ui::regionDigest(spans, target));
  EXPECT_EQ(staged->regions[0].changedBlocks, 1u);
  EXPECT_EQ(staged->regions[1].region.ID, "attributes");

  clearEvents();
  Json written = ok("writeRegionTransaction", confirmationsOf(Json(*staged)));
  EXPECT_EQ(written["regions"], Json({"channels", "attributes"}));
  // Two span blocks plus 1024 / 128 = 8 blocks of the attribute table. Only two of these ten are
  // written, one in each target.
  EXPECT_EQ(written["blocks"], 2 + 8);
  EXPECT_THAT(simWrites(), ElementsAre(radiosim::WrittenBlock{0x1000, 128}, radiosim::WrittenBlock{0x11000, 128}));
  std::vector<std::string> checks;
  std::vector<std::string> messages;
  // Check and write events are separated by stage. An event of some other stage would fall into
  // messages and break the count of ten below.
  for (const Json& p : payloadsOf("progress")) {
    (p["stage"] == "transaction-check" ? checks : messages).push_back(p["message"]);
  }
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(checks.front(), "核对电台当前内容 0/10");
  EXPECT_EQ(checks.back(), "核对电台当前内容 10/10");
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages[0], "写入999 条信道记录 1/10 块");
  EXPECT_EQ(messages[1], "写入999 条信道记录 2/10 块");
  EXPECT_EQ(messages[2], "写入信道与 VFO 属性 3/10 块");
}

TEST_F(ChannelSpanTest, SpansNeedTheirBaselineAtTheSpanLength) {
  Bytes target = baseline;
  auto missing = previewSpans(target, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "preview_required");
  EXPECT_EQ(missing.error().text(), "信道块缺少预检原始数据");

  // 128 bytes would fit one span but not both. The expected length is the sum of the span sizes,
  // 256, for the baseline and, further down, for the target too.
  auto shortBaseline = previewSpans(target, {{"channels", Bytes(128, 0)}});
  ASSERT_FALSE(shortBaseline);
  EXPECT_EQ(shortBaseline.error().code(), "length_mismatch");
  EXPECT_EQ(shortBaseline.error().text(), "999 条信道记录 的预检原始数据长度不符");

  auto shortTarget = previewSpans(Bytes(128, 0), {{"channels", baseline}});
  ASSERT_FALSE(shortTarget);
  EXPECT_EQ(shortTarget.error().text(), "999 条信道记录 必须正好为 256 B，实际 128 B");
}

TEST_F(ChannelSpanTest, ChangeInsideASpanSincePreviewIsStale) {
  Bytes target = baseline;
  target[3] = 0x00;
  auto staged = previewSpans(target, {{"channels", baseline}});
  ASSERT_TRUE(staged);
  // The edit is in the first span and the outside change in the last byte of the second. One stale
  // span stops the whole write, including the span that is still as previewed.
  ASSERT_TRUE(session.sim->poke(0x1000 + 127, Bytes{0x00}));
  cps::Error error = refusal("writeRegionTransaction", confirmationsOf(Json(*staged)));
  EXPECT_EQ(error.text(), "999 条信道记录 在预检后已变化，本次写入未开始；请重新读取并预检");
  EXPECT_TRUE(simWrites().empty());
}

TEST_F(RegionTransactionTest, BandLockSelectionChangeIsBoundToTheBandGroupsAsRead) {
  struct Case {
    const char* name;
    std::size_t hiddenOffset;
    bool groupsChangeOnRadio;
    const char* refusal;
  };
  // Whether the band groups matter depends on which hidden byte is edited. Offset 9 holds the
  // selection, so changed groups make that preview stale; with offset 10 the same change on the
  // radio is ignored and the write goes through.
  const Case cases[] = {
      {"selection changed, groups kept", 9, false, nullptr},
      {"selection changed, groups changed", 9, true, "频段方案在预检后已变化，请重新读取并预检"},
      {"another hidden byte changed, groups changed", 10, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connectSim();
    ok("unlockHidden", {{"password", "7062"}});
    // band_groups appears in the baseline but not among the targets. It is only compared before
    // the write and is not written itself.
    cps::RegionData baseline{{"hidden", current("hidden")}, {"band_groups", current("band_groups")}};
    auto staged = previewUnderGate(session.radio, {{"hidden", changed("hidden", {c.hiddenOffset})}}, baseline);
    ASSERT_TRUE(staged) << staged.error().text();
    if (c.groupsChangeOnRadio) {
      ASSERT_TRUE(session.sim->poke(regionOf("band_groups").Address + 2000, Bytes{0x00}));
    }
    auto written = call("writeRegionTransaction", confirmationsOf(Json(*staged)));
    if (c.refusal) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().code(), "stale_preview");
      EXPECT_EQ(written.error().text(), c.refusal);
      EXPECT_TRUE(simWrites().empty());
    } else {
      EXPECT_TRUE(written) << written.error().text();
    }
  }
}

TEST_F(RegionTransactionTest, FaultDuringTheWriteNamesCompletedAndRemainingRegions) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    // Sets the fault on the simulator after the preview, so that reply counts start with the write
    // command.
    std::function<void(radiosim::SimRadio&)> arm;
    const char* code;
    const char* messageStart;
    // Start and end are compared separately, because the link's own error text stands between them
    // in some cases.
    const char* messageEnd;
    std::vector<std::string> landed;
    // landed and untouched need not add up to ids. A region hit in the middle of its write may
    // hold a mix of old and new blocks and is then in neither list.
    std::vector<std::string> untouched;
  };
  // In the second case 3 + 32 + 128 = 163 rereads plus two replies make 165, so the read-back of
  // general's first block is the first to fail. In the third, 4 + 10 + 3 = 17, and the final
  // verifying read of bookmarks fails although its data has landed. In the fourth, writing 0x16100
  // also alters 0x16000, which had already passed its own read-back; only the final reread of the
  // whole region notices.
  const Case cases[] = {
      {"a block of the second region does not stick",
       {"general", "scan", "messages"},
       [](radiosim::SimRadio& sim) { sim.stickAt(0x16100); },
       "partial_write",
       "写入扫描列表失败：扫描列表 0x016100 写入后读回不一致。",
       "已完成区域：通用设置；未完成区域：预置短消息。设备可能处于部分更新状态，请重新读取并核对。",
       {"general"},
       {"messages"}},
      // 3 + 32 + 128 re-read blocks, then the first block's read and write replies.
      {"the link dies inside the first region",
       {"general", "scan", "messages"},
       [](radiosim::SimRadio& sim) { sim.dieAfter(165); },
       "partial_write",
       "写入通用设置失败：读回通用设置 0x013000：",
       "。已完成区域：无；未完成区域：扫描列表、预置短消息。设备可能处于部分更新状态，请重新读取并核对。",
       {},
       {"scan", "messages"}},
      // 4 re-read blocks; general: 3 reads, 2 writes, 2 read-backs, 3 verify reads;
      // bookmarks: read, write, read-back.
      {"the last region cannot be read back",
       {"general", "bookmarks"},
       [](radiosim::SimRadio& sim) { sim.dieAfter(17); },
       "partial_write",
       "A/B 书签 写入后读取失败：",
       "。已完成区域：通用设置、A/B 书签；设备可能处于部分更新状态。",
       {"general", "bookmarks"},
       {}},
      {"a later block write disturbs an earlier block",
       {"general", "scan"},
       [](radiosim::SimRadio& sim) { sim.mirrorWrites(0x16100, 0x16000); },
       "verify_failed",
       "扫描列表 写入后回读校验不一致。",
       "已完成区域：通用设置、扫描列表；设备可能处于部分更新状态。",
       {"general"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connectSim();
    cps::RegionData targets;
    std::map<std::string, Bytes> before;
    for (const std::string& id : c.ids) {
      // Both calls read over the link, so they have to come before the fault is armed.
      targets.emplace(id, changed(id));
      before.emplace(id, current(id));
    }
    Json staged = preview(targets);
    c.arm(*session.sim);
    cps::Error error = refusal("writeRegionTransaction", confirmationsOf(staged));
    EXPECT_EQ(error.code(), c.code);
    // Tells the caller that the device can no longer be assumed unchanged. It is set even when, as
    // in the last two cases, every region is listed as completed.
    EXPECT_TRUE(error.mayHaveModifiedDevice());
    EXPECT_THAT(error.text(), StartsWith(c.messageStart));
    EXPECT_THAT(error.text(), EndsWith(c.messageEnd));
    EXPECT_EQ(ui::AppAccess::lastError(app), error.text());
    for (const std::string& id : c.landed) EXPECT_EQ(onSim(id), targets[id]) << id;
    for (const std::string& id : c.untouched) EXPECT_EQ(onSim(id), before[id]) << id;
  }
}

TEST_F(RegionTransactionTest, CancelledWriteStopsBetweenBlocksAndReportsAPartialWrite) {
  connectSim();
  const Bytes before = current("general");
  // One byte in each of the three blocks, so all of them would be written if nothing stopped the
  // command.
  Json staged = preview({{"general", changed("general", {1, 150, 257})}});
  auto ctx = cps::Context::background().withCancel();
  onEvent = [&](std::string_view event, const Json& payload) {
    // The first write event arrives once the first block is done. Cancelling there lets that block
    // stand and must prevent the other two, which the write log confirms below.
    if (event == "progress" && payload["stage"] == "transaction-write") ctx.cancel();
  };
  auto result = call("writeRegionTransaction", confirmationsOf(staged), ctx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "partial_write") << "a partly written radio is never a silent cancellation";
  EXPECT_THAT(result.error().text(), StartsWith("写入通用设置失败："));
  EXPECT_THAT(simWrites(), ElementsAre(radiosim::WrittenBlock{0x13000, 128}));
}

TEST_F(RegionTransactionTest, RebootIsSentOnceConfirmedAndClosesTheSession) {
  connectSim();
  // The text must match in letter case as well. A refusal sends nothing and leaves the session
  // open.
  cps::Error lowerCase = refusal("rebootRadio", {{"confirmation", "reboot"}});
  EXPECT_EQ(lowerCase.code(), "confirmation_required");
  EXPECT_EQ(lowerCase.name(), "ConfirmationRequired");
  EXPECT_EQ(lowerCase.text(), "请输入确认文本“REBOOT”后再继续");
  EXPECT_EQ(session.sim->stats().reboots, 0u);
  EXPECT_TRUE(ok("status")["connected"]);

  clearEvents();
  Json result = ok("rebootRadio", {{"confirmation", "REBOOT"}});
  EXPECT_EQ(session.sim->stats().reboots, 1u);
  // The reboot command has no reply, so the result separates "sent" from "confirmed"; the latter
  // stays false even when the simulator has counted the reboot.
  EXPECT_TRUE(result["commandSent"]);
  EXPECT_FALSE(result["rebootConfirmed"]);
  EXPECT_FALSE(result["status"]["connected"]);
  EXPECT_EQ(result["message"], "重启命令已发送，串口会话已关闭。命令没有应答，发送成功不等于已确认设备重启。");
  ASSERT_EQ(payloadsOf("status").size(), 1u);
  EXPECT_FALSE(payloadsOf("status")[0]["connected"]);
  EXPECT_EQ(payloadsOf("journal").back()["level"], "info");
  EXPECT_EQ(payloadsOf("journal").back()["message"], "已发送 0x05DD 重启命令并关闭串口；命令无应答，需观察设备实际重启");
}

TEST_F(RegionTransactionTest, RebootIsOnlyForAVerifiedSerialSession) {
  EXPECT_EQ(refusal("rebootRadio", {{"confirmation", "REBOOT"}}).code(), "not_connected");

  auto bluetoothSim = std::make_shared<radiosim::SimRadio>(radiosim::Options{.bluetooth = true});
  auto bluetooth = cps::Radio::OpenBluetoothRadio(radiosim::SimLink::plugInto(bluetoothSim, {.expireIdleReadsAtOnce = true}));
  ASSERT_TRUE(bluetooth) << bluetooth.error().text();
  openOffline();
  // Three different reasons for the same refusal: a Bluetooth link, an offline image, and a serial
  // radio whose version is read-only here. None of them loses its session by asking.
  const std::vector<std::shared_ptr<cps::Radio>> unsupported{*bluetooth, offline,
                                                             testing_support::openSimSession({.Version = "8.00.10"}).radio};
  for (const auto& radio : unsupported) {
    ui::AppAccess::useRadio(app, radio);
    cps::Error error = refusal("rebootRadio", {{"confirmation", "REBOOT"}});
    EXPECT_EQ(error.code(), "reboot_unsupported");
    EXPECT_EQ(error.text(), "当前连接不支持已验证的 0x05DD 重启命令");
    EXPECT_TRUE(ok("status")["connected"]);
  }
  EXPECT_EQ(bluetoothSim->stats().reboots, 0u);
}

TEST_F(RegionTransactionTest, RebootFailuresStillCloseTheSession) {
  struct Case {
    const char* name;
    bool sendFails;
    bool closeFails;
    const char* message;
  };
  const Case cases[] = {
      {"send fails", true, false, "发送重启命令失败：发送重启命令："},
      {"close fails", false, true, "重启命令已发送，但关闭串口失败：串口已拔出"},
      {"both fail", true, true, "发送重启命令失败：发送重启命令："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connectSim();
    // The last argument is run when the session is closed, so a failing port can be imitated. It
    // captures the case by reference, which holds because the closing happens within this
    // iteration.
    ui::AppAccess::useRadio(app, session.radio, [&]() -> cps::Result<void> {
      if (c.closeFails) return cps::fail(cps::Error::plain("串口已拔出"));
      return {};
    });
    // With zero replies allowed, the link is dead from the start and sending itself fails.
    if (c.sendFails) session.sim->dieAfter(0);
    cps::Error error = refusal("rebootRadio", {{"confirmation", "REBOOT"}});
    EXPECT_THAT(error.text(), StartsWith(c.message));
    if (c.sendFails) {
      // When both steps fail, the send error comes first and the closing error is added behind it.
      // If closing worked, the text says so, because the user has to reconnect either way.
      EXPECT_THAT(error.text(), EndsWith(c.closeFails ? "；关闭串口也失败：串口已拔出" : "；串口会话已关闭"));
    }
    EXPECT_FALSE(ok("status")["connected"]);
  }
}

TEST_F(RegionTransactionTest, ReadRegionsReportsEachRegionUnderTheCallersStage) {
  openOffline();
  const std::vector<std::string> ids{"lock_freq", "calibration"};
  // op stays open until the test ends. current() can still be used meanwhile, since it reads the
  // radio directly and does not go through a command.
  auto op = app.begin(cps::Context::background(), "读取");
  ASSERT_TRUE(op);
  auto regions = ui::readRegions(*op, *offline, ids, "settings-read");
  ASSERT_TRUE(regions) << regions.error().text();
  // The result is stored under the id that was asked for, although the bytes and the progress text
  // are those of band_groups.
  EXPECT_EQ(regions->at("lock_freq"), current("band_groups"));
  EXPECT_EQ(regions->at("calibration").size(), 4096u);
  std::vector<std::string> messages;
  for (const Json& p : payloadsOf("progress")) {
    EXPECT_EQ(p["stage"], "settings-read");
    messages.push_back(p["message"]);
  }
  // One event for each region, then a closing one, all under the stage name given by the caller.
  EXPECT_THAT(messages, ElementsAre("读取自定义频段组", "读取硬件校准", "配置区域读取完成"));
}

// Calls the block writer on its own, without App, preview or confirmation. steps collects the done
// and total counts from the progress callback, so tests can see how far a write got.
class WriteRegionDiffTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session.sim->loadImage(testing_support::withoutCredentials(patternedImage()))); }

  Bytes onSim(const cps::Region& region) { return session.sim->peek(region.Address, region.Size).value(); }

  testing_support::SimSession session = testing_support::openSimSession();
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  cps::ProgressCallback record = [this](const cps::Progress& p) { steps.emplace_back(p.Done, p.Total); };
};

TEST_F(WriteRegionDiffTest, OnlyTheDifferingShortTailBlockIsWritten) {
  const cps::Region& hidden = regionOf("hidden");
  Bytes target = onSim(hidden);
  target[150] ^= 0xFF;
  ASSERT_TRUE(cps::WriteRegionDiff(cps::Context::background(), *session.radio, hidden, target, record));
  // hidden is 168 bytes, a block of 128 and a tail of 40. Byte 150 lies in the tail, so the write
  // starts at 0x19080 and carries 40 bytes, without padding to a full block. The unchanged first
  // block still counts as a step.
  EXPECT_THAT(session.sim->writeLog(), ElementsAre(radiosim::WrittenBlock{0x19080, 40}));
  EXPECT_EQ(onSim(hidden), target);
  EXPECT_THAT(steps, ElementsAre(std::pair<std::size_t, std::size_t>{1, 2}, std::pair<std::size_t, std::size_t>{2, 2}));
}

TEST_F(WriteRegionDiffTest, RefusesDataOfAnotherLengthBeforeTouchingTheRadio) {
  auto result = cps::WriteRegionDiff(cps::Context::background(), *session.radio, regionOf("general"), Bytes(295, 0));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "区域 通用设置 数据长度应为 296 B");
  EXPECT_EQ(session.sim->stats().reads, 0u);
}

TEST_F(WriteRegionDiffTest, BlockFailuresNameTheBlock) {
  const cps::Region& scan = regionOf("scan");
  Bytes target(scan.Size, 0x11);
  // The fourth block of scan, 0x16000 + 3 * 0x80. Three blocks succeed before it, which explains
  // the three recorded steps.
  session.sim->stickAt(0x16180);
  auto stuck = cps::WriteRegionDiff(cps::Context::background(), *session.radio, scan, target, record);
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().text(), "扫描列表 0x016180 写入后读回不一致");
  EXPECT_EQ(steps.size(), 3u) << "progress stops at the failing block";

  session.sim->clearFaults();
  // The matching blocks use one reply each, so the fourth block fails already at its first read.
  // The message therefore speaks of reading, not of a mismatch after writing.
  session.sim->dieAfter(3);  // the three blocks already written are only read
  auto dead = cps::WriteRegionDiff(cps::Context::background(), *session.radio, scan, target);
  ASSERT_FALSE(dead);
  EXPECT_THAT(dead.error().text(), StartsWith("读取扫描列表 0x016180："));
}

TEST_F(WriteRegionDiffTest, ADoneContextStopsBeforeTheNextBlock) {
  auto ctx = cps::Context::background().withCancel();
  // The context is checked before the first block is even read. Here the error stays a plain
  // cancellation; the write command turns one into partial_write when it stops with blocks already
  // written.
  ctx.cancel();
  auto result = cps::WriteRegionDiff(ctx, *session.radio, regionOf("general"), Bytes(296, 0));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(cps::ErrorKind::Cancelled));
  EXPECT_EQ(session.sim->stats().reads, 0u);
}

}  // namespace
