#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
#include "cps/maintenance/picture.hpp"
#include "cps/maintenance/resource_repair.hpp"
#include "cps/maintenance/resource_window.hpp"
#include "cps/session/radio.hpp"
#include "cps/session/write_watch.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

// The font/resource area (file writes, export, repairs) and the startup picture.
namespace ui {

class App;
class Operation;

// The resource file a chooseResource staged for writeResource; it stays staged across
// connection changes (App::processStaged).
struct StagedResource {
  std::shared_ptr<const cps::Bytes> bytes;
  std::string path;
  cps::ResourcePreview preview;
  std::string confirmation;
};

// The backup that backupBeforeResource made of the session's radio for the staged file
// `file`; staged in the session, as it covers that radio only, until a write uses it.
struct ResourceBackup {
  std::shared_ptr<const cps::Bytes> file;
  std::string digest;
  // Where that backup was saved: the way back from a write that stops partway.
  std::string path;
};

// Binds the backup to the staged file if that is still `file`; false otherwise.
bool bindResourceBackup(App& app, Operation& op, const std::shared_ptr<const cps::Bytes>& file,
                        const std::string& backupDigest, const std::string& backupPath);

// A repair that previewResourceRepair computed, for saveResourceRepairBackup and
// writeResourceRepair.
struct PendingResourceRepair {
  std::string token;
  std::shared_ptr<const std::vector<cps::ResourceRepairChange>> changes;
  std::string backupPath;  // empty until the backup of its sectors is saved
};

// The refusal of a repair whose preview no longer holds.
cps::Error staleRepair();

// The converted picture a choosePicture staged for writePicture; connection changes leave
// it staged.
struct StagedPicture {
  std::shared_ptr<const cps::Picture> picture;
  std::string path;
  std::string confirmation;
};

// The decoded file a choosePicture with `anyImage` staged, which convertPicture fits to
// the radio again with another crop, threshold or dithering; it outlives the writes.
struct StagedPictureSource {
  std::shared_ptr<const cps::PictureSource> source;
  std::string path;
};

// Without `anyImage`, a BMP stretched whole at the fixed threshold, as it always was.
struct ChoosePictureRequest {
  bool anyImage = false;
  static constexpr auto fields() { return std::tuple{field("anyImage", &ChoosePictureRequest::anyImage)}; }
};

struct ExportResourceRequest {
  std::int64_t size = 0;
  static constexpr auto fields() { return std::tuple{field("size", &ExportResourceRequest::size)}; }
};

struct WriteResourceRequest {
  std::string backupDigest;
  std::string confirmation;
  static constexpr auto fields() {
    return std::tuple{field("backupDigest", &WriteResourceRequest::backupDigest),
                      field("confirmation", &WriteResourceRequest::confirmation)};
  }
};

struct ResourceRepairRequest {
  std::vector<std::string> components;
  bool restore = false;
  static constexpr auto fields() {
    return std::tuple{field("components", &ResourceRepairRequest::components),
                      field("restore", &ResourceRepairRequest::restore)};
  }
};

struct ResourceRepairToken {
  std::string token;
  static constexpr auto fields() { return std::tuple{field("token", &ResourceRepairToken::token)}; }
};

struct WritePictureRequest {
  std::string confirmation;
  static constexpr auto fields() { return std::tuple{field("confirmation", &WritePictureRequest::confirmation)}; }
};

// What the page is shown of a picture.
struct PictureInfo {
  int width = cps::kPictureWidth;
  int height = cps::kPictureHeight;
  std::size_t containerBytes = 0;
  std::string containerSha256;
  int sourceWidth = 0;
  int sourceHeight = 0;
  int sourceBpp = 0;
  std::string pngBase64;
  std::string path{};
  std::string confirmation{};
  // Of a picture fitted from a decoded file: how, and the whole file to crop on.
  std::optional<cps::PictureConversion> conversion{};
  std::string sourcePngBase64{};
  static constexpr auto fields() {
    using P = PictureInfo;
    return std::tuple{field("width", &P::width),
                      field("height", &P::height),
                      field("containerBytes", &P::containerBytes),
                      field("containerSha256", &P::containerSha256),
                      field("sourceWidth", &P::sourceWidth),
                      field("sourceHeight", &P::sourceHeight),
                      field("sourceBpp", &P::sourceBpp),
                      field("pngBase64", &P::pngBase64),
                      field("path", &P::path),
                      field("confirmation", &P::confirmation, cps::kOmitEmpty),
                      field("conversion", &P::conversion, cps::kOmitEmpty),
                      field("sourcePngBase64", &P::sourcePngBase64, cps::kOmitEmpty)};
  }
};

// Forwards a radio-layer count as a `progress` event of `stage`, its message `format`
// filled with done and total.
cps::ProgressCallback countProgress(const Operation& op, std::string stage, std::string_view format);

PictureInfo pictureInfoFrom(const cps::Picture& picture, const std::string& path);

// Stages the picture for writePicture with its confirmation, and journals what it came from.
PictureInfo stagePicture(App& app, cps::Picture picture, const std::string& path);

// The failure of a write that `watch` watched (cps::WriteWatch::failure): once a block
// has gone out, it reads `context`, the cause's text, then `wayBack`, which tells what
// the radio may hold now and how to get back.
cps::Error writeStopped(const cps::WriteWatch& watch, cps::ErrorCode code, const cps::Error& cause,
                        std::string_view context, std::string_view wayBack);

// A writable session that is not an offline project.
cps::Result<std::shared_ptr<cps::Radio>> requireResourceRepairRadio(Operation& op);

cps::Result<Json> chooseResource(Operation& op, const EmptyRequest& req);
cps::Result<Json> backupBeforeResource(Operation& op, const EmptyRequest& req);
cps::Result<Json> writeResource(Operation& op, const WriteResourceRequest& req);
cps::Result<Json> exportResource(Operation& op, const ExportResourceRequest& req);
cps::Result<Json> previewResourceRepair(Operation& op, const ResourceRepairRequest& req);
cps::Result<Json> saveResourceRepairBackup(Operation& op, const ResourceRepairToken& req);
cps::Result<Json> writeResourceRepair(Operation& op, const ResourceRepairToken& req);
cps::Result<Json> readPicture(Operation& op, const EmptyRequest& req);
cps::Result<Json> choosePicture(Operation& op, const ChoosePictureRequest& req);
cps::Result<Json> chooseAnyPicture(App& app, const cps::Context& ctx);
cps::Result<Json> convertPicture(App& app, const cps::Context& ctx, const cps::PictureConversion& req);
cps::Result<Json> writePicture(Operation& op, const WritePictureRequest& req);

}  // namespace ui
