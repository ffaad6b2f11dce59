#include "shell/browser_guard.hpp"

#include "cps/core/crypto.hpp"
#include "cps/core/format.hpp"
#include "cps/core/random.hpp"

namespace shell {

namespace {
constexpr std::size_t kSecretBytes = 16;
}  // namespace

RequestGuard::RequestGuard(int port, std::string secret) : port_(port), secret_(std::move(secret)) {}

cps::Result<std::string> RequestGuard::newSecret() {
  CPS_ASSIGN_OR_RETURN(auto&& bytes, cps::randomBytes(kSecretBytes));
  return cps::formatMessage("%x", bytes);
}

bool RequestGuard::hostAllowed(std::string_view host) const {
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool RequestGuard::originAllowed(const std::optional<std::string_view>& origin) const {
  if (!origin) return true;
  return origin->starts_with("http://") && hostAllowed(origin->substr(7));
}

bool RequestGuard::secretMatches(std::string_view given) const { return secretsEqual(given, secret_); }

bool secretsEqual(std::string_view a, std::string_view b) { return cps::constantTimeEqualText(a, b); }

}  // namespace shell
