// The startup picture's container as read from the radio's memory. One that decodes is
// stored again and decodes to the same pixels.
#include "cps/maintenance/picture.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto picture = cps::DecodePictureContainer({data, size});
  if (!picture) return 0;
  fuzzing::expect(picture->Pixels.size() == cps::kPicturePixelBytes, "the radio's 1024 pixel bytes");
  const cps::Bytes container = cps::encodePictureContainer(picture->Pixels);
  auto again = cps::DecodePictureContainer(container);
  fuzzing::expect(again.has_value() && again->Pixels == picture->Pixels, "a stored picture to read back the same");
  fuzzing::expect(again->ContainerSHA256 == picture->ContainerSHA256, "the digest to be of the pixels' container");
  return 0;
}
