#include "shell/browser_launch.hpp"

namespace shell {

std::string launchPageHtml(const std::string& url) {
  return "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + url + "\"><title>Talvex 写频</title></head>\n"
         "<body><p><a href=\"" + url + "\">打开 Talvex 写频</a></p></body></html>\n";
}

}  // namespace shell
