/*
 * Reads a region out of the opened radio or project, and writes one back from a file. Both verbs
 * move the bytes as base64 inside the bridge commands' JSON. A write goes through a preview, which
 * writePreviewedTransaction() then confirms and carries out.
 */
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/platform/files.hpp"
#include "shell/cli/transaction_write.hpp"
#include "shell/cli/verbs.hpp"

namespace shell::cli {

namespace {

using ui::Json;

// Far above the largest region (the channel records, 63936 B).
constexpr std::size_t kRegionFileLimit = 1u << 20;

cps::Result<VerbOutcome> readRegion(VerbSession& session) {
  const Invocation& in = session.invocation();
  CPS_TRY(session.open());
  CPS_ASSIGN_OR_RETURN(auto&& view, session.call("readRegion", Json{{"id", in.regionId}}));
  const std::string data = view.value("dataBase64", std::string());
  // Without an output file the outcome's text is the base64 itself, not decoded.
  if (in.output.empty()) return VerbOutcome{view, data};
  CPS_ASSIGN_OR_RETURN(auto&& bytes, cps::decodeBase64("区域数据", data));
  CPS_TRY(cps::writeResourceFile(in.output, bytes));
  std::string text = cps::formatMessage("区域 %s 已保存：%s（%d B，SHA-256 %s）", in.regionId, in.output, bytes.size(),
                                        view.value("sha256", std::string()));
  return VerbOutcome{std::move(view), std::move(text)};
}

cps::Result<VerbOutcome> writeRegion(VerbSession& session) {
  const Invocation& in = session.invocation();
  // Read before the session opens, so a missing or oversized file fails before a radio is
  // contacted.
  CPS_ASSIGN_OR_RETURN(auto&& bytes, cps::readFileLimited(in.file, kRegionFileLimit));
  CPS_TRY(session.open());
  // Region id to base64 text: 63936 B become 63936 / 3 * 4 = 85248 characters.
  const Json args{{"regions", Json{{in.regionId, cps::encodeBase64(bytes)}}}};
  CPS_ASSIGN_OR_RETURN(auto&& preview, session.call("previewRegionTransaction", args));
  return writePreviewedTransaction(session, std::move(preview));
}

}  // namespace

void addRegionVerbs(VerbTable& table) {
  table.emplace("region read", readRegion);
  table.emplace("region write", writeRegion);
}

}  // namespace shell::cli
