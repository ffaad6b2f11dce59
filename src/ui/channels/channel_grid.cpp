/*
 * Reads the used channels into a snapshot and turns a batch of drafted slots into a region
 * preview. readChannelGrid has to run first: it stages the snapshot under a random token, and
 * previewChannelGrid accepts a request only while its token matches. planChannelGrid then applies
 * each change to working copies held by SlotAccess and to a copy of the attribute table, while
 * copies between slots start from the bytes as read. The resulting before and target images go to
 * previewRegionDataWithChannels.
 */
#include "ui/channels/channel_grid.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "cps/channels/channel_tables.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_transaction.hpp"

namespace ui {
namespace {

constexpr const char* kGridReadStage = "channel-grid-read";
// The catalogue read reports every 16th used slot (and the last one).
constexpr int kReadProgressEvery = 16;
constexpr std::string_view kFrequencyKey = cps::channel_fields::Key("frequencyHz").Text;

// Gives broken batch rules one error code, so a caller can tell them from a failed extra radio
// read, which blockAsRead reports without that code.
cps::Error invalidGridChange(std::string message) {
  return cps::Error::bridge(cps::ErrorCode::InvalidGridChange, std::move(message));
}

// Names the slot in front of the codec's error, padded to three digits: slot 7 gives CH007.
cps::Error codecRefusal(std::int64_t number, const cps::Error& cause) {
  return invalidGridChange(cps::formatMessage("CH%03d：%v", number, cause));
}

// Pass only ids that exist in the region table, because the lookup result is dereferenced
// directly.
const cps::Region& auxiliaryRegion(std::string_view id) {
  return *cps::LookupRegion(id, cps::RegionScope::WithAuxiliary);
}

// Slots count from 1 and records from 0: CH001 lies at offset 0, CH003 at two record lengths. Slot
// 0 would wrap in the unsigned cast, so callers check the range first.
std::size_t recordOffset(std::int64_t slot) { return static_cast<std::size_t>(slot - 1) * cps::kChannelRecordBytes; }

// One touched block: its bytes as read, and the copy that the drafts change.
struct BlockEdit {
  cps::Bytes before;
  cps::Bytes target;
};

// The slots of one batch, by block. The first look at a slot takes its block from the
// snapshot (or reads it once from the radio) and adds it to the touched set, so a slot
// that is only read is part of the preview too.
class SlotAccess {
 public:
  SlotAccess(const cps::Context& ctx, cps::Radio& radio, const ChannelGridSnapshot& snapshot)
      : ctx_(ctx), radio_(radio), snapshot_(snapshot) {}

  // Returns the record as first read even after a draft has altered the slot. Swapping CH005 and
  // CH006 in one batch therefore gives each the other's old content.
  cps::Result<std::span<const std::uint8_t>> before(std::int64_t slot) {
    CPS_ASSIGN_OR_RETURN(auto&& edit, editOf(slot));
    return std::span<const std::uint8_t>((edit)->before).subspan(offsetInBlock(slot), cps::kChannelRecordBytes);
  }

  // Gives a writable view into the working copy. It stays valid while other slots are looked up,
  // because std::map doesn't relocate its elements and the block's buffer isn't resized.
  cps::Result<std::span<std::uint8_t>> target(std::int64_t slot) {
    CPS_ASSIGN_OR_RETURN(auto&& edit, editOf(slot));
    return std::span<std::uint8_t>((edit)->target).subspan(offsetInBlock(slot), cps::kChannelRecordBytes);
  }

  // The touched blocks in address order, as spans of `channels` with their bytes.
  ChannelGridPlan plan(cps::Bytes attributes) const {
    ChannelGridPlan out;
    out.attributes = std::move(attributes);
    // The three outputs must grow in step: a block's bytes are found by adding up the sizes of the
    // spans before it.
    for (const auto& [address, edit] : edits_) {
      cps::Region span = auxiliaryRegion("channels");
      span.Address = address;
      span.Size = static_cast<std::uint32_t>(edit.before.size());
      out.spans.push_back(std::move(span));
      out.before.insert(out.before.end(), edit.before.begin(), edit.before.end());
      out.target.insert(out.target.end(), edit.target.begin(), edit.target.end());
    }
    return out;
  }

 private:
  static std::uint32_t blockOf(std::int64_t slot) { return cps::channelBlockAddress(static_cast<int>(slot - 1)); }
  // Relies on block addresses and record offsets counting from the same origin; a record at 0x1040
  // in a block at 0x1000 would sit at 0x40.
  static std::size_t offsetInBlock(std::int64_t slot) { return recordOffset(slot) - blockOf(slot); }

  // Looks in the touched set first, so a later draft in the same block builds on the earlier ones
  // instead of starting again from the snapshot.
  cps::Result<BlockEdit*> editOf(std::int64_t slot) {
    const std::uint32_t address = blockOf(slot);
    if (auto touched = edits_.find(address); touched != edits_.end()) return &touched->second;
    CPS_ASSIGN_OR_RETURN(auto&& bytes, blockAsRead(slot, address));
    // Both copies start equal, so a block that is only looked at ends up with identical before and
    // target bytes.
    return &edits_.emplace(address, BlockEdit{bytes, bytes}).first->second;
  }

  // A block whose slots were all empty at read time was never read: read it now.
  cps::Result<cps::Bytes> blockAsRead(std::int64_t slot, std::uint32_t address) {
    if (auto cached = snapshot_.blocks.find(address); cached != snapshot_.blocks.end()) return cached->second;
    CPS_TRY(ctx_.err());
    auto read = radio_.ReadBlock(address, cps::channelBlockSize(address));
    if (!read) return cps::fail(cps::errorf("补读 CH%03d 所在信道块：%w", slot, read.error()));
    return read;
  }

  const cps::Context& ctx_;
  cps::Radio& radio_;
  const ChannelGridSnapshot& snapshot_;
  std::map<std::uint32_t, BlockEdit> edits_;
};

// The record and attribute a draft is applied to.
struct DraftStart {
  cps::Bytes record;
  std::uint8_t attribute = 0;
};

// A pasted or in-place draft starts from the source as it was in the snapshot.
cps::Result<DraftStart> sourceStart(SlotAccess& slots, const ChannelGridSnapshot& snapshot,
                                    const ChannelGridChange& change) {
  // Taken from the snapshot, not the working table, to match the record from before(): a source
  // cleared earlier in the batch still supplies its old content.
  const std::uint8_t attribute = snapshot.attributes[static_cast<std::size_t>(change.source - 1)];
  if (!cps::isUsedChannelAttribute(attribute)) {
    return cps::fail(invalidGridChange(cps::formatMessage("CH%03d 的源信道未启用", change.number)));
  }
  CPS_ASSIGN_OR_RETURN(auto&& record, slots.before(change.source));
  // The decoded value is only a check. The raw bytes are carried on, so the copy doesn't depend on
  // what the decoder exposes.
  if (auto decoded = cps::DecodeChannel(change.source, record, attribute); !decoded) {
    return cps::fail(invalidGridChange(cps::formatMessage("源信道 CH%03d 无效：%v", change.source, decoded.error())));
  }
  return DraftStart{cps::Bytes(record.begin(), record.end()), attribute};
}

// A new slot starts from the template over its current bytes (zeros where erased).
cps::Result<DraftStart> templateStart(std::span<const std::uint8_t> current, const ChannelGridChange& change) {
  if (!change.drafted.contains(kFrequencyKey)) {
    return cps::fail(invalidGridChange(cps::formatMessage("请先填写 CH%03d 的接收频率", change.number)));
  }
  // One byte other than 0xFF is enough for the slot to count as written, and its old bytes then
  // lie under the template.
  const bool erased = std::ranges::all_of(current, [](std::uint8_t b) { return b == 0xFF; });
  const cps::Bytes base = erased ? cps::Bytes(cps::kChannelRecordBytes, 0) : cps::Bytes(current.begin(), current.end());
  auto record = cps::applyChannelFields(base, nullptr, cps::NewChannelTemplate());
  if (!record) return cps::fail(codecRefusal(change.number, record.error()));
  // Attribute 0 leaves the high nibble clear; the band is certain to be filled in by
  // draftedAttribute, since a frequency was required above.
  return DraftStart{std::move(*record), 0};
}

// A drafted frequency moves the slot to its band; the high nibble is the start's.
cps::Result<std::uint8_t> draftedAttribute(std::span<const std::uint8_t> record, const DraftStart& start,
                                           const ChannelGridChange& change) {
  if (!change.drafted.contains(kFrequencyKey)) return start.attribute;
  // The record stores units of 10 Hz: 43,500,000 becomes 435,000,000 Hz for the lookup. Widening
  // to 64 bits before multiplying avoids a wrap at 32 bits.
  auto band = cps::LookupBand(std::uint64_t{cps::ConstLeView(record).u32(cps::channel_tables::at::kFrequency)} * 10);
  // The codec has already refused a drafted frequency outside every band.
  if (!band) return cps::fail(codecRefusal(change.number, cps::Error::plain("频率不在原厂七段信道频段内")));
  // A start attribute of 0x31 with band 2 gives 0x32.
  return static_cast<std::uint8_t>((start.attribute & 0xF0) | *band);
}

cps::Result<void> draftSlot(SlotAccess& slots, const ChannelGridSnapshot& snapshot, cps::Bytes& attributes,
                            const ChannelGridChange& change) {
  // Source 0 passes here because it selects the template; anything from 1 up is used as an index
  // into the snapshot's attributes.
  if (change.source < 0 || change.source > cps::kChannelCount) {
    return cps::fail(invalidGridChange(cps::formatMessage("CH%03d 的源信道超出范围", change.number)));
  }
  auto target = slots.target(change.number);
  if (!target) return cps::fail(target.error());
  // Targets are unique within a batch, so *target still holds the bytes as read when templateStart
  // gets them.
  CPS_ASSIGN_OR_RETURN(auto&& start, change.source != 0 ? sourceStart(slots, snapshot, change) : templateStart(*target, change));
  auto record = cps::ApplyChannelChanges(start.record, change.drafted);
  if (!record) return cps::fail(codecRefusal(change.number, record.error()));
  CPS_ASSIGN_OR_RETURN(auto&& attribute, draftedAttribute(*record, start, change));
  // Record and attribute are stored only after the codec and the band lookup have both succeeded,
  // so the two change together.
  std::ranges::copy(*record, target->begin());
  attributes[static_cast<std::size_t>(change.number - 1)] = attribute;
  return {};
}

// A cleared slot loses its attribute; its record bytes stay, but its block is touched.
cps::Result<void> clearSlot(SlotAccess& slots, cps::Bytes& attributes, const ChannelGridChange& change) {
  if (change.source != 0 || !change.drafted.empty()) {
    return cps::fail(invalidGridChange(cps::formatMessage("CH%03d 同时提交了清空和修改", change.number)));
  }
  // The returned span is dropped; the call is needed to register the block, and it can fail if
  // that takes a radio read.
  CPS_TRY(slots.target(change.number));
  attributes[static_cast<std::size_t>(change.number - 1)] = cps::kEmptyChannelAttribute;
  return {};
}

}  // namespace

cps::Result<ChannelGridPlan> planChannelGrid(const cps::Context& ctx, cps::Radio& radio,
                                             const ChannelGridSnapshot& snapshot,
                                             std::span<const ChannelGridChange> changes) {
  if (changes.empty() || changes.size() > static_cast<std::size_t>(cps::kChannelCount)) {
    return cps::fail(invalidGridChange("信道草稿数量无效"));
  }
  cps::Bytes attributes = snapshot.attributes;
  SlotAccess slots(ctx, radio, snapshot);
  std::set<std::int64_t> targets;
  // Drafts go into locals, so a failure at the 40th change discards the first 39 and leaves the
  // snapshot as it was.
  for (const ChannelGridChange& change : changes) {
    // The range test comes first, so a bad number is neither inserted nor used as an index.
    if (!cps::checkChannelNumber(change.number) || !targets.insert(change.number).second) {
      return cps::fail(invalidGridChange("目标信道超出范围或有重复"));
    }
    auto applied = change.clear ? clearSlot(slots, attributes, change) : draftSlot(slots, snapshot, attributes, change);
    if (!applied) return cps::fail(applied.error());
  }
  CPS_TRY(ctx.err());
  return slots.plan(std::move(attributes));
}

cps::Result<Json> readChannelGrid(Operation& op, const EmptyRequest&) {
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());

  op.progress(cps::Progress{.Stage = kGridReadStage, .Message = "读取信道属性"});
  CPS_ASSIGN_OR_RETURN(auto&& attributes, cps::ReadRegion(ctx, *session, auxiliaryRegion("attributes")));
  auto read = cps::ReadChannelBlocks(ctx, *session, attributes, [&op](const cps::Progress& step) {
    // With 40 steps this lets 16, 32 and 40 through.
    if (step.Done % kReadProgressEvery != 0 && step.Done != step.Total) return;
    op.progress(cps::Progress{.Stage = kGridReadStage,
                                  .Done = step.Done,
                                  .Total = step.Total,
                                  .Message = cps::formatMessage("读取已启用信道 %d/%d", step.Done, step.Total)});
  });
  if (!read) return cps::fail(read.error());
  CPS_TRY(ctx.err());
  op.progress(cps::Progress{.Stage = kGridReadStage, .Done = 1, .Total = 1, .Message = "信道表读取完成"});

  auto snapshot = std::make_shared<const ChannelGridSnapshot>(
      ChannelGridSnapshot{cps::randomToken(), std::move(attributes), std::move(read->Blocks)});
  // Staging comes before the answer is built, so a client never receives a token whose snapshot
  // failed to be stored.
  CPS_TRY(op.stage(snapshot, "电台连接已变化，请重新读取信道"));
  const cps::ChannelCatalog& catalog = read->Catalog;
  return Json{{"token", snapshot->token},
              {"channels", catalog.Channels},
              {"issues", catalog.Issues},
              {"slotCount", catalog.SlotCount}};
}

cps::Result<Json> previewChannelGrid(Operation& op, const ChannelGridRequest& req) {
  const cps::Context& ctx = op.context();
  auto session = op.writableRadio();
  if (!session) return cps::fail(session.error());
  std::shared_ptr<const ChannelGridSnapshot> snapshot;
  if (auto current = op.session()) {
    // The copied shared pointer keeps this snapshot alive for the whole preview, even if another
    // read replaces the staged one.
    snapshot = current->staged<std::shared_ptr<const ChannelGridSnapshot>>().get().value_or(nullptr);
  }
  if (!snapshot || snapshot->token != req.token) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::StalePreview, "电台或信道表读取已变化，请重新读取"));
  }

  CPS_ASSIGN_OR_RETURN(auto&& plan, planChannelGrid(ctx, **session, *snapshot, req.changes));
  const cps::RegionData targets{{"channels", std::move(plan.target)}, {"attributes", std::move(plan.attributes)}};
  // The baseline is what the plan was computed from: touched blocks as read and the snapshot's
  // attribute table, paired by region id with the targets.
  const cps::RegionData baseline{{"channels", std::move(plan.before)}, {"attributes", snapshot->attributes}};
  CPS_ASSIGN_OR_RETURN(auto&& preview, previewRegionDataWithChannels(op, *session, targets, baseline, plan.spans));
  return Json(preview);
}

}  // namespace ui
