#pragma once

#include <filesystem>
#include <string>

#include "cps/core/error.hpp"

namespace shell {

// A page readable by this user only that forwards the browser to the shell with its
// secret, so that the secret is never on a command line: other users can read those.
// It lives in $XDG_RUNTIME_DIR/talvex-cps, else in a private temporary folder; on
// Windows in %LOCALAPPDATA%\talvex-cps, with an access list that names this user
// alone. It is removed with this object.
class LaunchPage {
 public:
  static cps::Result<LaunchPage> create(const std::string& url);
  LaunchPage(LaunchPage&& other) noexcept;
  LaunchPage& operator=(LaunchPage&&) = delete;
  ~LaunchPage();

  const std::filesystem::path& path() const { return path_; }

 private:
  LaunchPage(std::filesystem::path path, std::filesystem::path temporaryDir)
      : path_(std::move(path)), temporaryDir_(std::move(temporaryDir)) {}

  std::filesystem::path path_;
  std::filesystem::path temporaryDir_;  // removed too when set
};

// The launch page's text: it forwards to `url` at once.
std::string launchPageHtml(const std::string& url);

// Opens `target` (a file or an address) with the desktop's handler; on Windows in
// Microsoft Edge's app window, else the default browser. Returns once the handler has
// been started; its own failure later is logged.
cps::Result<void> openInBrowser(const std::string& target);

}  // namespace shell
