// The startup picture through the program over --stdio against the radio-sim program:
// BMP files of each depth converted and written, and the files it refuses; any picture
// file fitted again with another crop and threshold, and written as fitted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "checkerboard.hpp"
#include "cps/core/digest.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::CpsProgram;
using testing_support::hexOf;
using testing_support::RadioSim;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Where the container begins in the radio's memory; the tests both place bytes here and read them
// back.
constexpr std::uint32_t kPictureAt = 0x45000;

// The container of a picture whose dark pixels `dark(x, y)` tells.
Bytes containerOf(const std::function<bool(int, int)>& dark) {
  // 8 header bytes and 128 * 64 / 8 = 1024 pixel bytes. They start as zero, so light pixels need
  // no further step.
  Bytes container(1032, 0);
  const Bytes header{0x5A, 0x5A, 0xBC, 0x9A, 0x00, 0x04, 0x00, 0x00};
  std::copy(header.begin(), header.end(), container.begin());
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Eight rows share a byte, the upper row in the lower bit, and a set bit is dark. Pixel x =
      // 5, y = 10 becomes bit 2 of byte 8 + 128 + 5 = 141.
      if (dark(x, y)) container[8 + (y / 8) * 128 + x] |= 1u << (y % 8);
    }
  }
  return container;
}

// The container of the checkerboard that scripts/make-test-bmps.sh draws, stretched
// from a source of `width` x `height`.
Bytes boardContainer(int width, int height) {
  // Capturing by reference is enough: containerOf calls the function only before it returns.
  return containerOf([&](int x, int y) { return testing_support::stretchedCheckerboardDark(x, y, width, height); });
}

fs::path fixture(const std::string& name) { return fs::path(TEST_FIXTURES_DIR) / "bmp" / name; }

class PictureStdioTest : public testing_support::StdioProgramTest {
 protected:
  // Returns nothing because ASSERT_TRUE may be used only in a function returning void.
  static void connect(CpsProgram& program, RadioSim& sim) {
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }
  // Returns the whole reply, holding either "result" or "error", because the tests also choose
  // files that are refused. The dialog's title and patterns are checked on each use.
  static Json choose(CpsProgram& program, const fs::path& file) {
    Json reply = program.callWithDialog("choosePicture", Json::object(), file);
    EXPECT_EQ(reply["dialogRequest"]["title"], "选择 128×64 单色 BMP（会拉伸）");
    EXPECT_EQ(reply["dialogRequest"]["patterns"], "*.bmp;*.BMP");
    return reply;
  }
};

TEST_F(PictureStdioTest, ConvertsAndWritesFilesOfEachDepthWithReadBack) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(program, sim);
  // Nothing has been written yet, so there is no valid header to find, and the read is refused
  // instead of showing whatever the memory holds.
  Json erased = program.callError("readPicture");
  EXPECT_EQ(erased["message"], "开机图签名不符");

  struct Case {
    std::string file;
    int width;
    int height;
    int depth;
  } cases[] = {
      {"magick-1bit-128x64.bmp", 128, 64, 1},
      {"magick-8bit-200x100.bmp", 200, 100, 8},
      {"magick-24bit-256x128.bmp", 256, 128, 24},
      {"pillow-32bit-256x128.bmp", 256, 128, 32},
  };
  // Each file overwrites the picture of the one before, so the last case decides what the read
  // after the loop finds.
  for (const Case& c : cases) {
    Json chosen = choose(program, fixture(c.file));
    ASSERT_TRUE(chosen.contains("result")) << chosen.dump();
    const Json info = chosen["result"];
    const Bytes expected = boardContainer(c.width, c.height);
    // The expected container is computed by the test from the drawing rule, not taken from the
    // program, so a wrong stretch or bit order shows up as another digest.
    const std::string digest = cps::digestBytes(expected);
    EXPECT_EQ(info["containerSha256"], digest) << c.file;
    EXPECT_EQ(info["sourceWidth"], c.width);
    EXPECT_EQ(info["sourceHeight"], c.height);
    EXPECT_EQ(info["sourceBpp"], c.depth);
    EXPECT_EQ(info["path"], fixture(c.file).string());
    // The phrase ends in the first eight characters of the digest, which ties it to this very
    // picture.
    EXPECT_EQ(info["confirmation"], "WRITE PICTURE " + digest.substr(0, 8));

    // Refused without the digest part, but the choice survives: the next line writes it.
    EXPECT_EQ(program.callError("writePicture", {{"confirmation", "WRITE PICTURE"}})["code"], "confirmation_required");
    Json written = program.call("writePicture", {{"confirmation", info["confirmation"]}});
    EXPECT_EQ(written["containerSha256"], digest);
    EXPECT_EQ(written["path"], fixture(c.file).string());
    EXPECT_FALSE(written.contains("confirmation"));
    EXPECT_EQ(sim.bytes(kPictureAt, 1032), expected) << c.file;
    // Written once: the next write needs a new choice.
    EXPECT_EQ(program.callError("writePicture", {{"confirmation", info["confirmation"]}})["code"], "picture_required");
  }

  Json read = program.call("readPicture");
  // The last file of the loop was 256 x 128.
  EXPECT_EQ(read["containerSha256"], cps::digestBytes(boardContainer(256, 128)));
  // What comes from the radio has one bit per pixel and no file behind it, hence the empty path.
  EXPECT_EQ(read["sourceBpp"], 1);
  EXPECT_EQ(read["path"], "");
  EXPECT_EQ(read["containerBytes"], 1032);
  // Text that does not decode becomes an empty array and fails the size check below.
  const Bytes png = cps::decodeBase64("png", read["pngBase64"].get<std::string>()).value_or(Bytes{});
  ASSERT_GE(png.size(), 8u);
  // The eight-byte signature that opens every PNG file.
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
}

TEST_F(PictureStdioTest, WritingThePictureTheRadioShowsWritesNothing) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(program, sim);
  // Puts in place exactly what the chosen file will convert to, so the write finds no difference.
  sim.setBytes(kPictureAt, hexOf(boardContainer(128, 64)));
  // Comes after the bytes are placed and before the write, so that the log read at the end speaks
  // for writePicture alone.
  ASSERT_EQ(sim.control("forget"), "ok");
  Json chosen = choose(program, fixture("pillow-1bit-128x64.bmp"));
  ASSERT_TRUE(chosen.contains("result"));
  ASSERT_TRUE(program.call("writePicture", {{"confirmation", chosen["result"]["confirmation"]}}).is_object());
  // The command succeeds all the same; only the log shows that no block was sent.
  EXPECT_EQ(sim.control("written"), "ok");
}

TEST_F(PictureStdioTest, RefusesFourBitAndRunLengthFilesAndKeepsTheEarlierChoice) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(program, sim);
  // With nothing chosen, the missing picture is reported and not the empty confirmation.
  EXPECT_EQ(program.callError("writePicture", {{"confirmation", ""}})["code"], "picture_required");
  Json first = choose(program, fixture("pillow-24bit-64x32.bmp"));
  ASSERT_TRUE(first.contains("result"));
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {"magick-4bit-96x48.bmp", "只支持未压缩 1/8/24/32 位 BMP，当前 4 位、压缩 0"},
      {"magick-rle8-200x100.bmp", "只支持未压缩 1/8/24/32 位 BMP，当前 8 位、压缩 1"},
  };
  // One file fails on its depth, the other on its compression although 8 bits are supported.
  for (const Case& c : cases) {
    Json refused = choose(program, fixture(c.file));
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["message"], c.error);
  }
  // The first phrase still writes the first picture after two refused choices.
  ASSERT_TRUE(program.call("writePicture", {{"confirmation", first["result"]["confirmation"]}}).is_object());
  EXPECT_EQ(sim.bytes(kPictureAt, 1032), boardContainer(64, 32));
}

// A threshold cut of the 64 x 32 board's columns x0 .. x0 + width - 1 (all its rows),
// each board pixel repeated up to 128 x 64.
Bytes croppedBoardContainer(int x0, int width) {
  // Cropped from column 32 with a width of 32, x = 0..3 show board column 32, x = 4 shows 33 and x
  // = 127 shows 63. Rows always come from the full height, two picture rows for each board row.
  return containerOf([&](int x, int y) { return testing_support::checkerboardDark(x0 + x * width / 128, y * 32 / 64, 64, 32); });
}

TEST_F(PictureStdioTest, FitsAnyPictureFileAgainAndWritesItAsLastFitted) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(program, sim);
  // The crop itself is acceptable, but there is no file to fit yet.
  EXPECT_EQ(program.callError("convertPicture", {{"crop", {{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}}}})["code"],
            "picture_required");

  // anyImage changes the dialog's title and patterns as well as the formats accepted.
  Json chosen = program.callWithDialog("choosePicture", {{"anyImage", true}}, fixture("magick-64x32.jpg"));
  EXPECT_EQ(chosen["dialogRequest"]["title"], "选择开机图图片（PNG、JPEG 或 BMP）");
  EXPECT_EQ(chosen["dialogRequest"]["patterns"], "*.png;*.PNG;*.jpg;*.JPG;*.jpeg;*.JPEG;*.bmp;*.BMP");
  ASSERT_TRUE(chosen.contains("result")) << chosen.dump();
  const Json info = chosen["result"];
  EXPECT_EQ(info["sourceWidth"], 64);
  EXPECT_EQ(info["sourceHeight"], 32);
  EXPECT_EQ(info["sourceBpp"], 8);
  // The board holds two gray levels only: cut, not dithered.
  EXPECT_EQ(info["conversion"], Json::parse(R"({"crop":{"x":0,"y":0,"width":64,"height":32},"dither":false,"threshold":128})"));
  const Bytes sourcePng = cps::decodeBase64("png", info["sourcePngBase64"].get<std::string>()).value_or(Bytes{});
  ASSERT_GE(sourcePng.size(), 8u);
  EXPECT_EQ(sourcePng[1], 'P');

  // The left half of the board, cut at the middle gray: each board pixel four times over.
  const Json half = {{"crop", {{"x", 0}, {"y", 0}, {"width", 32}, {"height", 32}}}, {"dither", false}, {"threshold", 128}};
  Json fitted = program.call("convertPicture", half);
  const std::string digest = cps::digestBytes(croppedBoardContainer(0, 32));
  EXPECT_EQ(fitted["containerSha256"], digest);
  // ordered_json compares members in sequence, so the answer must list crop, dither and threshold
  // in this order too.
  EXPECT_EQ(fitted["conversion"], half);
  EXPECT_EQ(fitted["confirmation"], "WRITE PICTURE " + digest.substr(0, 8));
  EXPECT_EQ(fitted["path"], fixture("magick-64x32.jpg").string());
  // The source image comes with the choice and is not sent again with each fit.
  EXPECT_FALSE(fitted.contains("sourcePngBase64"));
  // The earlier fit's confirmation no longer writes.
  EXPECT_EQ(program.callError("writePicture", {{"confirmation", info["confirmation"]}})["code"], "confirmation_required");
  // The left edge is inside the picture, but 40 + 32 = 72 goes past its width of 64.
  const Json refused = program.callError("convertPicture", {{"crop", {{"x", 40}, {"y", 0}, {"width", 32}, {"height", 32}}}});
  EXPECT_EQ(refused["message"], "裁剪范围应在图片 64×32 之内");

  // The refused crop has not disturbed the last good fit, whose phrase still writes.
  Json written = program.call("writePicture", {{"confirmation", fitted["confirmation"]}});
  EXPECT_EQ(written["containerSha256"], digest);
  EXPECT_EQ(sim.bytes(kPictureAt, 1032), croppedBoardContainer(0, 32));
  // The file stays chosen: it is fitted and written again without another dialog.
  Json again = program.call("convertPicture", {{"crop", {{"x", 32}, {"y", 0}, {"width", 32}, {"height", 32}}}, {"dither", false}});
  ASSERT_TRUE(program.call("writePicture", {{"confirmation", again["confirmation"]}}).is_object());
  // The right half this time. The threshold was left out of the request, and the result is still
  // the plain cut.
  EXPECT_EQ(sim.bytes(kPictureAt, 1032), croppedBoardContainer(32, 32));
}

TEST_F(PictureStdioTest, RefusesAFileThatIsNoPictureWithItsReasonAndKeepsTheEarlierOne) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(program, sim);
  Json first = program.callWithDialog("choosePicture", {{"anyImage", true}}, fixture("magick-gray-64x32.png"));
  ASSERT_TRUE(first.contains("result"));
  const fs::path notes = fs::path(cacheDir) / "notes.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program opens it.
  std::ofstream(notes) << "73 de BG7XXX\n";
  Json refused = program.callWithDialog("choosePicture", {{"anyImage", true}}, notes);
  ASSERT_TRUE(refused.contains("error")) << refused.dump();
  EXPECT_EQ(refused["error"]["message"], "不是可识别的图片：只支持 PNG、JPEG 和 BMP");
  // Fitting needs a chosen file, so a successful answer with the PNG's path shows that the text
  // file did not replace it.
  Json kept = program.call("convertPicture", {{"crop", {{"x", 0}, {"y", 0}, {"width", 64}, {"height", 32}}}});
  EXPECT_EQ(kept["path"], fixture("magick-gray-64x32.png").string());
  // A 4-bit file, which the BMP-only choice refuses, is a picture like any other here.
  Json fourBit = program.callWithDialog("choosePicture", {{"anyImage", true}}, fixture("magick-4bit-96x48.bmp"));
  ASSERT_TRUE(fourBit.contains("result")) << fourBit.dump();
  EXPECT_EQ(fourBit["result"]["sourceBpp"], 4);
  // The BMP-only choice still takes no other file, and leaves no file to fit again.
  Json png = choose(program, fixture("magick-gray-64x32.png"));
  // The same PNG was accepted above with anyImage; here the format is refused, not the file.
  EXPECT_EQ(png["error"]["message"], "不是有效的 Windows BMP 文件");
  // A BMP-only choice that succeeds also ends the earlier anyImage choice, so convertPicture
  // reports that no picture is there.
  ASSERT_TRUE(choose(program, fixture("pillow-24bit-64x32.bmp")).contains("result"));
  EXPECT_EQ(program.callError("convertPicture", {{"crop", {{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}}}})["code"],
            "picture_required");
}

}  // namespace
