#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The window of the Windows program: the page in Microsoft Edge's app window (the
// engine WebView2 embeds), started on the launch page. Windows builds only.
namespace shell {

// msedge.exe as the App Paths key of HKEY_CURRENT_USER, else of HKEY_LOCAL_MACHINE,
// names it; nothing when neither names a file that exists.
std::optional<std::filesystem::path> edgeExecutable();

// The command line that opens `page` in Edge's app window. It names the page's file,
// never the secret inside it.
std::wstring edgeAppCommandLine(const std::filesystem::path& edge, const std::filesystem::path& page);

// `file` as a file: URL.
std::string fileUrl(const std::filesystem::path& file);

}  // namespace shell
