// The demonstration radio (--demo) read through the program as a newcomer's first look
// would: a programmed radio, every table decoding cleanly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "demo_picture.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::CpsProgram;
using Json = nlohmann::ordered_json;

// Adds nothing to the base fixture, whose cacheDir both tests hand to the program. Started with
// --demo, the program answers read commands at once, so no test here calls connectRadio first.
class DemoRadioStdioTest : public testing_support::StdioProgramTest {};

// Every "valid" flag anywhere in the answer.
void expectAllValid(const Json& value, const std::string& where) {
  if (value.is_object()) {
    // An object without the flag passes, so this checks the flags that are present and does not
    // demand one. The comparison is with true itself.
    if (value.contains("valid")) {
      EXPECT_EQ(value["valid"], true) << where << ": " << value.dump();
    }
    // The path grows on the way down, so a failure names its place: member "a" of "calibration" is
    // reported as "calibration.a". The descent goes on below a failed object, because EXPECT does
    // not stop it.
    for (const auto& [key, member] : value.items()) expectAllValid(member, where + "." + key);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) expectAllValid(value[i], where + "[" + std::to_string(i) + "]");
  }
}

TEST_F(DemoRadioStdioTest, ShowsAProgrammedRadio) {
  CpsProgram cps(cacheDir, {"--demo"});

  const Json channels = cps.call("readChannels");
  // Has to stop the test when it fails: element 2 is read further down, and indexing a const array
  // past its end is undefined.
  ASSERT_GE(channels["channels"].size(), 36u);
  EXPECT_EQ(channels["issues"], Json::array());
  std::set<std::int64_t> bands;
  std::set<std::int64_t> toneKinds;
  std::set<std::int64_t> used;
  int repeaters = 0;
  for (const Json& channel : channels["channels"]) {
    // Channel numbers count from 1 but scan list members from 0. Channel 1 is kept as 0, so the
    // members below can be looked up directly.
    used.insert(channel["number"].get<std::int64_t>() - 1);
    EXPECT_NE(channel["name"], "") << channel["number"];
    // The upper four bits must be clear: 0x02 passes, 0x10 fails.
    EXPECT_EQ(channel["direction"].get<int>() & 0xF0, 0) << channel["name"];
    expectAllValid(channel, channel["name"]);
    bands.insert(channel["band"].get<std::int64_t>());
    toneKinds.insert(channel["txTone"]["kind"].get<std::int64_t>());
    if (channel["offsetHz"] != 0) ++repeaters;
  }
  EXPECT_EQ(bands.size(), 7u) << "channels in every band";
  // Other kinds may appear as well, but each of these three must be used by some channel.
  EXPECT_THAT(toneKinds, testing::IsSupersetOf({0, 1, 2})) << "no tone, CTCSS and DCS";
  EXPECT_GE(repeaters, 8);
  EXPECT_EQ(channels["channels"][2]["name"], "北京中继");

  const Json lists = cps.call("readScanLists");
  int named = 0;
  for (const Json& list : lists["lists"]) {
    // A list without a name counts as unused. The minimum after the loop keeps the test from
    // passing when every list is skipped.
    if (list["name"] == "") continue;
    ++named;
    EXPECT_FALSE(list["members"].empty()) << list["name"];
    for (const Json& member : list["members"]) {
      EXPECT_TRUE(used.contains(member.get<std::int64_t>())) << list["name"];
    }
  }
  EXPECT_GE(named, 3);

  struct Book {
    const char* kind;
    std::size_t atLeast;
  };
  // Each call reads one kind of contact, so the two books are asked for separately and held to
  // their own minimum.
  for (const Book& book : {Book{"dtmf", 4}, Book{"five_tone", 3}}) {
    const Json contacts = cps.call("readContacts", {{"kind", book.kind}});
    std::size_t filled = 0;
    for (const Json& contact : contacts["contacts"]) {
      if (contact["name"] == "") continue;
      ++filled;
      EXPECT_NE(contact["code"], "") << contact["name"];
    }
    EXPECT_GE(filled, book.atLeast) << book.kind;
  }

  const Json messages = cps.call("readMessages");
  std::size_t active = 0;
  for (const Json& message : messages["messages"]) {
    if (message["active"] != true) continue;
    ++active;
    EXPECT_EQ(message["valid"], true) << message["text"];
    EXPECT_EQ(message["textEncodingValid"], true) << message["text"];
  }
  EXPECT_GE(active, 5u);

  const Json settings = cps.call("readSettings");
  // Keyed by id for the lookups below. An id the answer lacks yields a null there, which fails the
  // comparison instead of throwing.
  std::map<std::string, Json> values;
  for (const Json& field : settings["fields"]) {
    const Json& value = field["value"];
    values[field["id"]] = value;
    // Texts and numbers without a min are passed over. The max is read unasked, so a field that
    // has a min must have a max too.
    if (value.is_number() && field.contains("min")) {
      EXPECT_GE(value.get<double>(), field["min"].get<double>()) << field["id"];
      EXPECT_LE(value.get<double>(), field["max"].get<double>()) << field["id"];
    }
  }
  EXPECT_EQ(values["welcome_1"], "TALVEX");
  EXPECT_EQ(values["aprs_own_callsign"], "BG1ABC");

  const Json calibration = cps.call("readCalibration");
  expectAllValid(calibration["values"], "calibration");

  const Json vfos = cps.call("readVFO");
  // Seven bands with two sides each make 14 records.
  ASSERT_EQ(vfos["vfos"].size(), 14u);
  for (const Json& vfo : vfos["vfos"]) {
    EXPECT_EQ(vfo["empty"], false) << vfo["label"];
  }
}

// Lit pixels of the picture inside the rectangle [x0, x1) x [y0, y1).
int litIn(const cps::Picture& picture, int x0, int y0, int x1, int y1) {
  int lit = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // One byte holds eight pixels of a column, the topmost in the lowest bit. With a width of
      // 128, pixel x = 5, y = 10 is bit 2 of byte 1 * 128 + 5 = 133.
      lit += (picture.Pixels[static_cast<std::size_t>((y / 8) * cps::kPictureWidth + x)] >> (y % 8)) & 1;
    }
  }
  return lit;
}

TEST_F(DemoRadioStdioTest, ShowsItsStartupPicture) {
  auto drawn = radiosim::demoPicture();
  ASSERT_TRUE(drawn) << drawn.error().text();
  const int lit = litIn(*drawn, 0, 0, cps::kPictureWidth, cps::kPictureHeight);
  // Integer arithmetic sets the bounds at 256 and 2730 of the 8192 pixels.
  EXPECT_GT(lit, 8 * 64 / 2) << "more than a speck";
  EXPECT_LT(lit, 128 * 64 / 3) << "not a dark block";
  EXPECT_GT(litIn(*drawn, 8, 8, 38, 58), 60) << "the mast on the left";
  EXPECT_GT(litIn(*drawn, 42, 10, 120, 46), 200) << "the lettering on the right";
  // The right and lower bounds are exclusive, so each rectangle is a single column. The top and
  // bottom rows are not looked at.
  EXPECT_EQ(litIn(*drawn, 0, 0, 1, 64) + litIn(*drawn, 127, 0, 128, 64), 0) << "the frame stays off the edge";

  CpsProgram cps(cacheDir, {"--demo"});
  const Json picture = cps.call("readPicture");
  EXPECT_EQ(picture["width"], 128);
  EXPECT_EQ(picture["height"], 64);
  // 8 header bytes and 128 * 64 / 8 = 1024 bytes of pixels.
  EXPECT_EQ(picture["containerBytes"], 1032);
  EXPECT_EQ(picture["path"], "");
  EXPECT_EQ(picture["containerSha256"], drawn->ContainerSHA256) << "the radio shows the picture as drawn";
  EXPECT_FALSE(picture["pngBase64"].get<std::string>().empty());
}

}  // namespace
