// Frames from the radio over USB serial: scrambled, up to 1024 payload bytes, arriving
// in pieces of any size among stray bytes.
#include "frame_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::BytesLink link({data, size});
  fuzzing::readFramesUntilFailure(link, true, cps::kSerialMaxPayload, size);
  return 0;
}
