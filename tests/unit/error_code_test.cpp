/*
 * Checks the table that ties error codes to their snake_case names: each name is unique, leads
 * back to its code, and a few are pinned letter by letter. The last test shows that the error
 * factories put the code's name into the errors they build.
 */
#include "cps/core/error_code.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "cps/core/error.hpp"

namespace {

TEST(ErrorCode, EveryCodeHasItsOwnSnakeCaseNameAndIsFoundByIt) {
  std::set<std::string_view> names;
  for (const cps::ErrorCode code : cps::allErrorCodes()) {
    const std::string_view name = cps::errorCodeName(code);
    SCOPED_TRACE(std::string(name));
    // Stops the test on an empty name, because front() and back() below need at least one
    // character.
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }));
    EXPECT_NE(name.front(), '_');
    EXPECT_NE(name.back(), '_');
    EXPECT_TRUE(names.insert(name).second) << "another code has this name";
    EXPECT_EQ(cps::errorCodeNamed(name), code);
  }
  EXPECT_EQ(names.size(), cps::allErrorCodes().size());
}

TEST(ErrorCode, NamesOnTheWireStayAsTheyWere) {
  EXPECT_EQ(cps::errorCodeName(cps::ErrorCode::NotConnected), "not_connected");
  EXPECT_EQ(cps::errorCodeName(cps::ErrorCode::ReadOnly), "read_only");
  EXPECT_EQ(cps::errorCodeName(cps::ErrorCode::PartialWrite), "partial_write");
  EXPECT_EQ(cps::errorCodeName(cps::ErrorCode::AprsTxChannelUnsupported), "aprs_tx_channel_unsupported");
  // Lookup is exact: the enumerator's own spelling, a trailing space and an empty text find
  // nothing.
  EXPECT_FALSE(cps::errorCodeNamed("NotConnected"));
  EXPECT_FALSE(cps::errorCodeNamed("not_connected "));
  EXPECT_FALSE(cps::errorCodeNamed(""));
}

TEST(ErrorCode, ErrorsCarryTheCodesName) {
  const cps::Error bridged = cps::Error::bridge(cps::ErrorCode::StalePreview, "已变化");
  EXPECT_EQ(bridged.code(), "stale_preview");
  // Without a name argument the error is called CPS; the three-argument form below sets its own.
  EXPECT_EQ(bridged.name(), "CPS");
  EXPECT_TRUE(bridged.hasCode(cps::ErrorCode::StalePreview));
  EXPECT_FALSE(bridged.hasCode(cps::ErrorCode::PreviewRequired));

  const cps::Error named = cps::Error::bridge("ConfirmationRequired", cps::ErrorCode::ConfirmationRequired, "请输入");
  EXPECT_EQ(named.name(), "ConfirmationRequired");
  EXPECT_EQ(named.code(), "confirmation_required");

  const cps::Error coded = cps::Error::coded(cps::ErrorCode::VerifyFailed, "回读不一致", true);
  EXPECT_EQ(coded.kind(), cps::ErrorKind::Coded);
  EXPECT_EQ(coded.code(), "verify_failed");
  EXPECT_TRUE(coded.mayHaveModifiedDevice());
}

}  // namespace
