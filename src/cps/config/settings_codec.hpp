#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cps/config/settings_schema.hpp"
#include "cps/core/error.hpp"
#include "cps/memory/memory_map.hpp"

// Reading settings out of region bytes and writing edited values into copies of them.
namespace cps {

// One field with its decoded value: a number, a boolean or a text.
struct SettingValue {
  const SettingField* field = nullptr;
  nlohmann::ordered_json value;
};

void to_json(nlohmann::ordered_json& j, const SettingValue& value);

// The value of one field from the region map.
Result<nlohmann::ordered_json> readSetting(const RegionData& regions, const SettingField& field);

// The fields of `group` (every field when empty) in schema order; the first field that
// cannot be read fails the whole read.
Result<std::vector<SettingValue>> ReadSettings(const RegionData& regions, std::string_view group,
                                               const SettingsSchema& schema = mustLoadSettingsSchema());

// Validates `value` against the field and stores it in `bytes`, the whole region that
// starts at `regionAddress`; nothing is stored when it fails.
Result<void> applySetting(std::span<std::uint8_t> bytes, std::uint32_t regionAddress, const nlohmann::ordered_json& value,
                          const SettingField& field);

struct PatchedSettings {
  RegionData regions;                // a copy of every region given, with the changes
  std::vector<std::string> changed;  // regions holding a changed field, catalogue order
};

// Field identifier to the value the page sent.
using SettingChanges = std::map<std::string, nlohmann::ordered_json, std::less<>>;

// Applies every change to copies of the regions; a change of the band lock selection
// must also pass the band plan's selection check against `band_groups` of the map.
Result<PatchedSettings> PatchSettings(const RegionData& regions, const SettingChanges& changes,
                                      const SettingsSchema& schema = mustLoadSettingsSchema());

// A whole number from a JSON value: true and false are 1 and 0; a number or a text
// holding a base-10 integer; fractions and exponents are refused.
Result<std::int64_t> rawInteger(const nlohmann::ordered_json& value);

// "ddmm.mmmm" or "dddmm.mmmm" (one to four decimals) as degrees × 1,000,000 plus
// minutes × 10,000.
Result<std::uint32_t> parseCoordinate(std::string_view text, double maxDegrees);

}  // namespace cps
