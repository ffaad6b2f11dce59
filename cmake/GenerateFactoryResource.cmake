# Writes the source of cps::factoryResourceGzip(), cps::factoryResourceDigest() (the
# SHA-256 of the raw image, 32 bytes) and cps::factoryResourceSynthetic() from INPUT
# (empty: no factory resource). WORK holds the compressed copy.
include(${CMAKE_CURRENT_LIST_DIR}/HexBytes.cmake)

set(gzipBytes "")
set(gzipSize 0)
set(digestBytes "")
set(digestSize 0)
if(INPUT)
  file(MAKE_DIRECTORY "${WORK}")
  set(compressed "${WORK}/factory-resource.gz")
  file(ARCHIVE_CREATE OUTPUT "${compressed}" PATHS "${INPUT}" FORMAT raw COMPRESSION GZip)
  talvex_hex_bytes("${compressed}" gzipBytes gzipSize)
  file(SHA256 "${INPUT}" digest)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," digestBytes "${digest}")
  set(digestSize 32)
endif()
if(SYNTHETIC)
  set(synthetic true)
else()
  set(synthetic false)
endif()

set(body "// Generated at build time.
#include <cstdint>
#include <span>

namespace cps {
namespace {
const std::uint8_t kGzip[] = {${gzipBytes}0};
const std::uint8_t kDigest[] = {${digestBytes}0};
}  // namespace

std::span<const std::uint8_t> factoryResourceGzip() { return {kGzip, ${gzipSize}}; }
std::span<const std::uint8_t> factoryResourceDigest() { return {kDigest, ${digestSize}}; }
bool factoryResourceSynthetic() { return ${synthetic}; }

}  // namespace cps
")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
