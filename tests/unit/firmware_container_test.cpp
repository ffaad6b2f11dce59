// Firmware containers and the vector-table checks, on the assembled test application
// and on images and containers broken by hand.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cps/core/crc16.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/maintenance/firmware_container.hpp"
#include "cps/platform/files.hpp"
#include "firmware_pack.hpp"

namespace {

using cps::Bytes;
using ::testing::HasSubstr;

// Loads the raw test application. value() makes a missing or oversized file end the test at once.
Bytes testImage() { return cps::readFileLimited(TEST_FIRMWARE_RAW, 1 << 20).value(); }

// An image of `size` bytes: the test application's vector table and code, zeros after it.
Bytes imageOfSize(std::size_t size) {
  // A size below that of the test application cuts the image; a larger one appends zeros.
  Bytes image = testImage();
  image.resize(size, 0);
  return image;
}

// Vectors are 32-bit little-endian words, so entry 47 lies at byte 188. The image must reach that
// far.
void setVector(Bytes& image, std::size_t index, std::uint32_t value) { cps::LeView(image).setU32(index * 4, value); }

TEST(FirmwareContainer, TheAssembledApplicationOpensWithItsReport) {
  const Bytes raw = testImage();
  const Bytes container = cps::readFileLimited(TEST_FIRMWARE_CONTAINER, 1 << 20).value();
  auto firmware = cps::ParseFirmware(container);
  ASSERT_TRUE(firmware) << firmware.error().text();
  EXPECT_EQ(firmware->Raw, raw);
  EXPECT_EQ(firmware->Container, container);
  EXPECT_EQ(firmware->Version, TEST_FIRMWARE_VERSION);
  EXPECT_TRUE(firmware->FlashVersionCompatible());

  // The last two bytes of a container hold its CRC, low byte first.
  const std::uint16_t crc = cps::ConstLeView(container).u16(container.size() - 2);
  EXPECT_EQ(firmware->CRC, crc);
  // ordered_json keeps the order of insertion, so comparing the dumps checks the order of the
  // fields as well as their values. The container is 18 bytes longer than the image: 16 for the
  // version field and 2 for the CRC. The reset vector 0x080020C1 is the first address after the 48
  // vectors, 0x08002000 + 0xC0, with the Thumb bit set.
  nlohmann::ordered_json expected = {
      {"format", "brevane-xor128-crc16xmodem"},
      {"containerBytes", raw.size() + 18},
      {"containerSha256", cps::digestBytes(container)},
      {"version", TEST_FIRMWARE_VERSION},
      {"crc16Xmodem", cps::formatMessage("0x%04X", crc)},
      {"crcValue", crc},
      {"crcValid", true},
      {"rawBytes", raw.size()},
      {"rawSha256", cps::digestBytes(raw)},
      {"applicationBase", "0x08002000"},
      {"imageEndExclusive", cps::hex32(0x08002000 + static_cast<std::uint32_t>(raw.size()))},
      {"initialSp", "0x20004000"},
      {"resetVector", "0x080020C1"},
      {"vectorCount", 48},
      {"structuralChecks", "通过"},
      {"fitsConservativeLimit", true},
      {"flashLimit", "0x08020000"},
  };
  EXPECT_EQ(nlohmann::ordered_json(firmware->Report).dump(), expected.dump());
}

struct ContainerCase {
  std::string name;
  // A function, so that each container is built only when its case runs.
  std::function<Bytes()> make;
  std::string error;  // empty: opens
};

Bytes withStoredCrc(Bytes container, std::uint16_t crc) {
  // Changes only the stored value; the body keeps its bytes, so the CRC calculated over it stays
  // the same.
  cps::LeView(container).setU16(container.size() - 2, crc);
  return container;
}

Bytes packed(std::size_t rawSize, std::string_view version = "8.01.49") {
  // Gives a container of rawSize + 18 bytes with a matching CRC.
  return firmwarepack::packFirmware(imageOfSize(rawSize), version);
}

Bytes withField(std::initializer_list<std::uint8_t> bytes) {
  // Fills the 16-byte version field byte by byte, so that a case can break its layout while the
  // CRC still matches. Bytes not given become zero.
  Bytes field(bytes);
  field.resize(16, 0);
  return firmwarepack::packFirmware(testImage(), field);
}

TEST(FirmwareContainer, ChecksRunInOrderAndTheFirstFailureIsTheResult) {
  // The size limits are those of the image plus 18: 8192 gives 8210 and 122880 gives 122898. In
  // the version field 15 characters leave room for the closing NUL, while 16 do not. The version
  // cases have a correct CRC, so they get past that check and reach the one they are about.
  const std::vector<ContainerCase> cases = {
      {"8209 bytes", [] { return Bytes(8209, 0); }, "升级文件长度 8209 B 不在 8210..122898 B 范围内"},
      {"122899 bytes", [] { return Bytes(122899, 0); }, "升级文件长度 122899 B 不在 8210..122898 B 范围内"},
      {"8210 bytes", [] { return packed(8192); }, ""},
      {"122898 bytes", [] { return packed(122880); }, ""},
      {"CRC stored big-endian",
       [] {
         Bytes c = packed(9000);
         const std::uint16_t crc = cps::ConstLeView(c).u16(c.size() - 2);
         // Swaps the two bytes, so 0x1234 would become 0x3412.
         return withStoredCrc(c, static_cast<std::uint16_t>((crc << 8) | (crc >> 8)));
       },
       "升级文件 CRC16/XMODEM 不符：文件 0x"},
      {"a changed body byte",
       [] {
         Bytes c = packed(9000);
         // Flips one bit after packing, so the stored CRC no longer matches the body.
         c[100] ^= 1;
         return c;
       },
       "升级文件 CRC16/XMODEM 不符"},
      {"16 printable characters", [] { return firmwarepack::packFirmware(testImage(), Bytes(16, '8')); },
       "升级文件版本字段缺少 NUL 或长度无效"},
      {"empty version", [] { return withField({0}); }, "升级文件版本字段缺少 NUL 或长度无效"},
      {"byte after the NUL", [] { return withField({'8', '.', '0', '1', '.', '4', '9', 0, 'x'}); },
       "升级文件版本字段 NUL 之后必须补零"},
      {"control character", [] { return withField({'8', '\t', '1', 0}); }, "升级文件版本字段必须是可打印 ASCII"},
      {"15 characters", [] { return firmwarepack::packFirmware(testImage(), "8.01.49-abcdefg"); }, ""},
      {"image check after the container's",
       [] {
         Bytes raw = testImage();
         // The image is spoiled before packing. Length, CRC and version are then in order, and the
         // error can only come from the check of the image.
         setVector(raw, 1, 0);
         return firmwarepack::packFirmware(raw, "8.01.49");
       },
       "复位向量不能为零"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto firmware = cps::ParseFirmware(c.make());
    if (c.error.empty()) {
      EXPECT_TRUE(firmware) << firmware.error().text();
    } else {
      ASSERT_FALSE(firmware);
      // The expected text may be a part of the message, since some cases leave out the values that
      // follow.
      EXPECT_THAT(firmware.error().text(), HasSubstr(c.error));
    }
  }
}

TEST(FirmwareContainer, ABigEndianCrcNamesBothValues) {
  Bytes c = packed(9000);
  // The CRC covers everything before its own two bytes, the version field included.
  const std::uint16_t crc = cps::crc16Xmodem(std::span(c).first(c.size() - 2));
  const auto swapped = static_cast<std::uint16_t>((crc << 8) | (crc >> 8));
  auto firmware = cps::ParseFirmware(withStoredCrc(c, swapped));
  ASSERT_FALSE(firmware);
  EXPECT_EQ(firmware.error().text(),
            cps::formatMessage("升级文件 CRC16/XMODEM 不符：文件 0x%04X，计算 0x%04X", swapped, crc));
}

TEST(FirmwareContainer, TheLargestImageOpensButDoesNotFitTheConservativeLimit) {
  // 122624 is 0x1DF00, so the largest image that fits ends at 0x0801FF00. The largest that opens,
  // 122880 or 0x1E000 bytes, ends 256 bytes later at 0x08020000.
  const std::vector<std::pair<std::size_t, bool>> sizes = {{122624, true}, {122625, false}, {122880, false}};
  for (auto [size, fits] : sizes) {
    SCOPED_TRACE(size);
    auto firmware = cps::ParseFirmware(packed(size));
    ASSERT_TRUE(firmware) << firmware.error().text();
    EXPECT_EQ(firmware->Report.fitsConservativeLimit, fits);
    EXPECT_EQ(firmware->Report.imageEndExclusive, cps::hex32(0x08002000 + static_cast<std::uint32_t>(size)));
  }
  EXPECT_EQ(cps::ParseFirmware(packed(122880))->Report.imageEndExclusive, "0x08020000");
}

// Something must follow 8.01, but it need not be a dot: 8.010 is accepted and 8.01 alone is not. A
// version that may not be flashed still opens, because the two questions are answered separately.
TEST(FirmwareContainer, OnlyEightZeroOneVersionsMayBeFlashed) {
  const std::vector<std::pair<std::string, bool>> versions = {
      {"8.01.49", true}, {"8.01.x", true}, {"8.010", true}, {"8.01", false}, {"8.02.16", false}, {"08.01.49", false}};
  for (const auto& [version, compatible] : versions) {
    SCOPED_TRACE(version);
    auto firmware = cps::ParseFirmware(packed(9000, version));
    ASSERT_TRUE(firmware) << firmware.error().text();
    EXPECT_EQ(firmware->FlashVersionCompatible(), compatible);
  }
}

struct ImageCase {
  std::string name;
  // Changes the image in place after it has been brought to size.
  std::function<void(Bytes&)> spoil;
  std::string error;
  // The default is the end of the flash, the highest limit that is accepted: 0x08020001 is
  // refused.
  std::uint32_t limit = 0x08020000;
  std::size_t size = 10000;
};

TEST(FirmwareImage, VectorChecksRunInOrder) {
  // The table is 48 vectors of 4 bytes, so 191 bytes and a limit of 0x080020BF both fall one short
  // of it. The stack pointer may equal the end of SRAM, 0x20004000, since a push lowers it before
  // storing. With vectors 46 and 12 both spoiled, the lower index is reported. Targets are
  // compared without the Thumb bit: 10000 is 0x2710, so 0x08004711 means 0x08004710, the first
  // address past the image. Entry 48 starts at byte 192 and belongs to the code.
  const std::vector<ImageCase> cases = {
      {"191 bytes", [](Bytes&) {}, "应用镜像只有 191 B，向量表至少需要 192 B", 0x08020000, 191},
      {"limit inside the vector table", [](Bytes&) {}, "应用镜像上限 0x080020BF 无效", 0x080020BF},
      {"limit past the flash", [](Bytes&) {}, "应用镜像上限 0x08020001 无效", 0x08020001},
      {"image over the limit", [](Bytes&) {}, "应用镜像 10000 B 超过上限 9999 B", 0x08002000 + 9999},
      {"image at the limit", [](Bytes&) {}, "", 0x08002000 + 10000},
      {"unaligned SP", [](Bytes& i) { setVector(i, 0, 0x20003FFC); },
       "初始 SP 0x20003FFC 必须是 16 KiB SRAM 内 8 字节对齐的地址"},
      {"SP at SRAM start", [](Bytes& i) { setVector(i, 0, 0x20000000); }, "初始 SP 0x20000000"},
      {"SP past SRAM", [](Bytes& i) { setVector(i, 0, 0x20004008); }, "初始 SP 0x20004008"},
      {"SP at SRAM end", [](Bytes& i) { setVector(i, 0, 0x20004000); }, ""},
      {"SP low in SRAM", [](Bytes& i) { setVector(i, 0, 0x20000008); }, ""},
      {"zero reset", [](Bytes& i) { setVector(i, 1, 0); }, "复位向量不能为零"},
      {"reserved 4", [](Bytes& i) { setVector(i, 4, 0x080020C1); }, "保留向量 4 必须为零，实际为 0x080020C1"},
      {"reserved 13", [](Bytes& i) { setVector(i, 13, 7); }, "保留向量 13 必须为零，实际为 0x00000007"},
      {"reserved 46 before 12", [](Bytes& i) { setVector(i, 46, 1); setVector(i, 12, 2); },
       "保留向量 12 必须为零，实际为 0x00000002"},
      {"reserved 46", [](Bytes& i) { setVector(i, 46, 0xFFFFFFFF); }, "保留向量 46 必须为零，实际为 0xFFFFFFFF"},
      {"reset without Thumb bit", [](Bytes& i) { setVector(i, 1, 0x080020C0); }, "向量 1 缺少 Thumb 状态位"},
      {"IRQ without Thumb bit", [](Bytes& i) { setVector(i, 47, 0x080020D4); }, "向量 47 缺少 Thumb 状态位"},
      {"reset into the vector table", [](Bytes& i) { setVector(i, 1, 0x080020BF); },
       "向量 1 目标 0x080020BE 不在镜像代码区"},
      {"handler below the image", [](Bytes& i) { setVector(i, 2, 0x08001001); }, "向量 2 目标 0x08001000 不在镜像代码区"},
      {"handler at the last halfword", [](Bytes& i) { setVector(i, 3, 0x08002000 + 10000 - 2 + 1); }, ""},
      {"handler past the image", [](Bytes& i) { setVector(i, 3, 0x08002000 + 10000 + 1); },
       "向量 3 目标 0x08004710 不在镜像代码区"},
      {"zero handlers are skipped", [](Bytes& i) { setVector(i, 2, 0); setVector(i, 47, 0); }, ""},
      {"vector 48 is code, not checked", [](Bytes& i) { setVector(i, 48, 0x12345678); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh image, so changes do not carry over to the next one.
    Bytes image = imageOfSize(c.size);
    c.spoil(image);
    auto checked = cps::verifyFirmwareImage(image, c.limit);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      ASSERT_FALSE(checked);
      // For several stack pointer cases the expected text is just the start of the message.
      EXPECT_THAT(checked.error().text(), HasSubstr(c.error));
    }
  }
}

TEST(FirmwareImage, ReportsTheVectorsAndTheLimitUsed) {
  Bytes image = imageOfSize(300);
  // The limit passed in must come back in the report in place of the end of the flash.
  auto checked = cps::verifyFirmwareImage(image, 0x0801FF00);
  ASSERT_TRUE(checked) << checked.error().text();
  EXPECT_EQ(checked->initialSp, 0x20004000u);
  EXPECT_EQ(checked->resetVector, 0x080020C1u);
  EXPECT_EQ(checked->report.flashLimit, "0x0801FF00");
  // 300 is 0x12C, which added to the base 0x08002000 gives the first address after the image.
  EXPECT_EQ(checked->report.imageEndExclusive, "0x0800212C");
  EXPECT_EQ(checked->report.rawBytes, 300u);
}

}  // namespace
