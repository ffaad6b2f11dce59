#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "shell/browser_files.hpp"

namespace {

using namespace std::chrono_literals;
using shell::BrowserFiles;
using shell::EventHub;
using ui::Json;

const cps::Bytes kContent{'b', 'a', 'c', 'k', 'u', 'p'};

// The file host of the browser shell with a page that answers its questions by hand.
class BrowserDownloads : public ::testing::Test {
 protected:
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
  std::shared_ptr<BrowserFiles> files = std::make_shared<BrowserFiles>(hub, 300ms);
  std::shared_ptr<EventHub::Stream> page = hub->open();
  cps::Context ctx = cps::Context::background().withCancel();

  ~BrowserDownloads() override { hub->release(page); }

  // The next event the page sees, as JSON.
  Json nextEvent() {
    auto message = page->next(5000ms);
    EXPECT_TRUE(message);
    return message ? Json::parse(*message) : Json();
  }

  // A save target, named by the page.
  ui::FileHost::SaveResult saveTarget() {
    auto target = std::async(std::launch::async, [&] { return files->SaveFile(ctx, "保存", "a.bin", {"全部", "*"}, false); });
    Json asked = nextEvent();
    EXPECT_EQ(asked["event"], "file.save");
    EXPECT_TRUE(files->answerSave(asked["payload"]["request"], "a.bin"));
    auto result = target.get();
    EXPECT_TRUE(result);
    return std::move(*result);
  }

  // Starts writing and returns the download key the page was offered.
  std::string startWrite(ui::FileHost::SaveResult& target, std::future<cps::Result<void>>& written) {
    written = std::async(std::launch::async, [&target] { return target.write(kContent); });
    Json offered = nextEvent();
    EXPECT_EQ(offered["event"], "file.download");
    std::smatch key;
    const std::string url = offered["payload"].value("url", "");
    EXPECT_TRUE(std::regex_match(url, key, std::regex("/api/download/([0-9a-f]{32})/a\\.bin"))) << url;
    return key.size() > 1 ? key[1].str() : std::string();
  }
};

TEST_F(BrowserDownloads, WriteEndsAsTheTransferEnds) {
  struct Case {
    const char* name;
    bool fetched;
    bool delivered;
    const char* error;  // nullptr for success
  };
  const Case cases[] = {
      {"fetched whole", true, true, nullptr},
      {"transfer broke off", true, false, "浏览器下载中断，文件未保存"},
      {"never fetched", false, false, "浏览器未取走下载，文件未保存"},
  };
  for (const Case& c : cases) {
    auto target = saveTarget();
    std::future<cps::Result<void>> written;
    const std::string key = startWrite(target, written);
    if (c.fetched) {
      auto download = files->takeDownload(key);
      ASSERT_TRUE(download) << c.name;
      EXPECT_EQ(*download->bytes, kContent) << c.name;
      EXPECT_FALSE(files->takeDownload(key)) << c.name << ": handed out once";
      files->finishDownload(key, c.delivered);
    }
    auto result = written.get();
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().text();
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().text(), c.error) << c.name;
    }
    EXPECT_FALSE(files->takeDownload(key)) << c.name << ": nothing is held after the write";
  }
}

TEST_F(BrowserDownloads, WriteFailsWhenNoPageListens) {
  auto target = saveTarget();
  hub->release(page);
  auto written = target.write(kContent);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "浏览器页面未连接，文件无法交付下载");
}

TEST_F(BrowserDownloads, OnlyAFewFilesWaitAtOnceAndACancelledWriteLetsGo) {
  // A longer patience than the test takes: the writes end by the cancel below.
  files = std::make_shared<BrowserFiles>(hub, 60s);
  std::vector<ui::FileHost::SaveResult> targets;
  for (std::size_t i = 0; i <= BrowserFiles::kMaxWaitingDownloads; ++i) targets.push_back(saveTarget());
  std::vector<std::future<cps::Result<void>>> waiting(BrowserFiles::kMaxWaitingDownloads);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < waiting.size(); ++i) keys.push_back(startWrite(targets[i], waiting[i]));
  auto refused = targets.back().write(kContent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "等待浏览器取走的下载过多，请稍后再试");

  ctx.cancel();
  for (auto& write : waiting) {
    auto result = write.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(cps::ErrorKind::Cancelled)) << result.error().text();
  }
  for (const std::string& key : keys) EXPECT_FALSE(files->takeDownload(key));
}

}  // namespace
