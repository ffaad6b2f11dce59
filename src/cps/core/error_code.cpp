/*
 * Translates between error codes and their wire names through one table. The table is kept in the
 * order of the enum, which the compiler checks, so going from code to name is a plain index, while
 * going from name to code searches the rows. A second array with the codes alone is derived from
 * the table during compilation, so the two can't drift apart. The data is constant, and the views
 * handed out stay valid for the whole run.
 */
#include "cps/core/error_code.hpp"

#include <algorithm>
#include <array>
#include <ranges>
#include <utility>

namespace cps {
namespace {

// One row of kNames. The name is a view of a string literal, so the row owns nothing and
// errorCodeName can return the view as it is.
struct NamedCode {
  ErrorCode code;
  std::string_view name;
};

// In declaration order, so that a code's row is at its own index.
constexpr NamedCode kNames[] = {
    {ErrorCode::AccessChanged, "access_changed"},
    {ErrorCode::AmbiguousReadAccess, "ambiguous_read_access"},
    {ErrorCode::AprsTxChannelUnsupported, "aprs_tx_channel_unsupported"},
    {ErrorCode::AuthRejected, "auth_rejected"},
    {ErrorCode::AuthRequired, "auth_required"},
    {ErrorCode::BackupRequired, "backup_required"},
    {ErrorCode::BleDeviceRequired, "ble_device_required"},
    {ErrorCode::BluetoothUnsupported, "bluetooth_unsupported"},
    {ErrorCode::Busy, "busy"},
    {ErrorCode::CalibrationUnsupported, "calibration_unsupported"},
    {ErrorCode::Canceled, "canceled"},
    {ErrorCode::ConfirmationMismatch, "confirmation_mismatch"},
    {ErrorCode::ConfirmationRequired, "confirmation_required"},
    {ErrorCode::CredentialVerifyFailed, "credential_verify_failed"},
    {ErrorCode::CsvRowsRefused, "csv_rows_refused"},
    {ErrorCode::DialogUnavailable, "dialog_unavailable"},
    {ErrorCode::FirmwareRequired, "firmware_required"},
    {ErrorCode::HiddenPasswordIncorrect, "hidden_password_incorrect"},
    {ErrorCode::HiddenUnlockRequired, "hidden_unlock_required"},
    {ErrorCode::InvalidArgs, "invalid_args"},
    {ErrorCode::InvalidChip, "invalid_chip"},
    {ErrorCode::InvalidCopyRange, "invalid_copy_range"},
    {ErrorCode::InvalidCopySource, "invalid_copy_source"},
    {ErrorCode::InvalidFileName, "invalid_file_name"},
    {ErrorCode::InvalidGridChange, "invalid_grid_change"},
    {ErrorCode::InvalidIndex, "invalid_index"},
    {ErrorCode::InvalidKind, "invalid_kind"},
    {ErrorCode::InvalidOffset, "invalid_offset"},
    {ErrorCode::InvalidPassword, "invalid_password"},
    {ErrorCode::InvalidRadioChanges, "invalid_radio_changes"},
    {ErrorCode::InvalidRepairBackup, "invalid_repair_backup"},
    {ErrorCode::InvalidRequest, "invalid_request"},
    {ErrorCode::InvalidSize, "invalid_size"},
    {ErrorCode::InvalidStartupPassword, "invalid_startup_password"},
    {ErrorCode::LengthMismatch, "length_mismatch"},
    {ErrorCode::MergeConflict, "merge_conflict"},
    {ErrorCode::MissingCalibrationValue, "missing_calibration_value"},
    {ErrorCode::NotConnected, "not_connected"},
    {ErrorCode::NothingChanged, "nothing_changed"},
    {ErrorCode::NothingToWrite, "nothing_to_write"},
    {ErrorCode::OfflineProject, "offline_project"},
    {ErrorCode::OnlineRadioRequired, "online_radio_required"},
    {ErrorCode::OperationFailed, "operation_failed"},
    {ErrorCode::PartialRepair, "partial_repair"},
    {ErrorCode::PartialWrite, "partial_write"},
    {ErrorCode::PasswordConfirmationMismatch, "password_confirmation_mismatch"},
    {ErrorCode::PictureRequired, "picture_required"},
    {ErrorCode::PortRequired, "port_required"},
    {ErrorCode::PreviewCorrupt, "preview_corrupt"},
    {ErrorCode::PreviewRequired, "preview_required"},
    {ErrorCode::ProtectedRegion, "protected_region"},
    {ErrorCode::RadioConnected, "radio_connected"},
    {ErrorCode::ReadOnly, "read_only"},
    {ErrorCode::RebootUnsupported, "reboot_unsupported"},
    {ErrorCode::RepairUnsupported, "repair_unsupported"},
    {ErrorCode::ResourceRequired, "resource_required"},
    {ErrorCode::StaleCalibration, "stale_calibration"},
    {ErrorCode::StalePreview, "stale_preview"},
    {ErrorCode::StartupPasswordLocked, "startup_password_locked"},
    {ErrorCode::Timeout, "timeout"},
    {ErrorCode::UnknownAccessState, "unknown_access_state"},
    {ErrorCode::UnknownCommand, "unknown_command"},
    {ErrorCode::UnknownDevice, "unknown_device"},
    {ErrorCode::UnknownRegion, "unknown_region"},
    {ErrorCode::UnknownRequest, "unknown_request"},
    {ErrorCode::VerifyFailed, "verify_failed"},
    {ErrorCode::WindowClosed, "window_closed"},
    {ErrorCode::WindowNotReady, "window_not_ready"},
};

// Computed by the lambda while compiling, with its length taken from kNames, so a new row shows up
// in allErrorCodes() with no edit here.
constexpr auto kCodes = [] {
  std::array<ErrorCode, std::size(kNames)> codes{};
  // The projection &NamedCode::code picks the code out of each row, so kCodes has the order of the
  // rows.
  std::ranges::transform(kNames, codes.begin(), &NamedCode::code);
  return codes;
}();

// Guards the indexing in errorCodeName. A row left out of the middle, doubled or swapped moves a
// code away from its index and stops the build. The check walks the rows and not the enumerators,
// so a code appended to the enum needs its row appended here as well.
static_assert(std::ranges::all_of(std::views::iota(std::size_t{0}, std::size(kNames)),
                                  [](std::size_t i) { return std::to_underlying(kNames[i].code) == static_cast<int>(i); }),
              "every code's row is at its own index");

}  // namespace

// AmbiguousReadAccess has the value 1, so kNames[1] gives "ambiguous_read_access". The index is
// not range-checked, so `code` must be a declared enumerator and not a number cast from outside.
std::string_view errorCodeName(ErrorCode code) { return kNames[std::to_underlying(code)].name; }

// Compares whole names, case included: "busy" gives ErrorCode::Busy, while "Busy" or an empty name
// gives nothing.
std::optional<ErrorCode> errorCodeNamed(std::string_view name) {
  const auto* row = std::ranges::find(kNames, name, &NamedCode::name);
  // When no name matches, find returns the end pointer, which must not be read.
  if (row == std::end(kNames)) return std::nullopt;
  return row->code;
}

std::span<const ErrorCode> allErrorCodes() { return kCodes; }

}  // namespace cps
