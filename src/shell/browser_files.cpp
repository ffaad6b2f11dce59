#include "shell/browser_files.hpp"

#include <httplib.h>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/browser_guard.hpp"

namespace shell {

namespace {
std::string pinKey(const std::string& request) { return "file:" + request; }
}  // namespace

std::string sanitisedFileName(std::string_view name) {
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string clean;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  }
  if (clean == "." || clean == "..") return {};
  return clean;
}

BrowserFiles::BrowserFiles(std::shared_ptr<EventHub> events, std::chrono::milliseconds patience)
    : events_(std::move(events)), patience_(patience) {}

cps::Result<BrowserFiles::Answer> BrowserFiles::ask(const cps::Context& ctx, std::optional<std::size_t> limit,
                                                    std::string_view event, ui::Json payload) {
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
  (void)cps::waitFor(ctx, answered_, lock, [&] { return pending->answer.has_value() || closed_; });
  pending_.erase(request);
  lock.unlock();
  events_->unpin(pinKey(request));
  if (pending->answer) return std::move(*pending->answer);
  if (auto live = ctx.err(); !live) return cps::fail(live.error());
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
  std::string name = answer->name.empty() ? sanitisedFileName(defaultName) : answer->name;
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
  auto offer = std::make_shared<Offer>(Offer{*key, name, std::make_shared<const cps::Bytes>(bytes.begin(), bytes.end())});
  {
    std::lock_guard lock(mu_);
    if (closed_) return cps::fail(cps::Error::cancelled());
    if (offers_.size() >= kMaxWaitingDownloads) return cps::fail(cps::Error::plain("等待浏览器取走的下载过多，请稍后再试"));
    offers_.push_back(offer);
  }
  const std::string url = "/api/download/" + *key + "/" + httplib::detail::encode_query_param(name);
  events_->publish(jsonText(eventMessage("file.download", {{"url", url}, {"name", name}})));

  const auto settled = [&] { return offer->state == Transfer::delivered || offer->state == Transfer::broken || closed_; };
  std::unique_lock lock(mu_);
  auto waited = cps::waitFor(ctx.withTimeout(patience_), answered_, lock, settled);
  // A transfer under way is let finish: the page already has part of the file.
  if (!waited && !ctx.done()) {
    (void)cps::waitFor(ctx, answered_, lock, [&] { return offer->state != Transfer::sending || closed_; });
  }
  std::erase(offers_, offer);
  if (offer->state == Transfer::delivered) return {};
  if (offer->state == Transfer::broken) return cps::fail(cps::Error::plain("浏览器下载中断，文件未保存"));
  if (auto live = ctx.err(); !live) return cps::fail(live.error());
  if (closed_) return cps::fail(cps::Error::cancelled());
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

bool BrowserFiles::answerUpload(const std::string& request, const std::string& name, cps::Result<cps::Bytes> content) {
  if (!uploadLimit(request)) return false;
  if (!content) return answer(request, cps::fail(content.error()));
  std::string clean = sanitisedFileName(name);
  return answer(request, Answer{clean.empty() ? "upload" : clean, std::move(*content)});
}

bool BrowserFiles::answerSave(const std::string& request, const std::string& name) {
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(request);
    if (it == pending_.end() || it->second->limit) return false;
  }
  return answer(request, Answer{sanitisedFileName(name), {}});
}

bool BrowserFiles::cancelRequest(const std::string& request) {
  return answer(request, cps::fail(cps::Error::dialogCancelled()));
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

void BrowserFiles::finishDownload(const std::string& key, bool delivered) {
  {
    std::lock_guard lock(mu_);
    auto offer = findOffer(key);
    if (!offer || offer->state != Transfer::sending) return;
    offer->state = delivered ? Transfer::delivered : Transfer::broken;
  }
  answered_.notify_all();
}

void BrowserFiles::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  answered_.notify_all();
}

}  // namespace shell
