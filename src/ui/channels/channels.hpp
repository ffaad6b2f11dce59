/*
 * Declares the handlers that read, save and delete single channels, with the JSON shape of the
 * delete request.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "cps/channels/channel_codec.hpp"
#include "cps/core/error.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

namespace ui {

class Operation;

// deleteChannel
struct DeleteChannelRequest {
  std::int64_t number = 0;
  // Compared with a text built from number, so a confirmation typed for one slot doesn't delete
  // another.
  std::string confirmation;
  static constexpr auto fields() {
    return std::tuple{field("number", &DeleteChannelRequest::number),
                      field("confirmation", &DeleteChannelRequest::confirmation)};
  }
};

cps::Result<Json> readChannels(Operation& op, const EmptyRequest& req);
cps::Result<Json> saveChannel(Operation& op, const cps::ChannelEdit& edit);
cps::Result<Json> deleteChannel(Operation& op, const DeleteChannelRequest& req);

}  // namespace ui
