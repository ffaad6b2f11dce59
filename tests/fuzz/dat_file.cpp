// DAT project files of the maker's program. The file is always 0xD7000 bytes, so the
// input fills its configuration regions one after the other over an erased file (a
// short input leaves the rest erased). A file that imports exports again from its
// envelope, and that export imports to the same regions; the envelope decodes to the
// original bytes.
#include <algorithm>

#include "cps/channels/dat_project.hpp"
#include "fuzz_support.hpp"

namespace {

cps::Bytes datFile(fuzzing::Input& in) {
  cps::Bytes file(cps::kDATBytes, 0xFF);
  for (const cps::DATRegion& region : cps::kDATRegions) {
    const auto piece = in.take(region.Size);
    std::ranges::copy(piece, file.begin() + region.Address);
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A file of another length is refused before anything is read.
  fuzzing::expect(!cps::ImportDAT({data, size}, true).has_value() || size == cps::kDATBytes, "only 0xD7000 B files");

  fuzzing::Input in(data, size);
  const cps::Bytes file = datFile(in);
  auto imported = cps::ImportDAT(file, true);
  if (!imported) return 0;
  fuzzing::expect(imported->Original == file, "the original kept whole");
  auto original = cps::DecodeDATEnvelope(imported->Envelope);
  fuzzing::expect(original.has_value() && *original == file, "the envelope to decode to the file");

  auto exported = cps::ExportDAT(&imported->Envelope, imported->Regions);
  fuzzing::expect(exported.has_value(), "an imported file to export");
  fuzzing::expect(exported->File == file, "an unchanged import to export the same file");
  auto again = cps::ImportDAT(exported->File, true);
  fuzzing::expect(again.has_value() && again->Regions == imported->Regions, "an export to import the same regions");
  return 0;
}
