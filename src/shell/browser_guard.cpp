#include "shell/browser_guard.hpp"

#include <openssl/crypto.h>

#include "cps/core/format.hpp"
#include "cps/core/random.hpp"

namespace shell {

namespace {
constexpr std::size_t kSecretBytes = 16;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}
}  // namespace

RequestGuard::RequestGuard(int port, std::string secret) : port_(port), secret_(std::move(secret)) {}

cps::Result<std::string> RequestGuard::newSecret() {
  auto bytes = cps::randomBytes(kSecretBytes);
  if (!bytes) return cps::fail(bytes.error());
  return cps::formatMessage("%x", *bytes);
}

bool RequestGuard::hostAllowed(std::string_view host) const {
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool RequestGuard::originAllowed(const std::optional<std::string_view>& origin) const {
  if (!origin) return true;
  return origin->starts_with("http://") && hostAllowed(origin->substr(7));
}

bool RequestGuard::secretMatches(std::string_view given) const {
  return given.size() == secret_.size() && CRYPTO_memcmp(given.data(), secret_.data(), secret_.size()) == 0;
}

bool RequestGuard::cookieMatches(std::string_view cookieHeader) const {
  const std::string prefix = cookieName() + "=";
  while (!cookieHeader.empty()) {
    auto end = cookieHeader.find(';');
    std::string_view pair = trimmed(cookieHeader.substr(0, end));
    if (pair.starts_with(prefix) && secretMatches(pair.substr(prefix.size()))) return true;
    if (end == std::string_view::npos) break;
    cookieHeader.remove_prefix(end + 1);
  }
  return false;
}

// Cookies ignore the port, so the name carries it: two running instances keep apart.
std::string RequestGuard::cookieName() const { return "talvex_token_" + std::to_string(port_); }

std::string RequestGuard::sessionCookie() const {
  return cookieName() + "=" + secret_ + "; HttpOnly; SameSite=Strict; Path=/";
}

}  // namespace shell
