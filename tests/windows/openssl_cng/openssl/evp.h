#pragma once

// The OpenSSL cipher calls that the simulated radio makes to answer the authentication
// challenge (AES-128 in ECB, no padding), over the system's CNG: Debian has no OpenSSL
// for the cross compiler, and this lets the simulator's library build unchanged for the
// Windows tests. Only what those calls use is here.

#include <windows.h>

#include <bcrypt.h>

struct EVP_CIPHER {};
struct EVP_CIPHER_CTX {
  BCRYPT_KEY_HANDLE key = nullptr;
};
using ENGINE = void;

inline const EVP_CIPHER* EVP_aes_128_ecb() {
  static const EVP_CIPHER cipher;
  return &cipher;
}

inline EVP_CIPHER_CTX* EVP_CIPHER_CTX_new() { return new EVP_CIPHER_CTX; }

inline void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* ctx) {
  if (ctx != nullptr && ctx->key != nullptr) ::BCryptDestroyKey(ctx->key);
  delete ctx;
}

// `key` is 16 bytes, as AES-128 takes.
inline int EVP_EncryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER*, ENGINE*, const unsigned char* key,
                              const unsigned char*) {
  BCRYPT_ALG_HANDLE aes = nullptr;
  if (::BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0) != 0) return 0;
  auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB));
  const bool made = ::BCryptSetProperty(aes, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_ECB), 0) == 0 &&
                    ::BCryptGenerateSymmetricKey(aes, &ctx->key, nullptr, 0, const_cast<PUCHAR>(key), 16, 0) == 0;
  ::BCryptCloseAlgorithmProvider(aes, 0);
  return made ? 1 : 0;
}

// CNG's ECB never pads: only turning padding off is supported.
inline int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX*, int padding) { return padding == 0 ? 1 : 0; }

inline int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
  ULONG written = 0;
  if (inl < 0 || inl % 16 != 0) return 0;
  if (::BCryptEncrypt(ctx->key, const_cast<PUCHAR>(in), static_cast<ULONG>(inl), nullptr, nullptr, 0, out,
                      static_cast<ULONG>(inl), &written, 0) != 0) {
    return 0;
  }
  *outl = static_cast<int>(written);
  return 1;
}

inline int EVP_EncryptFinal_ex(EVP_CIPHER_CTX*, unsigned char*, int* outl) {
  *outl = 0;
  return 1;
}
