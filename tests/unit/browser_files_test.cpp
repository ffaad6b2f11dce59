#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <regex>
#include <thread>

#include "cps/core/digest.hpp"
#include "shell/browser_files.hpp"
#include "shell/browser_url.hpp"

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
    EXPECT_EQ(offered["payload"]["bytes"], kContent.size());
    std::smatch key;
    const std::string url = offered["payload"].value("url", "");
    EXPECT_TRUE(std::regex_match(url, key, std::regex("/api/download/([0-9a-f]{32})/a\\.bin"))) << url;
    EXPECT_EQ(offered["payload"]["key"], key.size() > 1 ? key[1].str() : "");
    return key.size() > 1 ? key[1].str() : std::string();
  }
};

// Bytes that left for the socket are not bytes the page has: only its receipt of the
// length and SHA-256 counts.
TEST_F(BrowserDownloads, WriteSucceedsOnlyOnThePagesMatchingReceipt) {
  using Receipt = BrowserFiles::Receipt;
  const std::string digest = cps::digestBytes(kContent);
  struct Case {
    const char* name;
    bool fetched;
    bool sentWhole;
    std::optional<std::pair<std::uint64_t, std::string>> receipt;
    Receipt answer;
    const char* error;  // nullptr for success
  };
  const Case cases[] = {
      {"fetched and acknowledged", true, true, std::pair{kContent.size(), digest}, Receipt::matched, nullptr},
      {"sent whole, never acknowledged", true, true, std::nullopt, Receipt::unknown, "浏览器下载中断，文件未保存"},
      {"transfer broke off", true, false, std::nullopt, Receipt::unknown, "浏览器下载中断，文件未保存"},
      {"short receipt", true, true, std::pair{std::uint64_t{300}, digest}, Receipt::mismatched, "浏览器下载中断，文件未保存"},
      {"wrong digest", true, true, std::pair{kContent.size(), std::string(64, '0')}, Receipt::mismatched,
       "浏览器下载中断，文件未保存"},
      {"acknowledged unfetched", false, false, std::pair{kContent.size(), digest}, Receipt::unknown,
       "浏览器未取走下载，文件未保存"},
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
      files->finishDownload(key, c.sentWhole);
    }
    if (c.receipt) {
      EXPECT_EQ(files->acknowledgeDownload(key, c.receipt->first, c.receipt->second), c.answer) << c.name;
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

// A question needs a page to answer it: none at all fails it at once, and one that
// left fails it once no page has come back within the absence limit. A page that does
// come back is asked again.
TEST_F(BrowserDownloads, QuestionsEndWhenNoPageIsThereToAnswer) {
  files = std::make_shared<BrowserFiles>(hub, 300ms, 1000ms);
  hub->release(page);
  auto unasked = files->SaveFile(ctx, "保存", "a.bin", {"全部", "*"}, false);
  ASSERT_FALSE(unasked);
  EXPECT_EQ(unasked.error().text(), "浏览器页面未连接，无法选择文件");

  // A question asked of a page that then goes.
  const auto askedOfALeavingPage = [&] {
    page = hub->open();
    auto asked = std::async(std::launch::async, [&] { return files->ReadFile(ctx, "打开", {"全部", "*"}, 8); });
    EXPECT_EQ(nextEvent()["event"], "file.open");
    hub->release(page);
    return asked;
  };
  auto abandoned = askedOfALeavingPage().get();
  ASSERT_FALSE(abandoned);
  EXPECT_EQ(abandoned.error().text(), "浏览器页面关闭后 1 秒内未重新打开，文件请求已放弃");

  auto reloaded = askedOfALeavingPage();
  std::this_thread::sleep_for(100ms);
  page = hub->open();
  Json again = nextEvent();
  ASSERT_EQ(again["event"], "file.open");
  EXPECT_TRUE(files->answerUpload(again["payload"]["request"], "x.bin", kContent));
  auto answered = reloaded.get();
  ASSERT_TRUE(answered) << answered.error().text();
  EXPECT_EQ(answered->path, "upload:x.bin");
}

TEST(PageFileName, KeepsTheLastComponentAndRefusesControlCharacters) {
  using namespace std::string_literals;
  struct Case {
    std::string sent;
    std::optional<std::string> kept;  // nothing: refused
  };
  const Case cases[] = {
      {"固件.bin", "固件.bin"},
      {"../../etc/电台.bin", "电台.bin"},
      {"C:\\Users\\a.dat", "a.dat"},
      {"..", ""},
      {"a\0b\n.dat"s, std::nullopt},
      {"tab\tname", std::nullopt},
      {"del\x7f", std::nullopt},
  };
  for (const Case& c : cases) {
    auto name = shell::pageFileName(c.sent);
    if (c.kept) {
      ASSERT_TRUE(name) << c.sent;
      EXPECT_EQ(*name, *c.kept);
    } else {
      ASSERT_FALSE(name) << c.sent;
      EXPECT_EQ(name.error().text(), "文件名含控制字符（如换行或 NUL），请改名后再试");
    }
  }
}

// Download addresses are percent-encoded, and the Windows transport decodes requests,
// with the shell's own functions; on Linux cpp-httplib decodes them. Both must give the
// shell the same texts, so the cases are checked against httplib's own.
const char* const kUrlTexts[] = {
    "",
    "plain",
    "a%20b+c",
    "%E5%9B%BA%E4%BB%B6.bin",
    "100%25.bin",
    "%",
    "%4",
    "%zz%41",
    "%%41",
    "end%",
    "%00nul",
    "mixed%2fCase%2F",
    "%u00e9%u4E2D%u0041",
    "%uD800surrogate",
    "%u12",
    "%uzzzz",
};

TEST(BrowserUrl, DecodesAsHttplibDoes) {
  for (const char* text : kUrlTexts) {
    for (bool plusIsSpace : {false, true}) {
      EXPECT_EQ(shell::decodeUrl(text, plusIsSpace), httplib::detail::decode_url(text, plusIsSpace))
          << text << " plusIsSpace=" << plusIsSpace;
    }
  }
}

TEST(BrowserUrl, EncodesAsHttplibDoes) {
  const std::string every = [] {
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    return bytes;
  }();
  for (const std::string& text : {std::string("固件 (1).bin"), std::string("a'b*c!d~e"), every}) {
    EXPECT_EQ(shell::encodeUrlComponent(text), httplib::detail::encode_query_param(text)) << text;
  }
}

TEST(BrowserUrl, QueryGivesTheNamesAndValuesHttplibGives) {
  for (const char* query : {"request=ab12&cancel", "ticket=%41%42&x=1+2", "a=1&a=2&a=1", "&&name=%E5%9B%BA&", "=v&k=", " a = 1 & b=2=3 ", "x==y"}) {
    httplib::Params expected;
    httplib::detail::parse_query_text(query, expected);
    EXPECT_EQ(shell::parseQuery(query), (std::multimap<std::string, std::string>(expected.begin(), expected.end())))
        << query;
  }
}

}  // namespace
