// The file a resource repair keeps of the sectors it overwrites. One that passes its
// checks is written again and reads back with the same sectors.
#include "cps/maintenance/resource_repair_backup.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto backup = cps::parseRepairBackup({data, size});
  if (!backup) return 0;
  for (const auto& sector : backup->Sectors) fuzzing::expect(sector.Data.size() == 4096, "whole sectors");
  const std::string text = cps::encodeRepairBackup(*backup);
  auto again = cps::parseRepairBackup({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  fuzzing::expect(again.has_value(), "a written repair backup to read back");
  fuzzing::expect(again->Version == backup->Version && again->Port == backup->Port &&
                      again->Sectors.size() == backup->Sectors.size(),
                  "a repair backup to read back the same");
  for (std::size_t i = 0; i < again->Sectors.size(); ++i) {
    fuzzing::expect(again->Sectors[i].Address == backup->Sectors[i].Address &&
                        again->Sectors[i].Data == backup->Sectors[i].Data,
                    "each sector to read back the same");
  }
  fuzzing::expect(cps::encodeRepairBackup(*again) == text, "a repair backup read back to be written the same");
  return 0;
}
