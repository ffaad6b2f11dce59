/*
 * Writes the launch page to a folder of this user's and hands a target to xdg-open. The page
 * object owns its file, and also its folder when that was made for this run, and removes them when
 * it is destroyed. The handler runs as a child process that a detached thread waits for, so
 * opening returns as soon as the child has been spawned.
 */
#include "shell/browser_launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"
#include "cps/platform/files.hpp"
#include "cps/platform/platform.hpp"

extern char** environ;

namespace shell {

namespace {
constexpr const char* kUrlHandler = "xdg-open";

// <runtime dir>/talvex-cps, else a fresh private folder in the temporary directory.
cps::Result<std::pair<std::filesystem::path, bool>> launchFolder() {
  if (auto runtime = cps::userRuntimeDir()) {
    auto folder = *runtime / "talvex-cps";
    // A folder left by an earlier run is reused, but only after the check below.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
      struct stat info{};
      // lstat does not follow links, so a symbolic link under this name is no directory here and
      // the temporary folder is used instead. So is a folder owned by another user.
      if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
        return std::pair{folder, false};
      }
    }
  }
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  std::string folder = (temp / "talvex-cps-XXXXXX").string();
  // mkdtemp replaces the X's in `folder` itself, so the string holds the real name afterwards.
  if (::mkdtemp(folder.data()) == nullptr) {
    return cps::fail(cps::Error::plain(cps::formatMessage("mkdtemp %s: %s", folder, std::strerror(errno))));
  }
  return std::pair{std::filesystem::path(folder), true};
}

// Reaps the handler and reports a failure; xdg-open may live as long as the browser.
void awaitHandler(pid_t pid) {
  // Without the wait, the ended handler would stay a zombie while this process runs.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return;
    }
    // A handler ended by a signal is not logged.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      cps::logf("打开浏览器失败：%s 退出码 %d，请手动打开上面的地址", kUrlHandler, WEXITSTATUS(status));
    }
  }).detach();
}
}  // namespace

cps::Result<LaunchPage> LaunchPage::create(const std::string& url) {
  auto folder = launchFolder();
  if (!folder) return cps::fail(cps::errorf("创建启动页目录失败：%w", folder.error()));
  auto [dir, temporary] = *folder;
  // The page exists before its file does, so a failed write below still cleans up the file and the
  // temporary folder.
  LaunchPage page(dir / cps::formatMessage("launch-%d.html", ::getpid()), temporary ? dir : std::filesystem::path());
  const std::string html = launchPageHtml(url);
  auto written = cps::writePrivateFile(page.path_.string(), {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()});
  if (!written) return cps::fail(cps::errorf("写入启动页失败：%w", written.error()));
  return page;
}

LaunchPage::~LaunchPage() {
  // The file goes first, because rmdir removes empty folders only.
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!temporaryDir_.empty()) ::rmdir(temporaryDir_.c_str());
}

cps::Result<void> openInBrowser(const std::string& target) {
  // Our stdout carries the "url:" line that tools read; keep the handler's chatter off it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = kUrlHandler;
  // argv takes non-const pointers, hence the copies.
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number rather than setting errno.
  int rc = posix_spawnp(&pid, kUrlHandler, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return cps::fail(cps::Error::plain(cps::formatMessage("打开浏览器失败：%s：%s", kUrlHandler, std::strerror(rc))));
  }
  awaitHandler(pid);
  return {};
}

}  // namespace shell
