// Backup files: JSON read and checked as a restore reads them. A backup that parses is
// written out again; that text reads back and is written the same, and the check
// says the same of both.
#include "cps/maintenance/backup.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto backup = cps::ParseBackup({data, size});
  if (!backup) return 0;
  const bool valid = cps::ValidateBackup(*backup).has_value();

  auto text = cps::EncodeBackup(*backup);
  if (!text) return 0;
  auto again = cps::ParseBackup({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
  fuzzing::expect(again.has_value(), "a written backup to read back");
  fuzzing::expect(cps::ValidateBackup(*again).has_value() == valid, "a written backup to check as its source did");
  auto twice = cps::EncodeBackup(*again);
  fuzzing::expect(twice.has_value() && *twice == *text, "a backup read back to be written the same");
  return 0;
}
