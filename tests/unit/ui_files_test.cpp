/*
 * Checks how ui::App gets input and output files, either through the dialogs of an attached shell
 * or through a configured file host, along with the helpers for confirmation texts and displayed
 * paths. Fakes play the shell and the hosts and record or fail what they are asked. Output takes
 * two steps: outputFile settles the destination and returns a writer, and the bytes are stored
 * when that writer is called. The fixture's app starts with neither shell nor host, so a test must
 * attach or configure one before it can expect a file.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cps/platform/files.hpp"
#include "temp_dir.hpp"
#include "ui/core/app.hpp"
#include "ui/core/file_dialogs.hpp"
#include "ui/core/files.hpp"

namespace {

using cps::Bytes;
using testing_support::readWhole;
using testing_support::TempDir;

// A window whose dialogs answer with a fixed path, or are cancelled when it has none.
class DialogShell : public ui::Shell {
 public:
  void emit(std::string_view, const ui::Json&) override {}
  cps::Result<std::string> openFileDialog(const cps::Context&, const std::string& title,
                                          const ui::FileFilter& filter) override {
    return answer(title, filter);
  }
  cps::Result<std::string> saveFileDialog(const cps::Context&, const std::string& title, const std::string& defaultName,
                                          const ui::FileFilter& filter) override {
    lastDefaultName = defaultName;
    return answer(title, filter);
  }
  cps::Result<ui::TitleBarInfo> titleBar() override { return ui::TitleBarInfo{}; }
  cps::Result<void> setDragRegion(int, int) override { return {}; }

  std::optional<std::string> path;
  std::string lastTitle;
  ui::FileFilter lastFilter;
  std::string lastDefaultName;

 private:
  // Records the question before looking at the path, so title and filter can be checked even after
  // a cancel. An unset path means cancelled, while an empty string would be returned as a chosen
  // path.
  cps::Result<std::string> answer(const std::string& title, const ui::FileFilter& filter) {
    lastTitle = title;
    lastFilter = filter;
    if (!path) return cps::fail(cps::Error::dialogCancelled());
    return *path;
  }
};

// A file provider that records what it was asked.
class RecordingHost : public ui::FileHost {
 public:
  cps::Result<ReadResult> ReadFile(const cps::Context&, const std::string& title, const ui::FileFilter& filter,
                                   std::size_t limit) override {
    // Joins the question into one string so that a single comparison covers title, filter and
    // limit. The next call to either method overwrites it.
    asked = title + "|" + filter.name + "|" + filter.patterns + "|" + std::to_string(limit);
    return ReadResult{"upload.json", Bytes{1, 2}};
  }
  cps::Result<SaveResult> SaveFile(const cps::Context&, const std::string& title, const std::string& defaultName,
                                   const ui::FileFilter& filter, bool mandatoryBackup) override {
    asked = title + "|" + defaultName + "|" + filter.patterns + "|" + (mandatoryBackup ? "backup" : "plain");
    // The writer captures this, so the host must outlive the result it returned. Using assign
    // means a second write replaces the first instead of adding to it.
    return SaveResult{"download.bin", [this](std::span<const std::uint8_t> bytes) {
                        stored.assign(bytes.begin(), bytes.end());
                        return cps::Result<void>{};
                      }};
  }
  std::string asked;
  Bytes stored;
};

// A file provider whose questions and writes all fail with `error`, as the browser's
// do when its page is gone.
class FailingHost : public ui::FileHost {
 public:
  explicit FailingHost(cps::Error error) : error_(std::move(error)) {}
  cps::Result<ReadResult> ReadFile(const cps::Context&, const std::string&, const ui::FileFilter&, std::size_t) override {
    return cps::fail(error_);
  }
  // Choosing succeeds and only the write fails, which lets a test reach the failure that comes
  // after a destination was settled. The writer reads error_ through this, so the host must still
  // exist when it is called.
  cps::Result<SaveResult> SaveFile(const cps::Context&, const std::string&, const std::string&, const ui::FileFilter&,
                                   bool) override {
    return SaveResult{"download:a.bin", [this](std::span<const std::uint8_t>) { return cps::Result<void>(cps::fail(error_)); }};
  }

 private:
  cps::Error error_;
};

TEST(RequireConfirmation, AcceptsOnlyTheExactText) {
  EXPECT_TRUE(ui::requireConfirmation("写入电台", "写入电台"));
  // Input is not trimmed: a space at either end is refused, as are an empty text and a mere
  // prefix. The message quotes the expected text rather than the given one, so it is the same for
  // all four.
  for (std::string given : {"写入电台 ", " 写入电台", "", "写入"}) {
    auto refused = ui::requireConfirmation(given, "写入电台");
    ASSERT_FALSE(refused) << given;
    EXPECT_EQ(refused.error().kind(), cps::ErrorKind::Bridge);
    EXPECT_EQ(refused.error().name(), "ConfirmationRequired");
    EXPECT_EQ(refused.error().code(), "confirmation_required");
    EXPECT_EQ(refused.error().text(), "请输入确认文本“写入电台”后再继续");
  }
  // Letter case counts too.
  EXPECT_FALSE(ui::requireConfirmation("restore", "RESTORE"));
}

// Both the browser prefix and the directories go: "upload:dir/evil.csv" gives "evil.csv". A name
// with neither stays as it is.
TEST(ChosenFileName, IsTheBaseNameOfDialogAndBrowserPaths) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/home/u/备份.DAT", "备份.DAT"}, {"relative/x.csv", "x.csv"}, {"upload:中继.csv", "中继.csv"},
      {"download:talvex-cps.dat", "talvex-cps.dat"}, {"upload:dir/evil.csv", "evil.csv"}, {"plain.csv", "plain.csv"}};
  for (const auto& [path, name] : cases) EXPECT_EQ(ui::chosenFileName(path), name) << path;
}

// Removes at most one prefix, and only at the very start: "upload:download:x" keeps "download:x",
// and "/tmp/upload:x" is unchanged. Unlike chosenFileName, it leaves directories in place.
TEST(ShownFilePath, DropsOnlyTheBrowserShellsScheme) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/home/u/备份.json", "/home/u/备份.json"}, {"download:talvex-backup.json", "talvex-backup.json"},
      {"upload:中继.csv", "中继.csv"}, {"upload:download:x", "download:x"}, {"/tmp/upload:x", "/tmp/upload:x"},
      {"", ""}};
  for (const auto& [path, shown] : cases) EXPECT_EQ(ui::shownFilePath(path), shown) << path;
}

// GoogleTest builds a new fixture for each test, so journal, shell answers and directory do not
// carry over. The shell is created unattached and without a path, so a test that attaches it and
// sets no path gets cancelled dialogs.
class AppFiles : public ::testing::Test {
 protected:
  ui::App app{"test"};
  std::shared_ptr<DialogShell> shell = std::make_shared<DialogShell>();
  TempDir dir;
};

TEST_F(AppFiles, NeedAWindowWithoutAFileHost) {
  auto input = app.inputFile(cps::Context::background(), ui::kChooseBackupDialog);
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().code(), "window_not_ready");
  EXPECT_EQ(input.error().text(), "窗口尚未就绪，请稍后重试");
  // The missing window is reported while choosing, although a writer was supplied, so the caller
  // learns of it before it has anything to write.
  auto output = app.outputFile(cps::Context::background(), ui::kSaveBackupDialog, "a.json", cps::saveBackupFile);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().code(), "window_not_ready");
}

TEST_F(AppFiles, ReadTheChosenFileUnderTheLimitOfItsUse) {
  app.Attach(shell);
  // Exactly 2 MiB (2097152 bytes), the largest size this dialog's use accepts, so the limit is
  // inclusive.
  shell->path = dir.write("firmware.bin", Bytes(2097152, 0x5A));
  auto input = app.inputFile(cps::Context::background(), ui::kChooseFirmwareDialog);
  ASSERT_TRUE(input) << input.error().text();
  EXPECT_EQ(input->path, *shell->path);
  EXPECT_EQ(input->bytes.size(), 2097152u);
  EXPECT_EQ(shell->lastTitle, "选择官方 CPS 升级程序");
  EXPECT_EQ(shell->lastFilter.patterns, "*.bin;*.BIN");

  // One byte more must be refused, with the actual size and the limit both named in the message.
  shell->path = dir.write("big.bin", Bytes(2097153, 0x5A));
  auto tooBig = app.inputFile(cps::Context::background(), ui::kChooseFirmwareDialog);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().text(), "文件为 2097153 B，超过本功能 2097152 B 上限");
}

// No path is set on the shell, so both dialogs answer with a cancel. Its kind must arrive
// unchanged, because that is what tells a cancel from a failure.
TEST_F(AppFiles, PassACancelledDialogOn) {
  app.Attach(shell);
  auto input = app.inputFile(cps::Context::background(), ui::kOpenDatDialog);
  ASSERT_FALSE(input);
  EXPECT_TRUE(input.error().is(cps::ErrorKind::DialogCancelled));
  auto output = app.outputFile(cps::Context::background(), ui::kExportDatDialog, "x.dat", cps::writePrivateFile);
  ASSERT_FALSE(output);
  EXPECT_TRUE(output.error().is(cps::ErrorKind::DialogCancelled));
}

TEST_F(AppFiles, WriteNothingUntilTheBoundWriterIsCalled) {
  app.Attach(shell);
  shell->path = dir.file("calibration.bin");
  std::string writtenTo;
  // outputFile takes a writer of path and bytes and returns one that takes bytes alone. This
  // lambda notes the path it receives, which proves that the chosen path was bound in between. It
  // refers to writtenTo, which must therefore outlive the output.
  auto output = app.outputFile(cps::Context::background(), ui::kSaveCalibrationDialog, "cal.bin",
                               [&](const std::string& path, std::span<const std::uint8_t> bytes) {
                                 writtenTo = path;
                                 return cps::saveBackupFile(path, bytes);
                               });
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_EQ(output->path, *shell->path);
  EXPECT_EQ(shell->lastDefaultName, "cal.bin");
  // Choosing a destination must not create the file, not even an empty one.
  EXPECT_TRUE(dir.entries().empty());

  ASSERT_TRUE(output->write(Bytes{1, 2, 3}));
  EXPECT_EQ(writtenTo, *shell->path);
  EXPECT_EQ(readWhole(*shell->path), (Bytes{1, 2, 3}));
}

TEST_F(AppFiles, LeaveChoosingToAFileHostWhenThereIsOne) {
  auto host = std::make_shared<RecordingHost>();
  // No shell is attached in this test, so success also shows that a file host removes the need for
  // a window.
  app.configure([&](ui::Dependencies& uses) { uses.files = host; });
  auto input = app.inputFile(cps::Context::background(), ui::kChooseRepairBackupDialog);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->path, "upload.json");
  EXPECT_EQ(input->bytes, (Bytes{1, 2}));
  EXPECT_EQ(host->asked, "选择资源修复前的备份|Talvex 资源修复备份 (*.json)|*.json|786432");

  // The final true asks for a mandatory backup and reaches the host as "backup" in the string it
  // records.
  auto output = app.outputFile(cps::Context::background(), ui::kSaveRepairBackupDialog, "repair.json",
                               cps::saveBackupFile, true);
  ASSERT_TRUE(output);
  EXPECT_EQ(host->asked, "保存资源修复前备份|repair.json|*.json|backup");
  // The bytes end up in the host's own writer, although the caller passed saveBackupFile.
  ASSERT_TRUE(output->write(Bytes{9}));
  EXPECT_EQ(host->stored, (Bytes{9}));
}

// The page that started a file command may be gone when its file fails: the journal
// keeps the failure for the next one. A cancel is no failure.
TEST_F(AppFiles, PutAFileHostsFailuresButNotCancelsInTheJournal) {
  struct Case {
    const char* name;
    cps::Error error;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"undelivered", cps::Error::plain("浏览器下载中断，文件未保存"),
       {"选择资源修复前的备份：浏览器下载中断，文件未保存", "保存资源修复前备份：浏览器下载中断，文件未保存"}},
      {"dialog cancelled", cps::Error::dialogCancelled(), {}},
      {"command cancelled", cps::Error::cancelled(), {}},
  };
  for (const Case& c : cases) {
    // A new app for each row starts with an empty journal, so entries of one row cannot show up in
    // the next.
    ui::App fresh{"test"};
    fresh.configure([&](ui::Dependencies& uses) { uses.files = std::make_shared<FailingHost>(c.error); });
    EXPECT_FALSE(fresh.inputFile(cps::Context::background(), ui::kChooseRepairBackupDialog)) << c.name;
    // This succeeds even with the failing host, whose error appears on write. The first row
    // therefore expects two entries, one from reading and one from writing, in that order and each
    // led by its dialog's title.
    auto output = fresh.outputFile(cps::Context::background(), ui::kSaveRepairBackupDialog, "r.json",
                                   cps::saveBackupFile, false);
    ASSERT_TRUE(output) << c.name;
    EXPECT_FALSE(output->write(Bytes{1})) << c.name;
    std::vector<std::string> logged;
    for (const ui::JournalEntry& entry : fresh.journal().recent()) {
      EXPECT_EQ(entry.level, "error") << c.name;
      logged.push_back(entry.message);
    }
    EXPECT_EQ(logged, c.logged) << c.name;
  }
}

}  // namespace
