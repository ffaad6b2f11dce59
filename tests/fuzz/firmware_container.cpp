// Firmware files and the images inside them. The first byte says what the rest is: a
// container as it stands (its length and CRC checked first), or a 16-byte version
// field and an application image (filled to 8 KiB with erased flash) that our own
// packer puts into a valid container, so that the image checks behind the CRC are
// reached. A container that opens gives back the image it was made from.
#include <algorithm>

#include "cps/maintenance/firmware_container.hpp"
#include "firmware_pack.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr std::size_t kSpliceOffset = 8192;

void openContainer(std::span<const std::uint8_t> container) {
  auto firmware = cps::ParseFirmware(container);
  if (!firmware) return;
  fuzzing::expect(firmware->Container.size() == container.size(), "the container kept whole");
  fuzzing::expect(cps::verifyFirmwareImage(firmware->Raw, cps::kApplicationFlashEnd).has_value(),
                  "an opened container's image to pass the image checks");
}

void packAndOpen(fuzzing::Input& in) {
  const auto field = in.take(16);
  const auto image = in.rest();
  cps::Bytes raw(std::max(image.size(), kSpliceOffset), 0xFF);
  std::ranges::copy(image, raw.begin());
  cps::Bytes versionField(16, 0);
  std::ranges::copy(field, versionField.begin());

  const auto verified = cps::verifyFirmwareImage(raw, cps::kApplicationFlashEnd);
  const cps::Bytes container = firmwarepack::packFirmware(raw, versionField);
  auto firmware = cps::ParseFirmware(container);
  if (!firmware) return;
  fuzzing::expect(verified.has_value(), "a container to open only with an image that passes the checks");
  fuzzing::expect(firmware->Raw == raw, "the image back as it was packed");
  fuzzing::expect(firmware->Version.size() <= 16, "a version from the 16-byte field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  if (in.byte() % 2 == 0) {
    openContainer(in.rest());
  } else {
    packAndOpen(in);
  }
  return 0;
}
