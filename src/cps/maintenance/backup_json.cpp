/*
 * Turns backups into JSON text and back. Both directions pass through BackupText, a plain mirror
 * of the file whose fields() tables name the JSON keys, with byte parts held as Base64.
 * ParseBackup goes from JSON to BackupText to Backup and returns the result only after
 * ValidateBackup accepts it. EncodeBackup takes the opposite path without validating, so the
 * caller must hand it a complete backup with its digest already set.
 */
#include <nlohmann/json.hpp>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/maintenance/backup.hpp"

namespace cps {
namespace {

using Json = nlohmann::ordered_json;

// The file's JSON form, byte parts as standard Base64 text.
struct RegionText {
  // `size` is stored beside the data rather than derived from it; validation later holds both
  // against the catalogue.
  std::string id;
  std::string name;
  std::int64_t address = 0;
  std::int64_t size = 0;
  std::string data;
  static constexpr auto fields() {
    return std::tuple{field("id", &RegionText::id), field("name", &RegionText::name),
                      field("address", &RegionText::address), field("size", &RegionText::size),
                      field("data", &RegionText::data)};
  }
};

// A range carries no size of its own: its length is that of the decoded data.
struct RangeText {
  std::int64_t address = 0;
  std::string data;
  static constexpr auto fields() {
    return std::tuple{field("address", &RangeText::address), field("data", &RangeText::data)};
  }
};

// The parts a backup may lack, and the identity, are marked kOmitEmpty. The key texts are the file
// format, so renaming one makes existing files unreadable.
struct BackupText {
  std::string format;
  std::string createdAt;
  std::string version;
  std::string port;
  std::string identity;
  std::string sha256;
  std::vector<RegionText> regions;
  std::string attributes;
  std::string records;
  std::string resources;
  std::vector<RangeText> window;
  static constexpr auto fields() {
    using T = BackupText;
    return std::tuple{field("format", &T::format),
                      field("createdAt", &T::createdAt),
                      field("version", &T::version),
                      field("port", &T::port),
                      field("identity", &T::identity, kOmitEmpty),
                      field("sha256", &T::sha256),
                      field("regions", &T::regions),
                      field("attributes", &T::attributes, kOmitEmpty),
                      field("records", &T::records, kOmitEmpty),
                      field("resources", &T::resources, kOmitEmpty),
                      field("window", &T::window, kOmitEmpty)};
  }
};

// The label is passed on to the decoder to name the part being decoded. `out` is assigned only
// once decoding has succeeded.
Result<void> decodePart(const std::string& label, const std::string& text, BackupBytes& out) {
  CPS_ASSIGN_OR_RETURN(auto&& bytes, decodeBase64(label, text));
  out = BackupBytes(std::move(bytes));
  return {};
}

// Converts without judging: lengths, addresses and the digest are taken over as they stand and
// left to ValidateBackup.
Result<Backup> fromText(const BackupText& text) {
  Backup backup{.Format = text.format,
                .CreatedAt = text.createdAt,
                .Version = text.version,
                .Port = text.port,
                .Identity = text.identity,
                .SHA256 = text.sha256,
                .Regions = {},
                .Attributes = {},
                .Records = {},
                .Resources = {},
                .Window = {}};
  for (std::size_t i = 0; i < text.regions.size(); ++i) {
    const RegionText& region = text.regions[i];
    // The entry is added first and its data decoded in place. The reference holds only until the
    // next emplace_back, which may move the elements, so it must not outlive this pass.
    BackupRegion& entry = backup.Regions.emplace_back(BackupRegion{region.id, region.name, region.address, region.size, {}});
    CPS_TRY(decodePart(formatMessage("regions[%d].data", i), region.data, entry.Data));
  }
  // Each tuple pairs a label with the text to read and the member to fill, so a new byte part
  // needs a row here as well as a line in toText.
  for (auto [label, part, member] : {std::tuple{"attributes", &text.attributes, &backup.Attributes},
                                     {"records", &text.records, &backup.Records},
                                     {"resources", &text.resources, &backup.Resources}}) {
    CPS_TRY(decodePart(label, *part, *member));
  }
  for (std::size_t i = 0; i < text.window.size(); ++i) {
    BackupRange& range = backup.Window.emplace_back(BackupRange{text.window[i].address, {}});
    CPS_TRY(decodePart(formatMessage("window[%d].data", i), text.window[i].data, range.Data));
  }
  return backup;
}

// Copies SHA256 as stored and does not compute it. A backup changed after its digest was taken
// still encodes, but ParseBackup will refuse the text.
BackupText toText(const Backup& backup) {
  BackupText text{.format = backup.Format,
                  .createdAt = backup.CreatedAt,
                  .version = backup.Version,
                  .port = backup.Port,
                  .identity = backup.Identity,
                  .sha256 = backup.SHA256,
                  .regions = {},
                  .attributes = encodeBase64(backup.Attributes),
                  .records = encodeBase64(backup.Records),
                  .resources = encodeBase64(backup.Resources),
                  .window = {}};
  for (const BackupRegion& region : backup.Regions) {
    text.regions.push_back({region.ID, region.Name, region.Address, region.Size, encodeBase64(region.Data)});
  }
  for (const BackupRange& range : backup.Window) text.window.push_back({range.Address, encodeBase64(range.Data)});
  return text;
}

}  // namespace

Result<Backup> ParseBackup(std::span<const std::uint8_t> text) {
  Json object;
  try {
    object = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // The JSON library reports bad syntax by throwing; the exception is turned into an error
    // result here so that it does not reach the caller.
    return fail(errorf("解析备份 JSON：%w", Error::plain(e.what())));
  }
  auto read = readRecord<BackupText>(object);
  if (!read) return fail(errorf("解析备份 JSON：%w", read.error()));
  auto backup = fromText(*read);
  if (!backup) return fail(errorf("解析备份 JSON：%w", backup.error()));
  // Runs last because the digest and length checks need the decoded bytes.
  CPS_TRY(ValidateBackup(*backup));
  return backup;
}

Result<std::string> EncodeBackup(const Backup& backup) {
  try {
    // dump throws when a string is not valid UTF-8, which is why encoding needs a catch too.
    return Json(toText(backup)).dump(2) + "\n";
  } catch (const Json::exception& e) {
    return fail(errorf("编码备份：%w", Error::plain(e.what())));
  }
}

}  // namespace cps
