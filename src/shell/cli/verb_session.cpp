/*
 * Gives verbs their way to the bridge commands and to the user. open() picks the project,
 * Bluetooth or serial port and proves the password if the status asks for it; commands then run
 * through call(). A write is framed by confirm() before it and keepWrite() after it.
 */
#include "shell/cli/verb_session.hpp"

#include "cps/core/format.hpp"
#include "cps/core/radio_name.hpp"
#include "cps/platform/files.hpp"
#include "shell/cli/exit_status.hpp"

namespace shell::cli {

namespace {

using ui::Json;

// A password file holds one line; a longer file is not a password file.
constexpr std::size_t kPasswordFileLimit = 4096;

// Exact matches only: "Yes" or "y " declines, as does the empty line that stands for the end of
// input.
bool agreed(std::string_view answer) { return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES"; }

// Strips line ends only: "abc \r\n" becomes "abc ", with its space kept.
void trimLineEnd(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

}  // namespace

cps::Result<Json> VerbSession::call(std::string_view command, const Json& args) {
  auto handler = commands_.find(command);
  if (handler == commands_.end()) return cps::fail(cps::Error::plain(cps::formatMessage("没有命令 %s", command)));
  auto result = handler->second(ctx_, args);
  // Runs after success and failure alike, so a following prompt or message does not land in the
  // progress display.
  progress_.finish();
  return result;
}

cps::Result<Json> VerbSession::callWithFile(std::string_view command, const Json& args, const std::string& path) {
  // Must come before the call: the dialog opened inside the command takes this answer and uses it
  // up.
  shell_.answerNextDialog(path);
  return call(command, args);
}

cps::Result<Json> VerbSession::open() {
  const RadioChoice& radio = invocation_.radio;
  // A project wins over --ble, and --ble over --port; a project skips the password step.
  if (!radio.dat.empty()) {
    CPS_ASSIGN_OR_RETURN(auto&& opened, openProject(radio.dat));
    return opened.value("status", Json::object());
  }
  CPS_ASSIGN_OR_RETURN(auto&& status, radio.ble.empty() ? openPort() : openBluetooth());
  // Missing fields count as false, so a status without them needs no password.
  if (status.value("authenticationRequired", false) && !status.value("authenticated", false)) {
    return authenticate();
  }
  return status;
}

cps::Result<Json> VerbSession::openPort() {
  const std::string& port = invocation_.radio.port;
  if (port.empty()) return cps::fail(usageError("请用 --port 给出电台的串口，或用 --ble 给出蓝牙地址（见 talvex-cps ports）"));
  CPS_ASSIGN_OR_RETURN(auto&& connected, call("connectRadio", Json{{"port", port}}));
  return connected.value("status", Json::object());
}

// A connect needs the device from a scan of this run.
cps::Result<Json> VerbSession::openBluetooth() {
  CPS_TRY(call("scanBluetooth"));
  CPS_ASSIGN_OR_RETURN(auto&& connected, call("connectBluetooth", Json{{"address", invocation_.radio.ble}}));
  return connected.value("status", Json::object());
}

cps::Result<Json> VerbSession::openProject(const std::string& path) {
  // The page asks the user to type the radio's name; the verb's argument is that consent.
  return callWithFile("openDAT", Json{{"confirmation", cps::kRadioName}}, path);
}

cps::Result<void> VerbSession::keepWrite() {
  const std::string& project = invocation_.radio.dat;
  // For a radio there is no file to update.
  if (project.empty()) return {};
  CPS_TRY(callWithFile("exportDAT", Json::object(), project));
  return {};
}

cps::Result<Json> VerbSession::authenticate() {
  CPS_ASSIGN_OR_RETURN(auto&& secret, password());
  Json args{{"password", *secret}};
  auto proven = call("authenticate", args);
  // Wiped before the result is looked at, so a refused password is cleared from the arguments too.
  cps::wipe(args["password"].get_ref<std::string&>());
  if (!proven) return cps::fail(proven.error());
  return proven->value("status", Json::object());
}

// The password file wins over the terminal, even an interactive one.
cps::Result<cps::Secret<std::string>> VerbSession::password() {
  if (!invocation_.passwordFile.empty()) {
    CPS_ASSIGN_OR_RETURN(auto&& bytes, cps::readFileLimited(invocation_.passwordFile, kPasswordFileLimit));
    cps::Secret<std::string> secret(std::in_place, bytes.begin(), bytes.end());
    cps::wipe(bytes);
    trimLineEnd(*secret);
    return secret;
  }
  if (!input_.interactive()) {
    return cps::fail(usageError("电台需要编程密码：请在终端中运行，或用 --password-file 给出密码文件"));
  }
  return input_.readHidden(ctx_, "编程密码：");
}

// With --yes the preview is a note, which --quiet hides; without it the preview is shown
// regardless, since the user must see what is being agreed to.
cps::Result<void> VerbSession::confirm(const std::string& preview) {
  if (invocation_.yes) {
    note(preview);
    return {};
  }
  std::fputs(preview.c_str(), stderr);
  std::fputs("\n", stderr);
  if (!input_.interactive()) {
    return cps::fail(usageError("未写入：没有终端可以确认，请加 --yes 确认写入"));
  }
  std::fputs("写入电台？[y/N] ", stderr);
  std::fflush(stderr);
  CPS_ASSIGN_OR_RETURN(auto&& answer, input_.readLine(ctx_));
  // Declining is a usage error, so the caller's CPS_TRY stops before the write.
  if (!agreed(answer)) return cps::fail(usageError("未确认，电台未写入"));
  return {};
}

void VerbSession::note(std::string_view text) const {
  if (invocation_.quiet || text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

}  // namespace shell::cli
