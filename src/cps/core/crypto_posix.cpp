#include "cps/core/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/random.hpp"

namespace cps {
namespace {

Error openSslError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return Error::plain("OpenSSL error");
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  ERR_clear_error();
  return Error::plain(text.data());
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

struct Sha256Stream::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  if (state_->context) EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  if (state_->context) EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size());
}

Sha256Digest Sha256Stream::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (state_->context) EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length);
  return digest;
}

Result<Aes128Block> aes128EncryptBlock(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block) {
  if (key.size() != kAes128KeySize || block.size() != kAes128BlockSize) return fail(Error::plain("AES-128 的 key 与数据块须为 16 B"));
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return fail(errorf("初始化 AES：%w", openSslError()));
  }
  Aes128Block out{};
  int updated = 0;
  int finished = 0;
  if (EVP_EncryptUpdate(context.get(), out.data(), &updated, block.data(), static_cast<int>(block.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out.data() + updated, &finished) != 1 ||
      static_cast<std::size_t>(updated + finished) != kAes128BlockSize) {
    return fail(errorf("AES 加密：%w", openSslError()));
  }
  return out;
}

void secureWipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<Bytes> randomBytes(std::size_t count) {
  Bytes out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    return fail(Error::plain("随机数源不可用"));
  }
  return out;
}

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace cps
