// BMP conversion: every check in its order, each depth and row order, palettes and the
// nearest-neighbour stretch; and files written by ImageMagick and by Pillow.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cps/core/le_view.hpp"
#include "checkerboard.hpp"
#include "cps/maintenance/picture.hpp"
#include "picture_files.hpp"

namespace {

using cps::Bytes;

// What a source pixel is: a gray level for the palette-free depths, a palette index
// for 1 and 8 bits.
using PixelAt = std::function<unsigned(int x, int y)>;

// The tests fill this with designated initializers, which C++ requires in declaration order, so
// moving a field breaks callers that name several. The defaults describe a 128 x 64, 1-bit,
// bottom-up file whose pixels all have index 0.
struct BmpSpec {
  int width = 128;
  int height = 64;
  int depth = 1;
  bool topDown = false;
  std::vector<std::array<std::uint8_t, 3>> palette{{0, 0, 0}, {255, 255, 255}};  // r, g, b
  // Goes into the header as given and is not derived from the palette's size, so a test can make
  // the two disagree.
  std::uint32_t coloursUsed = 0;
  PixelAt pixel = [](int, int) { return 0u; };
};

// Rows are padded to a multiple of 4 bytes: 5 pixels at 8 bits are 40 bits, and (40 + 31) / 32 * 4
// gives 8 bytes, 3 of them padding.
std::size_t specRowBytes(const BmpSpec& spec) { return static_cast<std::size_t>((spec.width * spec.depth + 31) / 32 * 4); }

// A Windows BMP laid out by hand: 14-byte file header, 40-byte information header,
// palette (1 and 8 bits), rows.
Bytes makeBmp(const BmpSpec& spec) {
  // Space is reserved for the entries in the spec, whatever coloursUsed claims.
  const std::size_t paletteBytes = spec.depth <= 8 ? spec.palette.size() * 4 : 0;
  const std::size_t offset = 54 + paletteBytes;
  const std::size_t rowLength = specRowBytes(spec);
  // The zero fill is needed: the compression field at 30, the fourth byte of a palette entry and
  // the row padding are never written below, and the 1-bit case only ORs bits in.
  Bytes file(offset + rowLength * static_cast<std::size_t>(spec.height), 0);
  cps::LeView v(file);
  v.setU8(0, 'B');
  v.setU8(1, 'M');
  v.setU32(2, static_cast<std::uint32_t>(file.size()));
  v.setU32(10, static_cast<std::uint32_t>(offset));
  v.setU32(14, 40);
  v.setU32(18, static_cast<std::uint32_t>(spec.width));
  // A top-down file is marked by a negative height; the cast keeps its two's complement bits, so
  // 64 rows become 0xFFFFFFC0.
  v.setU32(22, static_cast<std::uint32_t>(spec.topDown ? -spec.height : spec.height));
  v.setU16(26, 1);
  v.setU16(28, static_cast<std::uint16_t>(spec.depth));
  v.setU32(46, spec.coloursUsed);
  for (std::size_t i = 0; spec.depth <= 8 && i < spec.palette.size(); ++i) {
    file[54 + i * 4] = spec.palette[i][2];
    file[54 + i * 4 + 1] = spec.palette[i][1];
    file[54 + i * 4 + 2] = spec.palette[i][0];
  }
  for (int y = 0; y < spec.height; ++y) {
    // pixel(x, y) counts y from the top of the picture, so a bottom-up file keeps y = 0 in its
    // last stored row.
    const int stored = spec.topDown ? y : spec.height - 1 - y;
    std::uint8_t* row = file.data() + offset + static_cast<std::size_t>(stored) * rowLength;
    for (int x = 0; x < spec.width; ++x) {
      const unsigned value = spec.pixel(x, y);
      switch (spec.depth) {
        // The leftmost pixel sits in the highest bit: x = 10 goes to byte 1, bit 5.
        case 1: row[x / 8] |= static_cast<std::uint8_t>((value & 1) << (7 - x % 8)); break;
        case 8: row[x] = static_cast<std::uint8_t>(value); break;
        default:
          // The same level in all three channels makes a gray, so these files say nothing about
          // the order of blue and red; the palette tests cover that.
          for (int c = 0; c < 3; ++c) row[x * (spec.depth / 8) + c] = static_cast<std::uint8_t>(value);
          // The 32-bit test expects the same pixels as the 24-bit one, so a zero in this byte must
          // not change the result.
          if (spec.depth == 32) row[x * 4 + 3] = 0x00;
      }
    }
  }
  return file;
}

bool lit(const cps::Picture& picture, int x, int y) { return testing_support::pixelLit(picture.Pixels, x, y); }

// The target pixels as a predicate over target coordinates, checked everywhere.
void expectPixels(const cps::Picture& picture, const std::function<bool(int, int)>& expected, const std::string& what) {
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // The counter moves only on a mismatch, because && stops at a pixel that agrees. The first
      // five are printed singly and the total is reported after the loops.
      if (lit(picture, x, y) != expected(x, y) && wrong++ < 5) {
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " should be " << (expected(x, y) ? "lit" : "clear");
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}

// A refusal is recorded as a failure but does not stop the test; the caller then goes on with a
// default Picture.
cps::Picture converted(const Bytes& bmp) {
  auto picture = cps::ParseBMP(bmp);
  EXPECT_TRUE(picture) << picture.error().text();
  return picture.value_or(cps::Picture{});
}

// Some cases break more than one rule, which pins the order of the checks. RLE8 also declares
// 8-bit rows that need 8192 bytes where the file has 1024, yet the format message must win. Width
// 8193 would need longer rows too, yet the size message must win.
TEST(ParseBMP, RefusesEachBrokenFieldWithItsOwnMessageInOrder) {
  const Bytes good = makeBmp({});
  // Offsets follow makeBmp: 14 header length, 18 width, 22 height, 26 planes, 28 depth, 30
  // compression. Height 0x80000000 matters because that int has no positive counterpart. In the
  // last case the file has 1086 bytes and the header claims 1068, so the palette would start at
  // 1082 with room for one of its two entries, while the pixel rows still fit.
  struct Case {
    std::string what;
    std::function<void(Bytes&)> breakIt;
    std::string error;
  } cases[] = {
      {"54 bytes", [](Bytes& f) { f.resize(53); }, "不是有效的 Windows BMP 文件"},
      {"no BM", [](Bytes& f) { f[1] = 'A'; }, "不是有效的 Windows BMP 文件"},
      {"header of 12 bytes", [](Bytes& f) { cps::LeView(f).setU32(14, 12); }, "不支持该 BMP 信息头"},
      {"header longer than the file", [](Bytes& f) { cps::LeView(f).setU32(14, static_cast<std::uint32_t>(f.size())); },
       "不支持该 BMP 信息头"},
      {"width 0", [](Bytes& f) { cps::LeView(f).setU32(18, 0); }, "BMP 尺寸无效或超过 8192×8192"},
      {"width 8193", [](Bytes& f) { cps::LeView(f).setU32(18, 8193); }, "BMP 尺寸无效或超过 8192×8192"},
      {"width negative", [](Bytes& f) { cps::LeView(f).setU32(18, static_cast<std::uint32_t>(-128)); },
       "BMP 尺寸无效或超过 8192×8192"},
      {"height 0", [](Bytes& f) { cps::LeView(f).setU32(22, 0); }, "BMP 尺寸无效或超过 8192×8192"},
      {"height -8193", [](Bytes& f) { cps::LeView(f).setU32(22, static_cast<std::uint32_t>(-8193)); },
       "BMP 尺寸无效或超过 8192×8192"},
      {"height INT_MIN", [](Bytes& f) { cps::LeView(f).setU32(22, 0x80000000u); }, "BMP 尺寸无效或超过 8192×8192"},
      {"two planes", [](Bytes& f) { cps::LeView(f).setU16(26, 2); }, "只支持未压缩 1/8/24/32 位 BMP，当前 1 位、压缩 0"},
      {"4 bits", [](Bytes& f) { cps::LeView(f).setU16(28, 4); }, "只支持未压缩 1/8/24/32 位 BMP，当前 4 位、压缩 0"},
      {"16 bits", [](Bytes& f) { cps::LeView(f).setU16(28, 16); }, "只支持未压缩 1/8/24/32 位 BMP，当前 16 位、压缩 0"},
      {"RLE8", [](Bytes& f) { cps::LeView(f).setU16(28, 8), cps::LeView(f).setU32(30, 1); },
       "只支持未压缩 1/8/24/32 位 BMP，当前 8 位、压缩 1"},
      {"bit fields", [](Bytes& f) { cps::LeView(f).setU32(30, 3); }, "只支持未压缩 1/8/24/32 位 BMP，当前 1 位、压缩 3"},
      {"last row cut short", [](Bytes& f) { f.pop_back(); }, "BMP 像素数据长度不足"},
      {"pixel offset past the end", [](Bytes& f) { cps::LeView(f).setU32(10, static_cast<std::uint32_t>(f.size() + 4)); },
       "BMP 像素数据长度不足"},
      {"palette past the end", [](Bytes& f) { cps::LeView(f).setU32(14, static_cast<std::uint32_t>(f.size() - 14 - 4)); },
       "BMP 调色板不完整"},
  };
  for (const Case& c : cases) {
    // breakIt changes its argument in place, so a fresh copy keeps one case's damage out of the
    // next.
    Bytes file = good;
    c.breakIt(file);
    auto picture = cps::ParseBMP(file);
    ASSERT_FALSE(picture) << c.what;
    EXPECT_EQ(picture.error().text(), c.error) << c.what;
  }
}

TEST(ParseBMP, NeedsThePaletteThatColoursUsedAsksFor) {
  // A 4 x 1 file whose pixel row starts right after the headers: room for one palette
  // entry only.
  Bytes file(58, 0);
  // makeBmp adds its default two-entry palette and points the pixels at 62. Only the 54 header
  // bytes are taken over, so the offset has to be set back to 54 afterwards.
  Bytes headers = makeBmp({.width = 4, .height = 1, .depth = 8});
  std::copy(headers.begin(), headers.begin() + 54, file.begin());
  cps::LeView(file).setU32(10, 54);
  // Colours used is still 0, which at 8 bits asks for 256 entries, or 1024 bytes, where 4 follow
  // the headers.
  auto full = cps::ParseBMP(file);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text(), "BMP 调色板不完整");
  // The same 4 bytes now serve as the palette entry and as the pixel row, so acceptance is checked
  // but not the pixels.
  cps::LeView(file).setU32(46, 1);
  EXPECT_TRUE(cps::ParseBMP(file)) << "colours used 1 needs one entry";
}

TEST(ParseBMP, ConvertsAOneBitPicturePixelForPixelInEitherRowOrder) {
  // The pattern is not symmetric, so rows in the wrong order or mirrored columns would show up as
  // wrong pixels.
  auto pattern = [](int x, int y) { return (x * 3 + y * 5) % 7 < 3; };
  for (bool topDown : {false, true}) {
    // Palette index 0 is black: a dark pixel has index 0.
    cps::Picture picture = converted(makeBmp({.topDown = topDown, .pixel = [&](int x, int y) {
      // Lit pixels are stored as 0 bits here, so copying the bits without looking up their palette
      // colour would invert the picture.
      return pattern(x, y) ? 0u : 1u;
    }}));
    expectPixels(picture, pattern, topDown ? "top-down" : "bottom-up");
    EXPECT_EQ(picture.SourceWidth, 128);
    EXPECT_EQ(picture.SourceHeight, 64);
    EXPECT_EQ(picture.SourceBPP, 1);
  }
}

TEST(ParseBMP, HalvesA256By128PictureByTakingEverySecondPixelOfEverySecondRow) {
  // Odd rows and columns are black: the halved picture takes none of them.
  auto gray = [](int x, int y) { return (x % 2 == 1 || y % 2 == 1) ? 0u : ((x / 2 + y / 2) % 3 == 0 ? 40u : 200u); };
  for (int depth : {24, 32}) {
    cps::Picture picture = converted(makeBmp({.width = 256, .height = 128, .depth = depth, .pixel = gray}));
    // Target (x, y) takes source (2x, 2y), which turns x / 2 + y / 2 in the source into x + y.
    expectPixels(picture, [](int x, int y) { return (x + y) % 3 == 0; }, std::to_string(depth) + " bits");
    EXPECT_EQ(picture.SourceBPP, depth);
  }
}

TEST(ParseBMP, StretchesASmallPictureByNearestNeighbour) {
  // 5 x 3 source: column ⌊5x/128⌋, row ⌊3y/64⌋.
  auto dark = [](int sx, int sy) { return (sx + sy) % 2 == 0; };
  // coloursUsed must be 2: with 0 the 8-bit file would have to hold 256 entries, far more than its
  // 86 bytes. The divisions round down, so target column 25 still takes source column 0 (125 /
  // 128) and column 26 takes column 1 (130 / 128).
  cps::Picture picture = converted(makeBmp({.width = 5, .height = 3, .depth = 8, .coloursUsed = 2, .pixel = [&](int x, int y) {
    return dark(x, y) ? 0u : 1u;
  }}));
  expectPixels(picture, [&](int x, int y) { return dark(5 * x / 128, 3 * y / 64); }, "5x3");
  EXPECT_EQ(picture.SourceWidth, 5);
  EXPECT_EQ(picture.SourceHeight, 3);
}

// Pure colours show that the channels are weighted and not averaged: full green is clear while
// full red and full blue are lit. Green 218 is the first clear one, since (218 × 587 + 500) ÷ 1000
// rounds down to 128.
TEST(ParseBMP, LightsExactlyTheGrayLevelsUpTo127) {
  struct Case {
    std::array<std::uint8_t, 3> rgb;
    bool lit;
  } cases[] = {
      {{127, 127, 127}, true},  {{128, 128, 128}, false}, {{0, 0, 0}, true},    {{255, 255, 255}, false},
      {{255, 0, 0}, true},      {{0, 255, 0}, false},     {{0, 0, 255}, true},  {{0, 218, 0}, false},
      {{0, 217, 0}, true},      // (217 × 587 + 500) ÷ 1000 = 127.879, rounded down
  };
  for (const Case& c : cases) {
    // The whole picture has one colour, so looking at a single pixel is enough.
    cps::Picture picture =
        converted(makeBmp({.depth = 8, .palette = {c.rgb}, .coloursUsed = 1, .pixel = [](int, int) { return 0u; }}));
    EXPECT_EQ(lit(picture, 0, 0), c.lit) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
  }
}

TEST(ParseBMP, ReadsIndicesBeyondAShortPaletteAsBlack) {
  // Colours used 1: only the black entry... here a white one; index 1 reads as gray 0.
  cps::Picture oneBit = converted(makeBmp({.palette = {{255, 255, 255}}, .coloursUsed = 1, .pixel = [](int x, int) {
    return static_cast<unsigned>(x % 2);
  }}));
  expectPixels(oneBit, [](int x, int) { return x % 2 == 1; }, "1 bit, colours used 1");

  // Indices 0 and 1 have light entries and stay clear; 2 and 3 lie beyond the palette and must be
  // lit.
  cps::Picture eightBit = converted(makeBmp({.depth = 8, .palette = {{255, 255, 255}, {200, 200, 200}},
                                             .coloursUsed = 2, .pixel = [](int x, int) {
                                               return static_cast<unsigned>(x % 4);
                                             }}));
  expectPixels(eightBit, [](int x, int) { return x % 4 >= 2; }, "8 bits, colours used 2");
}

TEST(ParseBMP, TakesTheFullPaletteWhenColoursUsedIsZeroOrTooLarge) {
  // One bit can address two entries, so larger counts have to be capped. Taken literally, 1000
  // entries would need 4000 bytes, more than the whole file, and the picture would be refused.
  for (std::uint32_t used : {0u, 2u, 3u, 1000u}) {
    BmpSpec spec{.palette = {{255, 255, 255}, {0, 0, 0}}, .coloursUsed = used, .pixel = [](int, int) { return 1u; }};
    cps::Picture picture = converted(makeBmp(spec));
    EXPECT_TRUE(lit(picture, 5, 5)) << used;
  }
}

Bytes fixture(const std::string& name) {
  Bytes file = testing_support::pictureFile(name);
  EXPECT_FALSE(file.empty()) << name;
  return file;
}

TEST(ParseBMP, ConvertsFilesWrittenByOtherPrograms) {
  struct Case {
    std::string file;
    int width;
    int height;
    int depth;
  } cases[] = {
      {"magick-1bit-128x64.bmp", 128, 64, 1},   {"magick-8bit-200x100.bmp", 200, 100, 8},
      {"magick-24bit-256x128.bmp", 256, 128, 24}, {"pillow-1bit-128x64.bmp", 128, 64, 1},
      {"pillow-8bit-300x150.bmp", 300, 150, 8},  {"pillow-24bit-64x32.bmp", 64, 32, 24},
      {"pillow-32bit-256x128.bmp", 256, 128, 32},
  };
  for (const Case& c : cases) {
    cps::Picture picture = converted(fixture(c.file));
    // The expected squares depend on the file's own size, because widths such as 200 and 300 do
    // not divide evenly into 128 columns.
    expectPixels(picture, [&](int x, int y) { return testing_support::stretchedCheckerboardDark(x, y, c.width, c.height); },
                 c.file);
    EXPECT_EQ(picture.SourceWidth, c.width) << c.file;
    EXPECT_EQ(picture.SourceHeight, c.height) << c.file;
    EXPECT_EQ(picture.SourceBPP, c.depth) << c.file;
  }
}

// The two files are sound pictures: DecodePictureFile accepts both of them in its own tests. The
// refusal belongs to ParseBMP alone.
TEST(ParseBMP, RefusesFourBitAndRunLengthFilesWrittenByImageMagick) {
  auto fourBit = cps::ParseBMP(fixture("magick-4bit-96x48.bmp"));
  ASSERT_FALSE(fourBit);
  EXPECT_EQ(fourBit.error().text(), "只支持未压缩 1/8/24/32 位 BMP，当前 4 位、压缩 0");
  auto rle = cps::ParseBMP(fixture("magick-rle8-200x100.bmp"));
  ASSERT_FALSE(rle);
  EXPECT_EQ(rle.error().text(), "只支持未压缩 1/8/24/32 位 BMP，当前 8 位、压缩 1");
}

}  // namespace
