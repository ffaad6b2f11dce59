// Any picture file fitted to the radio: PNG, JPEG and every BMP layout decoded through
// one decoder, refusals with their reasons, the crop in the file's pixels, and the cut
// or Floyd-Steinberg dithering that makes the 1-bit pixels.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "checkerboard.hpp"
#include "cps/maintenance/picture.hpp"
#include "picture_files.hpp"

namespace {

using cps::Bytes;
using testing_support::pixelLit;

// The result runs from 0 for a clear picture to 8192 for a fully lit one, each lit pixel adding 1.
int inkOf(const Bytes& pixels) {
  int ink = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) ink += pixelLit(pixels, x, y);
  }
  return ink;
}

// Failure is recorded without ending the test, and an empty source comes back. A caller that goes
// on to use the levels has to allow for that.
cps::PictureSource decodedFile(const Bytes& file, const std::string& what) {
  auto source = cps::DecodePictureFile(file);
  EXPECT_TRUE(source) << what << ": " << (source ? "" : source.error().text());
  return source.value_or(cps::PictureSource{});
}

cps::Picture fitted(const cps::PictureSource& source, const cps::PictureConversion& how) {
  auto picture = cps::ConvertPicture(source, how);
  EXPECT_TRUE(picture) << (picture ? "" : picture.error().text());
  // The fallback has the full 1024 pixel bytes, so callers can still look at all 128 x 64
  // positions after a failed conversion.
  return picture.value_or(cps::Picture{.Pixels = Bytes(1024, 0), .PNG = {}, .ContainerSHA256 = {}});
}

// The crop is measured in the file's pixels, hence fileWidth and not width, which is smaller when
// a large file was reduced on decoding. Without dithering a pixel depends only on its own level
// and the threshold.
cps::PictureConversion wholeCut(const cps::PictureSource& source, int threshold = 128) {
  return {.crop = {.x = 0, .y = 0, .width = source.fileWidth, .height = source.fileHeight},
          .dither = false,
          .threshold = threshold};
}

// A gray source made in memory, through our own PNG writer and back through the decoder.
cps::PictureSource graySource(int width, int height, auto level) {
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The level is narrowed to a byte here, so the lambdas have to stay within 0..255.
    for (int x = 0; x < width; ++x) levels[static_cast<std::size_t>(y * width + x)] = level(x, y);
  }
  auto png = cps::grayPNG(levels, width, height);
  EXPECT_TRUE(png);
  // If the PNG could not be written, the empty bytes passed on are refused by the decoder, and the
  // test records that as well.
  return decodedFile(png.value_or(Bytes{}), "generated PNG");
}

// The list includes kinds that ParseBMP refuses, such as 4-bit, 16-bit, run-length and bit-field
// files. The depth expected is that of the file, not of the gray levels it is decoded to: 32 for
// the RGBA PNG, 8 for the gray JPEG.
TEST(DecodePictureFile, DecodesEveryKindOfFileToTheSameCheckerboard) {
  struct Case {
    std::string file;
    int width;
    int height;
    int bpp;
  } cases[] = {
      {"magick-1bit-128x64.bmp", 128, 64, 1},
      {"pillow-1bit-128x64.bmp", 128, 64, 1},
      {"magick-4bit-96x48.bmp", 96, 48, 4},
      {"magick-8bit-200x100.bmp", 200, 100, 8},
      {"magick-rle8-200x100.bmp", 200, 100, 8},
      {"pillow-8bit-300x150.bmp", 300, 150, 8},
      {"magick-16bit-64x32.bmp", 64, 32, 16},
      {"pillow-24bit-64x32.bmp", 64, 32, 24},
      {"magick-24bit-256x128.bmp", 256, 128, 24},
      {"script-24bit-topdown-64x32.bmp", 64, 32, 24},
      {"pillow-32bit-256x128.bmp", 256, 128, 32},
      {"magick-32bit-bitfields-64x32.bmp", 64, 32, 32},
      {"script-32bit-bitfields-64x32.bmp", 64, 32, 32},
      {"magick-gray-64x32.png", 64, 32, 8},
      {"pillow-rgba-64x32.png", 64, 32, 32},
      {"magick-64x32.jpg", 64, 32, 8},
  };
  for (const Case& c : cases) {
    const cps::PictureSource source = decodedFile(testing_support::pictureFile(c.file), c.file);
    EXPECT_EQ(source.fileWidth, c.width) << c.file;
    EXPECT_EQ(source.fileHeight, c.height) << c.file;
    EXPECT_EQ(source.fileBpp, c.bpp) << c.file;
    // Without levels the decoding has failed and been reported already, so the remaining files
    // still get their turn.
    if (source.levels.empty()) continue;
    const cps::Picture picture = fitted(source, wholeCut(source));
    EXPECT_EQ(picture.SourceWidth, c.width) << c.file;
    EXPECT_EQ(picture.SourceBPP, c.bpp) << c.file;
    // Where a target pixel's share of the file lies within one square, it is that
    // square's colour; where it straddles two, either is right.
    int checked = 0;
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 128; ++x) {
        // These are the first and last file column that fall to target column x. For a 200-pixel
        // file, x = 1 covers columns 1 to 2. For a 64-pixel file, x = 0 would end at -1, because
        // several target columns share one file column; max brings it back to 0.
        const int left = x * c.width / 128;
        const int right = std::max(left, (x + 1) * c.width / 128 - 1);
        const int top = y * c.height / 64;
        const int bottom = std::max(top, (y + 1) * c.height / 64 - 1);
        const bool dark = testing_support::checkerboardDark(left, top, c.width, c.height);
        // The colour is taken at the top left and the bottom right corner of the share; when they
        // differ, an edge runs through it and the pixel is left out.
        if (dark != testing_support::checkerboardDark(right, bottom, c.width, c.height)) continue;
        ++checked;
        if (pixelLit(picture.Pixels, x, y) != dark && wrong++ < 3) {
          ADD_FAILURE() << c.file << ": pixel " << x << "," << y << " should be " << (dark ? "lit" : "clear");
        }
      }
    }
    EXPECT_EQ(wrong, 0) << c.file;
    // Skipping pixels must not hollow out the test, so more than 7372 of the 8192 have to be
    // compared.
    EXPECT_GT(checked, 128 * 64 * 9 / 10) << c.file;
  }
}

TEST(DecodePictureFile, RefusesWhatIsNoPictureOrIsCutShortWithItsReason) {
  const Bytes png = testing_support::pictureFile("magick-gray-64x32.png");
  const Bytes jpeg = testing_support::pictureFile("magick-64x32.jpg");
  const Bytes bmp = testing_support::pictureFile("pillow-24bit-64x32.bmp");
  const Bytes rle = testing_support::pictureFile("magick-rle8-200x100.bmp");
  const Bytes fourBit = testing_support::pictureFile("magick-4bit-96x48.bmp");
  const auto half = [](const Bytes& file) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2)); };
  Bytes wide = bmp;
  // The width is stored little-endian at 18, so byte 19 is its second byte; the low byte 0x40
  // stays from the original width of 64.
  wide[19] = 0x24;  // width 0x2440 = 9280
  const std::string text = "channel,name\n1,CQ\n";
  // The last 12 bytes of a PNG are its IEND chunk, so cutting them leaves the image data whole,
  // and the file must still be refused. Half a JPEG gets past the header checks and fails in the
  // decoder, whose own words follow the colon, so only the start of that message is fixed.
  struct Case {
    std::string what;
    Bytes file;
    std::string reason;  // the whole message, or its start when it ends in "："
  } cases[] = {
      {"a text file", Bytes(text.begin(), text.end()), "不是可识别的图片：只支持 PNG、JPEG 和 BMP"},
      {"an empty file", Bytes{}, "不是可识别的图片：只支持 PNG、JPEG 和 BMP"},
      {"a GIF", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "不是可识别的图片：只支持 PNG、JPEG 和 BMP"},
      {"a PNG cut in its header", Bytes(png.begin(), png.begin() + 20), "PNG 文件不完整"},
      {"a JPEG cut before its frame", Bytes(jpeg.begin(), jpeg.begin() + 4), "JPEG 文件不完整或已损坏"},
      {"a BMP too wide", wide, "图片尺寸无效或超过 8192×8192"},
      {"half a PNG", half(png), "PNG 文件不完整"},
      {"a PNG without its end", Bytes(png.begin(), png.end() - 12), "PNG 文件不完整"},
      {"half a JPEG", half(jpeg), "图片无法解码："},
      {"half a BMP", half(bmp), "BMP 像素数据长度不足"},
      {"half a run-length BMP", half(rle), "BMP 像素数据长度不足"},
      {"a BMP whose colour table runs past its end", Bytes(fourBit.begin(), fourBit.begin() + 80), "BMP 像素数据长度不足"},
      {"a BMP cut in its header", Bytes(bmp.begin(), bmp.begin() + 20), "不是有效的 Windows BMP 文件"},
  };
  for (const Case& c : cases) {
    auto source = cps::DecodePictureFile(c.file);
    // Fatal, because reading the error below makes sense only when there is no value.
    ASSERT_FALSE(source) << c.what;
    if (c.reason.ends_with("：")) {
      EXPECT_TRUE(source.error().text().starts_with(c.reason)) << c.what << ": " << source.error().text();
      // The message has to go on after the colon; the bare prefix would tell the user nothing
      // about the cause.
      EXPECT_GT(source.error().text().size(), c.reason.size()) << c.what << " names no cause";
    } else {
      EXPECT_EQ(source.error().text(), c.reason) << c.what;
    }
  }
}

TEST(DecodePictureFile, DecodesALargeFileSmallerButCropsInTheFilesPixels) {
  // 3000 wide: dark up to column 1500.
  const cps::PictureSource source = graySource(3000, 100, [](int x, int) { return x < 1500 ? 0 : 255; });
  // The levels are reduced to the largest side kept in memory, while the file's own size is
  // remembered for the crop.
  EXPECT_EQ(source.width, cps::kPictureSourceSide);
  EXPECT_EQ(source.fileWidth, 3000);
  EXPECT_EQ(source.fileHeight, 100);
  cps::PictureConversion how = wholeCut(source);
  // File columns 1400 to 1599 spread over 128 target columns, so the edge at 1500 lands at 100 *
  // 128 / 200 = 64. Were the crop taken in the reduced picture's pixels, the edge would not fall
  // there.
  how.crop = {.x = 1400, .y = 0, .width = 200, .height = 100};
  const cps::Picture picture = fitted(source, how);
  // Columns 61 to 67 are not looked at, since shrinking the picture may blur the edge by a few
  // columns.
  for (int x : {0, 50, 60}) EXPECT_TRUE(pixelLit(picture.Pixels, x, 30)) << x;
  for (int x : {68, 80, 127}) EXPECT_FALSE(pixelLit(picture.Pixels, x, 30)) << x;

  auto preview = cps::pictureSourcePNG(source);
  ASSERT_TRUE(preview);
  const cps::PictureSource shown = decodedFile(*preview, "crop preview");
  // The preview is 256 wide and keeps the proportions: 100 * 256 / 3000 is 8.5, which becomes 8
  // rows.
  EXPECT_EQ(shown.fileWidth, 256);
  EXPECT_EQ(shown.fileHeight, 8);
}

// The JPEG with an Exif block after its JFIF header, holding one tag: the orientation.
Bytes withOrientation(const Bytes& jpeg, std::uint8_t orientation) {
  // After the Exif mark comes a little-endian TIFF block ("II", 42) whose directory starts at 8.
  // It has one entry: tag 0x0112, type 3 (a 16-bit number), count 1 and the orientation as its
  // value. The four zeros at the end say that no further directory follows.
  const std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                               orientation, 0, 0, 0, 0, 0, 0, 0};
  // Bytes 4 and 5 hold the length of the first segment, high byte first. It counts its own two
  // bytes but not the marker before them, so the segment ends at 4 plus that length; a length of
  // 16 gives 20.
  const auto afterJfif = static_cast<std::ptrdiff_t>(4 + (jpeg[4] << 8 | jpeg[5]));
  // The length field counts itself, so the 32 bytes of Exif data are announced as 34, written high
  // byte first.
  const std::size_t length = 2 + sizeof exif;
  Bytes tagged(jpeg.begin(), jpeg.begin() + afterJfif);
  tagged.insert(tagged.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  tagged.insert(tagged.end(), std::begin(exif), std::end(exif));
  tagged.insert(tagged.end(), jpeg.begin() + afterJfif, jpeg.end());
  return tagged;
}

TEST(DecodePictureFile, StandsAJPEGTheWayItsOrientationTagSays) {
  const Bytes jpeg = testing_support::pictureFile("magick-shaded-64x32.jpg");
  // The untagged file is the reference. The tagged ones carry the same compressed data, so their
  // levels must match it exactly once the positions are mapped.
  const cps::PictureSource stored = decodedFile(jpeg, "untagged JPEG");
  ASSERT_EQ(stored.width, 64);
  ASSERT_EQ(stored.height, 32);
  // Where the pixel shown at (x, y) stands in the stored 64 x 32 picture.
  struct Case {
    std::uint8_t orientation;
    std::function<std::pair<int, int>(int x, int y)> from;
  } cases[] = {
      {1, [](int x, int y) { return std::pair(x, y); }},           {2, [](int x, int y) { return std::pair(63 - x, y); }},
      {3, [](int x, int y) { return std::pair(63 - x, 31 - y); }}, {4, [](int x, int y) { return std::pair(x, 31 - y); }},
      {5, [](int x, int y) { return std::pair(y, x); }},           {6, [](int x, int y) { return std::pair(y, 31 - x); }},
      {7, [](int x, int y) { return std::pair(63 - y, 31 - x); }}, {8, [](int x, int y) { return std::pair(63 - y, x); }},
  };
  for (const Case& c : cases) {
    const cps::PictureSource shown = decodedFile(withOrientation(jpeg, c.orientation), "tagged JPEG");
    // Orientations 5 to 8 swap the axes, so width and height change places.
    const bool quarter = c.orientation >= 5;
    // The unary plus turns the byte into an int; without it the message would print a control
    // character.
    ASSERT_EQ(std::pair(shown.width, shown.height), quarter ? std::pair(32, 64) : std::pair(64, 32)) << +c.orientation;
    // The file size is turned along with the levels, so a crop is given in the picture as the user
    // sees it.
    EXPECT_EQ(std::pair(shown.fileWidth, shown.fileHeight), std::pair(shown.width, shown.height)) << +c.orientation;
    int wrong = 0;
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        const auto [fromX, fromY] = c.from(x, y);
        // The shown picture is indexed by its own width, the stored one by its fixed row length of
        // 64.
        wrong += shown.levels[static_cast<std::size_t>(y * shown.width + x)] != stored.levels[static_cast<std::size_t>(fromY * 64 + fromX)];
      }
    }
    EXPECT_EQ(wrong, 0) << "orientation " << +c.orientation;
  }
}

TEST(ConvertPicture, FillsTheRadiosShapeFromTheMiddleAndCropsWhereAsked) {
  // 256 x 64: the left half dark, the right half white.
  const cps::PictureSource source = graySource(256, 64, [](int x, int) { return x < 128 ? 0 : 255; });
  // The crop is the largest 2:1 area, centred: the full height of 64 needs 128 columns, and (256 -
  // 128) / 2 starts it at 64.
  const cps::PictureConversion filling = cps::fillingConversion(source);
  EXPECT_EQ(filling.crop.x, 64);
  EXPECT_EQ(filling.crop.y, 0);
  EXPECT_EQ(filling.crop.width, 128);
  EXPECT_EQ(filling.crop.height, 64);
  EXPECT_FALSE(filling.dither) << "two levels are cut, not dithered";
  // This ramp has 64 levels and is dithered; the single shade in the next check is not.
  EXPECT_TRUE(cps::fillingConversion(graySource(64, 32, [](int x, int) { return x * 4; })).dither);
  EXPECT_FALSE(cps::fillingConversion(graySource(64, 32, [](int, int) { return 90; })).dither);
  // The middle crop shows the edge in the middle; the left one is all dark.
  const cps::Picture middle = fitted(source, filling);
  // File column 128, the first white one, is target column 128 - 64 = 64.
  EXPECT_TRUE(pixelLit(middle.Pixels, 63, 10));
  EXPECT_FALSE(pixelLit(middle.Pixels, 64, 10));
  EXPECT_EQ(inkOf(middle.Pixels), 64 * 64);
  cps::PictureConversion left = filling;
  left.crop.x = 0;
  EXPECT_EQ(inkOf(fitted(source, left).Pixels), 128 * 64);

  // Here the width is the limit: 50 columns allow 25 rows, and (300 - 25) / 2 = 137.5 is rounded
  // down.
  const cps::PictureSource tall = graySource(50, 300, [](int, int) { return 0; });
  const cps::PictureCrop crop = cps::fillingConversion(tall).crop;
  EXPECT_EQ(crop.width, 50);
  EXPECT_EQ(crop.height, 25);
  EXPECT_EQ(crop.y, 137);
}

TEST(ConvertPicture, StretchesAHazyPictureToSpanBlackToWhite) {
  // A ramp from 100 to 160 only: dithered as it is, its darkest quarter would carry
  // little more ink than its lightest.
  const cps::PictureSource hazy = graySource(128, 64, [](int x, int) { return 100 + x * 60 / 127; });
  const cps::Picture picture = fitted(hazy, {.crop = {0, 0, 128, 64}, .dither = true, .threshold = 128});
  const auto quarterInk = [&](int quarter) {
    int ink = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = quarter * 32; x < quarter * 32 + 32; ++x) ink += pixelLit(picture.Pixels, x, y);
    }
    return ink;
  };
  EXPECT_GT(quarterInk(0), 32 * 64 * 3 / 4);
  EXPECT_LT(quarterInk(3), 32 * 64 / 4);
  // One flat shade has nothing to stretch: it is dithered at its own level.
  const cps::PictureSource flat = graySource(128, 64, [](int, int) { return 64; });
  // Level 64 of 255 is about a quarter of white, which leaves three quarters ink.
  EXPECT_NEAR(inkOf(fitted(flat, {.crop = {0, 0, 128, 64}, .dither = true, .threshold = 128}).Pixels), 128 * 64 * 3 / 4, 128);
}

TEST(ConvertPicture, RefusesACropOutsideTheFileAndAThresholdOutOfRange) {
  const cps::PictureSource source = graySource(64, 32, [](int, int) { return 0; });
  // The bad crops miss narrowly: 60 + 5 is one column past 64, and 30 + 3 is one row past 32. An
  // empty crop is refused with the same message, and 0 and 256 are the thresholds just outside the
  // range.
  struct Case {
    cps::PictureCrop crop;
    int threshold;
    std::string reason;
  } cases[] = {
      {{-1, 0, 10, 10}, 128, "裁剪范围应在图片 64×32 之内"}, {{0, 0, 65, 32}, 128, "裁剪范围应在图片 64×32 之内"},
      {{60, 0, 5, 32}, 128, "裁剪范围应在图片 64×32 之内"},  {{0, 30, 64, 3}, 128, "裁剪范围应在图片 64×32 之内"},
      {{0, 0, 0, 32}, 128, "裁剪范围应在图片 64×32 之内"},   {{0, 0, 64, 32}, 0, "阈值应在 1..255 之间"},
      {{0, 0, 64, 32}, 256, "阈值应在 1..255 之间"},
  };
  for (const Case& c : cases) {
    auto picture = cps::ConvertPicture(source, {.crop = c.crop, .threshold = c.threshold});
    ASSERT_FALSE(picture) << c.reason;
    EXPECT_EQ(picture.error().text(), c.reason);
  }
  // The opposite limit is allowed: one pixel in the last corner, with the lowest threshold.
  EXPECT_TRUE(cps::ConvertPicture(source, {.crop = {63, 31, 1, 1}, .threshold = 1}));
}

// A left-to-right ramp from black to white over the 128 columns.
std::vector<std::uint8_t> ramp() {
  std::vector<std::uint8_t> levels(128 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) levels[static_cast<std::size_t>(y * 128 + x)] = static_cast<std::uint8_t>(x * 255 / 127);
  }
  return levels;
}

TEST(DitherPicture, AThresholdCutsTheRampWhereItSays) {
  struct Case {
    int threshold;
    int litColumns;  // columns whose level x * 255 / 127 is below the threshold
  } cases[] = {{128, 64}, {64, 32}, {200, 100}, {1, 1}};
  for (const Case& c : cases) {
    const Bytes pixels = cps::ditherPicture(ramp(), false, c.threshold);
    for (int x = 0; x < 128; ++x) {
      EXPECT_EQ(pixelLit(pixels, x, 17), x < c.litColumns) << "threshold " << c.threshold << ", column " << x;
    }
    // One row is checked column by column above; the total makes sure that the other rows add up
    // too.
    EXPECT_EQ(inkOf(pixels), c.litColumns * 64) << c.threshold;
  }
}

TEST(DitherPicture, DiffusesTheRampToInkThatFollowsItsLevel) {
  const Bytes pixels = cps::ditherPicture(ramp(), true, 128);
  const int ink = inkOf(pixels);
  EXPECT_NEAR(ink, 128 * 64 / 2, 128 * 64 / 50) << "a ramp is half ink";
  // Each quarter of the ramp carries about the ink its mean level asks for: 7/8, 5/8,
  // 3/8 and 1/8 of its pixels; a cut would give 1, 1, 0 and 0.
  for (int quarter = 0; quarter < 4; ++quarter) {
    int quarterInk = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = quarter * 32; x < quarter * 32 + 32; ++x) quarterInk += pixelLit(pixels, x, y);
    }
    // The expected counts are 1792, 1280, 768 and 256 of 2048 pixels, with 102 either way for the
    // scatter of the dithering.
    EXPECT_NEAR(quarterInk, (7 - 2 * quarter) * 32 * 64 / 8, 32 * 64 / 20) << "quarter " << quarter;
  }
  // The threshold stands for middle gray: a lower one lightens, a higher one darkens.
  EXPECT_NEAR(inkOf(cps::ditherPicture(ramp(), true, 64)), 128 * 64 / 4, 128 * 64 / 25);
  // In a ramp the share of levels below 192 is about three quarters, and the ink follows that
  // share as it does for a plain cut.
  EXPECT_NEAR(inkOf(cps::ditherPicture(ramp(), true, 192)), 128 * 64 * 3 / 4, 128 * 64 / 25);
  // Flat black and white have no error to spread.
  EXPECT_EQ(inkOf(cps::ditherPicture(std::vector<std::uint8_t>(128 * 64, 0), true, 128)), 128 * 64);
  EXPECT_EQ(inkOf(cps::ditherPicture(std::vector<std::uint8_t>(128 * 64, 255), true, 128)), 0);
}

// The amount of ink alone would also be right for a half black, half white picture, so the length
// of the runs is checked as well.
TEST(DitherPicture, DithersMiddleGrayToAnEvenPatternWithoutRunsOfInk) {
  const Bytes pixels = cps::ditherPicture(std::vector<std::uint8_t>(128 * 64, 128), true, 128);
  EXPECT_NEAR(inkOf(pixels), 128 * 64 / 2, 128);
  int longestRun = 0;
  for (int y = 0; y < 64; ++y) {
    // run is declared in the loop header and starts at 0 in each row, so ink at the end of one row
    // is not joined to the start of the next.
    for (int x = 0, run = 0; x < 128; ++x) {
      run = pixelLit(pixels, x, y) ? run + 1 : 0;
      longestRun = std::max(longestRun, run);
    }
  }
  // A perfect checkerboard would give runs of 1; the limit of 2 leaves room for places where the
  // pattern shifts by a pixel.
  EXPECT_LE(longestRun, 2);
}

}  // namespace
