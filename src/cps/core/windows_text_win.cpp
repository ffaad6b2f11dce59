/*
 * Converts text between UTF-8 and UTF-16 and puts failed Windows calls into words. The error path
 * runs through the converters: windowsCallFailed sets the operation and subject before the text
 * from windowsErrorText, which fetches the system's UTF-16 message and passes it through narrow.
 */
#include "cps/core/windows_text.hpp"

#include <windows.h>

#include <memory>

#include "cps/core/format.hpp"

namespace cps {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures and the second fills a string of exactly that size; a failed
  // measurement gives 0 and so an empty result.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int wideSize = static_cast<int>(utf16.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wideSize, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wideSize, text.data(), size, nullptr, nullptr);
  return text;
}

std::string windowsErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the buffer argument receives a pointer, hence the cast below, and
  // LocalFree must release it. IGNORE_INSERTS is needed because no arguments are passed for
  // placeholders.
  constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length = ::FormatMessageW(kFlags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::unique_ptr<wchar_t, decltype(&::LocalFree)> owner(buffer, ::LocalFree);
  std::wstring_view words(buffer != nullptr ? buffer : L"", length);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) words.remove_suffix(1);
  if (words.empty()) return formatMessage("Windows 错误 %d", code);
  return formatMessage("%s（Windows 错误 %d）", narrow(words), code);
}

Error windowsCallFailed(std::string_view operation, std::string_view subject, unsigned long code) {
  return Error::plain(formatMessage("%s %s: %s", operation, subject, windowsErrorText(code)));
}

}  // namespace cps
