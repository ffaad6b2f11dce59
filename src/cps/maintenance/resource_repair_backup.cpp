/*
 * Writes and reads the JSON backup of the sectors a repair replaces. Encoding serializes the data
 * object once and puts its digest beside it. Parsing goes the other way in a fixed order: the
 * whole text must be valid JSON, the raw bytes of data must match the digest, and only then is
 * data decoded and its contents checked. The scanner exists because the digest covers the bytes as
 * they stand, which a parsed and re-serialized value need not reproduce.
 */
#include "cps/maintenance/resource_repair_backup.hpp"

#include <nlohmann/json.hpp>

#include <optional>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/maintenance/resource_repair.hpp"

namespace cps {
namespace {

using Json = nlohmann::ordered_json;

// Marks a digest mismatch or unusable contents with their own error code; syntax and type errors
// are reported through errorf instead.
Error invalidBackup(std::string message) { return Error::bridge(ErrorCode::InvalidRepairBackup, std::move(message)); }

// Where the members of the top-level object of a valid JSON text lie, so that a
// member's value can be taken byte for byte.
class TopLevelScanner {
 public:
  // The text must already have parsed as JSON, since the scanner steps over punctuation without
  // checking it, and it must outlive the views handed out.
  explicit TopLevelScanner(std::string_view text) : text_(text) {}

  // The raw text of the last member named `key`; nothing when there is none.
  std::optional<std::string_view> rawMember(std::string_view key) {
    std::optional<std::string_view> found;
    pos_ = 0;
    skipSpace();
    if (peek() != '{') return found;
    ++pos_;
    while (true) {
      skipSpace();
      if (peek() != '"') return found;
      const std::size_t keyStart = pos_;
      skipString();
      const std::string name = Json::parse(text_.substr(keyStart, pos_ - keyStart)).get<std::string>();
      skipSpace();
      ++pos_;  // ':'
      skipSpace();
      const std::size_t valueStart = pos_;
      skipValue();
      // The scan goes on after a match, so a later member of the same name replaces an earlier
      // one.
      if (name == key) found = text_.substr(valueStart, pos_ - valueStart);
      skipSpace();
      if (peek() != ',') return found;
      ++pos_;
    }
  }

 private:
  // The null character at the end matches none of the characters the callers look for, which ends
  // their scan.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Starts on the opening quote and ends just past the closing one. A backslash takes the next
  // character with it, so an escaped quote does not end the string.
  void skipString() {
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    ++pos_;
  }
  // Follows nesting by counting brackets. In {"a":[1,"]"]} the depth goes 1, 2, 1, 0; the bracket
  // inside the string is not counted, because strings are skipped whole.
  void skipValue() {
    int depth = 0;
    do {
      const char c = peek();
      if (c == '"') {
        skipString();
        // In a do-while loop this jumps to the condition, so a string outside any bracket ends the
        // value right after its closing quote.
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      if (depth < 0 || (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'))) return;
      ++pos_;
    } while (depth > 0 && pos_ < text_.size());
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

Result<std::uint32_t> sectorAddress(const Json& value) {
  if (!value.is_number_integer()) return fail(Error::plain("address 不是整数"));
  // The parser stores non-negative integers as unsigned and negative ones as signed, so each kind
  // needs its own limit: 4294967296 and -1 are both refused.
  if (value.is_number_unsigned() ? value.get<std::uint64_t>() > UINT32_MAX : value.get<std::int64_t>() < 0) {
    return fail(Error::plain("address 超出范围"));
  }
  return value.get<std::uint32_t>();
}

Result<std::string> optionalText(const Json& object, const char* key) {
  // Missing and null both read as empty text. The contains test must come first, because indexing
  // a const object with a missing key is not allowed.
  if (!object.contains(key) || object[key].is_null()) return std::string();
  if (!object[key].is_string()) return fail(Error::plain(formatMessage("%s 不是文本", key)));
  return object[key].get<std::string>();
}

// The `data` value as the record it describes; a value of the wrong type fails.
Result<RepairBackup> decodeData(std::string_view raw) {
  // With exceptions off, a parse failure gives a discarded value, which is not an object and is
  // refused below.
  Json data = Json::parse(raw, nullptr, false);
  if (!data.is_object()) return fail(Error::plain("data 不是 JSON 对象"));
  RepairBackup backup;
  auto format = optionalText(data, "format");
  auto version = optionalText(data, "version");
  auto port = optionalText(data, "port");
  for (auto* text : {&format, &version, &port}) {
    if (!*text) return fail(text->error());
  }
  // Overwrites the default format even with empty text, so a file without a format cannot pass as
  // having the right one.
  backup.Format = *format;
  backup.Version = *version;
  backup.Port = *port;
  // A missing or null list counts as no sectors, which checkBackupContents then refuses.
  const Json sectors = data.value("sectors", Json::array());
  if (!sectors.is_array() && !sectors.is_null()) return fail(Error::plain("sectors 不是列表"));
  for (const Json& sector : sectors) {
    if (!sector.is_object()) return fail(Error::plain("sector 不是 JSON 对象"));
    // A missing address becomes 0, which lies below the resource window and fails the sector check
    // later.
    CPS_ASSIGN_OR_RETURN(auto&& address, sectorAddress(sector.value("address", Json(0))));
    CPS_ASSIGN_OR_RETURN(auto&& text, optionalText(sector, "data"));
    CPS_ASSIGN_OR_RETURN(auto&& bytes, decodeBase64("data", text));
    backup.Sectors.push_back({address, std::move(bytes)});
  }
  return backup;
}

Result<void> checkBackupContents(const RepairBackup& backup) {
  const bool knownVersion = backup.Version.starts_with("8.01.") || backup.Version.starts_with("8.02.");
  if (backup.Format != kRepairBackupFormat || !knownVersion || backup.Sectors.empty()) {
    return fail(invalidBackup("请选择 8.01.xx 或 8.02.xx 电台的资源修复备份"));
  }
  std::optional<std::uint32_t> previous;
  for (const RepairBackupSector& sector : backup.Sectors) {
    // Strictly ascending order rules out duplicates as well: a second 0x56000 is not greater than
    // the first.
    const bool ordered = !previous || sector.Address > *previous;
    if (!ordered || !isSupportedRepairSector(sector.Address) || sector.Data.size() != kRepairSectorBytes) {
      return fail(invalidBackup(formatMessage("资源修复备份含无效、重复或乱序扇区 0x%06X", sector.Address)));
    }
    previous = sector.Address;
  }
  return {};
}

}  // namespace

std::string encodeRepairBackup(const RepairBackup& backup) {
  Json sectors = Json::array();
  for (const RepairBackupSector& sector : backup.Sectors) {
    sectors.push_back({{"address", sector.Address}, {"data", encodeBase64(sector.Data)}});
  }
  const Json data = {{"format", backup.Format}, {"version", backup.Version}, {"port", backup.Port}, {"sectors", sectors}};
  // The digest and the file must use this same string; the ordered JSON type keeps the members in
  // the order given above.
  const std::string dataText = data.dump();
  return R"({"data":)" + dataText + R"(,"sha256":")" + digestBytes(std::span(
                                                              reinterpret_cast<const std::uint8_t*>(dataText.data()),
                                                              dataText.size())) +
         "\"}\n";
}

Result<RepairBackup> parseRepairBackup(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Json file;
  try {
    // This parse also establishes the valid JSON that the scanner relies on.
    file = Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(errorf("解析资源修复备份：%w", Error::plain(e.what())));
  }
  if (!file.is_object()) return fail(errorf("解析资源修复备份：%w", Error::plain("顶层不是 JSON 对象")));
  auto expected = optionalText(file, "sha256");
  if (!expected) return fail(errorf("解析资源修复备份：%w", expected.error()));

  const std::optional<std::string_view> raw = TopLevelScanner(text).rawMember("data");
  const auto rawBytes = [&raw] {
    return std::span(reinterpret_cast<const std::uint8_t*>(raw->data()), raw->size());
  };
  // The test for a missing member must stay first, since rawBytes dereferences raw. Even a change
  // of whitespace inside data alters the digest.
  if (!raw || raw->empty() || digestBytes(rawBytes()) != *expected) {
    return fail(invalidBackup("资源修复备份的 SHA-256 不一致"));
  }
  auto backup = decodeData(*raw);
  if (!backup) return fail(errorf("解析资源修复备份内容：%w", backup.error()));
  CPS_TRY(checkBackupContents(*backup));
  return backup;
}

}  // namespace cps
