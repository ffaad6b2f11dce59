#include "cps/core/system_words.hpp"

#include <array>
#include <cstring>

#include "cps/core/format.hpp"

namespace cps {

std::string errnoDescription(int errnum) {
  std::array<char, 128> text{};
  if (::strerror_s(text.data(), text.size(), errnum) != 0 || text[0] == '\0') return formatMessage("errno %d", errnum);
  return text.data();
}

std::tm localTime(std::time_t moment) {
  std::tm local{};
  ::localtime_s(&local, &moment);
  return local;
}

}  // namespace cps
