#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "cps/core/le_view.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

namespace cps {
class Context;
class Radio;
}  // namespace cps

// Bridge commands of the calibration sector.
namespace ui {

class App;
class Operation;

// previewCalibration: `band` is kWholeRadio for a whole-radio item.
struct CalibrationPreviewRequest {
  std::int64_t band = 0;
  std::string field;
  std::optional<std::int64_t> value;
  std::string sha256;
  static constexpr auto fields() {
    return std::tuple{ui::field("band", &CalibrationPreviewRequest::band),
                      ui::field("field", &CalibrationPreviewRequest::field),
                      ui::field("value", &CalibrationPreviewRequest::value),
                      ui::field("sha256", &CalibrationPreviewRequest::sha256)};
  }
};

// The sector of a live radio, with `progress` events; an offline project has none to read.
cps::Result<cps::Bytes> readCalibrationSector(const Operation& op, const cps::Context& ctx, cps::Radio& radio);

cps::Result<Json> readCalibration(Operation& op, const EmptyRequest& req);
cps::Result<Json> saveCalibration(Operation& op, const EmptyRequest& req);
cps::Result<Json> previewCalibration(Operation& op, const CalibrationPreviewRequest& req);

}  // namespace ui
