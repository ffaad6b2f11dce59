#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/progress.hpp"
#include "cps/core/record_fields.hpp"

namespace cps {

class Radio;

// The factory calibration sector: per-band receive, squelch and power-amplifier values,
// then whole-radio battery, VOX, audio and clock values. Only the items of the
// calibration table may ever change, one value at a time.
inline constexpr std::uint32_t kCalibrationAddress = 0x20000;
inline constexpr std::size_t kCalibrationBytes = 4096;
inline constexpr int kCalibrationBandCount = 7;
// The band index of a whole-radio item.
inline constexpr int kWholeRadio = -1;

std::span<const std::string_view> calibrationBandNames();

struct CalibrationFieldValue {
  std::uint32_t address = 0;
  std::int64_t value = 0;
  std::int64_t min = 0;
  std::int64_t max = 0;
  bool valid = false;

  static constexpr auto fields() {
    return std::tuple{field("address", &CalibrationFieldValue::address), field("value", &CalibrationFieldValue::value),
                      field("min", &CalibrationFieldValue::min), field("max", &CalibrationFieldValue::max),
                      field("valid", &CalibrationFieldValue::valid)};
  }
};

// One editable item: a whole-radio value (stride 0) or one value per band.
struct CalibrationItem {
  std::string id;
  std::string group;
  std::string name;
  std::string note;
  std::size_t offset = 0;
  std::size_t stride = 0;
  std::size_t size = 1;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::uint16_t mask = 0;  // 2-byte items: only these bits are the value; 0 = all

  bool perBand() const { return stride != 0; }
  int valueCount() const { return perBand() ? kCalibrationBandCount : 1; }
  // The value of band `band` (kWholeRadio or 0 for a whole-radio item) with its
  // effective limits; the sector must hold the item.
  CalibrationFieldValue entry(std::span<const std::uint8_t> sector, int band) const;
  // A copy of the sector with that value replaced, within the effective limits.
  Result<Bytes> patch(std::span<const std::uint8_t> sector, int band, std::int64_t value) const;
};

// The 60 items in display order, built once.
std::span<const CalibrationItem> calibrationSpec();
const CalibrationItem* findCalibrationItem(std::string_view id);

struct CalibrationBand {
  int index = 0;
  std::string name;
  std::vector<std::array<int, 2>> squelch;  // [base, slope] per set
  int noiseBase = 0;
  int noiseSlope = 0;
  int rssiZero = 0;
  bool rssiValid = false;
  std::array<std::array<int, 3>, 3> powerPoints{};  // by power level, then frequency point
  int paGain = 0;

  static constexpr auto fields() {
    return std::tuple{field("index", &CalibrationBand::index),         field("name", &CalibrationBand::name),
                      field("squelch", &CalibrationBand::squelch),     field("noiseBase", &CalibrationBand::noiseBase),
                      field("noiseSlope", &CalibrationBand::noiseSlope), field("rssiZero", &CalibrationBand::rssiZero),
                      field("rssiValid", &CalibrationBand::rssiValid), field("powerPoints", &CalibrationBand::powerPoints),
                      field("paGain", &CalibrationBand::paGain)};
  }
};

struct CalibrationField {
  std::string id;
  std::string group;
  std::string name;
  std::string note;
  std::vector<CalibrationFieldValue> values;

  static constexpr auto fields() {
    return std::tuple{field("id", &CalibrationField::id), field("group", &CalibrationField::group),
                      field("name", &CalibrationField::name), field("note", &CalibrationField::note),
                      field("values", &CalibrationField::values)};
  }
};

struct Calibration {
  std::vector<CalibrationBand> bands;
  std::vector<int> battery;
  std::vector<int> voxOpen;
  std::vector<int> voxClose;
  std::vector<int> micGain;
  int crystal = 0;
  int broadcastClock = 0;
  int afGain = 0;
  int dacGain = 0;
  std::vector<CalibrationField> tuning;

  static constexpr auto fields() {
    return std::tuple{field("bands", &Calibration::bands),       field("battery", &Calibration::battery),
                      field("voxOpen", &Calibration::voxOpen),   field("voxClose", &Calibration::voxClose),
                      field("micGain", &Calibration::micGain),   field("crystal", &Calibration::crystal),
                      field("broadcastClock", &Calibration::broadcastClock), field("afGain", &Calibration::afGain),
                      field("dacGain", &Calibration::dacGain),   field("tuning", &Calibration::tuning)};
  }
};

Result<Calibration> DecodeCalibration(std::span<const std::uint8_t> sector);

// The sector with item `id` of band `band` (kWholeRadio for a whole-radio item) set.
Result<Bytes> PatchCalibrationField(std::span<const std::uint8_t> sector, std::string_view id, std::int64_t band,
                                    std::int64_t value);

// Passes when `after` is `before` with exactly one item value changed as `patch` would
// change it, and nothing else.
Result<void> ValidateCalibrationEdit(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

// The whole sector, block by block; reports the bytes read before each block.
Result<Bytes> ReadCalibrationSector(const Context& ctx, Radio& radio, const ProgressCallback& progress);

}  // namespace cps
