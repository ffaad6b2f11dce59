#include "cps/config/settings_schema.hpp"

#include <array>
#include <cctype>
#include <cstdlib>
#include <set>

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"

namespace cps {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxFieldLength = 56;
constexpr int kChannelEntries = 999;
constexpr int kVfoEntries = 7;

constexpr std::array<std::string_view, 8> kGroupOrder = {"general", "keys", "display", "radio",
                                                          "dtmf", "five_tone", "aprs", "advanced"};

// The snake-case spellings of three keys, which fill a member where the camel-case key
// gave no value (the shipped document uses these only).
struct SnakeCaseKeys {
  std::string options_generated;
  std::int64_t display_add = 0;
  double max_degrees = 0;

  static constexpr auto fields() {
    return std::tuple{field("options_generated", &SnakeCaseKeys::options_generated),
                      field("display_add", &SnakeCaseKeys::display_add),
                      field("max_degrees", &SnakeCaseKeys::max_degrees)};
  }
};

struct SchemaFields {
  std::vector<SettingField> entries;
  static constexpr auto fields() { return std::tuple{field("fields", &SchemaFields::entries)}; }
};

template <class T>
void fillWhenEmpty(T& member, const T& fallback) {
  if (member == T{}) member = fallback;
}

Result<SettingsSchema> parseDocument(std::string_view document) {
  Json doc;
  try {
    doc = Json::parse(document);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::plain(e.what()));
  }
  CPS_ASSIGN_OR_RETURN(auto&& parsed, readRecord<SchemaFields>(doc));
  SettingsSchema schema{std::move(parsed.entries), {}};
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    CPS_ASSIGN_OR_RETURN(auto&& snake, readRecord<SnakeCaseKeys>(doc["fields"][i]));
    SettingField& field = schema.fields[i];
    fillWhenEmpty(field.OptionsGenerated, snake.options_generated);
    fillWhenEmpty(field.DisplayAdd, snake.display_add);
    fillWhenEmpty(field.MaxDegrees, snake.max_degrees);
  }
  if (auto groups = doc.find("groups"); groups != doc.end() && !groups->is_null()) {
    if (!groups->is_object()) return fail(Error::plain("groups 应为对象"));
    for (const auto& [id, label] : groups->items()) {
      if (!label.is_string()) return fail(errorf("分组 %s 的名称应为文本", id));
      schema.groups.push_back({id, label.get<std::string>()});
    }
  }
  return schema;
}

Result<void> checkFields(SettingsSchema& schema) {
  std::set<std::string, std::less<>> seen;
  for (SettingField& field : schema.fields) {
    if (!seen.insert(field.ID).second) return fail(errorf("设置字段重复：%s", field.ID));
    if (field.Length < 1 || field.Length > kMaxFieldLength) return fail(errorf("设置字段 %s 长度异常", field.ID));
    if (settingRegion(field) == nullptr) {
      return fail(errorf("设置字段 %s 不在已知配置区域：0x%X", field.ID, field.Offset));
    }
    if (field.OptionsGenerated == "display" && field.Options.empty()) field.Options = displayOptions(field.ID);
  }
  return {};
}

}  // namespace

const SettingField* SettingsSchema::find(std::string_view id) const {
  for (const SettingField& field : fields) {
    if (field.ID == id) return &field;
  }
  return nullptr;
}

Result<SettingsSchema> LoadSettingsSchema(std::string_view document) {
  auto schema = parseDocument(document);
  if (!schema) return fail(errorf("解析设置 schema：%v", schema.error()));
  CPS_TRY(checkFields(*schema));
  return schema;
}

Result<const SettingsSchema*> embeddedSettingsSchema() {
  static const Result<SettingsSchema> loaded = LoadSettingsSchema(settingsSchemaDocument());
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

const SettingsSchema& mustLoadSettingsSchema() {
  auto schema = embeddedSettingsSchema();
  if (!schema) {
    logLine(schema.error().text());
    std::exit(EXIT_FAILURE);
  }
  return **schema;
}

const Region* settingRegion(const SettingField& field) {
  const std::uint64_t first = field.Offset;
  const std::uint64_t end = first + static_cast<std::uint64_t>(std::max(field.Length, 0));
  for (const Region& region : RegionCatalog()) {
    if (region.Address <= first && end <= std::uint64_t{region.Address} + region.Size) return &region;
  }
  return nullptr;
}

std::vector<SettingsGroup> orderedSettingsGroups(const SettingsSchema& schema) {
  std::vector<SettingsGroup> out;
  auto defined = [&](std::string_view id) -> const SettingsGroup* {
    for (const SettingsGroup& group : schema.groups) {
      if (group.id == id) return &group;
    }
    return nullptr;
  };
  for (std::string_view id : kGroupOrder) {
    if (const SettingsGroup* group = defined(id)) out.push_back(*group);
  }
  for (const SettingsGroup& group : schema.groups) {
    if (std::ranges::find(kGroupOrder, group.id) == kGroupOrder.end()) out.push_back(group);
  }
  return out;
}

std::span<const std::string> settingsRegionIds() {
  static const std::array<std::string, 7> ids = {"broadcast", "general", "secondary", "bookmarks",
                                                 "hidden",    "aprs",    "power_option"};
  return ids;
}

std::vector<SettingOption> displayOptions(std::string_view fieldId) {
  const char side = fieldId.size() > 8 ? static_cast<char>(std::toupper(static_cast<unsigned char>(fieldId[8]))) : '?';
  std::vector<SettingOption> options;
  options.reserve(kChannelEntries + kVfoEntries);
  for (int value = 0; value < kChannelEntries; ++value) options.push_back({value, formatMessage("信道 %d", value + 1)});
  for (int band = 1; band <= kVfoEntries; ++band) {
    options.push_back({kChannelEntries - 1 + band, formatMessage("%c / VFO 频段 %d", side, band)});
  }
  return options;
}

}  // namespace cps
