#include "cps/text/iconv_codec.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <iconv.h>

#include "cps/core/format.hpp"

namespace cps {
namespace {
iconv_t invalidHandle() { return reinterpret_cast<iconv_t>(-1); }
}  // namespace

Result<IconvCodec> IconvCodec::open(const std::string& toCharset, const std::string& fromCharset) {
  iconv_t handle = ::iconv_open(toCharset.c_str(), fromCharset.c_str());
  if (handle == invalidHandle()) {
    return fail(Error::plain(formatMessage("iconv %s -> %s: %s", fromCharset, toCharset,
                                           std::generic_category().message(errno))));
  }
  return IconvCodec(handle);
}

IconvCodec::IconvCodec(IconvCodec&& other) noexcept : handle_(std::exchange(other.handle_, invalidHandle())) {}

IconvCodec::~IconvCodec() {
  if (handle_ != invalidHandle()) ::iconv_close(static_cast<iconv_t>(handle_));
}

Result<std::string> IconvCodec::convert(std::string_view input) {
  auto handle = static_cast<iconv_t>(handle_);
  ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
  std::string out(input.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  std::size_t produced = 0;
  while (true) {
    char* outAt = out.data() + produced;
    std::size_t outLeft = out.size() - produced;
    std::size_t rc = ::iconv(handle, &in, &inLeft, &outAt, &outLeft);
    produced = static_cast<std::size_t>(outAt - out.data());
    if (rc == static_cast<std::size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (rc == static_cast<std::size_t>(-1)) {
      return fail(Error::plain(formatMessage("iconv: %s at byte %d", std::generic_category().message(errno),
                                             input.size() - inLeft)));
    }
    // Non-reversible substitutions count as failures: only exact conversions pass.
    if (rc != 0) return fail(Error::plain("iconv: no exact conversion"));
    break;
  }
  out.resize(produced);
  return out;
}

}  // namespace cps
