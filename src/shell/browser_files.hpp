#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
class BrowserFiles : public ui::FileHost, public std::enable_shared_from_this<BrowserFiles> {
 public:
  // `downloadQuery` is appended to download links ("token=…").
  BrowserFiles(std::shared_ptr<EventHub> events, std::string downloadQuery);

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
    cps::Bytes bytes;
  };
  // A written file, handed out once.
  std::optional<Download> takeDownload(const std::string& key);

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

  cps::Result<Answer> ask(const cps::Context& ctx, std::optional<std::size_t> limit, std::string_view event,
                          ui::Json payload);
  bool answer(const std::string& request, cps::Result<Answer> result);
  void storeDownload(const std::string& name, std::span<const std::uint8_t> bytes);

  const std::shared_ptr<EventHub> events_;
  const std::string downloadQuery_;

  mutable std::mutex mu_;
  std::condition_variable_any answered_;
  std::map<std::string, std::shared_ptr<Pending>> pending_;
  std::map<std::string, Download> downloads_;
  bool closed_ = false;
};

// The last path component of a name the page sent, without control characters.
std::string sanitisedFileName(std::string_view name);

}  // namespace shell
