#pragma once

#include <string>
#include <tuple>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

// The offline DAT project: open a file, start a blank one, export the configuration.
namespace ui {

class App;
class Operation;

// openDAT
struct OpenDATRequest {
  std::string confirmation;
  static constexpr auto fields() { return std::tuple{field("confirmation", &OpenDATRequest::confirmation)}; }
};

cps::Result<Json> openDAT(Operation& op, const OpenDATRequest& req);
cps::Result<Json> newDAT(Operation& op, const EmptyRequest& req);
cps::Result<Json> exportDAT(Operation& op, const EmptyRequest& req);

// The name an export saves under: the project's name with ".dat" unless it already
// ends so in any letter case, or "talvex-cps.dat" without a project.
std::string datExportName(const std::string& projectName);

}  // namespace ui
