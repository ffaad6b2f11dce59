#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace cps {

// The codes the page tells failures apart by; each goes on the wire as its snake-case
// name (errorCodeName).
enum class ErrorCode {
  AccessChanged,
  AmbiguousReadAccess,
  AprsTxChannelUnsupported,
  AuthRejected,
  AuthRequired,
  BackupRequired,
  BleDeviceRequired,
  BluetoothUnsupported,
  Busy,
  CalibrationUnsupported,
  Canceled,
  ConfirmationMismatch,
  ConfirmationRequired,
  CredentialVerifyFailed,
  CsvRowsRefused,
  DialogUnavailable,
  FirmwareRequired,
  HiddenPasswordIncorrect,
  HiddenUnlockRequired,
  InvalidArgs,
  InvalidChip,
  InvalidCopyRange,
  InvalidCopySource,
  InvalidFileName,
  InvalidGridChange,
  InvalidIndex,
  InvalidKind,
  InvalidOffset,
  InvalidPassword,
  InvalidRadioChanges,
  InvalidRepairBackup,
  InvalidRequest,
  InvalidSize,
  InvalidStartupPassword,
  LengthMismatch,
  MergeConflict,
  MissingCalibrationValue,
  NotConnected,
  NothingChanged,
  NothingToWrite,
  OfflineProject,
  OnlineRadioRequired,
  OperationFailed,
  PartialRepair,
  PartialWrite,
  PasswordConfirmationMismatch,
  PictureRequired,
  PortRequired,
  PreviewCorrupt,
  PreviewRequired,
  ProtectedRegion,
  RadioConnected,
  ReadOnly,
  RebootUnsupported,
  RepairUnsupported,
  ResourceRequired,
  StaleCalibration,
  StalePreview,
  StartupPasswordLocked,
  Timeout,
  UnknownAccessState,
  UnknownCommand,
  UnknownDevice,
  UnknownRegion,
  UnknownRequest,
  VerifyFailed,
  WindowClosed,
  WindowNotReady,
};

// The wire name of `code`: `ErrorCode::NotConnected` is "not_connected".
std::string_view errorCodeName(ErrorCode code);
// The code a wire name names, if any.
std::optional<ErrorCode> errorCodeNamed(std::string_view name);
// Every code, in declaration order.
std::span<const ErrorCode> allErrorCodes();

}  // namespace cps
