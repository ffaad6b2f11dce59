# Writes a C++ source whose function NAMESPACE::FUNCTION() returns the bytes of INPUT.
include(${CMAKE_CURRENT_LIST_DIR}/HexBytes.cmake)

talvex_hex_bytes("${INPUT}" bytes size)
set(body "// Generated at build time.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconst unsigned char kBytes[] = {${bytes}0};\n}  // namespace\n\nstd::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kBytes), ${size}}; }\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
