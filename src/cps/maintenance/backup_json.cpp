#include <nlohmann/json.hpp>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/maintenance/backup.hpp"

namespace cps {
namespace {

using Json = nlohmann::ordered_json;

Error mistyped(const std::string& path, std::string_view expected) {
  return errorf("字段 %s 应为%s", path, expected);
}

// Each reader leaves its member as it is when the key is missing or null.
Result<void> readText(const Json& object, const char* key, std::string& out, const std::string& path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(mistyped(path + key, "文本"));
  out = it->get<std::string>();
  return {};
}

Result<void> readInteger(const Json& object, const char* key, std::int64_t& out, const std::string& path) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)) {
    return fail(mistyped(path + key, "整数"));
  }
  out = it->get<std::int64_t>();
  return {};
}

Result<void> readBytes(const Json& object, const char* key, BackupBytes& out, const std::string& path) {
  std::string text;
  if (auto r = readText(object, key, text, path); !r) return r;
  auto bytes = decodeBase64(path + key, text);
  if (!bytes) return fail(bytes.error());
  out = BackupBytes(std::move(*bytes));
  return {};
}

// Runs `readEntry` on every element of the array under `key`.
template <class T, class F>
Result<void> readList(const Json& object, const char* key, std::vector<T>& out, F readEntry) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_array()) return fail(mistyped(key, "列表"));
  out.assign(it->size(), T{});
  for (std::size_t i = 0; i < it->size(); ++i) {
    const Json& element = (*it)[i];
    const std::string path = formatMessage("%s[%d].", key, i);
    if (!element.is_object()) return fail(mistyped(path.substr(0, path.size() - 1), "对象"));
    if (auto r = readEntry(element, out[i], path); !r) return r;
  }
  return {};
}

Result<void> readRegion(const Json& object, BackupRegion& region, const std::string& path) {
  if (auto r = readText(object, "id", region.ID, path); !r) return r;
  if (auto r = readText(object, "name", region.Name, path); !r) return r;
  if (auto r = readInteger(object, "address", region.Address, path); !r) return r;
  if (auto r = readInteger(object, "size", region.Size, path); !r) return r;
  return readBytes(object, "data", region.Data, path);
}

Result<void> readRange(const Json& object, BackupRange& range, const std::string& path) {
  if (auto r = readInteger(object, "address", range.Address, path); !r) return r;
  return readBytes(object, "data", range.Data, path);
}

Result<Backup> decodeBackup(const Json& object) {
  if (!object.is_object()) return fail(Error::plain("备份文件应为 JSON 对象"));
  Backup backup;
  const std::string top;
  for (auto [key, member] : {std::pair{"format", &backup.Format}, {"createdAt", &backup.CreatedAt},
                             {"version", &backup.Version}, {"port", &backup.Port}, {"identity", &backup.Identity},
                             {"sha256", &backup.SHA256}}) {
    if (auto r = readText(object, key, *member, top); !r) return fail(r.error());
  }
  if (auto r = readList(object, "regions", backup.Regions, readRegion); !r) return fail(r.error());
  for (auto [key, member] : {std::pair{"attributes", &backup.Attributes}, {"records", &backup.Records},
                             {"resources", &backup.Resources}}) {
    if (auto r = readBytes(object, key, *member, top); !r) return fail(r.error());
  }
  if (auto r = readList(object, "window", backup.Window, readRange); !r) return fail(r.error());
  return backup;
}

Json encodeRegion(const BackupRegion& region) {
  return {{"id", region.ID},
          {"name", region.Name},
          {"address", region.Address},
          {"size", region.Size},
          {"data", encodeBase64(region.Data)}};
}

}  // namespace

Result<Backup> ParseBackup(std::span<const std::uint8_t> text) {
  Json object;
  try {
    object = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(errorf("解析备份 JSON：%w", Error::plain(e.what())));
  }
  auto backup = decodeBackup(object);
  if (!backup) return fail(errorf("解析备份 JSON：%w", backup.error()));
  if (auto valid = ValidateBackup(*backup); !valid) return fail(valid.error());
  return backup;
}

Result<std::string> EncodeBackup(const Backup& backup) {
  Json object = {{"format", backup.Format},
                 {"createdAt", backup.CreatedAt},
                 {"version", backup.Version},
                 {"port", backup.Port}};
  if (!backup.Identity.empty()) object["identity"] = backup.Identity;
  object["sha256"] = backup.SHA256;
  Json regions = Json::array();
  for (const BackupRegion& region : backup.Regions) regions.push_back(encodeRegion(region));
  object["regions"] = std::move(regions);
  for (auto [key, part] : {std::pair{"attributes", &backup.Attributes}, {"records", &backup.Records},
                           {"resources", &backup.Resources}}) {
    if (!part->empty()) object[key] = encodeBase64(*part);
  }
  if (!backup.Window.empty()) {
    Json window = Json::array();
    for (const BackupRange& range : backup.Window) {
      window.push_back({{"address", range.Address}, {"data", encodeBase64(range.Data)}});
    }
    object["window"] = std::move(window);
  }
  try {
    return object.dump(2) + "\n";
  } catch (const Json::exception& e) {
    return fail(errorf("编码备份：%w", Error::plain(e.what())));
  }
}

}  // namespace cps
