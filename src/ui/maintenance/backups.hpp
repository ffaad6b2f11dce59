#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/maintenance/backup.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

// Backups of the radio's configuration and their restore.
namespace ui {

class App;
class Operation;

// saveBackup
struct BackupSaveRequest {
  std::optional<bool> includeChannels;
  std::optional<bool> includeResources;
  bool fullWindow = false;
  static constexpr auto fields() {
    return std::tuple{field("includeChannels", &BackupSaveRequest::includeChannels),
                      field("includeResources", &BackupSaveRequest::includeResources),
                      field("fullWindow", &BackupSaveRequest::fullWindow)};
  }
};

// restoreBackup
struct RestoreBackupRequest {
  std::string confirmation;
  static constexpr auto fields() { return std::tuple{field("confirmation", &RestoreBackupRequest::confirmation)}; }
};

// compareBackup: "radio" holds the staged backup against the connected radio, "file"
// against another backup file.
struct CompareBackupRequest {
  std::string against;
  static constexpr auto fields() { return std::tuple{field("against", &CompareBackupRequest::against)}; }
};

// The backup a chooseBackup staged for restoreBackup and compareBackup; connection
// changes leave it staged (App::processStaged).
struct PendingRestore {
  std::shared_ptr<const cps::Backup> backup;
  std::string path;
  std::string confirmation;
};

struct BackupRegionSummary {
  std::string id;
  std::string name;
  std::int64_t address = 0;
  std::int64_t size = 0;
  std::string sha256;
  bool expert = false;
  static constexpr auto fields() {
    return std::tuple{field("id", &BackupRegionSummary::id),           field("name", &BackupRegionSummary::name),
                      field("address", &BackupRegionSummary::address), field("size", &BackupRegionSummary::size),
                      field("sha256", &BackupRegionSummary::sha256),   field("expert", &BackupRegionSummary::expert)};
  }
};

struct BackupRangeSummary {
  std::int64_t address = 0;
  std::int64_t size = 0;
  static constexpr auto fields() {
    return std::tuple{field("address", &BackupRangeSummary::address), field("size", &BackupRangeSummary::size)};
  }
};

// What the page is shown of a backup file.
struct BackupSummary {
  std::string format;
  std::string createdAt;
  std::string version;
  std::string port;
  std::string sha256;
  std::string filePath;
  std::size_t fileBytes = 0;
  std::vector<BackupRegionSummary> regions;
  bool hasChannels = false;
  std::int64_t validChannels = 0;
  bool hasResources = false;
  std::size_t resourceBytes = 0;
  std::size_t windowBytes = 0;
  std::vector<BackupRangeSummary> windowRanges;
  std::string restoreConfirmation;
  static constexpr auto fields() {
    using S = BackupSummary;
    return std::tuple{field("format", &S::format),
                      field("createdAt", &S::createdAt),
                      field("version", &S::version),
                      field("port", &S::port),
                      field("sha256", &S::sha256),
                      field("filePath", &S::filePath),
                      field("fileBytes", &S::fileBytes),
                      field("regions", &S::regions),
                      field("hasChannels", &S::hasChannels),
                      field("validChannels", &S::validChannels),
                      field("hasResources", &S::hasResources),
                      field("resourceBytes", &S::resourceBytes),
                      field("windowBytes", &S::windowBytes, cps::kOmitEmpty),
                      field("windowRanges", &S::windowRanges, cps::kOmitEmpty),
                      field("restoreConfirmation", &S::restoreConfirmation, cps::kOmitEmpty)};
  }
};

// The local time as it goes into default file names: "20261230-091502".
std::string fileTimeStamp();

BackupSummary summarizeBackup(const cps::Backup& backup, const std::string& path, std::size_t fileBytes);

// Asks where to save, captures, validates and writes the file; the summary of what
// was saved. `mandatoryBackup` is handed on to the optional file host.
cps::Result<BackupSummary> collectBackup(App& app, Operation& op, const cps::Context& ctx, bool includeChannels,
                                         bool includeResources, const std::string& defaultName, bool fullWindow,
                                         bool mandatoryBackup);

// Protected regions of the backup that differ from the radio need the hidden unlock.
cps::Result<void> checkHiddenBackupRestore(App& app, const std::shared_ptr<cps::Radio>& session,
                                           const cps::Backup& backup);

cps::Result<Json> saveBackup(Operation& op, const BackupSaveRequest& req);
cps::Result<Json> chooseBackup(Operation& op, const EmptyRequest& req);
cps::Result<Json> restoreBackup(Operation& op, const RestoreBackupRequest& req);
// What restoring the staged backup would change.
cps::Result<Json> compareBackup(Operation& op, const CompareBackupRequest& req);


}  // namespace ui
