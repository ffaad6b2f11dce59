/*
 * Checks the file helpers against a real file system: reading with a size limit, saving output
 * files with a given permission, and saving backups. Each test works in its own temporary folder
 * and looks at the content, mode and leftover names there. Several tests place links, pipes,
 * sockets or folders where a plain file is expected. Some change process-wide settings, namely the
 * umask, the file size limit and a signal handler, and put them back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "cps/core/format.hpp"
#include "cps/platform/files.hpp"
#include "temp_dir.hpp"

namespace {

using cps::Bytes;
using testing_support::readWhole;
using testing_support::TempDir;

unsigned permissionOf(const std::string& path) {
  // stat follows links, so for a link this gives the mode of its target. The mask keeps the
  // setuid, setgid and sticky bits along with the nine access bits.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The limit itself is allowed: 10 bytes pass a limit of 10 and 11 do not. An empty file passes
// even a limit of 0.
TEST(ReadFileLimited, AcceptsUpToTheLimitAndRefusesOneByteMoreBeforeReading) {
  TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t limit;
    std::string error;
  } cases[] = {
      {0, 0, ""},
      {10, 10, ""},
      {9, 10, ""},
      {11, 10, "文件为 11 B，超过本功能 10 B 上限"},
      {1, 0, "文件为 1 B，超过本功能 0 B 上限"},
  };
  for (const Case& c : cases) {
    Bytes content(c.size);
    // The bytes differ from one another, so content that is shifted or cut does not compare equal.
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    // Size and limit are part of the name, which gives each case its own file.
    std::string path = dir.write(cps::formatMessage("f%d-%d", c.size, c.limit), content);
    auto got = cps::readFileLimited(path, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, content);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

TEST(ReadFileLimited, RefusesAFileThatTurnsOutLongerThanItsReportedSize) {
  // Proc files report a size of 0 and then deliver their text: the reported size passes,
  // the bytes actually read do not.
  auto got = cps::readFileLimited("/proc/self/status", 16);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "文件超过 16 B 上限");
}

TEST(ReadFileLimited, RefusesEverythingThatIsNotARegularFile) {
  TempDir dir;
  std::string target = dir.write("target", Bytes{1, 2, 3});
  std::string link = dir.file("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = dir.file("fifo");
  // No one writes to this pipe, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string socketPath = dir.file("socket");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and at most size - 1 characters are copied, so the path stays
  // NUL-terminated.
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  // Binding is what creates the socket file in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // The link points to a regular file of three bytes, yet it is refused like the others: the path
  // itself must be the file.
  for (const std::string& path : {dir.path().string(), std::string("/dev/null"), link, fifo, socketPath}) {
    auto got = cps::readFileLimited(path, 1024);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().text(), "所选路径不是普通文件") << path;
  }
  ::close(sock);
}

// What is checked must be what is read: a link swapped in between a check and the
// open would otherwise be followed.
TEST(ReadFileLimited, NeverReadsThroughALinkSwappedInWhileItChecks) {
  TempDir dir;
  const std::string path = dir.file("chosen");
  const std::string plain = dir.write("plain", Bytes{'p'});
  const std::string elsewhere = dir.write("elsewhere", Bytes{'e'});
  const std::string link = dir.file("link");
  // Shared with the swapping thread, hence atomic; clearing it ends that thread's loop.
  std::atomic<bool> swapping{true};
  std::thread swapper([&] {
    while (swapping) {
      // Both swaps are renames, so `path` always exists: a file, or a link to another one.
      // Each state is held a moment, so that a reader on a busy machine meets both.
      std::filesystem::copy_file(plain, dir.file("copy"), std::filesystem::copy_options::overwrite_existing);
      ::rename(dir.file("copy").c_str(), path.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      ::symlink(elsewhere.c_str(), link.c_str());
      ::rename(link.c_str(), path.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  int plainReads = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Makes at least 2000 attempts. Beyond that it goes on only while no read has succeeded, until
  // the 30 seconds are over, so a slow machine still gets its chance.
  for (int i = 0; i < 2000 || (plainReads == 0 && std::chrono::steady_clock::now() < giveUp); ++i) {
    auto got = cps::readFileLimited(path, 16);
    // A refusal is a correct answer while the link is in place, and also before the first rename
    // has created the path. Only successful reads are judged.
    if (!got) continue;
    ASSERT_EQ(*got, Bytes{'p'}) << "attempt " << i << " read through the link";
    ++plainReads;
  }
  swapping = false;
  swapper.join();
  // Without one successful read the loop would have proved nothing.
  EXPECT_GT(plainReads, 0);
}

TEST(ReadFileLimited, ReportsAMissingFileAsAFileInformationFailure) {
  auto got = cps::readFileLimited("/nonexistent/talvex/file.json", 10);
  ASSERT_FALSE(got);
  // Only the start is compared, since the rest is the cause's own text.
  EXPECT_TRUE(startsWith(got.error().text(), "读取文件信息：")) << got.error().text();
}

// Files are created with their permission under the usual umask.
class OutputFiles : public ::testing::Test {
 protected:
  // The umask belongs to the whole process, so the earlier value is kept and restored. 022 takes
  // nothing away from 0600 or 0644, the two modes expected below.
  void SetUp() override { previousUmask_ = ::umask(022); }
  void TearDown() override { ::umask(previousUmask_); }
  TempDir dir;

 private:
  mode_t previousUmask_ = 0;
};

TEST_F(OutputFiles, CreateFilesWithTheirPermission) {
  std::string privatePath = dir.file("calibration.bin");
  std::string resourcePath = dir.file("resource.ZK");
  ASSERT_TRUE(cps::writePrivateFile(privatePath, Bytes{1, 2, 3}));
  ASSERT_TRUE(cps::writeResourceFile(resourcePath, Bytes{4, 5}));
  EXPECT_EQ(readWhole(privatePath), (Bytes{1, 2, 3}));
  EXPECT_EQ(permissionOf(privatePath), 0600u);
  EXPECT_EQ(readWhole(resourcePath), (Bytes{4, 5}));
  EXPECT_EQ(permissionOf(resourcePath), 0644u);
}

TEST_F(OutputFiles, ReplaceAnExistingFileWholeAndGiveItThePermission) {
  // The old file is longer (100 bytes against 2) and open to everyone, so a leftover tail or a
  // kept mode would show.
  std::string path = dir.write("export.csv", Bytes(100, 0xAA));
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_TRUE(cps::writePrivateFile(path, Bytes{7, 8}));
  EXPECT_EQ(readWhole(path), (Bytes{7, 8}));
  EXPECT_EQ(permissionOf(path), 0600u);
}

// Saving never writes through what stands at the target, and never changes the access
// of a file it did not create.
TEST_F(OutputFiles, ReplaceTheTargetWithoutFollowingLinksOrWideningAccess) {
  const std::string elsewhere = dir.write("elsewhere", Bytes{1, 1});
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
  const std::string link = dir.file("link.bin");
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  // The link itself is replaced by a new regular file. Its mode is the usual 0644, not the 0600 of
  // the file the link pointed to.
  ASSERT_TRUE(cps::writeResourceFile(link, Bytes{2}));
  EXPECT_EQ(readWhole(link), (Bytes{2}));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(permissionOf(link), 0644u);
  EXPECT_EQ(readWhole(elsewhere), (Bytes{1, 1})) << "the link's target is left alone";
  EXPECT_EQ(permissionOf(elsewhere), 0600u);

  const std::string secret = dir.write("secret.bin", Bytes{3});
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string hardLink = dir.file("hard.bin");
  // A second name for the same file shows whether saving writes into the old file or puts a new
  // one in its place.
  ASSERT_EQ(::link(secret.c_str(), hardLink.c_str()), 0);
  // A resource file is normally created with 0644, but here an existing file with 0600 keeps its
  // narrower mode.
  ASSERT_TRUE(cps::writeResourceFile(secret, Bytes{4}));
  EXPECT_EQ(readWhole(secret), (Bytes{4}));
  EXPECT_EQ(permissionOf(secret), 0600u) << "a private file stays private";
  EXPECT_EQ(readWhole(hardLink), (Bytes{3})) << "another name of the old file keeps the old content";
  EXPECT_EQ(permissionOf(hardLink), 0600u);
  // The temporary names used while saving must be gone, after the replaced link as well as after
  // the replaced file.
  for (const std::string& name : dir.entries()) EXPECT_FALSE(startsWith(name, ".talvex-save-")) << name;
}

// A pipe at the target would block the open until someone reads it; a folder or a
// device is no file to replace. Each is refused at once and left as it was.
TEST_F(OutputFiles, RefuseTargetsThatAreNotRegularFilesAtOnceAndLeaveThemAlone) {
  const std::string fifo = dir.file("pipe.bin");
  // 022 takes nothing from 0640, so the mode compared at the end is the one given here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0640), 0);
  const std::string folder = dir.file("folder.bin");
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
  for (const std::string& path : {fifo, folder}) {
    // Runs in a second thread, so that a save that blocks in open becomes a failure after 5
    // seconds instead of hanging the test program.
    auto saving = std::async(std::launch::async, [&] { return cps::writeResourceFile(path, Bytes{1}); });
    // A future from std::async waits for its thread when it is destroyed. The blocked save must
    // therefore be let go before FAIL leaves the test, and opening the other end of the pipe does
    // that.
    if (saving.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ::close(::open(path.c_str(), O_RDONLY | O_NONBLOCK));  // lets the blocked open go on
      FAIL() << path << ": the save blocked";
    }
    auto saved = saving.get();
    ASSERT_FALSE(saved) << path;
    // The path appears twice because two steps, writing and replacing, each add it to the message.
    EXPECT_EQ(saved.error().text(), "写入 " + path + "：替换 " + path + "：保存目标不是普通文件") << path;
  }
  struct stat info {};
  // lstat looks at the entry itself, so a pipe replaced by a link or a file would be noticed.
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(permissionOf(folder), 0750u);
  // The mode is checked before and after the save, because a process running as root would be able
  // to change it.
  EXPECT_EQ(permissionOf("/dev/null"), 0666u);
  EXPECT_FALSE(cps::writeResourceFile("/dev/null", Bytes{1}));
  EXPECT_EQ(permissionOf("/dev/null"), 0666u);
}

TEST_F(OutputFiles, ReportEmptyPathsAndWriteFailures) {
  auto empty = cps::writeOutputFile("", Bytes{1}, 0600);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "保存路径为空");

  // The parent folder does not exist, so the save fails whatever rights the process has.
  std::string path = dir.file("missing/out.bin");
  auto failed = cps::writeOutputFile(path, Bytes{1}, 0600);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(startsWith(failed.error().text(), "写入 " + path + "：")) << failed.error().text();
}

class BackupFiles : public ::testing::Test {
 protected:
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const std::string& name : dir.entries()) {
      if (startsWith(name, ".talvex-backup-")) found.push_back(name);
    }
    return found;
  }
  TempDir dir;
};

TEST_F(BackupFiles, ReplaceTheTargetAndLeaveNoTemporaryBehind) {
  std::string path = dir.write("backup.json", Bytes(50, 1));
  ASSERT_TRUE(cps::saveBackupFile(path, Bytes{9, 9, 9}));
  EXPECT_EQ(readWhole(path), (Bytes{9, 9, 9}));
  // Comparing the whole listing catches a leftover of any name, not just one with the backup
  // prefix.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"backup.json"});

  std::string fresh = dir.file("new.json");
  ASSERT_TRUE(cps::saveBackupFile(fresh, Bytes{1}));
  EXPECT_EQ(readWhole(fresh), (Bytes{1}));
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(BackupFiles, LeaveATargetThatCannotBeReplacedUntouched) {
  std::string path = dir.file("taken.json");
  std::filesystem::create_directory(path);
  // A file inside lets the test see that the folder was neither removed nor emptied.
  dir.write("taken.json/inside", Bytes{5});
  // A file cannot be renamed over a folder, so the save has to fail and clear away its temporary.
  auto saved = cps::saveBackupFile(path, Bytes{1, 2});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(startsWith(saved.error().text(), "保存备份 " + path + "：")) << saved.error().text();
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(readWhole(dir.file("taken.json/inside")), (Bytes{5}));
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(BackupFiles, ReportAFolderThatCannotHoldTheTemporary) {
  // The missing folder already stops the creation of the temporary, so the message differs from
  // that of a failed replacement.
  auto saved = cps::saveBackupFile(dir.file("missing/backup.json"), Bytes{1});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(startsWith(saved.error().text(), "创建备份临时文件：")) << saved.error().text();
}

// Caps the size of files this process may write (root included), as a full disk would.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write fails with an error that the code under test can report.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit capped = previous_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    // Comes after the limit is restored, so no write can meet the cap while the default action is
    // active.
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

TEST_F(BackupFiles, KeepTheOldFileWhenTheDataCannotBeWritten) {
  std::string path = dir.write("backup.json", Bytes{1, 2, 3});
  cps::Result<void> saved;
  {
    // 4096 bytes cannot fit under 16. The cap holds for the whole process, so the block ends it
    // before the checks below, whose output may go to a file.
    FileSizeCap cap(16);
    saved = cps::saveBackupFile(path, Bytes(4096, 0x55));
  }
  ASSERT_FALSE(saved);
  EXPECT_TRUE(startsWith(saved.error().text(), "保存备份数据：")) << saved.error().text();
  // The old three bytes survive, which shows that the new data was not written into the target
  // itself.
  EXPECT_EQ(readWhole(path), (Bytes{1, 2, 3}));
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace
