/*
 * Sets up the start-up log and words the message for a failed start. startupDiagnostics creates
 * the folder, opens the file, attaches it to the program's log, turns on crash output and only
 * then writes the start line, so that line lands in the file too. The cleanup it returns closes
 * the file last, once neither the log nor the crash handler uses it.
 */
#include "cps/platform/startup.hpp"

#include <algorithm>
#include <cstdio>

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"
#include "cps/platform/platform.hpp"
#include "cps/platform/startup_system.hpp"

namespace cps {

namespace {

void logStartLine(std::string_view version) {
  logf("CPS 启动 version=%s pid=%d %s=%s platform=%s/%s %s=%s executable=%q", version, processId(),
       runtimeLibraryKey(), runtimeLibraryVersion(), platformName(), architectureName(), osReleaseKey(), osRelease(),
       executablePath());
}

}  // namespace

std::filesystem::path startupLogPath() {
  auto base = userCacheDir();
  if (!base) base = userRuntimeDir();
  if (!base) {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  return *base / "talvex-cps" / "logs" / "startup.log";
}

StartupLog startupDiagnostics(std::string_view version) {
  StartupLog noFile{"", [] {}};
  auto path = startupLogPath();
  if (auto made = makeDirectoryChain(path.parent_path()); !made) {
    logf("创建启动日志目录失败：%v", made.error());
    return noFile;
  }
  auto file = openAppend(path);
  if (!file) {
    logf("打开启动日志失败：%v", file.error());
    return noFile;
  }
  attachLogFile(*file);
  bool crashOutput = true;
  // A failure here is not fatal: the file stays attached and receives the message below. The flag
  // keeps the cleanup from undoing a crash handler that was not installed.
  if (auto enabled = enableCrashOutput(*file); !enabled) {
    crashOutput = false;
    logf("启用崩溃日志失败：%v", enabled.error());
  }
  logStartLine(version);
  logSystemNotes();
  // The lambda holds the plain file pointer and closes it, so it must run no more than once.
  return {path.string(), [file = *file, crashOutput] {
            detachLogFile();
            if (crashOutput) disableCrashOutput();
            std::fclose(file);
          }};
}

std::string startupErrorMessage(const Error& error, std::string_view logPath) {
  std::string text = "Talvex CPS 未能启动。\n\n";
  std::string lower = error.text();
  // Only this copy is lowered for the search; the user sees the original text. The unsigned
  // parameter matters because std::tolower does not accept the negative values that UTF-8 bytes
  // can have as plain char.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.contains("webview2 runtime") && lower.contains("required")) {
    text += "界面需要 Microsoft Edge WebView2 Runtime 113.0.1774.30 或更高版本。\n";
    text += "可安装或修复 Microsoft 官方 Evergreen Runtime 后重试。\n";
    text += "https://developer.microsoft.com/microsoft-edge/webview2/\n\n";
  }
  text += error.text();
  if (!logPath.empty()) {
    text += "\n\n启动日志已保存到\n";
    text += logPath;
  }
  return text;
}

}  // namespace cps
