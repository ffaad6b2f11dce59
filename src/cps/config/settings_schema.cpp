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

// Reads one member with the document's JSON types; a member of another type is a
// parse failure, as a typed decoder would report it.
class MemberReader {
 public:
  explicit MemberReader(const Json& object) : object_(object) {}

  template <class T>
  Result<void> read(std::string_view key, T& out) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return {};
    try {
      if constexpr (std::is_same_v<T, std::optional<double>>) {
        out = it->template get<double>();
      } else {
        out = it->template get<T>();
      }
    } catch (const nlohmann::json::exception& e) {
      return fail(errorf("字段 %s：%s", key, e.what()));
    }
    return {};
  }

 private:
  const Json& object_;
};

Result<std::vector<SettingOption>> readOptions(const Json& field) {
  std::vector<SettingOption> options;
  auto it = field.find("options");
  if (it == field.end() || it->is_null()) return options;
  if (!it->is_array()) return fail(Error::plain("options 应为列表"));
  for (const Json& entry : *it) {
    if (!entry.is_object()) return fail(Error::plain("options 的元素应为对象"));
    SettingOption option;
    MemberReader reader(entry);
    if (auto r = reader.read("value", option.value); !r) return fail(r.error());
    if (auto r = reader.read("label", option.label); !r) return fail(r.error());
    options.push_back(std::move(option));
  }
  return options;
}

// The camel-case key first; the snake-case key only where the first gave no value.
template <class T>
Result<void> readEitherKey(const MemberReader& reader, std::string_view camel, std::string_view snake, T& out) {
  if (auto r = reader.read(camel, out); !r) return r;
  if (out != T{}) return {};
  return reader.read(snake, out);
}

Result<SettingField> readField(const Json& entry) {
  if (!entry.is_object()) return fail(Error::plain("fields 的元素应为对象"));
  SettingField f;
  MemberReader reader(entry);
  Result<void> r;
  (r = reader.read("id", f.ID)) && (r = reader.read("label", f.Label)) && (r = reader.read("group", f.Group)) &&
      (r = reader.read("offset", f.Offset)) && (r = reader.read("type", f.Type)) && (r = reader.read("min", f.Min)) &&
      (r = reader.read("max", f.Max)) && (r = reader.read("length", f.Length)) &&
      (r = reader.read("writable", f.Writable)) && (r = reader.read("encoding", f.Encoding)) &&
      (r = reader.read("pattern", f.Pattern)) && (r = reader.read("bit", f.Bit)) && (r = reader.read("raw", f.Raw)) &&
      (r = reader.read("help", f.Help)) &&
      (r = readEitherKey(reader, "optionsGenerated", "options_generated", f.OptionsGenerated)) &&
      (r = readEitherKey(reader, "displayAdd", "display_add", f.DisplayAdd)) &&
      (r = readEitherKey(reader, "maxDegrees", "max_degrees", f.MaxDegrees));
  if (!r) return fail(r.error());
  auto options = readOptions(entry);
  if (!options) return fail(options.error());
  f.Options = std::move(*options);
  return f;
}

Result<SettingsSchema> parseDocument(std::string_view document) {
  SettingsSchema schema;
  try {
    Json doc = Json::parse(document);
    if (!doc.is_object()) return fail(Error::plain("文档应为对象"));
    if (auto fields = doc.find("fields"); fields != doc.end() && !fields->is_null()) {
      if (!fields->is_array()) return fail(Error::plain("fields 应为列表"));
      for (const Json& entry : *fields) {
        auto field = readField(entry);
        if (!field) return fail(field.error());
        schema.fields.push_back(std::move(*field));
      }
    }
    if (auto groups = doc.find("groups"); groups != doc.end() && !groups->is_null()) {
      if (!groups->is_object()) return fail(Error::plain("groups 应为对象"));
      for (const auto& [id, label] : groups->items()) schema.groups.push_back({id, label.get<std::string>()});
    }
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::plain(e.what()));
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

void to_json(Json& j, const SettingField& f) {
  j = Json{{"id", f.ID}, {"label", f.Label}, {"group", f.Group}, {"offset", f.Offset}, {"type", f.Type}};
  if (f.Min) j["min"] = *f.Min;
  if (f.Max) j["max"] = *f.Max;
  j["length"] = f.Length;
  j["writable"] = f.Writable;
  if (!f.Options.empty()) {
    Json options = Json::array();
    for (const SettingOption& option : f.Options) options.push_back({{"value", option.value}, {"label", option.label}});
    j["options"] = std::move(options);
  }
  if (!f.OptionsGenerated.empty()) {
    j["optionsGenerated"] = f.OptionsGenerated;
    j["options_generated"] = f.OptionsGenerated;
  }
  if (!f.Encoding.empty()) j["encoding"] = f.Encoding;
  if (!f.Pattern.empty()) j["pattern"] = f.Pattern;
  if (f.Bit != 0) j["bit"] = f.Bit;
  if (f.MaxDegrees != 0) j["maxDegrees"] = f.MaxDegrees;
  if (f.DisplayAdd != 0) j["displayAdd"] = f.DisplayAdd;
  if (f.Raw) j["raw"] = true;
  if (!f.Help.empty()) j["help"] = f.Help;
}

void to_json(Json& j, const SettingsGroup& group) { j = Json{{"id", group.id}, {"label", group.label}}; }

Result<SettingsSchema> LoadSettingsSchema(std::string_view document) {
  auto schema = parseDocument(document);
  if (!schema) return fail(errorf("解析设置 schema：%v", schema.error()));
  if (auto checked = checkFields(*schema); !checked) return fail(checked.error());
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
