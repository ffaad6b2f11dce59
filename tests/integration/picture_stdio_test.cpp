// The startup picture through the program over --stdio against the radio-sim program:
// BMP files of each depth converted and written, and the files it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

constexpr std::uint32_t kPictureAt = 0x45000;

// The container of the checkerboard that scripts/make-test-bmps.sh draws, stretched
// from a source of `width` x `height`.
Bytes boardContainer(int width, int height) {
  Bytes container{0x5A, 0x5A, 0xBC, 0x9A, 0x00, 0x04, 0x00, 0x00};
  container.resize(1032, 0);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      if (testing_support::stretchedCheckerboardDark(x, y, width, height)) container[8 + (y / 8) * 128 + x] |= 1u << (y % 8);
    }
  }
  return container;
}

fs::path fixture(const std::string& name) { return fs::path(TEST_FIXTURES_DIR) / "bmp" / name; }

class PictureStdioTest : public testing_support::StdioProgramTest {
 protected:
  static void connect(CpsProgram& program, RadioSim& sim) {
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }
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
  for (const Case& c : cases) {
    Json chosen = choose(program, fixture(c.file));
    ASSERT_TRUE(chosen.contains("result")) << chosen.dump();
    const Json info = chosen["result"];
    const Bytes expected = boardContainer(c.width, c.height);
    const std::string digest = cps::digestBytes(expected);
    EXPECT_EQ(info["containerSha256"], digest) << c.file;
    EXPECT_EQ(info["sourceWidth"], c.width);
    EXPECT_EQ(info["sourceHeight"], c.height);
    EXPECT_EQ(info["sourceBpp"], c.depth);
    EXPECT_EQ(info["path"], fixture(c.file).string());
    EXPECT_EQ(info["confirmation"], "WRITE PICTURE " + digest.substr(0, 8));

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
  EXPECT_EQ(read["containerSha256"], cps::digestBytes(boardContainer(256, 128)));
  EXPECT_EQ(read["sourceBpp"], 1);
  EXPECT_EQ(read["path"], "");
  EXPECT_EQ(read["containerBytes"], 1032);
  const Bytes png = cps::decodeBase64("png", read["pngBase64"].get<std::string>()).value_or(Bytes{});
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
}

TEST_F(PictureStdioTest, WritingThePictureTheRadioShowsWritesNothing) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(program, sim);
  sim.setBytes(kPictureAt, hexOf(boardContainer(128, 64)));
  ASSERT_EQ(sim.control("forget"), "ok");
  Json chosen = choose(program, fixture("pillow-1bit-128x64.bmp"));
  ASSERT_TRUE(chosen.contains("result"));
  ASSERT_TRUE(program.call("writePicture", {{"confirmation", chosen["result"]["confirmation"]}}).is_object());
  EXPECT_EQ(sim.control("written"), "ok");
}

TEST_F(PictureStdioTest, RefusesFourBitAndRunLengthFilesAndKeepsTheEarlierChoice) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(program, sim);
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
  for (const Case& c : cases) {
    Json refused = choose(program, fixture(c.file));
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["message"], c.error);
  }
  ASSERT_TRUE(program.call("writePicture", {{"confirmation", first["result"]["confirmation"]}}).is_object());
  EXPECT_EQ(sim.bytes(kPictureAt, 1032), boardContainer(64, 32));
}

}  // namespace
