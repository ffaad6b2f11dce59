#include "cps/core/system_words.hpp"

#include <cstring>

#include "cps/core/format.hpp"

namespace cps {

std::string errnoDescription(int errnum) {
  const char* description = ::strerrordesc_np(errnum);
  return description != nullptr ? std::string(description) : formatMessage("errno %d", errnum);
}

std::tm localTime(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  return local;
}

}  // namespace cps
