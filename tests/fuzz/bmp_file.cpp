// BMP files for the startup picture: every depth, top-down and bottom-up, RLE, bit
// fields, truncated. A picture that converts has the radio's 1024 pixel bytes, a
// preview, and reads back from its own container.
#include "cps/maintenance/picture.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto picture = cps::ParseBMP({data, size});
  if (!picture) return 0;
  fuzzing::expect(picture->Pixels.size() == cps::kPicturePixelBytes, "the radio's 1024 pixel bytes");
  fuzzing::expect(!picture->PNG.empty(), "a preview");
  fuzzing::expect(picture->SourceWidth > 0 && picture->SourceHeight > 0, "the file's own size");
  auto stored = cps::DecodePictureContainer(cps::encodePictureContainer(picture->Pixels));
  fuzzing::expect(stored.has_value() && stored->Pixels == picture->Pixels, "the picture to read back from its container");
  return 0;
}
