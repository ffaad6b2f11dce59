#include "shell/browser_launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"

extern char** environ;

namespace shell {

namespace {
constexpr const char* kUrlHandler = "xdg-open";

// Reaps the handler and reports a failure; xdg-open may live as long as the browser.
void awaitHandler(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      cps::logf("打开浏览器失败：%s 退出码 %d，请手动打开上面的地址", kUrlHandler, WEXITSTATUS(status));
    }
  }).detach();
}
}  // namespace

cps::Result<void> openInBrowser(const std::string& url) {
  // Our stdout carries the "url:" line that tools read; keep the handler's chatter off it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = kUrlHandler;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, kUrlHandler, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return cps::fail(cps::Error::plain(cps::formatMessage("打开浏览器失败：%s：%s", kUrlHandler, std::strerror(rc))));
  }
  awaitHandler(pid);
  return {};
}

}  // namespace shell
