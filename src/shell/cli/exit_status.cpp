/*
 * Maps a failure to the exit status of the program and to the text shown for it. Both ask
 * mayHaveChanged, which gathers the signs of a write that had begun.
 */
#include "shell/cli/exit_status.hpp"

namespace shell::cli {

namespace {

constexpr std::string_view kUsageCode = "usage";
constexpr std::string_view kModifiedMark = "设备可能已被修改";
// Contains kModifiedMark, so a text that already carries this note is not given it twice.
constexpr std::string_view kModifiedNote = "。设备可能已被修改，请重新连接核对";

bool hasCode(const cps::Error& error, std::string_view code) {
  // A code can sit on either kind of error; usageError, for one, makes a Bridge error.
  for (auto kind : {cps::ErrorKind::Bridge, cps::ErrorKind::Coded}) {
    if (const cps::Error* found = error.find(kind); found != nullptr && found->code() == code) return true;
  }
  return false;
}

bool hasCode(const cps::Error& error, cps::ErrorCode code) { return hasCode(error, cps::errorCodeName(code)); }

bool mayHaveChanged(const cps::Error& error) {
  const cps::Error* coded = error.find(cps::ErrorKind::Coded);
  return (coded != nullptr && coded->mayHaveModifiedDevice()) || hasCode(error, cps::ErrorCode::PartialWrite) ||
         hasCode(error, cps::ErrorCode::VerifyFailed) || error.text().find(kModifiedMark) != std::string::npos;
}

}  // namespace

cps::Error usageError(std::string message) { return cps::Error::bridge(std::string(kUsageCode), std::move(message)); }

ExitStatus exitStatusOf(const cps::Error& error) {
  // The order decides: a cancellation gives 130 whatever else the error says, and a possible
  // change outranks a usage code.
  if (error.is(cps::ErrorKind::Cancelled) || error.is(cps::ErrorKind::DialogCancelled)) return kCancelled;
  if (mayHaveChanged(error)) return kMayHaveChanged;
  if (hasCode(error, kUsageCode) || hasCode(error, cps::ErrorCode::ConfirmationRequired)) return kUsage;
  return kFailedUnchanged;
}

std::string failureText(const cps::Error& error) {
  std::string text = error.text();
  if (mayHaveChanged(error) && text.find(kModifiedMark) == std::string::npos) text += kModifiedNote;
  return text;
}

}  // namespace shell::cli
