// The startup picture's container, its PNG preview, and reading and writing it on the
// simulated radio.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cps/core/digest.hpp"
#include "cps/maintenance/picture.hpp"
#include "sim_session.hpp"

namespace {

using cps::Bytes;
using Report = std::pair<std::int64_t, std::int64_t>;

// Start of the container in the simulated radio's memory; reads, writes and the address in the
// read-back error are all expected relative to it.
constexpr std::uint32_t kPictureAt = 0x45000;

Bytes pixelPattern(std::uint8_t seed) {
  Bytes pixels(1024);
  // Adding i >> 7 keeps the 128-byte pages apart. 29 * 256 is a multiple of 256, so without it
  // page 2 would repeat page 0, and a block written to the wrong place could go unnoticed.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(seed + i * 29 + (i >> 7));
  return pixels;
}

// Built by hand so that the encoder is compared with something independent: four signature bytes,
// the pixel length 0x0400 = 1024 in little-endian order, two zero bytes, then the pixels.
Bytes container(const Bytes& pixels) {
  Bytes bytes(8 + pixels.size());
  const std::uint8_t header[] = {0x5A, 0x5A, 0xBC, 0x9A, 0x00, 0x04, 0x00, 0x00};
  std::ranges::copy(header, bytes.begin());
  std::ranges::copy(pixels, bytes.begin() + 8);
  return bytes;
}

// The PNG decoded to gray levels by the system's decoder.
std::vector<std::uint8_t> decodePng(const Bytes& png, int& width, int& height) {
  auto decoded = cps::DecodePictureFile(png);
  EXPECT_TRUE(decoded) << decoded.error().text();
  const cps::PictureSource source = decoded.value_or(cps::PictureSource{});
  width = source.fileWidth;
  height = source.fileHeight;
  return source.levels;
}

TEST(PictureContainer, EncodesTheHeaderAndDigestsTheWholeContainer) {
  const Bytes pixels = pixelPattern(3);
  EXPECT_EQ(cps::encodePictureContainer(pixels), container(pixels));
  auto picture = cps::DecodePictureContainer(container(pixels));
  ASSERT_TRUE(picture) << picture.error().text();
  EXPECT_EQ(picture->Pixels, pixels);
  EXPECT_EQ(picture->ContainerSHA256, cps::digestBytes(container(pixels)));
  // The container holds no source size or depth, so a picture read from it reports the radio's own
  // 128 x 64 at 1 bit.
  EXPECT_EQ(std::tuple(picture->SourceWidth, picture->SourceHeight, picture->SourceBPP), std::tuple(128, 64, 1));

  // The field after the length is written as 0 but not checked on reading.
  Bytes odd = container(pixels);
  odd[6] = 0x12;
  auto tolerant = cps::DecodePictureContainer(odd);
  ASSERT_TRUE(tolerant);
  // The digest equals that of the container with a zero field, so it is taken over the container
  // as it would be written, not over the bytes that were read.
  EXPECT_EQ(tolerant->ContainerSHA256, cps::digestBytes(container(pixels)));
}

TEST(PictureContainer, RefusesWrongSizesSignaturesAndLengths) {
  const Bytes good = container(pixelPattern(1));
  Bytes badLength = good;
  // The length field now says 0x0300 = 768, while the data keeps its right size of 1032 bytes.
  badLength[5] = 0x03;
  Bytes badSignature = good;
  badSignature[3] = 0x9B;
  // The order of the checks shows here: 1031 zeros have a wrong signature too but are refused for
  // their size, and 1032 bytes of 0xFF have a wrong length field too but are refused for their
  // signature.
  struct Case {
    Bytes bytes;
    std::string error;
  } cases[] = {
      {Bytes(1031, 0), "开机图数据应为 1032 B，实际 1031 B"},
      {Bytes(1033, 0), "开机图数据应为 1032 B，实际 1033 B"},
      {Bytes(1032, 0xFF), "开机图签名不符"},
      {badSignature, "开机图签名不符"},
      {badLength, "开机图长度字段不符"},
  };
  for (const Case& c : cases) {
    auto picture = cps::DecodePictureContainer(c.bytes);
    ASSERT_FALSE(picture) << c.error;
    EXPECT_EQ(picture.error().text(), c.error);
  }
  auto pixels = cps::picturePNG(Bytes(1023));
  ASSERT_FALSE(pixels);
  EXPECT_EQ(pixels.error().text(), "开机图像应为 1024 B");
}

TEST(PicturePNG, ShowsLitPixelsBlackAndTheOthersWhiteInPageRowOrder) {
  Bytes pixels(1024, 0);
  pixels[0] = 0x01;               // row 0, column 0
  pixels[127] = 0x80;             // row 7, column 127
  // A byte covers eight rows of one column, the lowest bit on top. Page 7 starts at row 56, and
  // 0x40 is bit 6, which gives row 62.
  pixels[7 * 128 + 5] = 0x40;     // row 62, column 5
  int width = 0;
  int height = 0;
  auto png = cps::picturePNG(pixels);
  ASSERT_TRUE(png) << png.error().text();
  const std::vector<std::uint8_t> gray = decodePng(*png, width, height);
  ASSERT_EQ(width, 128);
  ASSERT_EQ(height, 64);
  std::vector<std::pair<int, int>> black;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      const std::uint8_t level = gray[static_cast<std::size_t>(y * 128 + x)];
      EXPECT_TRUE(level == 0 || level == 255);
      if (level == 0) black.emplace_back(x, y);
    }
  }
  // The loops go row by row, so the pixels are found in the order of their rows, and the list must
  // be written that way.
  EXPECT_EQ(black, (std::vector<std::pair<int, int>>{{0, 0}, {127, 7}, {5, 62}}));
}

class PictureOnRadio : public ::testing::Test {
 protected:
  void SetUp() override { session = testing_support::openSimSession(); }

  cps::Picture picture(std::uint8_t seed) {
    auto made = cps::DecodePicturePixels(pixelPattern(seed));
    EXPECT_TRUE(made);
    return *made;
  }
  // Puts bytes straight into the simulator's memory; this does not count as a write in its log,
  // which a test below expects to be empty after it.
  void show(const Bytes& bytes) { ASSERT_TRUE(session.sim->poke(kPictureAt, bytes)); }
  Bytes onRadio() { return *session.sim->peek(kPictureAt, 1032); }

  testing_support::SimSession session;
  std::vector<Report> reports;
  cps::ProgressCallback record = [this](const cps::Progress& p) { reports.emplace_back(p.Done, p.Total); };
};

TEST_F(PictureOnRadio, ReadsTheContainerInNineBlocks) {
  show(container(pixelPattern(9)));
  auto read = cps::readPicture(cps::Context::background(), *session.radio, record);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->Pixels, pixelPattern(9));
  // 1032 bytes in blocks of 128 are eight full blocks and one of 8 bytes.
  EXPECT_EQ(session.sim->stats().reads, 9u);
  EXPECT_EQ(reports, (std::vector<Report>{{1032, 1032}}));
}

TEST_F(PictureOnRadio, ReadingAnErasedContainerFailsOnItsSignature) {
  // Nothing was put into memory first, so the read finds no signature.
  auto read = cps::readPicture(cps::Context::background(), *session.radio);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "开机图签名不符");
}

TEST_F(PictureOnRadio, WritesAnErasedRadioBlockByBlockWithReadBack) {
  ASSERT_TRUE(cps::WritePicture(cps::Context::background(), *session.radio, picture(4), record));
  EXPECT_EQ(onRadio(), container(pixelPattern(4)));
  std::vector<radiosim::WrittenBlock> expected;
  for (std::uint32_t offset = 0; offset < 1032; offset += 128) {
    // The last block starts at 1024 and has just 8 bytes left; rounding it up to 128 would
    // overwrite what lies behind the container.
    expected.push_back({kPictureAt + offset, std::min<std::size_t>(128, 1032 - offset)});
  }
  EXPECT_EQ(session.sim->writeLog(), expected);
  EXPECT_EQ(reports, (std::vector<Report>{{128, 1032}, {256, 1032}, {384, 1032}, {512, 1032}, {640, 1032},
                                          {768, 1032}, {896, 1032}, {1024, 1032}, {1032, 1032}}));
}

TEST_F(PictureOnRadio, WritesNothingWhenTheRadioShowsThePictureAlready) {
  show(container(pixelPattern(6)));
  ASSERT_TRUE(cps::WritePicture(cps::Context::background(), *session.radio, picture(6), record));
  EXPECT_TRUE(session.sim->writeLog().empty());
  // Progress still arrives at the full total, so a caller waiting for the end sees it although
  // nothing was written.
  EXPECT_EQ(reports, (std::vector<Report>{{1032, 1032}}));
}

TEST_F(PictureOnRadio, StopsAtTheFirstBlockThatDoesNotReadBack) {
  // Offset 300 lies in the third block, 256 to 383, so the error has to name that block's start,
  // 0x45100.
  session.sim->stickAt(kPictureAt + 300);
  auto written = cps::WritePicture(cps::Context::background(), *session.radio, picture(2), record);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "开机图 0x045100 写入后读回不一致");
  // The failing block was sent before its read-back exposed it, so the log has three entries,
  // while progress stays at the 256 bytes that were confirmed.
  EXPECT_EQ(session.sim->writeLog().size(), 3u);
  EXPECT_EQ(reports.back(), (Report{256, 1032}));

  cps::Picture empty;
  auto refused = cps::WritePicture(cps::Context::background(), *session.radio, empty);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "没有有效的开机图像");
}

}  // namespace
