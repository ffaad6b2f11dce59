/*
 * Reads a channel edit from JSON, then rebuilds each tone field from its kind and value, so the
 * derived name, display text and validity match them.
 */
#include "cps/channels/channel_codec.hpp"

namespace cps {

Result<ChannelEdit> ChannelEdit::fromJson(const nlohmann::ordered_json& object) {
  auto edit = readRecord<ChannelEdit>(object);
  if (!edit) return edit;
  channel_fields::forEachRow([&](const auto& row) {
    if constexpr (std::same_as<decltype(row.Codec), channel_fields::ToneWords>) {
      Tone& tone = (*edit).*row.Field;
      tone = DecodeTone(tone.Kind, tone.Value);
    }
  });
  return edit;
}

}  // namespace cps
