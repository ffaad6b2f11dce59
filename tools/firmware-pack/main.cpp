// firmware-pack: wraps a raw application image into a firmware container.

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "cps/maintenance/firmware_container.hpp"
#include "cps/platform/files.hpp"
#include "firmware_pack.hpp"

// Checks the arguments, reads and checks the image, packs it with the version and writes the
// result. Exit status 2 stands for wrong arguments, 1 for an image or output that cannot be used.
int main(int argc, char** argv) {
  if (argc != 5 || std::string_view(argv[1]) != "--version") {
    std::cerr << "usage: firmware-pack --version VERSION RAW_IMAGE CONTAINER\n";
    return 2;
  }
  auto raw = cps::readFileLimited(argv[3], cps::kFirmwareContainerMax);
  if (!raw) {
    std::cerr << "firmware-pack: " << raw.error().text() << "\n";
    return 1;
  }
  // packFirmware splits the image at this offset, which a shorter span does not have.
  if (raw->size() < cps::kFirmwareVersionOffset) {
    std::cerr << "firmware-pack: " << argv[3] << " is shorter than " << cps::kFirmwareVersionOffset << " bytes\n";
    return 1;
  }
  const std::string_view version = argv[2];
  // The upper bound leaves at least one zero in the version field.
  if (version.empty() || version.size() >= cps::kFirmwareVersionBytes) {
    std::cerr << "firmware-pack: the version must have 1 to 15 characters\n";
    return 2;
  }
  cps::Bytes container = firmwarepack::packFirmware(*raw, version);
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
  // A failed open or write leaves the stream failed, so one check after the flush covers them all.
  if (!out.flush()) {
    std::cerr << "firmware-pack: cannot write " << argv[4] << "\n";
    return 1;
  }
  return 0;
}
