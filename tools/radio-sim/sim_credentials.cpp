#include "sim_credentials.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "cps/session/password.hpp"

namespace radiosim {

// The key format is the secret the program shares with the firmware, so this is the one
// place where the simulator uses the program's own code: a password given as text must
// yield the very key the program derives. The challenge response is checked with the
// simulator's own cipher call below.
cps::Result<ProgrammingKey> programmingKeyFor(std::string_view password) {
  CPS_ASSIGN_OR_RETURN(auto&& normalized, cps::NormalizePassword(password));
  ProgrammingKey key;
  if ((normalized)->empty()) {
    key.fill(0xFF);
    return key;
  }
  CPS_ASSIGN_OR_RETURN(auto&& derived, cps::DerivePasswordKey(*normalized));
  std::ranges::copy(*derived, key.begin());
  return key;
}

std::optional<Challenge> expectedResponse(const ProgrammingKey& key, const Challenge& challenge) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Challenge response{};
  int updated = 0;
  int finished = 0;
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_EncryptUpdate(context.get(), response.data(), &updated, challenge.data(), challenge.size()) != 1 ||
      EVP_EncryptFinal_ex(context.get(), response.data() + updated, &finished) != 1) {
    return std::nullopt;
  }
  return response;
}

}  // namespace radiosim
