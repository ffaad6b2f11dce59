// The kept journal: bounded, oldest first, numbered without gaps, entries as the page gets them.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ui/core/app.hpp"
#include "ui/core/journal.hpp"

namespace {

TEST(JournalTest, KeepsTheMostRecentEntriesInOrder) {
  ui::Journal journal;
  const std::size_t added = ui::Journal::kCapacity + 7;
  for (std::size_t i = 1; i <= added; ++i) journal.add(i % 2 ? "info" : "success", "entry " + std::to_string(i));
  const auto recent = journal.recent();
  ASSERT_EQ(recent.size(), ui::Journal::kCapacity);
  EXPECT_EQ(recent.front().seq, 8u);
  EXPECT_EQ(recent.front().message, "entry 8");
  EXPECT_EQ(recent.back().seq, added);
  for (std::size_t i = 1; i < recent.size(); ++i) EXPECT_EQ(recent[i].seq, recent[i - 1].seq + 1);
}

TEST(JournalTest, AppEventsAreKeptAndSentWithTheirNumber) {
  ui::App app("test");
  std::vector<ui::Json> sent;
  app.configure([&](ui::Dependencies& uses) {
    uses.events = [&sent](std::string_view event, const ui::Json& payload) -> cps::Result<void> {
      if (event == "journal") sent.push_back(payload);
      return {};
    };
  });
  app.logEvent("success", "已连接 /dev/pts/9");
  app.logEvent("warning", "串口已断开");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["seq"], sent[0]["seq"].get<std::uint64_t>() + 1);
  EXPECT_EQ(sent[0]["level"], "success");
  EXPECT_EQ(sent[0]["message"], "已连接 /dev/pts/9");
  EXPECT_TRUE(std::regex_match(sent[0]["time"].get<std::string>(), std::regex(R"(\d{2}:\d{2}:\d{2})")));
  const auto kept = app.journal().recent();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(ui::Json(kept[0]), sent[0]);
  EXPECT_EQ(kept[1].message, "串口已断开");
}

}  // namespace
