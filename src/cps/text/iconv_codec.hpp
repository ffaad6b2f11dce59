#pragma once

#include <string>
#include <string_view>

#include "cps/core/error.hpp"

namespace cps {

// One character-set conversion between named character sets ("UTF-8", "GBK",
// "GB18030"): the C library's iconv on Linux, the system's code pages on Windows. Not
// for concurrent use.
class IconvCodec {
 public:
  static Result<IconvCodec> open(const std::string& toCharset, const std::string& fromCharset);

  IconvCodec(IconvCodec&& other) noexcept;
  IconvCodec& operator=(IconvCodec&&) = delete;
  ~IconvCodec();

  // Converts the whole input; fails at a sequence that is invalid in the source
  // character set or has no exact counterpart in the target one.
  Result<std::string> convert(std::string_view input);

 private:
  explicit IconvCodec(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace cps
