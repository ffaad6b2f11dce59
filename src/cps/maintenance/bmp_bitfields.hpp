#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A BMP whose pixels are packed by colour masks (BI_BITFIELDS). The Windows Imaging
// Component reads only the masks it knows, so the Windows decoder unpacks every such
// file itself. Windows builds only.
namespace cps {

struct BgraImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;  // 4 bytes a pixel, blue first, rows from the top
};

// Nothing when the file is no 16- or 32-bit BMP packed by masks. The caller has checked
// that its header and rows are all there.
std::optional<BgraImage> unpackBitfieldBmp(std::span<const std::uint8_t> file);

}  // namespace cps
