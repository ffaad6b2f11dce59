#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/session/radio.hpp"
#include "cps/core/progress.hpp"

namespace cps {

// Fixed areas of the address window (and of the MCU flash, for the firmware).
inline constexpr std::uint32_t kStartupPictureAddress = 0x45000;
inline constexpr std::uint32_t kStartupPictureSize = 1032;
inline constexpr std::uint32_t kResourceStart = 0x50000;
inline constexpr std::uint32_t kResourceEnd = 0xB0000;
inline constexpr std::uint32_t kResourceWindowBytes = kResourceEnd - kResourceStart;
inline constexpr std::uint32_t kOfficialResourceBytes = 0x55000;
inline constexpr std::string_view kFirmwareBase = "0x08002000";
inline constexpr std::string_view kFirmwareDeviceEnd = "0x08020000";
inline constexpr std::string_view kFirmwareLimit = "0x0801FF00";

// The channel attribute table: 999 channel bytes and 7 VFO band bytes, then a
// reserved tail that ReadAttributes leaves out.
inline constexpr std::uint32_t kAttributesAddress = 0x11000;
inline constexpr std::size_t kAttributesReadBytes = 1006;

// What a write of a region must pass besides its preview and confirmation.
struct RegionPolicy {
  bool NeedsHiddenUnlock = false;    // a change needs the hidden-settings unlock
  bool HoldsChannelRecords = false;  // 64-byte channel records: APRS channel A/B check
  bool CalibrationGuard = false;     // written only through the calibration flow
};

// A named region of the address window.
struct Region {
  std::string ID;
  std::string Name;
  std::uint32_t Address = 0;
  std::uint32_t Size = 0;
  std::string Category;
  bool Expert = false;
  std::string Description;
  RegionPolicy Policy{};  // not sent to the page

  // Number of 128-byte blocks, the last one possibly shorter.
  std::size_t blocks() const { return (Size + kMaxBlock - 1) / kMaxBlock; }

  static constexpr auto fields() {
    return std::tuple{field("id", &Region::ID),
                      field("name", &Region::Name),
                      field("address", &Region::Address),
                      field("size", &Region::Size),
                      field("category", &Region::Category),
                      field("expert", &Region::Expert),
                      field("description", &Region::Description)};
  }
};

// The form in which regions are sent to the page.
using RegionInfo = Region;

// The 13 configuration regions, in their fixed order.
std::span<const Region> RegionCatalog();
// `calibration`, `channels` and `attributes`: addressed by name, not in the catalogue.
std::span<const Region> AuxiliaryRegions();

enum class RegionScope { Catalogue, WithAuxiliary };

// The catalogue row for `id` ("lock_freq" names `band_groups`), then, in the wider
// scope, the auxiliary record of that exact id; nullptr when neither exists.
const Region* LookupRegion(std::string_view id, RegionScope scope);

// Exactly `region.Size` bytes, read block by block; `progress` hears the count of blocks.
Result<Bytes> ReadRegion(const Context& ctx, Radio& radio, const Region& region, const ProgressCallback& progress = {});

// The first 1006 bytes of the channel attribute table.
Result<Bytes> ReadAttributes(const Context& ctx, Radio& radio);

// Region bytes keyed by the identifier they were requested under.
using RegionData = std::map<std::string, Bytes, std::less<>>;

// Reads the regions in the given order (auxiliary regions allowed), reporting one
// progress step per region under `stage`; an unknown identifier is `unknown_region`.
Result<RegionData> readRegions(const Context& ctx, Radio& radio, std::span<const std::string> ids,
                               std::string_view stage, const ProgressCallback& progress);

// The digest text of each region's bytes, under the same identifiers.
std::map<std::string, std::string, std::less<>> regionDigestMap(const RegionData& regions);

}  // namespace cps
