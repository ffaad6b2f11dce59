/*
 * Turns any error of a command into the form the page receives. The first matching check wins, so
 * an error that counts as both a cancellation and a coded failure is returned as a cancellation.
 * What matches nothing becomes OperationFailed.
 */
#include "ui/core/app.hpp"

namespace ui {

namespace {

constexpr std::string_view kModifiedMark = "设备可能已被修改";
constexpr std::string_view kModifiedWarning = "。设备可能已被修改，请重新连接核对";

std::string codedMessage(const cps::Error& coded) {
  std::string message = coded.text();
  // The warning contains the mark itself, so a text that already has it is not warned twice.
  if (coded.mayHaveModifiedDevice() && message.find(kModifiedMark) == std::string::npos) message += kModifiedWarning;
  return message;
}

}  // namespace

cps::Error bridgeError(const cps::Error& error) {
  if (const cps::Error* dialog = error.find(cps::ErrorKind::DialogCancelled)) return *dialog;
  if (error.is(cps::ErrorKind::Cancelled)) return cps::Error::dialogCancelled();
  if (const cps::Error* bridge = error.find(cps::ErrorKind::Bridge)) return *bridge;
  if (const cps::Error* coded = error.find(cps::ErrorKind::Coded)) {
    cps::Error bridged = cps::Error::bridge(coded->code(), codedMessage(*coded));
    // The bridge error is a new object, so the modified-device flag has to be set on it again.
    return coded->mayHaveModifiedDevice() ? bridged.withModifiedDevice() : bridged;
  }
  if (error.is(cps::ErrorKind::Deadline)) return cps::Error::bridge(cps::ErrorCode::Timeout, error.text());
  return cps::Error::bridge(cps::ErrorCode::OperationFailed, error.text());
}

}  // namespace ui
