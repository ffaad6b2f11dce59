#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/session/radio.hpp"

// Block access to the font/resource window (0x050000..0x0AFFFF).
namespace cps {

// What a resource image would occupy in the window.
struct ResourcePreview {
  std::size_t bytes = 0;
  std::string sha256;
  std::string start;
  std::string endInclusive;
  std::size_t blocks = 0;
  bool officialZk = false;

  static constexpr auto fields() {
    return std::tuple{field("bytes", &ResourcePreview::bytes),
                      field("sha256", &ResourcePreview::sha256),
                      field("start", &ResourcePreview::start),
                      field("endInclusive", &ResourcePreview::endInclusive),
                      field("blocks", &ResourcePreview::blocks),
                      field("officialZk", &ResourcePreview::officialZk)};
  }
};

// Checks the image's length: 1..393216 bytes, a multiple of 128.
Result<ResourcePreview> InspectResource(std::span<const std::uint8_t> data);

// The first `size` bytes of the window (128..393216, a multiple of 128). Progress
// counts blocks.
Result<Bytes> ReadResourceWindow(const Context& ctx, Radio& radio, std::size_t size,
                                 const ProgressCallback& progress = {});

// Writes the image from the window's start, only where blocks differ, reading every
// written block back. An image that ends inside a 4096-byte sector is completed with
// the radio's own bytes up to the sector's end, which are written back unchanged.
Result<void> WriteResourceWindow(const Context& ctx, Radio& radio, std::span<const std::uint8_t> data,
                                 const ProgressCallback& progress = {});

}  // namespace cps
