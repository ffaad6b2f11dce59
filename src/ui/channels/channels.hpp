#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "ui/core/request.hpp"

namespace ui {

// deleteChannel
struct DeleteChannelRequest {
  std::int64_t number = 0;
  std::string confirmation;
  static constexpr auto fields() {
    return std::tuple{field("number", &DeleteChannelRequest::number),
                      field("confirmation", &DeleteChannelRequest::confirmation)};
  }
};

}  // namespace ui
