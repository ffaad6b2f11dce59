/*
 * Reads, decodes, writes and deletes channel slots in the radio's memory. Bulk reads start from
 * the attribute table and share one decoding loop, which gets its records through a fetcher: one
 * record per radio read, or cut out of cached blocks. Single-slot changes check the number, look
 * at the attribute to tell a used slot from an empty one, write, and then compare what the radio
 * reads back. Record writes go through WriteChannelRecord, where the APRS A/B gate sits, and an
 * attribute write is what makes a slot appear or disappear.
 */
#include "cps/channels/channel_storage.hpp"

#include <algorithm>

#include "cps/channels/channel_tables.hpp"
#include "cps/core/format.hpp"

namespace cps {

namespace {

constexpr std::uint8_t kAprsTxChannelA = 9;
constexpr std::uint8_t kAprsTxChannelB = 10;

// A frequency word of all zeroes or all ones means no channel; the second is what an erased record
// yields.
bool holdsChannel(ConstLeView record) {
  auto word = record.u32(channel_tables::at::kFrequency);
  return word != 0 && word != 0xFFFFFFFF;
}

bool targetsChannelAB(ConstLeView record) {
  auto target = record.u8(channel_tables::at::kAprsTxChannel);
  return target == kAprsTxChannelA || target == kAprsTxChannelB;
}

// The size test comes first, so an empty `before` makes every record count as changed and the
// subspans below stay inside both buffers.
bool recordChanged(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after, std::size_t offset) {
  if (before.size() != after.size()) return true;
  return !std::ranges::equal(before.subspan(offset, kChannelRecordBytes), after.subspan(offset, kChannelRecordBytes));
}

bool isErased(std::span<const std::uint8_t> bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0xFF; });
}

std::uint32_t recordAddress(int index) { return static_cast<std::uint32_t>(index) * kChannelRecordBytes; }

// One byte per slot, so slot 1 sits at the table's base. Callers check the number first, since 0
// would give the address just before the table.
std::uint32_t attributeAddress(std::int64_t number) {
  return kAttributesAddress + static_cast<std::uint32_t>(number - 1);
}

// Widened to 64 bits before adding 1, so the largest int cannot overflow.
Result<void> checkIndex(int index) { return checkChannelNumber(std::int64_t{index} + 1); }

// The fetcher, unless the call is over by the time a record is asked for.
ChannelRecordFetcher untilDone(const Context& ctx, ChannelRecordFetcher fetch) {
  // The context is held by reference and must outlive the returned function. It is checked before
  // each record, so a finished context stops the loop between two records.
  return [&ctx, fetch = std::move(fetch)](int index) -> Result<Bytes> {
    CPS_TRY(ctx.err());
    return fetch(index);
  };
}

// Compares raw bytes before decoding, so the returned channel describes what the radio holds and
// not what the edit asked for.
Result<Channel> readBackChannel(Radio& radio, std::int64_t number, std::span<const std::uint8_t> written) {
  auto readBack = ReadChannelRecord(radio, static_cast<int>(number - 1));
  if (!readBack) return fail(errorf("写入后读回失败：%w", readBack.error()));
  if (!std::ranges::equal(*readBack, written)) return fail(Error::plain("写入后读回不一致"));
  CPS_ASSIGN_OR_RETURN(auto&& attribute, ReadChannelAttribute(radio, number));
  return DecodeChannel(number, *readBack, attribute);
}

// Creation in an empty slot, whose record area must still be erased.
Result<Channel> createInEmptySlot(Radio& radio, const ChannelEdit& edit) {
  const std::int64_t number = edit.Number;
  const int index = static_cast<int>(number - 1);
  auto existing = ReadChannelRecord(radio, index);
  if (!existing) return fail(errorf("检查 CH%03d 空槽：%w", number, existing.error()));
  // DeleteChannel clears only the attribute, so a slot can be empty and still hold record bytes.
  // Such a slot is refused here, because creation would overwrite them.
  if (!isErased(*existing)) {
    return fail(errorf("CH%03d 属性为空，但记录区仍有非擦除数据；为保留固件字段，拒绝覆盖", number));
  }
  // The band found here becomes the attribute byte, so a frequency outside the bands must stop the
  // creation before anything is written.
  auto band = LookupBand(edit.FrequencyHz);
  if (!band) return fail(Error::plain("频率不在原厂七段信道频段内"));
  // The edit is laid over 64 zero bytes, not over the erased 0xFF bytes just read.
  CPS_ASSIGN_OR_RETURN(auto&& record, applyChannelFields(Bytes(kChannelRecordBytes, 0x00), nullptr, edit));
  // If this write fails, the attribute has not been touched and the slot still counts as empty.
  CPS_TRY(WriteChannelRecord(radio, index, record));
  const auto attribute = static_cast<std::uint8_t>(*band);
  if (auto r = writeChannelAttribute(radio, number, attribute); !r) {
    return fail(errorf("信道记录已写入但发布属性失败，槽位仍为空：%w", r.error()));
  }

  auto readBack = ReadChannelRecord(radio, index);
  if (!readBack) return fail(errorf("新建后读回记录失败：%w", readBack.error()));
  auto readAttribute = ReadChannelAttribute(radio, number);
  if (!readAttribute) return fail(errorf("新建后读回属性失败：%w", readAttribute.error()));
  if (*readBack != record || *readAttribute != attribute) return fail(Error::plain("新建后读回不一致"));
  return DecodeChannel(number, *readBack, *readAttribute);
}

}  // namespace

// Integer division rounds down to a block start: index 3 has address 192, and 192 / 128 × 128 =
// 128.
std::uint32_t channelBlockAddress(int index) { return recordAddress(index) / kMaxBlock * kMaxBlock; }

// The area is 999 × 64 = 63936 bytes, so the block at 63872 (0xF980) gets the remaining 64. The
// address must lie inside the area, or the unsigned subtraction wraps.
std::size_t channelBlockSize(std::uint32_t address) {
  return std::min<std::size_t>(kMaxBlock, kChannelAreaBytes - address);
}

Result<int> CountSavedChannels(const Context& ctx, Radio& radio) {
  CPS_ASSIGN_OR_RETURN(auto&& attributes, ReadAttributes(ctx, radio));
  // The table can be longer than the channel list, so entries past the 999th are left out of the
  // count.
  auto slots = std::span(attributes).first(std::min<std::size_t>(kChannelCount, attributes.size()));
  return static_cast<int>(std::ranges::count_if(slots, isUsedChannelAttribute));
}

Result<void> ValidateAprsTxChannelRecords(const Radio& radio, std::span<const std::uint8_t> before,
                                          std::span<const std::uint8_t> after) {
  if (radio.AprsTxChannelABSupported()) return {};
  for (std::size_t offset = 0; offset + kChannelRecordBytes <= after.size(); offset += kChannelRecordBytes) {
    ConstLeView record(after.subspan(offset, kChannelRecordBytes));
    // A record that already targets A/B passes as long as its bytes stay the same, so existing
    // content does not block a write that leaves it alone.
    if (targetsChannelAB(record) && holdsChannel(record) && recordChanged(before, after, offset)) {
      return fail(
          Error::coded(ErrorCode::AprsTxChannelUnsupported,
                       formatMessage("固件 %s 不支持 APRS 对应信道 A/B。可选择当前信道或预置频率 1–8", radio.version())));
    }
  }
  return {};
}

Result<Bytes> ReadChannelRecord(Radio& radio, int index) {
  CPS_TRY(checkIndex(index));
  return radio.ReadBlock(recordAddress(index), kChannelRecordBytes);
}

// Index, size and gate are all checked before the radio is touched. The gate gets no previous
// content, so it refuses an A/B record even if the radio already holds the same bytes.
Result<void> WriteChannelRecord(Radio& radio, int index, std::span<const std::uint8_t> record) {
  if (auto r = checkIndex(index); !r) return r;
  if (record.size() != kChannelRecordBytes) return fail(errorf("信道记录必须为 %d B", kChannelRecordBytes));
  if (auto r = ValidateAprsTxChannelRecords(radio, {}, record); !r) return r;
  return radio.WriteBlock(recordAddress(index), record);
}

Result<void> writeChannelAttribute(Radio& radio, std::int64_t number, std::uint8_t attribute) {
  if (auto r = checkChannelNumber(number); !r) return r;
  const std::uint8_t byte[] = {attribute};
  return radio.WriteBlock(attributeAddress(number), byte);
}

Result<std::uint8_t> ReadChannelAttribute(Radio& radio, std::int64_t number) {
  CPS_TRY(checkChannelNumber(number));
  CPS_ASSIGN_OR_RETURN(auto&& byte, radio.ReadBlock(attributeAddress(number), 1));
  return byte.at(0);
}

void to_json(nlohmann::ordered_json& j, const ChannelIssue& issue) {
  j = {{"number", issue.Number}, {"reason", issue.Reason}};
}

Result<ChannelCatalog> decodeChannelCatalog(std::span<const std::uint8_t> attributes, const ChannelRecordFetcher& fetch,
                                            const ProgressCallback& progress) {
  ChannelCatalog catalog;
  // The whole table is kept as given, while only its first 999 entries are treated as slots.
  catalog.Attributes.assign(attributes.begin(), attributes.end());
  auto slots = attributes.first(std::min<std::size_t>(kChannelCount, attributes.size()));
  catalog.SlotCount = static_cast<int>(slots.size());
  // Counted up front to give progress a fixed total. `done` also rises for a record that fails to
  // decode, while abnormal attributes enter neither number.
  const auto total = static_cast<std::size_t>(std::ranges::count_if(slots, isUsedChannelAttribute));
  std::size_t done = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::uint8_t attribute = slots[i];
    const auto number = static_cast<std::int64_t>(i + 1);
    if (attribute == kEmptyChannelAttribute) continue;
    // Neither empty nor used: the slot is reported with its raw attribute, and its record is not
    // fetched.
    if (!isUsedChannelAttribute(attribute)) {
      catalog.Issues.push_back({number, formatMessage("频段属性异常（0x%02X）", attribute)});
      continue;
    }
    auto record = fetch(static_cast<int>(i));
    if (!record) return fail(errorf("读取 CH%03d：%w", number, record.error()));
    auto channel = DecodeChannel(number, *record, attribute);
    if (channel) {
      catalog.Channels.push_back(std::move(*channel));
    } else {
      catalog.Issues.push_back({number, channel.error().text()});
    }
    reportCount(progress, ++done, total);
  }
  catalog.ValidCount = static_cast<int>(catalog.Channels.size());
  return catalog;
}

Result<ChannelCatalog> ReadChannels(const Context& ctx, Radio& radio, const ProgressCallback& progress) {
  CPS_ASSIGN_OR_RETURN(auto&& attributes, ReadAttributes(ctx, radio));
  return decodeChannelCatalog(
      attributes, untilDone(ctx, [&radio](int index) { return ReadChannelRecord(radio, index); }), progress);
}

Result<ChannelBlockRead> ReadChannelBlocks(const Context& ctx, Radio& radio, std::span<const std::uint8_t> attributes,
                                           const ProgressCallback& progress) {
  // decodeChannelCatalog accepts a shorter table and simply scans fewer slots, so the length is
  // enforced here to keep a cut-off table from passing as a complete catalogue.
  if (attributes.size() < static_cast<std::size_t>(kChannelCount)) return fail(Error::plain("信道属性表长度不正确"));
  ChannelBlockRead read;
  // Returns a copy of one record, reading its block on the first request. Slots 1 and 2 share
  // block 0, so the second comes from the cache. That cache is `read.Blocks` itself, which is how
  // the raw blocks reach the caller.
  auto fromBlock = [&radio, &blocks = read.Blocks](int index) -> Result<Bytes> {
    const std::uint32_t address = channelBlockAddress(index);
    auto cached = blocks.find(address);
    if (cached == blocks.end()) {
      CPS_ASSIGN_OR_RETURN(auto&& block, radio.ReadBlock(address, channelBlockSize(address)));
      cached = blocks.emplace(address, std::move(block)).first;
    }
    // Index 3 gives 192 − 128 = 64, the second record of its block.
    auto start = cached->second.begin() + (recordAddress(index) - address);
    return Bytes(start, start + kChannelRecordBytes);
  };
  CPS_ASSIGN_OR_RETURN(auto&& catalog, decodeChannelCatalog(attributes, untilDone(ctx, fromBlock), progress));
  read.Catalog = std::move(catalog);
  return read;
}

Result<ChannelUpdate> UpdateChannel(Radio& radio, const ChannelEdit& edit) {
  const std::int64_t number = edit.Number;
  CPS_TRY(checkChannelNumber(number));
  const int index = static_cast<int>(number - 1);
  CPS_ASSIGN_OR_RETURN(auto&& attribute, ReadChannelAttribute(radio, number));
  if (!isUsedChannelAttribute(attribute)) return fail(errorf("CH%03d 是空槽，请先在机身上建立信道", number));
  auto before = ReadChannelRecord(radio, index);
  if (!before) return fail(before.error());
  // Builds on the bytes stored in the radio, unlike creation, which starts from zeroes.
  auto after = applyChannelFields(*before, nullptr, edit);
  if (!after) return fail(after.error());

  // With nothing to change, the radio is not written and the result carries equal Before and After
  // bytes.
  if (*after == *before) {
    CPS_ASSIGN_OR_RETURN(auto&& unchanged, DecodeChannel(number, *before, attribute));
    return ChannelUpdate{*before, std::move(*after), std::move(unchanged)};
  }
  CPS_TRY(WriteChannelRecord(radio, index, *after));
  // An error from here on comes after the write, so the radio may already hold the new record.
  CPS_ASSIGN_OR_RETURN(auto&& channel, readBackChannel(radio, number, *after));
  return ChannelUpdate{std::move(*before), std::move(*after), std::move(channel)};
}

Result<Channel> CreateChannel(Radio& radio, const ChannelEdit& edit) {
  CPS_TRY(checkChannelNumber(edit.Number));
  CPS_ASSIGN_OR_RETURN(auto&& attribute, ReadChannelAttribute(radio, edit.Number));
  // An abnormal attribute also counts as not used and takes the creation path, where the erased
  // check decides.
  if (!isUsedChannelAttribute(attribute)) return createInEmptySlot(radio, edit);
  CPS_ASSIGN_OR_RETURN(auto&& update, UpdateChannel(radio, edit));
  return std::move(update.Decoded);
}

Result<AttributeChange> DeleteChannel(Radio& radio, std::int64_t number) {
  CPS_TRY(checkChannelNumber(number));
  auto before = ReadChannelAttribute(radio, number);
  if (!before) return fail(before.error());
  // Deleting an empty slot succeeds without a write; the default result reports empty before and
  // after.
  if (*before == kEmptyChannelAttribute) return AttributeChange{};
  CPS_TRY(writeChannelAttribute(radio, number, kEmptyChannelAttribute));
  auto after = ReadChannelAttribute(radio, number);
  if (!after) return fail(errorf("删除后读回失败：%w", after.error()));
  if (*after != kEmptyChannelAttribute) return fail(Error::plain("删除后读回不一致"));
  return AttributeChange{*before, *after};
}

}  // namespace cps
