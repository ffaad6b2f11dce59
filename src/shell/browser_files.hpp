#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/browser_events.hpp"
#include "ui/core/shell.hpp"

namespace shell {

// File "dialogs" of the browser shell: the page is asked through an event to pick a
// file and upload it, or to name a download; the calling command waits for the
// answer (or for its context).
//
//   file.open  {request, title, filterName, patterns, limit}  -> upload or cancel
//   file.save  {request, title, defaultName, filterName, patterns} -> name or cancel
//   file.download {key, url, name, bytes}  once the command has written the file
//
// Questions and downloads stay pinned while they wait, so a page opened meanwhile
// sees them. A question fails at once when no page listens and once no page has
// listened for `pageAbsence`. A written file is handed over as a one-time download
// whose address is the only key to it; the write returns once the page has fetched
// it and acknowledged its length and SHA-256, and fails when no page listens, when
// the acknowledgement does not match or does not come within `patience`.
class BrowserFiles : public ui::FileHost, public std::enable_shared_from_this<BrowserFiles> {
 public:
  static constexpr std::chrono::milliseconds kDefaultPatience{60'000};
  static constexpr std::chrono::milliseconds kDefaultPageAbsence{60'000};
  // Files waiting to be fetched at once; each is held only while its command waits.
  static constexpr std::size_t kMaxWaitingDownloads = 4;

  explicit BrowserFiles(std::shared_ptr<EventHub> events, std::chrono::milliseconds patience = kDefaultPatience,
                        std::chrono::milliseconds pageAbsence = kDefaultPageAbsence);
  ~BrowserFiles() override;
  BrowserFiles(const BrowserFiles&) = delete;
  BrowserFiles& operator=(const BrowserFiles&) = delete;

  cps::Result<ReadResult> ReadFile(const cps::Context& ctx, const std::string& title, const ui::FileFilter& filter,
                                   std::size_t limit) override;
  cps::Result<SaveResult> SaveFile(const cps::Context& ctx, const std::string& title, const std::string& defaultName,
                                   const ui::FileFilter& filter, bool mandatoryBackup) override;

  // ---- answers from the page; false when no such request waits ----
  // The size limit of a waiting open request.
  std::optional<std::size_t> uploadLimit(const std::string& request) const;
  // `name` as pageFileName returned it.
  bool answerUpload(const std::string& request, const std::string& name, cps::Bytes content);
  bool answerSave(const std::string& request, const std::string& name);
  // The command's file request fails with `error`.
  bool failRequest(const std::string& request, cps::Error error);
  bool cancelRequest(const std::string& request);

  struct Download {
    std::string name;
    std::shared_ptr<const cps::Bytes> bytes;
  };
  // A written file, handed out once; the transfer then reports its end through
  // finishDownload, and the page what it received through acknowledgeDownload.
  std::optional<Download> takeDownload(const std::string& key);
  void finishDownload(const std::string& key, bool sentWhole);
  enum class Receipt { unknown, matched, mismatched };
  Receipt acknowledgeDownload(const std::string& key, std::uint64_t bytes, const std::string& sha256);

  // Counts uploads taken in and downloads offered: a call during which it changed
  // held a large buffer.
  std::uint64_t transfers() const { return transfers_.load(); }

  // Ends every wait with a cancellation and refuses new requests.
  void close();

 private:
  struct Answer {
    std::string name;
    cps::Bytes bytes;
  };
  struct Pending {
    std::optional<std::size_t> limit;  // set for open requests
    std::optional<cps::Result<Answer>> answer;
  };

  enum class Transfer { offered, sending, delivered, broken };
  struct Offer {
    std::string key;
    std::string name;
    std::shared_ptr<const cps::Bytes> bytes;
    std::string sha256;
    Transfer state = Transfer::offered;
  };

  cps::Result<Answer> ask(const cps::Context& ctx, std::optional<std::size_t> limit, std::string_view event,
                          ui::Json payload);
  // Waits under `lock` until `settled()` or the context ends; false when no page has
  // listened for pageAbsence_ meanwhile.
  bool waitWhilePageNear(const cps::Context& ctx, std::unique_lock<std::mutex>& lock,
                         const std::function<bool()>& settled);
  bool answer(const std::string& request, cps::Result<Answer> result);
  cps::Result<void> deliver(const cps::Context& ctx, const std::string& name, std::span<const std::uint8_t> bytes);
  cps::Result<void> awaitReceipt(const cps::Context& ctx, const std::shared_ptr<Offer>& offer);
  // The offer under `key`, found by comparing every key in full. Needs mu_.
  std::shared_ptr<Offer> findOffer(std::string_view key) const;

  const std::shared_ptr<EventHub> events_;
  const std::chrono::milliseconds patience_;
  const std::chrono::milliseconds pageAbsence_;
  std::uint64_t watch_ = 0;
  std::atomic<std::uint64_t> transfers_{0};

  mutable std::mutex mu_;
  std::condition_variable_any answered_;
  std::map<std::string, std::shared_ptr<Pending>> pending_;
  std::vector<std::shared_ptr<Offer>> offers_;
  // Grows as page streams open and go, so that a wait can tell the page left or came.
  std::uint64_t streamChanges_ = 0;
  bool closed_ = false;
};

// The last path component of a file name the page sent. A name with a control
// character is refused: a NUL would cut it short in the file system and in texts.
cps::Result<std::string> pageFileName(std::string_view name);

// The failure of a download that did not reach the page whole.
cps::Error downloadBroken();

}  // namespace shell
