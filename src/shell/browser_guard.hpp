#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cps/core/error.hpp"

namespace shell {

// Decides whether a request to the browser shell comes from the page it launched:
// the request names this server as its host (no DNS-rebound name), comes from this
// origin when it says where it comes from, and carries the per-run secret.
class RequestGuard {
 public:
  RequestGuard(int port, std::string secret);

  // 32 hexadecimal characters from the system's random source.
  static cps::Result<std::string> newSecret();

  const std::string& secret() const { return secret_; }
  int port() const { return port_; }

  // "127.0.0.1:PORT" or "localhost:PORT".
  bool hostAllowed(std::string_view host) const;
  // No Origin at all, or "http://127.0.0.1:PORT" / "http://localhost:PORT".
  bool originAllowed(const std::optional<std::string_view>& origin) const;
  // Constant-time comparison with the secret.
  bool secretMatches(std::string_view given) const;

 private:
  const int port_;
  const std::string secret_;
};

// Equal texts, compared in time that depends on their lengths only.
bool secretsEqual(std::string_view a, std::string_view b);

}  // namespace shell
