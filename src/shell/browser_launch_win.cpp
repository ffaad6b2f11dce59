/*
 * Writes the launch page to the user's cache folder with an access list for this user alone, and
 * opens a target in Edge's app window or else with the default handler. Edge is found through the
 * registry's App Paths, and its command line carries the page as a percent-encoded file URL. The
 * page object deletes its file when destroyed, while the folder stays for later runs.
 */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <ranges>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/core/windows_text.hpp"
#include "cps/platform/platform.hpp"
#include "shell/browser_edge.hpp"
#include "shell/browser_launch.hpp"
#include "shell/browser_url.hpp"

namespace shell {

namespace {

constexpr const wchar_t* kEdgeAppPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// For memory that the security descriptor conversion allocates, which must go back through
// LocalFree.
struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The App Paths key's default value under `root`.
std::optional<std::filesystem::path> appPath(HKEY root) {
  // The first call only asks for the size, in bytes and with the terminating NUL counted; the
  // second fetches the text.
  DWORD bytes = 0;
  if (::RegGetValueW(root, kEdgeAppPath, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes == 0) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, kEdgeAppPath, nullptr, RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Drops the terminator and anything after it. "C:\e.exe" comes as 18 bytes, which makes 9
  // characters, cut here to 8; a NUL left in would become part of the path.
  value.resize(::wcsnlen(value.c_str(), value.size()));
  // Some installers write the path in quotes.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  return std::filesystem::path(value);
}

// The user this process runs as, as a SID of its own.
cps::Result<std::vector<std::uint8_t>> currentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return cps::fail(cps::windowsCallFailed("OpenProcessToken", "", ::GetLastError()));
  }
  Handle owned(token);
  DWORD bytes = 0;
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
  // The sizing call above is expected to fail and leave the needed size in `bytes`; a zero means
  // that it gave none.
  std::vector<std::uint8_t> buffer(bytes);
  if (bytes == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), bytes, &bytes)) {
    return cps::fail(cps::windowsCallFailed("GetTokenInformation", "TokenUser", ::GetLastError()));
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  // The SID that TokenUser points to lies inside `buffer`, which ends with this function, so the
  // caller gets a copy of its bytes.
  std::vector<std::uint8_t> copy(::GetLengthSid(sid));
  ::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

// A new file that this user alone may open: a protected access list with one entry,
// so that nothing is inherited from the folder.
cps::Result<void> writeOwnerOnlyFile(const std::filesystem::path& path, const std::string& text) {
  auto sid = currentUserSid();
  if (!sid) return cps::fail(sid.error());
  LPWSTR sidText = nullptr;
  if (!::ConvertSidToStringSidW(sid->data(), &sidText)) {
    return cps::fail(cps::windowsCallFailed("ConvertSidToStringSid", "", ::GetLastError()));
  }
  // In this notation D: starts the access list, P protects it from inheritance, A allows and FA is
  // full file access; the SID text names whom the entry is for.
  const std::wstring descriptorText = L"D:P(A;;FA;;;" + std::wstring(sidText) + L")";
  ::LocalFree(sidText);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return cps::fail(cps::windowsCallFailed("ConvertStringSecurityDescriptorToSecurityDescriptor", "", ::GetLastError()));
  }
  std::unique_ptr<void, LocalFreeDeleter> ownedDescriptor(descriptor);
  // FALSE keeps child processes, such as the browser, from inheriting the file handle.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // A file left by an earlier run keeps its own access list, so it goes first.
  (void)::DeleteFileW(path.c_str());
  // CREATE_NEW fails if the file still exists, and that matters because the attributes apply only
  // to a file being created. Share mode 0 keeps others from opening it while it is written.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return cps::fail(cps::windowsCallFailed("CreateFile", path.string(), ::GetLastError()));
  }
  // Wrapped only after the check above, as INVALID_HANDLE_VALUE is not null and the deleter would
  // try to close it.
  Handle owned(file);
  DWORD written = 0;
  // A short write counts as a failure, so a cut-off page is never reported as written.
  if (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size()) {
    return cps::fail(cps::windowsCallFailed("WriteFile", path.string(), ::GetLastError()));
  }
  return {};
}

// Success means that the process was created, not that a window opened. Closing the two handles
// afterwards does not end Edge.
cps::Result<void> startEdge(const std::filesystem::path& edge, const std::filesystem::path& page) {
  std::wstring commandLine = edgeAppCommandLine(edge, page);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line in place, so it gets the string's own writable
  // buffer.
  if (!::CreateProcessW(edge.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return cps::fail(cps::windowsCallFailed("CreateProcess", edge.string(), ::GetLastError()));
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

cps::Result<void> openWithDefaultBrowser(const std::string& target) {
  const std::wstring wide = cps::widen(target);
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success as a value above 32.
  if (result <= 32) return cps::fail(cps::windowsCallFailed("ShellExecute", target, static_cast<unsigned long>(result)));
  return {};
}

}  // namespace

std::optional<std::filesystem::path> edgeExecutable() {
  // The user's own registration is tried before the machine-wide one.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    auto path = appPath(root);
    std::error_code ec;
    // An entry whose file is gone is passed over, and with `ec` a failing check counts as no file
    // instead of throwing.
    if (path && std::filesystem::is_regular_file(*path, ec)) return path;
  }
  return std::nullopt;
}

std::wstring edgeAppCommandLine(const std::filesystem::path& edge, const std::filesystem::path& page) {
  // The program path is quoted because it may hold spaces; the URL needs no quotes, since its
  // spaces are encoded as %20.
  return L"\"" + edge.wstring() + L"\" --app=" + cps::widen(fileUrl(page));
}

// file:///C:/folder/page.html, each byte outside the unreserved set percent-encoded
// but the folder separators and the drive's colon.
std::string fileUrl(const std::filesystem::path& file) {
  std::string url = "file:///";
  // The generic form has forward slashes on Windows too, and UTF-8 gives the bytes that get
  // encoded.
  for (const auto& part : file.generic_u8string() | std::views::split(u8'/')) {
    const std::string piece(reinterpret_cast<const char*>(part.data()), part.size());
    if (url.size() > 8) url += '/';
    const bool drive = url.size() == 8 && piece.size() == 2 && piece[1] == ':';
    url += drive ? piece : encodeUrlComponent(piece);
  }
  return url;
}

cps::Result<LaunchPage> LaunchPage::create(const std::string& url) {
  auto cache = cps::userCacheDir();
  if (!cache) return cps::fail(cps::Error::plain("创建启动页目录失败：找不到用户缓存目录"));
  const std::filesystem::path folder = *cache / "talvex-cps";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return cps::fail(cps::Error::plain(cps::formatMessage("创建启动页目录失败：%s：%s", folder.string(), ec.message())));
  // Made before the file is written, so that a failed write leaves nothing behind once `page` is
  // destroyed. The process id in the name keeps shells running at the same time apart.
  LaunchPage page(folder / cps::formatMessage("launch-%d.html", ::GetCurrentProcessId()), {});
  auto written = writeOwnerOnlyFile(page.path_, launchPageHtml(url));
  if (!written) return cps::fail(cps::errorf("写入启动页失败：%w", written.error()));
  return page;
}

LaunchPage::~LaunchPage() {
  // The path is empty after a move, and the new owner deletes the file.
  if (!path_.empty()) ::DeleteFileW(path_.c_str());
}

cps::Result<void> openInBrowser(const std::string& target) {
  if (auto edge = edgeExecutable()) {
    // If Edge cannot be started, its error is dropped and the default handler gets its turn; only
    // that one's failure reaches the caller.
    if (auto started = startEdge(*edge, std::filesystem::path(cps::widen(target))); started) return {};
  }
  return openWithDefaultBrowser(target);
}

}  // namespace shell
