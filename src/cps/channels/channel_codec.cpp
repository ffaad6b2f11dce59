/*
 * Turns 64-byte channel records into Channel values and writes edits back, both driven by the row
 * table in channel_fields. Decoding visits the rows in table order and then derives the display
 * values from what it read. Editing copies the record, runs one encodeField overload per selected
 * row in applied order and stops at the first refusal, so a caller gets either a complete new
 * record or an error. A field map, when given, limits which rows are written and is afterwards
 * checked for keys that no row consumed.
 */
#include "cps/channels/channel_codec.hpp"

#include <algorithm>

#include "cps/channels/channel_steps.hpp"
#include "cps/channels/channel_tables.hpp"
#include "cps/core/format.hpp"

namespace cps {
namespace {

namespace tables = channel_tables;
namespace fields = channel_fields;
using fields::Place;

constexpr int kBandCount = static_cast<int>(tables::kBands.size());

Error wrongRecordLength() { return errorf("信道记录长度应为 %d B", kChannelRecordBytes); }

bool holdsFrequency(std::uint32_t word) { return word != 0 && word != 0xFFFFFFFF; }

// Which fields an edit applies: all of them, or those whose key is present (counted,
// so that unknown keys can be told apart afterwards).
class FieldSelection {
 public:
  // The map is borrowed, not copied, so it must outlive the selection; null selects every field.
  explicit FieldSelection(const ChannelFieldMap* keys) : keys_(keys) {}

  bool applies(std::string_view key) {
    if (keys_ == nullptr) return true;
    if (!keys_->contains(key)) return false;
    // The count is right only if each row asks once. With the keys "power" and "foo" it ends at 1
    // against a size of 2, which exposes the unknown key.
    ++counted_;
    return true;
  }
  bool coversEveryKey() const { return keys_ == nullptr || counted_ == keys_->size(); }

 private:
  const ChannelFieldMap* keys_;
  std::size_t counted_ = 0;
};

// Each codec's reader and writer; the writers refuse what their bytes cannot hold.

std::uint64_t tenHertzWord(ConstLeView record, Place at) { return std::uint64_t{record.u32(at.Offset)} * 10; }

std::uint64_t decodeField(fields::FrequencyWord, ConstLeView record, Place at) { return tenHertzWord(record, at); }

Result<void> encodeField(fields::FrequencyWord, LeView record, Place at, std::uint64_t hz) {
  if (hz % 10 != 0) return fail(Error::plain("频率必须落在 10 Hz 栅格"));
  if (!LookupBand(hz)) return fail(Error::plain("频率不在原厂七段信道频段内"));
  // 145500000 Hz is stored as 14550000. The grid test above means the division drops no remainder.
  record.setU32(at.Offset, static_cast<std::uint32_t>(hz / 10));
  return {};
}

std::uint64_t decodeField(fields::OffsetWord, ConstLeView record, Place at) { return tenHertzWord(record, at); }

Result<void> encodeField(fields::OffsetWord, LeView record, Place at, std::uint64_t hz) {
  if (hz % 10 != 0 || hz > kMaxChannelOffsetHz) return fail(Error::plain("差频必须为 10 Hz 的整倍数且不超过 99.99999 MHz"));
  record.setU32(at.Offset, static_cast<std::uint32_t>(hz / 10));
  return {};
}

std::int64_t decodeField(fields::DirectionNibble, ConstLeView record, Place at) { return record.u8(at.Offset); }

Result<void> encodeField(fields::DirectionNibble, LeView record, Place at, std::int64_t direction) {
  if (direction < 0 || direction > 2) return fail(Error::plain("差频方向必须为 0、1 或 2"));
  // Setting direction 1 on byte 0x50 gives 0x51, which decodes as 81 because the reader returns
  // the whole byte.
  record.setBits(at.Offset, 0, 4, static_cast<unsigned>(direction));
  return {};
}

std::string decodeField(fields::GbkName, ConstLeView record, Place at) {
  return DecodeName(record.bytes().subspan(at.Offset, at.Width));
}

Result<void> encodeField(fields::GbkName, LeView record, Place at, const std::string& name) {
  auto bytes = EncodeName(name);
  if (!bytes) return fail(bytes.error());
  // The encoded name is zero-padded to the full field, so a shorter name leaves no tail of the
  // longer one it replaces.
  std::ranges::copy(*bytes, record.bytes().begin() + static_cast<std::ptrdiff_t>(at.Offset));
  return {};
}

Result<void> encodeByte(LeView record, Place at, std::int64_t value, std::int64_t maximum, bool allows255,
                        std::string_view refusal) {
  // The range is tested on the 64-bit value before it is narrowed; otherwise 256 would be stored
  // as 0. For the scan list, 32 and 255 pass while 33 is refused.
  bool inRange = (value >= 0 && value <= maximum) || (allows255 && value == 255);
  if (!inRange) return fail(Error::plain(std::string(refusal)));
  record.setU8(at.Offset, static_cast<std::uint8_t>(value));
  return {};
}

constexpr std::int64_t kLastStep = static_cast<std::int64_t>(kStepTableHz.size()) - 1;

std::int64_t decodeField(const fields::StepIndex&, ConstLeView record, Place at) {
  // The clamp keeps the result a valid index, which DecodeChannel relies on when it looks up
  // StepHz in the step table.
  return std::min<std::int64_t>(record.u8(at.Offset), kLastStep);
}

Result<void> encodeField(const fields::StepIndex& step, LeView record, Place at, std::int64_t value) {
  return encodeByte(record, at, value, kLastStep, false, step.Refusal);
}

std::int64_t decodeField(const fields::ByteValue&, ConstLeView record, Place at) { return record.u8(at.Offset); }

Result<void> encodeField(const fields::ByteValue& rule, LeView record, Place at, std::int64_t value) {
  return encodeByte(record, at, value, rule.Maximum, rule.Allows255, rule.Refusal);
}

bool decodeField(const fields::Flag& flag, ConstLeView record, Place at) {
  using enum fields::FlagRead;
  switch (flag.Read) {
    case BitZero: return record.bit(at.Offset, 0);
    case NonZero: return record.u8(at.Offset) != 0;
    case One: return record.u8(at.Offset) == 1;
  }
  return false;
}

Result<void> encodeField(const fields::Flag& flag, LeView record, Place at, bool on) {
  using enum fields::FlagRead;
  if (flag.Read == One) {
    record.setU8(at.Offset, on ? 1 : 0);
  } else if (flag.Read == NonZero && !on) {
    // The whole byte is cleared because clearing bit 0 of 0x04 would leave a nonzero byte that
    // still reads as on.
    record.setU8(at.Offset, 0);
  } else {
    // Reached by BitZero either way and by NonZero for on: 0x04 becomes 0x05 when switched on.
    record.setBit(at.Offset, 0, on);
  }
  return {};
}

Tone decodeField(const fields::ToneWords& tone, ConstLeView record, Place at) {
  return DecodeTone(record.u8(at.Offset), record.u32(tone.ValueAt.Offset));
}

Result<void> encodeField(const fields::ToneWords& words, LeView record, Place at, const Tone& edited) {
  // The tone is rebuilt from kind and value, so the Valid and Display members carried by the edit
  // have no influence. Both writes follow the check, leaving a refused tone's bytes untouched.
  Tone tone = DecodeTone(edited.Kind, edited.Value);
  if (!tone.Valid) return fail(errorf(words.Refusal, tone.Display));
  record.setU8(at.Offset, static_cast<std::uint8_t>(tone.Kind));
  record.setU32(words.ValueAt.Offset, tone.Value);
  return {};
}

// Calls `apply` with each row an edit writes, in their applied order, until one fails.
template <class Apply>
Result<void> inApplyOrder(Apply&& apply) {
  return [&]<std::size_t... Step>(std::index_sequence<Step...>) {
    Result<void> result;
    // The fold over && stops at the first failed assignment, so result holds that error, or the
    // last success when every row passes.
    static_cast<void>(((result = apply(fields::kRow<fields::kApplyOrder[Step]>)) && ...));
    return result;
  }(std::make_index_sequence<fields::kApplyOrder.size()>{});
}

Result<void> applyFields(LeView record, FieldSelection& select, const ChannelEdit& edit) {
  return inApplyOrder([&](const auto& row) -> Result<void> {
    // A field left out of the edit counts as success, which lets the remaining rows run.
    if (!select.applies(row.Key)) return {};
    return encodeField(row.Codec, record, row.At, edit.*row.Field);
  });
}

}  // namespace

bool isUsedChannelAttribute(std::uint8_t attribute) {
  // With the seven bands, 0x16 is used with band 6, while 0x07 is not.
  return attribute != kEmptyChannelAttribute && attributeBand(attribute) < kBandCount;
}

int attributeBand(std::uint8_t attribute) { return attribute & 0x0F; }

std::span<const ChannelBand> ChannelBands() { return tables::kBands; }

std::optional<int> LookupBand(std::uint64_t hz) {
  auto row = std::ranges::find_if(tables::kBands,
                                  [hz](const ChannelBand& b) { return hz >= b.LowestHz && hz <= b.HighestHz; });
  // The end check must precede the subtraction, since the end iterator would otherwise yield an
  // index one past the last band.
  if (row == tables::kBands.end()) return std::nullopt;
  return static_cast<int>(row - tables::kBands.begin());
}

std::string_view bandName(int band) {
  if (band < 0 || band >= kBandCount) return tables::kUnknownBandName;
  return tables::kBands[static_cast<std::size_t>(band)].Name;
}

Result<void> checkChannelNumber(std::int64_t number) {
  if (number < 1 || number > kChannelCount) return fail(errorf("信道编号必须在 1..%d", kChannelCount));
  return {};
}

ChannelEdit NewChannelTemplate() {
  ChannelEdit edit;
  edit.FrequencyHz = 145500000;
  edit.Power = 1;
  edit.ScanList = 255;
  edit.Squelch = 1;
  // Kind 0 with value 0 goes through DecodeTone so that the tone's derived members agree with its
  // kind and value.
  edit.RxTone = DecodeTone(0, 0);
  edit.TxTone = DecodeTone(0, 0);
  return edit;
}

Result<Channel> DecodeChannel(std::int64_t number, std::span<const std::uint8_t> bytes, std::uint8_t attribute) {
  CPS_TRY(checkChannelNumber(number));
  if (bytes.size() != kChannelRecordBytes) return fail(wrongRecordLength());
  ConstLeView record(bytes);
  // 0 and 0xFFFFFFFF both mean an empty slot, and this is refused whatever the attribute says.
  if (!holdsFrequency(record.u32(tables::at::kFrequency))) return fail(Error::plain("信道频率为空"));

  Channel c;
  fields::forEachRow([&](const auto& row) {
    // Rows without stored bytes are skipped at compile time; their members are filled in below,
    // after the loop has set the frequency and step they derive from.
    if constexpr (fields::Stored<decltype(row.Codec)>) c.*row.Field = decodeField(row.Codec, record, row.At);
  });
  c.Number = number;
  c.Frequency = FormatFrequency(c.FrequencyHz);
  // The band comes from the attribute, not from the frequency, so the two can disagree; attribute
  // 0xFF gives band 15 and the unknown name.
  c.Band = attributeBand(attribute);
  c.BandName = bandName(static_cast<int>(c.Band));
  c.StepHz = kStepTableHz[static_cast<std::size_t>(c.Step)];
  c.ToneSummary = toneSummary(bytes);
  return c;
}

Result<Bytes> applyChannelFields(std::span<const std::uint8_t> record, const ChannelFieldMap* presentKeys,
                                 const ChannelEdit& edit) {
  if (record.size() != kChannelRecordBytes) return fail(wrongRecordLength());
  // Fields are written into a copy because a refusal can come after earlier rows have already been
  // written.
  Bytes result(record.begin(), record.end());
  FieldSelection select(presentKeys);
  CPS_TRY(applyFields(LeView(result), select, edit));
  // Checked after applying, so an invalid value in a known field is reported before an unknown
  // key. The key "number" is refused here too, as no applied row consumes it.
  if (!select.coversEveryKey()) return fail(Error::plain("信道草稿包含未知或不受支持的字段"));
  return result;
}

Result<Bytes> ApplyChannelChanges(std::span<const std::uint8_t> record, const ChannelFieldMap& changes) {
  if (record.size() != kChannelRecordBytes) return fail(wrongRecordLength());
  if (changes.empty()) return Bytes(record.begin(), record.end());
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : changes) {
    // Nulls are caught before the JSON conversion so that the error can name the key.
    if (value.is_null()) return fail(errorf("信道字段 %q 缺少值", key));
    object[key] = value;
  }
  auto edit = ChannelEdit::fromJson(object);
  if (!edit) return fail(errorf("信道字段格式错误：%w", edit.error()));
  // Keys absent from the changes are zero in the edit. Passing the map keeps those zeros from
  // overwriting the record's other fields.
  return applyChannelFields(record, &changes, *edit);
}

// Five decimals of a MHz are 10 Hz, the unit of the stored word, so a decoded frequency loses
// nothing here.
std::string FormatFrequency(std::uint64_t hz) { return formatMessage("%.5f", static_cast<double>(hz) / 1000000.0); }

std::string toneSummary(std::span<const std::uint8_t> bytes) {
  // The offsets come from the rxTone row, kind at byte 10 and value at bytes 40 to 43. The length
  // is not tested here, so the caller must pass a full record.
  constexpr const auto& rx = fields::kRow<fields::indexOf("rxTone")>;
  ConstLeView record(bytes);
  return toneSummaryText(record.u8(rx.At.Offset), record.u32(rx.Codec.ValueAt.Offset));
}

}  // namespace cps
