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
// return" and "read regions → patch → preview". A command takes its busy gate and makes
// the checks that need no radio, then:
//
//   auto read = readCommandRegions(app, *gate, ctx, RegionAccess::Write, {"band_groups"}, "bands-preview-read");
//   if (!read) return cps::fail(read.error());
//   auto patched = cps::PatchBandGroup(read->regions.at("band_groups"), ...);
//   if (!patched) return cps::fail(patched.error());
//   return previewPatchedRegions(app, ctx, *read, {{"band_groups", std::move(*patched)}});
namespace ui {

class App;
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
cps::Result<SessionRegions> readCommandRegions(App& app, Operation& op, const cps::Context& ctx, RegionAccess access,
                                               std::span<const std::string> ids, std::string_view stage);

inline cps::Result<SessionRegions> readCommandRegions(App& app, Operation& op, const cps::Context& ctx,
                                                      RegionAccess access, std::initializer_list<std::string> ids,
                                                      std::string_view stage) {
  return readCommandRegions(app, op, ctx, access, std::span(ids.begin(), ids.size()), stage);
}

// Stages the transaction that writes `targets` on the session, computed against the
// regions as read, and returns its preview.
cps::Result<Json> previewPatchedRegions(App& app, const cps::Context& ctx, const SessionRegions& read,
                                        const cps::RegionData& targets);

}  // namespace ui
