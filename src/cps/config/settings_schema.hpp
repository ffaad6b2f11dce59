#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/memory/memory_map.hpp"

// The radio's scalar settings, described by one embedded JSON document: each field
// names an absolute address, a value type and a length.
namespace cps {

struct SettingOption {
  std::int64_t value = 0;
  std::string label;
  static constexpr auto fields() {
    return std::tuple{field("value", &SettingOption::value), field("label", &SettingOption::label)};
  }
};

struct SettingField {
  std::string ID;
  std::string Label;
  std::string Group;
  std::uint32_t Offset = 0;
  std::string Type;
  std::optional<double> Min;
  std::optional<double> Max;
  int Length = 0;
  bool Writable = false;
  std::vector<SettingOption> Options;
  std::string OptionsGenerated;
  std::string Encoding;
  std::string Pattern;
  int Bit = 0;
  double MaxDegrees = 0;
  std::int64_t DisplayAdd = 0;
  bool Raw = false;
  std::string Help;

  // The keys the page reads; empty and zero members are left out.
  static constexpr auto fields() {
    return std::tuple{field("id", &SettingField::ID),
                      field("label", &SettingField::Label),
                      field("group", &SettingField::Group),
                      field("offset", &SettingField::Offset),
                      field("type", &SettingField::Type),
                      field("min", &SettingField::Min, kOmitEmpty),
                      field("max", &SettingField::Max, kOmitEmpty),
                      field("length", &SettingField::Length),
                      field("writable", &SettingField::Writable),
                      field("options", &SettingField::Options, kOmitEmpty),
                      // Read in this order, the camel-case key wins where both are given.
                      field("options_generated", &SettingField::OptionsGenerated, kOmitEmpty),
                      field("optionsGenerated", &SettingField::OptionsGenerated, kOmitEmpty),
                      field("encoding", &SettingField::Encoding, kOmitEmpty),
                      field("pattern", &SettingField::Pattern, kOmitEmpty),
                      field("bit", &SettingField::Bit, kOmitEmpty),
                      field("maxDegrees", &SettingField::MaxDegrees, kOmitEmpty),
                      field("displayAdd", &SettingField::DisplayAdd, kOmitEmpty),
                      field("raw", &SettingField::Raw, kOmitEmpty),
                      field("help", &SettingField::Help, kOmitEmpty)};
  }
};

// settingsGroupView
struct SettingsGroup {
  std::string id;
  std::string label;
  static constexpr auto fields() {
    return std::tuple{field("id", &SettingsGroup::id), field("label", &SettingsGroup::label)};
  }
};

struct SettingsSchema {
  std::vector<SettingField> fields;  // display order
  std::vector<SettingsGroup> groups;  // document order

  const SettingField* find(std::string_view id) const;
};

// Parses a schema document and checks it as the program does at start: unique
// identifiers, lengths 1..56, every field inside a known region; a field with the
// generated "display" list and no options of its own receives that list.
Result<SettingsSchema> LoadSettingsSchema(std::string_view document);

// The embedded document, parsed and checked once.
Result<const SettingsSchema*> embeddedSettingsSchema();
// As embeddedSettingsSchema; a defective document ends the program with its message.
const SettingsSchema& mustLoadSettingsSchema();

// The embedded document's bytes.
std::string_view settingsSchemaDocument();

// The region that holds the field: the first catalogue row that contains all of it.
const Region* settingRegion(const SettingField& field);

// The known groups in display order (each only if the schema defines it), then any
// other group of the schema.
std::vector<SettingsGroup> orderedSettingsGroups(const SettingsSchema& schema = mustLoadSettingsSchema());

// The regions every setting lies in, in reading order.
std::span<const std::string> settingsRegionIds();

// The generated "display" list of a field: 999 channels, then the side's 7 VFO bands.
std::vector<SettingOption> displayOptions(std::string_view fieldId);

}  // namespace cps
