#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/progress.hpp"
#include "cps/session/radio.hpp"

// Repairs of known parts of the resource window from the built-in factory copy, one
// 4096-byte sector at a time.
namespace cps {

inline constexpr std::uint32_t kRepairSectorBytes = 4096;

// A piece of the window that belongs to a component: [Address, Address + Size).
struct RepairSpan {
  std::uint32_t Address;
  std::uint32_t Size;
};

struct RepairComponent {
  std::string_view ID;
  std::string_view Label;
  std::span<const RepairSpan> Spans;
};

// fonts, si4732 and aprs, in this order.
std::span<const RepairComponent> RepairComponents();

// A sector-aligned address of the window whose sector overlaps a component span.
bool isSupportedRepairSector(std::uint32_t address);

struct ResourceRepairChange {
  std::uint32_t Address = 0;  // the sector's
  Bytes Before;               // as read from the radio
  Bytes After;                // what to write
};

struct ResourceRepairPlan {
  std::vector<ResourceRepairChange> Changes;  // in sector order
  std::vector<std::string> Labels;            // of the chosen components, in table order
};

// Compares the chosen components' sectors with the factory copy. Progress: sectors
// checked of the sectors touched.
Result<ResourceRepairPlan> PlanResourceRepair(const Context& ctx, Radio& radio, std::span<const std::string> ids,
                                              const ProgressCallback& progress = {});

// The 4096 bytes of a supported repair sector; the context is checked before each block.
Result<Bytes> ReadResourceRepairSector(const Context& ctx, Radio& radio, std::uint32_t address);

// Writes all 32 blocks of a supported sector, then reads the sector back and compares it.
Result<void> WriteResourceRepairSector(const Context& ctx, Radio& radio, std::uint32_t address,
                                       std::span<const std::uint8_t> data);

}  // namespace cps
