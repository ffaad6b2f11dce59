#pragma once

#include <map>
#include <string>
#include <string_view>

// Percent-encoding as the browser shell's requests and answers use it, the way
// cpp-httplib reads and writes it, so that each transport hands the shell the same texts.
namespace shell {

// Every byte but letters, digits and -_.!~*'() as %XX (upper-case hex), as the page's
// encodeURIComponent does.
std::string encodeUrlComponent(std::string_view text);

// Each %XX as its byte and each old-style %uXXXX as UTF-8 (a % without its hex digits
// stays), and with `plusIsSpace` each + as a space.
std::string decodeUrl(std::string_view text, bool plusIsSpace);

// The names and values of "a=1&b=2", each decoded with + as a space, read as
// cpp-httplib reads them: pieces trimmed of spaces, empty ones and repeated pairs left
// out, a name without "=" with an empty value.
std::multimap<std::string, std::string> parseQuery(std::string_view query);

}  // namespace shell
