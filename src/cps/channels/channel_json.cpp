#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_tables.hpp"

namespace cps {

Result<ChannelEdit> ChannelEdit::fromJson(const nlohmann::ordered_json& object) {
  auto edit = readRecord<ChannelEdit>(object);
  if (!edit) return edit;
  for (const auto& field : channel_tables::kToneFields) {
    Tone& tone = (*edit).*field.Member;
    tone = DecodeTone(tone.Kind, tone.Value);
  }
  return edit;
}

}  // namespace cps
