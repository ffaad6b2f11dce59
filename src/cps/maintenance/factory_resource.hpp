#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

// The copy of the resource window that component repairs restore from.
namespace cps {

inline constexpr std::uint32_t kFactoryResourceStart = 0x56300;
inline constexpr std::size_t kFactoryResourceBytes = 325088;

// What the build embedded (empty spans when it embedded nothing); generated.
std::span<const std::uint8_t> factoryResourceGzip();
std::span<const std::uint8_t> factoryResourceDigest();
// Whether the embedded image is the test stand-in rather than the maker's data.
bool factoryResourceSynthetic();

// Decompresses `gzip` (reading at most one byte more than the image's size) and checks
// the image's size and its SHA-256 against `digest` (32 bytes).
Result<Bytes> unpackFactoryResource(std::span<const std::uint8_t> gzip, std::span<const std::uint8_t> digest);

// Runs its loader on first use and hands every caller that first outcome, data or error.
class LoadOnce {
 public:
  using Loader = std::function<Result<Bytes>()>;
  explicit LoadOnce(Loader load) : load_(std::move(load)) {}

  const Result<Bytes>& get();

 private:
  Loader load_;
  std::once_flag once_;
  std::optional<Result<Bytes>> outcome_;
};

// The embedded factory resource, loaded once for the life of the process; byte
// A - 0x56300 is the byte for device address A.
const Result<Bytes>& FactoryResource();

}  // namespace cps
