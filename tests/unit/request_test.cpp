/*
 * Checks how ui::decodeArgs turns a JSON argument object into a typed record. Two sample records
 * list their JSON keys and member pointers in fields(), and the tests decode text into them and
 * compare members or the exact error. Together they cover filled keys, defaults that survive
 * missing or null input, wrong types at the top level and inside nested arrays, and integer limits
 * taken from the member's type.
 */
#include "ui/core/request.hpp"

#include <gtest/gtest.h>

namespace {

using ui::Json;

struct Change {
  int number = 0;
  bool clear = false;
  // Json values let one map hold mixed types, such as the string "A" beside the number 2.
  std::map<std::string, Json> values;
  // The key need not match the member name: "fields" fills values, and error paths show the key,
  // as in changes[0].fields.
  static constexpr auto fields() {
    return std::tuple{ui::field("number", &Change::number), ui::field("clear", &Change::clear),
                      ui::field("fields", &Change::values)};
  }
};

struct GridRequest {
  std::string token;
  // A nonzero default lets the tests tell an untouched member from one set to zero. The 8-bit type
  // gives the 0..255 range quoted in the errors.
  std::uint8_t band = 7;
  std::uint64_t frequencyHz = 0;
  double offset = 0;
  // Optional, so that a sent 0 stays distinct from a key that was absent or null.
  std::optional<int> value;
  std::optional<bool> customEnabled;
  std::vector<int> sources;
  std::vector<Change> changes;
  Json raw;
  static constexpr auto fields() {
    return std::tuple{ui::field("token", &GridRequest::token),
                      ui::field("band", &GridRequest::band),
                      ui::field("frequencyHz", &GridRequest::frequencyHz),
                      ui::field("offset", &GridRequest::offset),
                      ui::field("value", &GridRequest::value),
                      ui::field("customEnabled", &GridRequest::customEnabled),
                      ui::field("sources", &GridRequest::sources),
                      ui::field("changes", &GridRequest::changes),
                      ui::field("raw", &GridRequest::raw)};
  }
};

TEST(DecodeArgs, FillsDeclaredKeysAndIgnoresTheRest) {
  auto req = ui::decodeArgs<GridRequest>(Json::parse(R"({
    "token": "abc", "band": 3, "frequencyHz": 4294967300, "offset": 1, "value": 0,
    "sources": [1, 2], "changes": [{"number": 5, "clear": true, "fields": {"name": "A", "power": 2}}],
    "raw": {"k": [1]}, "unknown": {"deep": 1}
  })"));
  ASSERT_TRUE(req) << req.error().text();
  EXPECT_EQ(req->token, "abc");
  EXPECT_EQ(req->band, 3);
  // 4294967300 is 2^32 + 4, so a pass through 32 bits would leave 4 here.
  EXPECT_EQ(req->frequencyHz, 4294967300u);
  EXPECT_EQ(req->offset, 1.0);
  EXPECT_EQ(req->value, std::optional<int>(0));
  EXPECT_FALSE(req->customEnabled.has_value());
  EXPECT_EQ(req->sources, (std::vector<int>{1, 2}));
  ASSERT_EQ(req->changes.size(), 1u);
  EXPECT_EQ(req->changes[0].number, 5);
  EXPECT_TRUE(req->changes[0].clear);
  EXPECT_EQ(req->changes[0].values.at("power"), 2);
  EXPECT_EQ(req->raw, Json::parse(R"({"k": [1]})"));
}

TEST(DecodeArgs, MissingAndNullLeaveTheDefaults) {
  // Null is tried both as the whole argument and as the value of single keys, and must act like an
  // absent key.
  for (const char* text : {"null", "{}", R"({"band": null, "value": null, "token": null})"}) {
    auto req = ui::decodeArgs<GridRequest>(Json::parse(text));
    ASSERT_TRUE(req) << text;
    EXPECT_EQ(req->band, 7) << text;
    EXPECT_FALSE(req->value.has_value()) << text;
    EXPECT_EQ(req->token, "") << text;
  }
}

TEST(DecodeArgs, EmptyRecordAcceptsAnyObjectOrNothing) {
  for (const char* text : {"null", "{}", R"({"x": [1, 2]})"}) {
    EXPECT_TRUE(ui::decodeArgs<ui::EmptyRequest>(Json::parse(text))) << text;
  }
  // With no fields to fail on, only the outer type can be refused: an array, a number and a string
  // are not objects.
  for (const char* text : {"[]", "5", "\"x\""}) {
    auto req = ui::decodeArgs<ui::EmptyRequest>(Json::parse(text));
    ASSERT_FALSE(req) << text;
    EXPECT_EQ(req.error().code(), "invalid_args");
  }
}

TEST(DecodeArgs, WrongTypesAreInvalidArgsNamingTheKey) {
  struct Case {
    const char* args;
    std::string message;
  } cases[] = {
      {R"({"band": "3"})", "请求参数无效：field \"band\": expected integer, got string"},
      {R"({"band": 1.5})", "请求参数无效：field \"band\": expected integer, got number"},
      {R"({"band": 256})", "请求参数无效：field \"band\": 256 is outside 0..255"},
      {R"({"band": -1})", "请求参数无效：field \"band\": -1 is outside 0..255"},
      {R"({"frequencyHz": -5})", "请求参数无效：field \"frequencyHz\": -5 is outside 0..18446744073709551615"},
      {R"({"token": 5})", "请求参数无效：field \"token\": expected string, got number"},
      {R"({"offset": "1"})", "请求参数无效：field \"offset\": expected number, got string"},
      {R"({"customEnabled": 1})", "请求参数无效：field \"customEnabled\": expected boolean, got number"},
      {R"({"value": "0"})", "请求参数无效：field \"value\": expected integer, got string"},
      {R"({"sources": {"a": 1}})", "请求参数无效：field \"sources\": expected array, got object"},
      {R"({"sources": [1, "2"]})", "请求参数无效：field \"sources[1]\": expected integer, got string"},
      {R"({"changes": [{}, {"number": true}]})",
       "请求参数无效：field \"changes[1].number\": expected integer, got boolean"},
      {R"({"changes": [{"fields": []}]})", "请求参数无效：field \"changes[0].fields\": expected object, got array"},
      {R"([1])", "请求参数无效：arguments: expected object, got array"},
  };
  // The whole text is compared, so the path counts too: in [{}, {"number": true}] the empty first
  // element passes and the error names changes[1].number.
  for (const Case& c : cases) {
    auto req = ui::decodeArgs<GridRequest>(Json::parse(c.args));
    ASSERT_FALSE(req) << c.args;
    EXPECT_EQ(req.error().kind(), cps::ErrorKind::Bridge) << c.args;
    EXPECT_EQ(req.error().code(), "invalid_args") << c.args;
    EXPECT_EQ(req.error().text(), c.message) << c.args;
  }
}

TEST(DecodeArgs, IntegerLimitsOfTheMemberType) {
  // Both values are the largest their members can hold, 2^8 - 1 and 2^64 - 1; the latter would not
  // fit a signed 64-bit integer.
  auto high = ui::decodeArgs<GridRequest>(Json{{"band", 255}, {"frequencyHz", 18446744073709551615u}});
  ASSERT_TRUE(high);
  EXPECT_EQ(high->band, 255);
  EXPECT_EQ(high->frequencyHz, 18446744073709551615u);
}

}  // namespace
