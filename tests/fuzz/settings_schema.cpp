// Settings schema documents as the loader checks them at start. A schema that loads
// finds each of its fields by identifier, each 1..56 bytes wholly inside a region it
// knows, and orders its groups, each once.
#include <set>
#include <string>

#include "cps/config/settings_schema.hpp"
#include "cps/memory/memory_map.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto schema = cps::LoadSettingsSchema(fuzzing::text({data, size}));
  if (!schema) return 0;
  for (const auto& field : schema->fields) {
    fuzzing::expect(schema->find(field.ID) == &field, "each field found by its identifier");
    fuzzing::expect(field.Length >= 1 && field.Length <= 56, "each field 1..56 bytes long");
    const cps::Region* region = cps::settingRegion(field);
    fuzzing::expect(region != nullptr && region->Address <= field.Offset &&
                        std::uint64_t{field.Offset} + static_cast<std::uint64_t>(field.Length) <=
                            std::uint64_t{region->Address} + region->Size,
                    "each field inside a known region");
  }
  const auto groups = cps::orderedSettingsGroups(*schema);
  std::set<std::string> listed;
  for (const auto& group : groups) fuzzing::expect(listed.insert(group.id).second, "each group listed once");
  return 0;
}
