/*
 * Pins down how records turn into JSON and back through the tuple their static fields() returns.
 * Two small local records, one nested in the other, exercise key order, left-out keys, write-only
 * keys and error paths. The later tests apply the same conversion to the program's own structs and
 * compare key lists or whole dumps, so renaming, adding or moving a field there shows up here as a
 * changed shape for whoever reads the JSON.
 */
#include "cps/core/record_fields.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/core/progress.hpp"
#include "ui/connection/connection.hpp"
#include "ui/core/status.hpp"
#include "ui/regions/region_transaction.hpp"
#include "ui/regions/regions.hpp"

namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;

struct Entry {
  int index = 0;
  std::string label;
  static constexpr auto fields() {
    return std::tuple{cps::field("index", &Entry::index), cps::field("label", &Entry::label)};
  }
};

struct Sheet {
  std::string name;
  std::string note;
  std::optional<int> battery;
  std::int64_t count = 0;
  std::vector<Entry> entries;
  std::string summary;
  // The tuple order, not the member order, decides the order of the JSON keys. kOmitEmpty drops a
  // key while its string is empty or its optional is unset; count and entries lack it, so a zero
  // count is still written. kWriteOnly puts summary in the output but makes reading pass over it.
  static constexpr auto fields() {
    return std::tuple{cps::field("name", &Sheet::name),
                      cps::field("note", &Sheet::note, cps::kOmitEmpty),
                      cps::field("battery", &Sheet::battery, cps::kOmitEmpty),
                      cps::field("count", &Sheet::count),
                      cps::field("entries", &Sheet::entries),
                      cps::field("summary", &Sheet::summary, cps::kWriteOnly)};
  }
};

// Relies on ordered_json keeping insertion order. With the plain json type the keys would come
// back sorted and the order checks would prove nothing.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(RecordFields, WritesKeysInDescriptionOrderAndLeavesOutEmptyOnes) {
  Sheet sheet;
  sheet.name = "A";
  sheet.entries = {{1, "x"}};
  sheet.summary = "s";
  EXPECT_EQ(Json(sheet).dump(), R"({"name":"A","count":0,"entries":[{"index":1,"label":"x"}],"summary":"s"})");
  sheet.note = "n";
  // A battery of 0 is a set optional, so the key must appear. Emptiness here means "no value", not
  // "zero".
  sheet.battery = 0;
  EXPECT_EQ(Json(sheet).dump(),
            R"({"name":"A","note":"n","battery":0,"count":0,"entries":[{"index":1,"label":"x"}],"summary":"s"})");
  EXPECT_EQ(Json(std::vector<Entry>{{2, "y"}}).dump(), R"([{"index":2,"label":"y"}])");
}

TEST(RecordFields, ReadsWhatItWritesExceptWriteOnlyKeys) {
  // The input has no "note", and its entry has no "label": missing keys are accepted and the
  // members keep their defaults.
  auto sheet = cps::readRecord<Sheet>(
      Json::parse(R"({"name":"B","battery":80,"count":-3,"entries":[{"index":4}],"summary":"ignored"})"));
  ASSERT_TRUE(sheet) << sheet.error().text();
  EXPECT_EQ(sheet->name, "B");
  EXPECT_EQ(sheet->battery, 80);
  EXPECT_EQ(sheet->count, -3);
  ASSERT_EQ(sheet->entries.size(), 1u);
  EXPECT_EQ(sheet->entries[0].index, 4);
  EXPECT_EQ(sheet->summary, "");

  // The string "4" is not converted to a number. The error gives the whole path, with a zero-based
  // index into the array.
  auto wrong = cps::readRecord<Sheet>(Json::parse(R"({"entries":[{"index":"4"}]})"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), R"(field "entries[0].index": expected integer, got string)");
}

// The shapes the page and the stdio protocol see.
TEST(RecordShapes, StatusLeavesOutAnEmptyTransportAndCancelNoteOnly) {
  ui::Status status;
  EXPECT_THAT(keysOf(Json(status)),
              ElementsAre("connected", "hiddenUnlocked", "hiddenUnlockSupported", "aprsTxChannelABSupported", "port",
                          "device", "kind", "vid", "pid", "product", "version", "passwordValid", "startLockFlag",
                          "paramsVersion", "authenticated", "authenticationRequired", "authenticationSupported",
                          "writeVersionSupported", "rebootSupported", "canWrite", "normalRadio", "offline", "project",
                          "projectSha256", "busy", "operation", "lastError", "cancellable"));
  // Once filled, transport takes its described place directly after "connected", at index 1, and
  // is not appended at the end.
  status.transport = "serial";
  status.passwordValid = 1;
  Json json = status;
  EXPECT_EQ(keysOf(json)[1], "transport");
  EXPECT_EQ(json["transport"], "serial");
  EXPECT_EQ(json["passwordValid"], 1);
}

TEST(RecordShapes, ToneEditAndProgress) {
  // The tone value counts tenths of a hertz, so 885 is displayed as 88.5 Hz.
  EXPECT_EQ(Json(cps::DecodeTone(1, 885)).dump(),
            R"({"kind":1,"value":885,"name":"CTCSS","display":"88.5 Hz","valid":true})");
  EXPECT_THAT(keysOf(Json(cps::ChannelEdit{})),
              ElementsAre("number", "frequencyHz", "name", "offsetHz", "direction", "narrow", "step", "scrambler",
                          "power", "busyLockout", "reverse", "signaling", "pttId", "audio", "scanList", "squelch",
                          "rxTone", "txTone", "signalingSystem", "aprsPtt", "aprsTxChannel", "aprsReceive"));
  cps::Progress progress{.Stage = "full-backup", .Done = 1, .Total = 2, .Bytes = 128, .TotalBytes = 256, .Message = "m"};
  EXPECT_EQ(Json(progress).dump(),
            R"({"stage":"full-backup","done":1,"total":2,"bytes":128,"totalBytes":256,"message":"m"})");
}

TEST(RecordShapes, PreviewsAndResults) {
  const cps::Region& aprs = *cps::LookupRegion("aprs", cps::RegionScope::Catalogue);
  ui::TransactionPreview preview;
  preview.token = "t";
  // emplace_back returns the new element, so its region can be set in the same statement; the
  // other members stay at their defaults and still produce keys.
  preview.regions.emplace_back().region = aprs;
  preview.atomicNote = "n";
  Json json = preview;
  EXPECT_THAT(keysOf(json), ElementsAre("token", "regions", "changedBytes", "changedBlocks", "atomicNote"));
  EXPECT_THAT(keysOf(json["regions"][0]),
              ElementsAre("region", "sha256", "beforeSha256", "changedBytes", "changedBlocks", "token", "confirmation"));
  EXPECT_EQ(json["regions"][0]["region"]["id"], "aprs");
  EXPECT_EQ(Json(ui::TransactionWriteResult{.regions = {"aprs"}, .blocks = 2, .note = "n"}).dump(),
            R"({"regions":["aprs"],"blocks":2,"note":"n"})");
  EXPECT_THAT(keysOf(Json(ui::regionView(aprs, cps::Bytes(256, 0)))),
              ElementsAre("region", "dataBase64", "sha256", "blocks"));
}

}  // namespace
