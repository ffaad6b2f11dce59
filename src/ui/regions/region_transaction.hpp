#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cps/core/le_view.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

namespace ui {

class App;
class Operation;

// One region of a pending transaction.
struct PendingTransactionRegion {
  cps::Region region;
  // Pieces of `channels` in a channel edit; `before` and `target` are then the
  // concatenation of the pieces in span order.
  std::vector<cps::Region> spans;
  cps::Bytes before;
  cps::Bytes target;
  std::string beforeSHA;
  std::string targetSHA;
  std::string token;
  std::string confirmation;

  // One unit per span when there are spans, else one per 128-byte block.
  std::size_t blockCount() const;
};

// What a preview staged for the one write that may consume it.
struct PendingTransaction {
  std::string token;
  std::vector<PendingTransactionRegion> regions;  // in write order
  // Digest of `band_groups` as read for a preview that changes the band lock
  // selection; empty otherwise.
  std::string bandGroupsSHA;
};

struct TransactionPreviewRegion {
  cps::RegionInfo region;
  std::string sha256;
  std::string beforeSha256;
  std::size_t changedBytes = 0;
  std::size_t changedBlocks = 0;
  std::string token;
  std::string confirmation;

  static constexpr auto fields() {
    return std::tuple{field("region", &TransactionPreviewRegion::region),
                      field("sha256", &TransactionPreviewRegion::sha256),
                      field("beforeSha256", &TransactionPreviewRegion::beforeSha256),
                      field("changedBytes", &TransactionPreviewRegion::changedBytes),
                      field("changedBlocks", &TransactionPreviewRegion::changedBlocks),
                      field("token", &TransactionPreviewRegion::token),
                      field("confirmation", &TransactionPreviewRegion::confirmation)};
  }
};

struct TransactionPreview {
  std::string token;
  std::vector<TransactionPreviewRegion> regions;
  std::size_t changedBytes = 0;
  std::size_t changedBlocks = 0;
  std::string atomicNote;

  static constexpr auto fields() {
    return std::tuple{field("token", &TransactionPreview::token), field("regions", &TransactionPreview::regions),
                      field("changedBytes", &TransactionPreview::changedBytes),
                      field("changedBlocks", &TransactionPreview::changedBlocks),
                      field("atomicNote", &TransactionPreview::atomicNote)};
  }
};

// What previewRegionWrite returns: the one region's preview with the transaction's
// token.
struct SingleRegionPreview {
  cps::RegionInfo region;
  std::string sha256;
  std::size_t changedBytes = 0;
  std::size_t changedBlocks = 0;
  std::string token;
  std::string confirmation;
  std::string regionToken;
  std::string beforeSha256;

  static constexpr auto fields() {
    return std::tuple{field("region", &SingleRegionPreview::region),
                      field("sha256", &SingleRegionPreview::sha256),
                      field("changedBytes", &SingleRegionPreview::changedBytes),
                      field("changedBlocks", &SingleRegionPreview::changedBlocks),
                      field("token", &SingleRegionPreview::token),
                      field("confirmation", &SingleRegionPreview::confirmation),
                      field("regionToken", &SingleRegionPreview::regionToken),
                      field("beforeSha256", &SingleRegionPreview::beforeSha256)};
  }
};

// What writeRegionTransaction returns: the regions written, in order, and the block
// count.
struct TransactionWriteResult {
  std::vector<std::string> regions;
  std::size_t blocks = 0;
  std::string note;

  static constexpr auto fields() {
    return std::tuple{field("regions", &TransactionWriteResult::regions),
                      field("blocks", &TransactionWriteResult::blocks), field("note", &TransactionWriteResult::note)};
  }
};

// previewRegionWrite
struct RegionPreviewRequest {
  std::string id;
  std::string dataBase64;
  static constexpr auto fields() {
    return std::tuple{field("id", &RegionPreviewRequest::id), field("dataBase64", &RegionPreviewRequest::dataBase64)};
  }
};

// previewRegionTransaction: region identifier to Base64 data.
struct TransactionPreviewRequest {
  std::map<std::string, std::string> regions;
  static constexpr auto fields() { return std::tuple{field("regions", &TransactionPreviewRequest::regions)}; }
};

struct TransactionWriteConfirmation {
  std::string id;
  std::string token;
  std::string confirmation;
  static constexpr auto fields() {
    return std::tuple{field("id", &TransactionWriteConfirmation::id), field("token", &TransactionWriteConfirmation::token),
                      field("confirmation", &TransactionWriteConfirmation::confirmation)};
  }
};

// writeRegionTransaction
struct TransactionWriteRequest {
  std::string token;
  std::vector<TransactionWriteConfirmation> regions;
  static constexpr auto fields() {
    return std::tuple{field("token", &TransactionWriteRequest::token), field("regions", &TransactionWriteRequest::regions)};
  }
};

// unlockHidden
struct HiddenUnlockRequest {
  std::string password;
  static constexpr auto fields() { return std::tuple{field("password", &HiddenUnlockRequest::password)}; }
};

// Stages the one pending transaction that turns the regions into `targets` (region id
// to complete contents) in the operation's session and returns its preview. A
// `baseline` entry is used as the region's current contents instead of reading it (and
// is what admits a calibration target); `spans` are the changed pieces of a `channels`
// target.
cps::Result<TransactionPreview> previewRegionDataWithChannels(Operation& op, const std::shared_ptr<cps::Radio>& session,
                                                              const cps::RegionData& targets,
                                                              const cps::RegionData& baseline,
                                                              std::span<const cps::Region> spans);
cps::Result<TransactionPreview> previewRegionData(Operation& op, const std::shared_ptr<cps::Radio>& session,
                                                  const cps::RegionData& targets);

cps::Result<Json> previewRegionWrite(Operation& op, const RegionPreviewRequest& req);
cps::Result<Json> previewRegionTransaction(Operation& op, const TransactionPreviewRequest& req);
cps::Result<Json> writeRegionTransaction(Operation& op, const TransactionWriteRequest& req);
cps::Result<Json> unlockHidden(Operation& op, const HiddenUnlockRequest& req);

// The write order: catalogue regions in catalogue order, then `channels`, then
// `attributes`, then every other identifier in byte-wise order.
std::vector<std::string> orderedTargetIDs(const cps::RegionData& targets);

// "WRITE GENERAL 1a2b3c4d": the identifier in upper case and the digest's first 8
// characters.
std::string writeRegionConfirmation(std::string_view id, std::string_view targetDigest);

// The digest of a region's bytes; with spans, taken over each span's address and size
// (4 bytes little-endian each) followed by its piece, so that both are bound too.
std::string regionDigest(std::span<const cps::Region> spans, std::span<const std::uint8_t> bytes);

// Region names as users read them, joined by "、"; "无" when there are none.
std::string joinedOrNone(std::span<const std::string> names);

// The names of the regions after the one with identifier `id`, joined as above.
std::string remainingRegions(std::span<const PendingTransactionRegion> regions, std::string_view id);

}  // namespace ui
