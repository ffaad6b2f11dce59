#include "cps/core/crypto.hpp"

// windows.h first: the others build on its types.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/random.hpp"

namespace cps {
namespace {

Error cngError(std::string_view call, NTSTATUS status) {
  return Error::plain(formatMessage("%s: NTSTATUS 0x%08X", call, static_cast<std::uint32_t>(status)));
}

struct ProviderCloser {
  void operator()(void* provider) const { ::BCryptCloseAlgorithmProvider(provider, 0); }
};
struct KeyDestroyer {
  void operator()(void* key) const { ::BCryptDestroyKey(key); }
};
using Provider = std::unique_ptr<void, ProviderCloser>;
using Key = std::unique_ptr<void, KeyDestroyer>;

Result<Provider> openProvider(LPCWSTR algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (NTSTATUS status = ::BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0); !BCRYPT_SUCCESS(status)) {
    return fail(cngError("BCryptOpenAlgorithmProvider", status));
  }
  return Provider(handle);
}

Result<Provider> aesEcbProvider() {
  CPS_ASSIGN_OR_RETURN(auto&& provider, openProvider(BCRYPT_AES_ALGORITHM));
  auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB));
  NTSTATUS status = ::BCryptSetProperty(provider.get(), BCRYPT_CHAINING_MODE, mode, sizeof BCRYPT_CHAIN_MODE_ECB, 0);
  if (!BCRYPT_SUCCESS(status)) return fail(cngError("BCryptSetProperty", status));
  return std::move(provider);
}

Result<Aes128Block> encryptBlock(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block) {
  CPS_ASSIGN_OR_RETURN(auto&& provider, aesEcbProvider());
  BCRYPT_KEY_HANDLE keyHandle = nullptr;
  NTSTATUS status = ::BCryptGenerateSymmetricKey(provider.get(), &keyHandle, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                                 static_cast<ULONG>(key.size()), 0);
  if (!BCRYPT_SUCCESS(status)) return fail(cngError("BCryptGenerateSymmetricKey", status));
  Key keyOwner(keyHandle);
  Aes128Block out{};
  ULONG written = 0;
  status = ::BCryptEncrypt(keyHandle, const_cast<PUCHAR>(block.data()), static_cast<ULONG>(block.size()), nullptr,
                           nullptr, 0, out.data(), static_cast<ULONG>(out.size()), &written, 0);
  if (!BCRYPT_SUCCESS(status)) return fail(cngError("BCryptEncrypt", status));
  if (written != out.size()) return fail(Error::plain("BCryptEncrypt: 输出长度不符"));
  return out;
}

}  // namespace

// The hash object lives in memory CNG allocates itself.
struct Sha256Stream::State {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;

  void dropHash() {
    if (hash != nullptr) ::BCryptDestroyHash(std::exchange(hash, nullptr));
  }
  ~State() {
    dropHash();
    if (provider != nullptr) ::BCryptCloseAlgorithmProvider(provider, 0);
  }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&state_->provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    state_->provider = nullptr;
    return;
  }
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(state_->provider, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    state_->hash = nullptr;
  }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  // CNG takes at most 4 GiB per call.
  while (state_->hash != nullptr && !bytes.empty()) {
    const auto piece = bytes.first(std::min<std::size_t>(bytes.size(), 1u << 30));
    ::BCryptHashData(state_->hash, const_cast<PUCHAR>(piece.data()), static_cast<ULONG>(piece.size()), 0);
    bytes = bytes.subspan(piece.size());
  }
}

Sha256Digest Sha256Stream::finish() {
  Sha256Digest digest{};
  if (state_->hash != nullptr) {
    ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  }
  state_->dropHash();
  return digest;
}

Result<Aes128Block> aes128EncryptBlock(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block) {
  if (key.size() != kAes128KeySize || block.size() != kAes128BlockSize) {
    return fail(Error::plain("AES-128 的 key 与数据块须为 16 B"));
  }
  auto encrypted = encryptBlock(key, block);
  if (!encrypted) return fail(errorf("AES 加密：%w", encrypted.error()));
  return encrypted;
}

void secureWipe(void* data, std::size_t size) { ::SecureZeroMemory(data, size); }

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  // Every byte is read whatever the first difference; volatile keeps the compiler from
  // stopping early.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

Result<Bytes> randomBytes(std::size_t count) {
  Bytes out(count);
  if (count > 0 && !BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(count),
                                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return fail(Error::plain("随机数源不可用"));
  }
  return out;
}

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  if (!::CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, nullptr, &size)) return {};
  std::string out(size, '\0');
  if (!::CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, out.data(), &size)) return {};
  out.resize(size);  // the second call counts without the terminating zero
  return out;
}

}  // namespace cps
