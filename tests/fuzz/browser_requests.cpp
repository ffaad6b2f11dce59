// What the browser shell takes from the page besides its headers: a call's body, the
// bodies of a cancel, a save name and a download receipt, query strings, and the
// names of uploaded files. The first byte says which; the rest is the text.
#include <httplib.h>

#include "fuzz_support.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/browser_files.hpp"

namespace {

void callBody(std::string_view text) {
  auto json = shell::parseJsonText(text);
  if (!json) {
    fuzzing::expect(json.error().code() == "invalid_request", "a refused body to be an invalid request");
    return;
  }
  auto message = shell::parseCallMessage(*json);
  if (message) {
    fuzzing::expect(message->id.is_number_integer() && !message->call.empty(), "a call with an id and a name");
    const ui::Json reply = shell::callReply(message->id, cps::Result<ui::Json>(message->args));
    auto again = shell::parseJsonText(shell::jsonText(reply));
    fuzzing::expect(again.has_value(), "a reply carrying the arguments to parse");
  }
  shell::wipeStrings(*json);
}

// A name that passes is a last path component without control characters.
void fileName(std::string_view text) {
  auto name = shell::pageFileName(text);
  if (!name) return;
  fuzzing::expect(name->find_first_of("/\\") == std::string::npos && *name != "." && *name != "..",
                  "no directory in a page's file name");
  fuzzing::expect(
      std::ranges::none_of(*name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
      "no control character in a page's file name");
  auto again = shell::pageFileName(*name);
  fuzzing::expect(again && *again == *name, "a page's file name to pass unchanged a second time");
}

// The save and receipt bodies are read as the shell reads them, then their names.
void namedBody(std::string_view text) {
  auto json = shell::parseJsonText(text);
  if (!json || !json->is_object()) return;
  if ((*json)["name"].is_string()) fileName((*json)["name"].get<std::string>());
  if ((*json)["key"].is_string()) fileName((*json)["key"].get<std::string>());
}

void queryString(std::string_view text) {
  httplib::Params params;
  httplib::detail::parse_query_text(std::string(text), params);
  for (const auto& [key, value] : params) {
    fileName(value);
    (void)httplib::detail::decode_url(key, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t which = in.byte();
  const std::string_view text = fuzzing::text(in.rest());
  switch (which % 4) {
    case 0: return callBody(text), 0;
    case 1: return namedBody(text), 0;
    case 2: return queryString(text), 0;
    default: return fileName(text), 0;
  }
}
