#include "cps/channels/channel_codec.hpp"

#include <algorithm>

#include "cps/channels/channel_steps.hpp"
#include "cps/channels/channel_tables.hpp"
#include "cps/core/format.hpp"

namespace cps {
namespace {

namespace tables = channel_tables;
namespace at = channel_tables::at;

constexpr int kBandCount = static_cast<int>(tables::kBands.size());

Error wrongRecordLength() { return errorf("信道记录长度应为 %d B", kChannelRecordBytes); }

bool holdsFrequency(std::uint32_t word) { return word != 0 && word != 0xFFFFFFFF; }

// Which fields an edit applies: all of them, or those whose key is present (counted,
// so that unknown keys can be told apart afterwards).
class FieldSelection {
 public:
  explicit FieldSelection(const ChannelFieldMap* keys) : keys_(keys) {}

  bool applies(std::string_view key) {
    if (keys_ == nullptr) return true;
    if (!keys_->contains(key)) return false;
    ++counted_;
    return true;
  }
  bool coversEveryKey() const { return keys_ == nullptr || counted_ == keys_->size(); }

 private:
  const ChannelFieldMap* keys_;
  std::size_t counted_ = 0;
};

Result<void> applyFrequency(LeView record, std::uint64_t hz) {
  if (hz % 10 != 0) return fail(Error::plain("频率必须落在 10 Hz 栅格"));
  if (!LookupBand(hz)) return fail(Error::plain("频率不在原厂七段信道频段内"));
  record.setU32(at::kFrequency, static_cast<std::uint32_t>(hz / 10));
  return {};
}

Result<void> applyDirection(LeView record, std::int64_t direction) {
  if (direction < 0 || direction > 2) return fail(Error::plain("差频方向必须为 0、1 或 2"));
  record.setBits(at::kDirection, 0, 4, static_cast<unsigned>(direction));
  return {};
}

Result<void> applyOffset(LeView record, std::uint64_t hz) {
  if (hz % 10 != 0 || hz > kMaxChannelOffsetHz) return fail(Error::plain("差频必须为 10 Hz 的整倍数且不超过 99.99999 MHz"));
  record.setU32(at::kOffset, static_cast<std::uint32_t>(hz / 10));
  return {};
}

Result<void> applyByteField(LeView record, const tables::ByteFieldRule& rule, std::int64_t value) {
  bool inRange = (value >= 0 && value <= rule.Maximum) || (rule.Allows255 && value == 255);
  if (!inRange) return fail(Error::plain(std::string(rule.Message)));
  record.setU8(rule.Offset, static_cast<std::uint8_t>(value));
  return {};
}

bool readFlag(ConstLeView record, const tables::FlagField& flag) {
  return flag.Read == tables::FlagRead::NonZero ? record.u8(flag.Offset) != 0 : record.bit(flag.Offset, 0);
}

void applyFlag(LeView record, const tables::FlagField& flag, bool on) {
  if (flag.Read == tables::FlagRead::NonZero && !on) {
    record.setU8(flag.Offset, 0);
  } else {
    record.setBit(flag.Offset, 0, on);
  }
}

Result<void> applyTone(LeView record, const tables::ToneField& field, const Tone& edited) {
  Tone tone = DecodeTone(edited.Kind, edited.Value);
  if (!tone.Valid) return fail(errorf(field.InvalidMessage, tone.Display));
  record.setU8(field.KindOffset, static_cast<std::uint8_t>(tone.Kind));
  record.setU32(field.ValueOffset, tone.Value);
  return {};
}

Result<void> applyName(LeView record, std::string_view name) {
  auto bytes = EncodeName(name);
  if (!bytes) return fail(bytes.error());
  std::ranges::copy(*bytes, record.bytes().begin() + at::kName);
  return {};
}

// The steps in their fixed order; the first failure ends the edit.
Result<void> applyFields(LeView record, FieldSelection& select, const ChannelEdit& edit) {
  auto step = [&](std::string_view key, auto apply) -> Result<void> {
    return select.applies(key) ? apply() : Result<void>{};
  };
  if (auto r = step("frequencyHz", [&] { return applyFrequency(record, edit.FrequencyHz); }); !r) return r;
  if (auto r = step("direction", [&] { return applyDirection(record, edit.Direction); }); !r) return r;
  if (auto r = step("offsetHz", [&] { return applyOffset(record, edit.OffsetHz); }); !r) return r;
  for (const auto& rule : tables::kByteFields) {
    if (auto r = step(rule.Key, [&] { return applyByteField(record, rule, edit.*rule.Member); }); !r) return r;
  }
  if (select.applies("narrow")) record.setU8(at::kNarrow, edit.Narrow ? 1 : 0);
  for (const auto& flag : tables::kFlagFields) {
    if (select.applies(flag.Key)) applyFlag(record, flag, edit.*flag.Member);
  }
  for (const auto& field : tables::kToneFields) {
    if (auto r = step(field.Key, [&] { return applyTone(record, field, edit.*field.Member); }); !r) return r;
  }
  return step("name", [&] { return applyName(record, edit.Name); });
}

}  // namespace

bool isUsedChannelAttribute(std::uint8_t attribute) {
  return attribute != kEmptyChannelAttribute && attributeBand(attribute) < kBandCount;
}

int attributeBand(std::uint8_t attribute) { return attribute & 0x0F; }

std::span<const ChannelBand> ChannelBands() { return tables::kBands; }

std::optional<int> LookupBand(std::uint64_t hz) {
  auto row = std::ranges::find_if(tables::kBands,
                                  [hz](const ChannelBand& b) { return hz >= b.LowestHz && hz <= b.HighestHz; });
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
  edit.RxTone = DecodeTone(0, 0);
  edit.TxTone = DecodeTone(0, 0);
  return edit;
}

Result<Channel> DecodeChannel(std::int64_t number, std::span<const std::uint8_t> bytes, std::uint8_t attribute) {
  CPS_TRY(checkChannelNumber(number));
  if (bytes.size() != kChannelRecordBytes) return fail(wrongRecordLength());
  ConstLeView record(bytes);
  if (!holdsFrequency(record.u32(at::kFrequency))) return fail(Error::plain("信道频率为空"));

  Channel c;
  c.Number = number;
  c.FrequencyHz = std::uint64_t{record.u32(at::kFrequency)} * 10;
  c.Frequency = FormatFrequency(c.FrequencyHz);
  c.OffsetHz = std::uint64_t{record.u32(at::kOffset)} * 10;
  c.Direction = record.u8(at::kDirection);
  c.Name = DecodeName(bytes.subspan(at::kName, kChannelNameBytes));
  c.Band = attributeBand(attribute);
  c.BandName = bandName(static_cast<int>(c.Band));
  c.Narrow = record.u8(at::kNarrow) == 1;
  c.Step = std::min<std::int64_t>(record.u8(at::kStep), kStepTableHz.size() - 1);
  c.StepHz = kStepTableHz[static_cast<std::size_t>(c.Step)];
  c.Scrambler = record.u8(at::kScrambler);
  c.Power = record.u8(at::kPower);
  c.PTTID = record.u8(at::kPttId);
  c.Audio = record.u8(at::kAudio);
  c.ScanList = record.u8(at::kScanList);
  c.Squelch = record.u8(at::kSquelch);
  c.RxTone = DecodeTone(record.u8(at::kRxToneKind), record.u32(at::kRxToneValue));
  c.TxTone = DecodeTone(record.u8(at::kTxToneKind), record.u32(at::kTxToneValue));
  c.SignalingSystem = record.u8(at::kSignalingSystem);
  c.AprsPTT = record.u8(at::kAprsPtt);
  c.AprsTxChannel = record.u8(at::kAprsTxChannel);
  for (const auto& flag : tables::kFlagFields) c.*flag.Decoded = readFlag(record, flag);
  c.ToneSummary = toneSummary(bytes);
  return c;
}

Result<Bytes> applyChannelFields(std::span<const std::uint8_t> record, const ChannelFieldMap* presentKeys,
                                 const ChannelEdit& edit) {
  if (record.size() != kChannelRecordBytes) return fail(wrongRecordLength());
  Bytes result(record.begin(), record.end());
  FieldSelection select(presentKeys);
  CPS_TRY(applyFields(LeView(result), select, edit));
  if (!select.coversEveryKey()) return fail(Error::plain("信道草稿包含未知或不受支持的字段"));
  return result;
}

Result<Bytes> ApplyChannelChanges(std::span<const std::uint8_t> record, const ChannelFieldMap& changes) {
  if (record.size() != kChannelRecordBytes) return fail(wrongRecordLength());
  if (changes.empty()) return Bytes(record.begin(), record.end());
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : changes) {
    if (value.is_null()) return fail(errorf("信道字段 %q 缺少值", key));
    object[key] = value;
  }
  auto edit = ChannelEdit::fromJson(object);
  if (!edit) return fail(errorf("信道字段格式错误：%w", edit.error()));
  return applyChannelFields(record, &changes, *edit);
}

std::string FormatFrequency(std::uint64_t hz) { return formatMessage("%.5f", static_cast<double>(hz) / 1000000.0); }

std::string toneSummary(std::span<const std::uint8_t> bytes) {
  ConstLeView record(bytes);
  return toneSummaryText(record.u8(at::kRxToneKind), record.u32(at::kRxToneValue));
}

}  // namespace cps
