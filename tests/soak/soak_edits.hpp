// The edits the soak previews and writes through the program's table commands
// (settings, VFO, scan lists, contacts, messages), each with how the program's own read
// of that table must show it once written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ui/core/json.hpp"

namespace soak {

using ui::Json;
// A number drawn from 0 to n - 1.
using Draw = std::function<std::size_t(std::size_t n)>;

struct Edit {
  std::string kind;
  std::string preview;
  Json previewArgs;
  std::string read;
  Json readArgs;
  // Nothing when the read shows the edit, else what it shows instead.
  std::function<std::optional<std::string>(const Json& read)> shows;
};

// Nothing when `actual` is `expected`, else both named.
inline std::optional<std::string> differs(std::string_view what, const Json& actual, const Json& expected) {
  if (actual == expected) return std::nullopt;
  return fmt::format("{} reads {} instead of {}", what, actual.dump(), expected.dump());
}

// A few general, display and APRS settings at once.
inline Edit settingsEdit(const Draw& draw) {
  Json changes = {{"call_channel", 1 + draw(999)}};
  if (draw(2) == 0) changes["time_zone_index"] = draw(48);
  if (draw(2) == 0) changes["welcome_1"] = fmt::format("SOAK{}", draw(10000));
  if (draw(2) == 0) changes["aprs_frequency_0"] = 144000000 + 1000 * draw(2000);
  return {"settings", "previewSettings", {{"changes", changes}}, "readSettings", {{"group", ""}},
          [changes](const Json& read) -> std::optional<std::string> {
            for (const auto& [id, value] : changes.items()) {
              for (const Json& field : read["fields"]) {
                if (field["id"] != id) continue;
                if (auto wrong = differs(id, field["value"], value)) return wrong;
              }
            }
            return std::nullopt;
          }};
}

// One VFO record: a frequency on the 12.5 kHz raster of its band, a name and a squelch.
inline Edit vfoEdit(const Draw& draw) {
  struct Band {
    std::uint64_t low;
    std::uint64_t high;
  };
  constexpr std::array<Band, 7> kBands{{{25000000, 76000000},
                                        {108000000, 135999900},
                                        {136000000, 173999900},
                                        {174000000, 349999900},
                                        {350000000, 399999900},
                                        {400000000, 469999900},
                                        {470000000, 580000000}}};
  const std::size_t band = draw(kBands.size());
  const std::size_t side = draw(2);
  const std::uint64_t hz = kBands[band].low + 12500 * draw((kBands[band].high - kBands[band].low) / 12500);
  const std::string name = fmt::format("V{}", draw(1000));
  Json channel = {{"frequencyHz", hz}, {"name", name}, {"squelch", draw(10)}};
  const std::string frequency = fmt::format("{}.{:05}", hz / 1000000, (hz % 1000000) / 10);
  return {"vfo", "previewVFO", {{"edit", {{"band", band}, {"side", side}, {"channel", channel}}}}, "readVFO",
          Json::object(), [band, side, frequency, name](const Json& read) -> std::optional<std::string> {
            const Json& vfo = read["vfos"][band * 2 + side];
            if (auto wrong = differs("the VFO's frequency", vfo["channel"]["frequency"], frequency)) return wrong;
            return differs("the VFO's name", vfo["channel"]["name"], name);
          }};
}

// One scan list, contact or preset message; `slots` are channel numbers in use.
inline Edit listEdit(const Draw& draw, const std::vector<int>& slots) {
  const std::string name = fmt::format("S{}", draw(1000));
  switch (draw(3)) {
    case 0: {
      const std::size_t index = draw(32);
      Json members = Json::array();
      for (std::size_t i = 0, count = 1 + draw(slots.size()); i < count; ++i) members.push_back(slots[i] - 1);
      return {"scan-list", "previewScanList",
              {{"edit", {{"index", index}, {"name", name}, {"priorities", {65535, 65535}}, {"members", members}}}},
              "readScanLists", Json::object(), [index, name, members](const Json& read) -> std::optional<std::string> {
                if (auto wrong = differs("the scan list's name", read["lists"][index]["name"], name)) return wrong;
                return differs("the scan list's members", read["lists"][index]["members"], members);
              }};
    }
    case 1: {
      const std::string kind = draw(2) == 0 ? "dtmf" : "five_tone";
      const std::size_t index = draw(16);
      const std::string code = fmt::format("{:05}", draw(100000));
      return {"contact", "previewContact", {{"kind", kind}, {"edit", {{"index", index}, {"name", name}, {"code", code}}}},
              "readContacts", {{"kind", kind}}, [index, name, code](const Json& read) -> std::optional<std::string> {
                if (auto wrong = differs("the contact's name", read["contacts"][index]["name"], name)) return wrong;
                return differs("the contact's code", read["contacts"][index]["code"], code);
              }};
    }
    default: {
      const std::size_t index = draw(64);
      const std::string text = fmt::format("SOAK MESSAGE {}", draw(100000));
      return {"message", "previewMessage", {{"edit", {{"index", index}, {"active", true}, {"text", text}}}},
              "readMessages", Json::object(), [index, text](const Json& read) -> std::optional<std::string> {
                return differs("the message", read["messages"][index]["text"], text);
              }};
    }
  }
}

}  // namespace soak
