#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_tables.hpp"
#include "cps/core/format.hpp"

namespace cps {
namespace {

using Json = nlohmann::ordered_json;

Error mismatch(std::string_view path, std::string_view expected, const Json& got) {
  return errorf("field %q: expected %s, got %s", path, expected, got.type_name());
}

Result<void> readSigned(const Json& value, std::int64_t& out, std::string_view path) {
  bool fits = value.is_number_integer() &&
              (!value.is_number_unsigned() ||
               value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!fits) return fail(mismatch(path, "integer", value));
  out = value.get<std::int64_t>();
  return {};
}

// JSON parsed from text holds non-negative integers as unsigned; values built in code
// may hold them as signed.
template <class T>
Result<void> readUnsigned(const Json& value, T& out, std::string_view path) {
  bool fits = value.is_number_integer() && (value.is_number_unsigned() || value.get<std::int64_t>() >= 0) &&
              value.get<std::uint64_t>() <= std::numeric_limits<T>::max();
  if (!fits) return fail(mismatch(path, "unsigned integer", value));
  out = value.get<T>();
  return {};
}

Result<void> readTone(const Json& value, Tone& out, const std::string& path) {
  if (!value.is_object()) return fail(mismatch(path, "object", value));
  if (auto kind = value.find("kind"); kind != value.end() && !kind->is_null()) {
    if (auto r = readSigned(*kind, out.Kind, path + ".kind"); !r) return r;
  }
  if (auto number = value.find("value"); number != value.end() && !number->is_null()) {
    if (auto r = readUnsigned(*number, out.Value, path + ".value"); !r) return r;
  }
  return {};
}

struct MemberReader {
  const Json& value;
  ChannelEdit& edit;
  std::string path;

  Result<void> operator()(std::int64_t ChannelEdit::*m) const { return readSigned(value, edit.*m, path); }
  Result<void> operator()(std::uint64_t ChannelEdit::*m) const { return readUnsigned(value, edit.*m, path); }
  Result<void> operator()(bool ChannelEdit::*m) const {
    if (!value.is_boolean()) return fail(mismatch(path, "boolean", value));
    edit.*m = value.get<bool>();
    return {};
  }
  Result<void> operator()(std::string ChannelEdit::*m) const {
    if (!value.is_string()) return fail(mismatch(path, "string", value));
    edit.*m = value.get<std::string>();
    return {};
  }
  Result<void> operator()(Tone ChannelEdit::*m) const { return readTone(value, edit.*m, path); }
};

}  // namespace

void to_json(Json& j, const Channel& c) {
  j = {{"number", c.Number},
       {"frequencyHz", c.FrequencyHz},
       {"frequency", c.Frequency},
       {"offsetHz", c.OffsetHz},
       {"direction", c.Direction},
       {"name", c.Name},
       {"band", c.Band},
       {"bandName", c.BandName},
       {"narrow", c.Narrow},
       {"step", c.Step},
       {"stepHz", c.StepHz},
       {"scrambler", c.Scrambler},
       {"power", c.Power},
       {"busyLockout", c.BusyLockout},
       {"reverse", c.Reverse},
       {"signaling", c.Signaling},
       {"pttId", c.PTTID},
       {"audio", c.Audio},
       {"scanList", c.ScanList},
       {"squelch", c.Squelch},
       {"rxTone", c.RxTone},
       {"txTone", c.TxTone},
       {"signalingSystem", c.SignalingSystem},
       {"aprsPtt", c.AprsPTT},
       {"aprsTxChannel", c.AprsTxChannel},
       {"aprsReceive", c.AprsReceive},
       {"tone", c.ToneSummary}};
}

void to_json(Json& j, const ChannelEdit& edit) {
  j = Json::object();
  for (const auto& [key, member] : channel_tables::kEditKeys) {
    std::visit([&](auto m) { j[std::string(key)] = edit.*m; }, member);
  }
}

Result<ChannelEdit> ChannelEdit::fromJson(const Json& object) {
  if (!object.is_object()) return fail(errorf("channel edit: expected object, got %s", object.type_name()));
  ChannelEdit edit;
  for (const auto& [key, member] : channel_tables::kEditKeys) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) continue;
    if (auto r = std::visit(MemberReader{*found, edit, std::string(key)}, member); !r) return fail(r.error());
  }
  for (const auto& field : channel_tables::kToneFields) {
    Tone& tone = edit.*field.Member;
    tone = DecodeTone(tone.Kind, tone.Value);
  }
  return edit;
}

}  // namespace cps
