/*
 * Encrypts the 16-byte challenge with OpenSSL as one AES-128 block; the first call that fails
 * skips the rest and gives no response.
 */
#include <openssl/evp.h>

#include <memory>

#include "sim_credentials.hpp"

namespace radiosim {

std::optional<Challenge> expectedResponse(const ProgrammingKey& key, const Challenge& challenge) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Challenge response{};
  int updated = 0;
  int finished = 0;
  // Padding must be off: a full 16-byte input would otherwise gain a second block, which does not
  // fit in response.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_EncryptUpdate(context.get(), response.data(), &updated, challenge.data(), challenge.size()) != 1 ||
      EVP_EncryptFinal_ex(context.get(), response.data() + updated, &finished) != 1) {
    return std::nullopt;
  }
  return response;
}

}  // namespace radiosim
