#pragma once

#include <cstdint>
#include <string>

#include "cps/channels/channel_codec.hpp"

namespace testing_support {

// A channel record built from the new-channel template with a frequency and a name.
inline cps::Bytes channelRecord(std::uint64_t hz, const std::string& name) {
  auto edit = cps::NewChannelTemplate();
  edit.FrequencyHz = hz;
  edit.Name = name;
  return cps::applyChannelFields(cps::Bytes(64, 0), nullptr, edit).value();
}

}  // namespace testing_support
