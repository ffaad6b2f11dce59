#include "cps/text/iconv_codec.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "cps/core/format.hpp"
#include "cps/core/windows_text.hpp"

// A conversion between two code pages goes through UTF-16, the system's own form.
namespace cps {
namespace {

struct CodePages {
  UINT to;
  UINT from;
};

struct NamedCodePage {
  std::string_view name;
  UINT codePage;
};

// GBK is the system's code page 936; GB18030 its code page 54936.
constexpr std::array kCodePages{NamedCodePage{"UTF-8", CP_UTF8}, NamedCodePage{"GBK", 936},
                                NamedCodePage{"GB18030", 54936}};

std::optional<UINT> codePageNamed(std::string_view name) {
  for (const auto& known : kCodePages) {
    if (known.name == name) return known.codePage;
  }
  return std::nullopt;
}

Error conversionFailed(std::string_view call) {
  return Error::plain(formatMessage("%s: %s", call, windowsErrorText(::GetLastError())));
}

// The whole input, refusing sequences that are invalid in the code page.
Result<std::wstring> toUtf16(UINT codePage, std::string_view input) {
  if (input.empty()) return std::wstring();
  const int inputSize = static_cast<int>(input.size());
  int size = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, input.data(), inputSize, nullptr, 0);
  if (size <= 0) return fail(conversionFailed("MultiByteToWideChar"));
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, input.data(), inputSize, wide.data(), size) != size) {
    return fail(conversionFailed("MultiByteToWideChar"));
  }
  return wide;
}

// UTF-8 and GB18030 encode every character; another code page must not fall back to its
// default character, which the system reports only for those.
bool encodesEveryCharacter(UINT codePage) { return codePage == CP_UTF8 || codePage == 54936; }

Result<std::string> fromUtf16(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int wideSize = static_cast<int>(wide.size());
  const bool complete = encodesEveryCharacter(codePage);
  const DWORD flags = complete ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultFlag = complete ? nullptr : &usedDefault;
  int size = ::WideCharToMultiByte(codePage, flags, wide.data(), wideSize, nullptr, 0, nullptr, usedDefaultFlag);
  if (size <= 0) return fail(conversionFailed("WideCharToMultiByte"));
  if (usedDefault) return fail(Error::plain("iconv: no exact conversion"));
  std::string out(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(codePage, flags, wide.data(), wideSize, out.data(), size, nullptr, nullptr) != size) {
    return fail(conversionFailed("WideCharToMultiByte"));
  }
  return out;
}

CodePages& pagesOf(void* handle) { return *static_cast<CodePages*>(handle); }

// The system's GBK maps its user-defined areas (AAA1–AFFE, F8A1–FEFE, A140–A7A0) onto
// the Private Use Area; they stand for no character, and glibc's GBK refuses them.
bool crossesUserDefinedGbk(const CodePages& pages, const std::wstring& wide) {
  if (pages.to != 936 && pages.from != 936) return false;
  return std::ranges::any_of(wide, [](wchar_t c) { return c >= 0xE000 && c <= 0xF8FF; });
}

}  // namespace

Result<IconvCodec> IconvCodec::open(const std::string& toCharset, const std::string& fromCharset) {
  auto to = codePageNamed(toCharset);
  auto from = codePageNamed(fromCharset);
  if (!to || !from) {
    return fail(Error::plain(formatMessage("iconv %s -> %s: 不支持的字符集", fromCharset, toCharset)));
  }
  // A system may lack a code page's table (Wine has none for GB18030).
  if (!::IsValidCodePage(*to) || !::IsValidCodePage(*from)) {
    return fail(Error::plain(formatMessage("iconv %s -> %s: 系统没有该字符集的转换表", fromCharset, toCharset)));
  }
  return IconvCodec(new CodePages{*to, *from});
}

IconvCodec::IconvCodec(IconvCodec&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

IconvCodec::~IconvCodec() { delete static_cast<CodePages*>(handle_); }

Result<std::string> IconvCodec::convert(std::string_view input) {
  const CodePages& pages = pagesOf(handle_);
  auto wide = toUtf16(pages.from, input);
  if (!wide) return fail(errorf("iconv: %w", wide.error()));
  if (crossesUserDefinedGbk(pages, *wide)) return fail(Error::plain("iconv: no exact conversion"));
  return fromUtf16(pages.to, *wide);
}

}  // namespace cps
