#include "shell/browser_files.hpp"

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/browser_guard.hpp"
#include "shell/browser_url.hpp"

namespace shell {

namespace {
std::string pinKey(const std::string& request) { return "file:" + request; }
}  // namespace

cps::Error downloadBroken() { return cps::Error::plain("浏览器下载中断，文件未保存"); }

cps::Result<std::string> pageFileName(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidFileName, "文件名含控制字符（如换行或 NUL），请改名后再试"));
    }
  }
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == "." || name == "..") return std::string();
  return std::string(name);
}

BrowserFiles::BrowserFiles(std::shared_ptr<EventHub> events, std::chrono::milliseconds patience,
                           std::chrono::milliseconds pageAbsence)
    : events_(std::move(events)), patience_(patience), pageAbsence_(pageAbsence) {
  watch_ = events_->watch([this] {
    {
      std::lock_guard lock(mu_);
      ++streamChanges_;
    }
    answered_.notify_all();
  });
}

BrowserFiles::~BrowserFiles() { events_->unwatch(watch_); }

bool BrowserFiles::waitWhilePageNear(const cps::Context& ctx, std::unique_lock<std::mutex>& lock,
                                     const std::function<bool()>& settled) {
  while (!settled() && !closed_ && !ctx.done()) {
    const std::uint64_t seen = streamChanges_;
    const auto away = events_->silentSince();
    if (away && cps::Clock::now() >= *away + pageAbsence_) return false;
    const cps::Context bounded = away ? ctx.withDeadline(*away + pageAbsence_) : ctx;
    (void)cps::waitFor(bounded, answered_, lock, [&] { return settled() || closed_ || streamChanges_ != seen; });
  }
  return true;
}

cps::Result<BrowserFiles::Answer> BrowserFiles::ask(const cps::Context& ctx, std::optional<std::size_t> limit,
                                                    std::string_view event, ui::Json payload) {
  if (!events_->listened()) return cps::fail(cps::Error::plain("浏览器页面未连接，无法选择文件"));
  const std::string request = cps::randomToken();
  auto pending = std::make_shared<Pending>();
  pending->limit = limit;
  {
    std::lock_guard lock(mu_);
    if (closed_) return cps::fail(cps::Error::cancelled());
    pending_.emplace(request, pending);
  }
  payload["request"] = request;
  events_->pin(pinKey(request), jsonText(eventMessage(event, payload)));

  std::unique_lock lock(mu_);
  const bool pageNear = waitWhilePageNear(ctx, lock, [&] { return pending->answer.has_value(); });
  pending_.erase(request);
  lock.unlock();
  events_->unpin(pinKey(request));
  if (pending->answer) return std::move(*pending->answer);
  CPS_TRY(ctx.err());
  if (!pageNear) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pageAbsence_).count();
    return cps::fail(cps::Error::plain(cps::formatMessage("浏览器页面关闭后 %d 秒内未重新打开，文件请求已放弃", seconds)));
  }
  return cps::fail(cps::Error::cancelled());
}

cps::Result<BrowserFiles::ReadResult> BrowserFiles::ReadFile(const cps::Context& ctx, const std::string& title,
                                                             const ui::FileFilter& filter, std::size_t limit) {
  auto answer = ask(ctx, limit, "file.open",
                    {{"title", title}, {"filterName", filter.name}, {"patterns", filter.patterns}, {"limit", limit}});
  if (!answer) return cps::fail(answer.error());
  return ReadResult{"upload:" + answer->name, std::move(answer->bytes)};
}

cps::Result<BrowserFiles::SaveResult> BrowserFiles::SaveFile(const cps::Context& ctx, const std::string& title,
                                                             const std::string& defaultName,
                                                             const ui::FileFilter& filter, bool) {
  auto answer = ask(ctx, std::nullopt, "file.save",
                    {{"title", title}, {"defaultName", defaultName}, {"filterName", filter.name},
                     {"patterns", filter.patterns}});
  if (!answer) return cps::fail(answer.error());
  std::string name = answer->name.empty() ? pageFileName(defaultName).value_or("") : answer->name;
  auto write = [self = shared_from_this(), ctx, name](std::span<const std::uint8_t> bytes) -> cps::Result<void> {
    return self->deliver(ctx, name, bytes);
  };
  return SaveResult{"download:" + name, std::move(write)};
}

cps::Result<void> BrowserFiles::deliver(const cps::Context& ctx, const std::string& name,
                                        std::span<const std::uint8_t> bytes) {
  if (!events_->listened()) return cps::fail(cps::Error::plain("浏览器页面未连接，文件无法交付下载"));
  auto key = RequestGuard::newSecret();
  if (!key) return cps::fail(cps::errorf("生成下载地址失败：%w", key.error()));
  auto offer = std::make_shared<Offer>(
      Offer{*key, name, std::make_shared<const cps::Bytes>(bytes.begin(), bytes.end()), cps::digestBytes(bytes)});
  {
    std::lock_guard lock(mu_);
    if (closed_) return cps::fail(cps::Error::cancelled());
    if (offers_.size() >= kMaxWaitingDownloads) return cps::fail(cps::Error::plain("等待浏览器取走的下载过多，请稍后再试"));
    offers_.push_back(offer);
  }
  ++transfers_;
  const std::string url = "/api/download/" + *key + "/" + encodeUrlComponent(name);
  events_->pin(pinKey(*key), jsonText(eventMessage("file.download", {{"key", *key}, {"url", url}, {"name", name},
                                                                     {"bytes", bytes.size()}})));
  auto received = awaitReceipt(ctx, offer);
  events_->unpin(pinKey(*key));
  return received;
}

cps::Result<void> BrowserFiles::awaitReceipt(const cps::Context& ctx, const std::shared_ptr<Offer>& offer) {
  std::unique_lock lock(mu_);
  (void)cps::waitFor(ctx.withTimeout(patience_), answered_, lock, [&] {
    return offer->state == Transfer::delivered || offer->state == Transfer::broken || closed_;
  });
  std::erase(offers_, offer);
  if (offer->state == Transfer::delivered) return {};
  if (offer->state == Transfer::broken) return cps::fail(downloadBroken());
  CPS_TRY(ctx.err());
  if (closed_) return cps::fail(cps::Error::cancelled());
  // Fetched but never acknowledged: the page has not got it whole, or not kept it.
  if (offer->state == Transfer::sending) return cps::fail(downloadBroken());
  return cps::fail(cps::Error::plain("浏览器未取走下载，文件未保存"));
}

std::optional<std::size_t> BrowserFiles::uploadLimit(const std::string& request) const {
  std::lock_guard lock(mu_);
  auto it = pending_.find(request);
  if (it == pending_.end()) return std::nullopt;
  return it->second->limit;
}

bool BrowserFiles::answer(const std::string& request, cps::Result<Answer> result) {
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(request);
    if (it == pending_.end() || it->second->answer) return false;
    it->second->answer = std::move(result);
  }
  answered_.notify_all();
  return true;
}

bool BrowserFiles::answerUpload(const std::string& request, const std::string& name, cps::Bytes content) {
  if (!uploadLimit(request)) return false;
  ++transfers_;
  return answer(request, Answer{name.empty() ? "upload" : name, std::move(content)});
}

bool BrowserFiles::answerSave(const std::string& request, const std::string& name) {
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(request);
    if (it == pending_.end() || it->second->limit) return false;
  }
  return answer(request, Answer{name, {}});
}

bool BrowserFiles::failRequest(const std::string& request, cps::Error error) {
  return answer(request, cps::fail(std::move(error)));
}

bool BrowserFiles::cancelRequest(const std::string& request) {
  return failRequest(request, cps::Error::dialogCancelled());
}

std::shared_ptr<BrowserFiles::Offer> BrowserFiles::findOffer(std::string_view key) const {
  std::shared_ptr<Offer> match;
  for (const auto& offer : offers_) {
    if (secretsEqual(offer->key, key)) match = offer;
  }
  return match;
}

std::optional<BrowserFiles::Download> BrowserFiles::takeDownload(const std::string& key) {
  std::lock_guard lock(mu_);
  auto offer = findOffer(key);
  if (!offer || offer->state != Transfer::offered) return std::nullopt;
  offer->state = Transfer::sending;
  return Download{offer->name, offer->bytes};
}

// A transfer that went out whole still waits for the page's receipt: the bytes may
// only have reached the socket buffers.
void BrowserFiles::finishDownload(const std::string& key, bool sentWhole) {
  if (sentWhole) return;
  {
    std::lock_guard lock(mu_);
    auto offer = findOffer(key);
    if (!offer || offer->state != Transfer::sending) return;
    offer->state = Transfer::broken;
  }
  answered_.notify_all();
}

BrowserFiles::Receipt BrowserFiles::acknowledgeDownload(const std::string& key, std::uint64_t bytes,
                                                        const std::string& sha256) {
  Receipt receipt = Receipt::unknown;
  {
    std::lock_guard lock(mu_);
    auto offer = findOffer(key);
    if (!offer || offer->state != Transfer::sending) return Receipt::unknown;
    const bool whole = bytes == offer->bytes->size() && sha256 == offer->sha256;
    offer->state = whole ? Transfer::delivered : Transfer::broken;
    receipt = whole ? Receipt::matched : Receipt::mismatched;
  }
  answered_.notify_all();
  return receipt;
}

void BrowserFiles::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  answered_.notify_all();
}

}  // namespace shell
