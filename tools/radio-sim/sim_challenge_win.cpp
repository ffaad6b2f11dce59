/*
 * Encrypts the 16-byte challenge with Windows CNG: aesKey() turns the key bytes into a key handle,
 * and expectedResponse() uses that handle for one encryption and destroys it.
 */
#include <windows.h>

#include <bcrypt.h>

#include "sim_credentials.hpp"

namespace radiosim {

namespace {

// AES-128 in ECB, which never pads in CNG.
BCRYPT_KEY_HANDLE aesKey(const ProgrammingKey& key) {
  BCRYPT_ALG_HANDLE aes = nullptr;
  if (::BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0) != 0) return nullptr;
  auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB));
  BCRYPT_KEY_HANDLE handle = nullptr;
  // The chaining mode is set on the provider before the key is generated, because the key takes
  // its mode from there. A failure in either call ends as a null handle, which the caller reads as
  // no key.
  if (::BCryptSetProperty(aes, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_ECB), 0) != 0 ||
      ::BCryptGenerateSymmetricKey(aes, &handle, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                   static_cast<ULONG>(key.size()), 0) != 0) {
    handle = nullptr;
  }
  ::BCryptCloseAlgorithmProvider(aes, 0);
  return handle;
}

}  // namespace

std::optional<Challenge> expectedResponse(const ProgrammingKey& key, const Challenge& challenge) {
  BCRYPT_KEY_HANDLE handle = aesKey(key);
  if (handle == nullptr) return std::nullopt;
  Challenge response{};
  ULONG written = 0;
  // A success status is not enough: the output must also fill all 16 bytes. The result is kept in
  // a flag so that the key is destroyed on both outcomes.
  const bool encrypted =
      ::BCryptEncrypt(handle, const_cast<PUCHAR>(challenge.data()), static_cast<ULONG>(challenge.size()), nullptr,
                      nullptr, 0, response.data(), static_cast<ULONG>(response.size()), &written, 0) == 0 &&
      written == response.size();
  ::BCryptDestroyKey(handle);
  if (!encrypted) return std::nullopt;
  return response;
}

}  // namespace radiosim
