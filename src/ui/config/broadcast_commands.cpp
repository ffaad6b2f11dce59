#include <set>
#include <utility>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "cps/text/ascii_text.hpp"
#include "ui/config/broadcast.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"
#include "ui/regions/region_transaction.hpp"

namespace ui {
namespace {

const std::string kBroadcastRegion = "broadcast";

std::string bandOf(std::string_view text) { return cps::asciiLower(cps::utf8::trimWhiteSpace(text)); }

cps::Error staleBroadcast() {
  return cps::Error::bridge(cps::ErrorCode::StalePreview, "广播数据已有变化，请重新读取后再编辑");
}

cps::Error invalidChanges(std::string message) { return cps::Error::bridge(cps::ErrorCode::InvalidRadioChanges, std::move(message)); }

// Every station of the chip's banks: the most one batch may change.
std::size_t stationCount(const cps::RadioChip* chip) {
  std::size_t count = 0;
  if (chip == nullptr) return count;
  for (const std::string& band : chip->bands) count += static_cast<std::size_t>(cps::findRadioBank(band)->stations);
  return count;
}

cps::Result<SessionRegions> readBroadcast(Operation& op, RegionAccess access) {
  return readCommandRegions(op, access, {kBroadcastRegion}, "radio-read");
}

// Applies the batch in order, each change to the result of the one before.
cps::Result<cps::Bytes> patchedStations(const cps::Bytes& region, const std::string& chip,
                                        const std::vector<radioStationChange>& changes) {
  std::set<std::pair<std::string, std::int64_t>> seen;
  cps::Bytes patched = region;
  for (const radioStationChange& change : changes) {
    const std::string band = bandOf(change.band);
    const std::string label = cps::asciiUpper(band);
    if (!seen.emplace(band, change.edit.index).second) {
      return cps::fail(invalidChanges(cps::formatMessage("台位 %s %d 重复", label, change.edit.index)));
    }
    auto next = cps::PatchRadioStation(patched, chip, band, change.edit);
    if (!next) return cps::fail(cps::errorf("%s 台位 %d：%w", label, change.edit.index, next.error()));
    patched = std::move(*next);
  }
  return patched;
}

}  // namespace

cps::Result<Json> readRadioBanks(Operation& op, const RadioBanksRequest& req) {
  const std::string chip = cps::normalizeChip(req.chip);
  const cps::RadioChip* known = cps::findRadioChip(chip);
  if (known == nullptr) return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidChip, "接收芯片必须是 si4732 或 bk1080"));
  CPS_ASSIGN_OR_RETURN(auto&& read, readBroadcast(op, RegionAccess::Read));
  const cps::Bytes& region = read.regions.at(kBroadcastRegion);

  Json banks = Json::array();
  const auto total = static_cast<std::int64_t>(known->bands.size());
  for (std::int64_t k = 1; const std::string& band : known->bands) {
    CPS_ASSIGN_OR_RETURN(auto&& bank, cps::DecodeRadioBank(region, chip, band));
    banks.push_back(bank);
    op.progress(cps::Progress{.Stage = "radio-read", .Done = k++, .Total = total, .Message = "解码广播 " + bank.label});
  }
  return Json{{"chip", chip}, {"banks", std::move(banks)}, {"sha256", cps::digestBytes(region)}, {"chips", cps::radioChips()}};
}

cps::Result<Json> previewRadioStation(Operation& op, const RadioStationRequest& req) {
  const std::string chip = cps::normalizeChip(req.chip);
  CPS_ASSIGN_OR_RETURN(auto&& read, readBroadcast(op, RegionAccess::Write));
  CPS_ASSIGN_OR_RETURN(auto&& patched, cps::PatchRadioStation(read.regions.at(kBroadcastRegion), chip, bandOf(req.band), req.edit));
  CPS_ASSIGN_OR_RETURN(auto&& preview, previewRegionData(op, read.session, {{kBroadcastRegion, std::move(patched)}}));
  return Json(preview);
}

cps::Result<Json> previewRadioStations(Operation& op, const RadioStationsRequest& req) {
  const std::string chip = cps::normalizeChip(req.chip);
  if (req.changes.empty() || req.changes.size() > stationCount(cps::findRadioChip(chip))) {
    return cps::fail(invalidChanges("广播台位修改数量无效"));
  }
  CPS_ASSIGN_OR_RETURN(auto&& read, readBroadcast(op, RegionAccess::Write));
  const cps::Bytes& region = read.regions.at(kBroadcastRegion);
  if (cps::digestBytes(region) != req.sha256) return cps::fail(staleBroadcast());
  CPS_ASSIGN_OR_RETURN(auto&& patched, patchedStations(region, chip, req.changes));
  return previewPatchedRegions(op, read, {{kBroadcastRegion, std::move(patched)}});
}

cps::Result<Json> previewRadioHeader(Operation& op, const RadioHeaderRequest& req) {
  const std::string chip = cps::normalizeChip(req.chip);
  CPS_ASSIGN_OR_RETURN(auto&& read, readBroadcast(op, RegionAccess::Write));
  const cps::Bytes& region = read.regions.at(kBroadcastRegion);
  if (!req.sha256.empty() && cps::digestBytes(region) != req.sha256) return cps::fail(staleBroadcast());
  CPS_ASSIGN_OR_RETURN(auto&& patched, cps::PatchRadioHeader(region, chip, bandOf(req.band), req.edit));
  return previewPatchedRegions(op, read, {{kBroadcastRegion, std::move(patched)}});
}

}  // namespace ui
