/*
 * Builds the HTML that forwards the browser with a zero-second refresh, keeping a link to click if
 * that does not happen, and moves ownership of a page's files between LaunchPage objects.
 */
#include "shell/browser_launch.hpp"

#include <utility>

namespace shell {

std::string launchPageHtml(const std::string& url) {
  return "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + url + "\"><title>Talvex 写频</title></head>\n"
         "<body><p><a href=\"" + url + "\">打开 Talvex 写频</a></p></body></html>\n";
}

// Empties the source's paths, so that its destructor does not delete the files now owned here.
LaunchPage::LaunchPage(LaunchPage&& other) noexcept
    : path_(std::exchange(other.path_, {})), temporaryDir_(std::exchange(other.temporaryDir_, {})) {}

}  // namespace shell
