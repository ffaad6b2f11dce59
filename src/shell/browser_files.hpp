#pragma once

#include <chrono>
#include <condition_variable>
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
//   file.download {url, name}  once the command has written the file
//
// A written file is handed over as a one-time download whose address is the only
// key to it; the write returns once the page has fetched it whole, and fails when no
// page listens, when it is not fetched within `patience`, or when the transfer breaks.
class BrowserFiles : public ui::FileHost, public std::enable_shared_from_this<BrowserFiles> {
 public:
  static constexpr std::chrono::milliseconds kDefaultPatience{60'000};
  // Files waiting to be fetched at once; each is held only while its command waits.
  static constexpr std::size_t kMaxWaitingDownloads = 4;

  explicit BrowserFiles(std::shared_ptr<EventHub> events, std::chrono::milliseconds patience = kDefaultPatience);

  cps::Result<ReadResult> ReadFile(const cps::Context& ctx, const std::string& title, const ui::FileFilter& filter,
                                   std::size_t limit) override;
  cps::Result<SaveResult> SaveFile(const cps::Context& ctx, const std::string& title, const std::string& defaultName,
                                   const ui::FileFilter& filter, bool mandatoryBackup) override;

  // ---- answers from the page; false when no such request waits ----
  // The size limit of a waiting open request.
  std::optional<std::size_t> uploadLimit(const std::string& request) const;
  // The uploaded file, or the error that refused it.
  bool answerUpload(const std::string& request, const std::string& name, cps::Result<cps::Bytes> content);
  bool answerSave(const std::string& request, const std::string& name);
  bool cancelRequest(const std::string& request);

  struct Download {
    std::string name;
    std::shared_ptr<const cps::Bytes> bytes;
  };
  // A written file, handed out once; the transfer then reports its end through
  // finishDownload.
  std::optional<Download> takeDownload(const std::string& key);
  void finishDownload(const std::string& key, bool delivered);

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
    Transfer state = Transfer::offered;
  };

  cps::Result<Answer> ask(const cps::Context& ctx, std::optional<std::size_t> limit, std::string_view event,
                          ui::Json payload);
  bool answer(const std::string& request, cps::Result<Answer> result);
  cps::Result<void> deliver(const cps::Context& ctx, const std::string& name, std::span<const std::uint8_t> bytes);
  // The offer under `key`, found by comparing every key in full. Needs mu_.
  std::shared_ptr<Offer> findOffer(std::string_view key) const;

  const std::shared_ptr<EventHub> events_;
  const std::chrono::milliseconds patience_;

  mutable std::mutex mu_;
  std::condition_variable_any answered_;
  std::map<std::string, std::shared_ptr<Pending>> pending_;
  std::vector<std::shared_ptr<Offer>> offers_;
  bool closed_ = false;
};

// The last path component of a name the page sent, without control characters.
std::string sanitisedFileName(std::string_view name);

}  // namespace shell
