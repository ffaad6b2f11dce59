#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/json.hpp"

// The common steps of the two shapes of region commands, "read regions → decode →
// return" and "read regions → patch → preview". A command behind its busy gate makes
// the checks that need no radio, then:
//
//   auto read = readCommandRegions(op, RegionAccess::Write, {"band_groups"}, "bands-preview-read");
//   if (!read) return cps::fail(read.error());
//   auto patched = cps::PatchBandGroup(read->regions.at("band_groups"), ...);
//   if (!patched) return cps::fail(patched.error());
//   return previewPatchedRegions(op, *read, {{"band_groups", std::move(*patched)}});
namespace ui {

class Operation;

enum class RegionAccess {
  Read,   // the current session
  Write,  // the current session, which must allow writing
};

// The session a command runs on and the regions it read there.
struct SessionRegions {
  std::shared_ptr<cps::Radio> session;
  cps::RegionData regions;
};

// The session of `op` (as `access` requires), then `ids` read in order with progress
// under `stage`.
cps::Result<SessionRegions> readCommandRegions(Operation& op, RegionAccess access, std::span<const std::string> ids,
                                               std::string_view stage);

inline cps::Result<SessionRegions> readCommandRegions(Operation& op, RegionAccess access,
                                                      std::initializer_list<std::string> ids, std::string_view stage) {
  return readCommandRegions(op, access, std::span(ids.begin(), ids.size()), stage);
}

// Stages the transaction that writes `targets` on the session, computed against the
// regions as read, and returns its preview.
cps::Result<Json> previewPatchedRegions(Operation& op, const SessionRegions& read, const cps::RegionData& targets);

}  // namespace ui
