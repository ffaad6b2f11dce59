# The Windows program, cross-built with cmake/toolchains/mingw-w64-x86_64.cmake (preset
# "windows"). It grows area by area: src/CMakeLists.txt stops where the areas with a
# Windows layer end, and tests/windows runs the unit tests of those areas under Wine.
enable_language(RC)
find_package(Threads REQUIRED)
# std::binary_semaphore on the system's semaphores: GCC 12's own, over its atomic waits,
# can miss a release where there is no futex, and std::stop_callback waits on one when
# it is removed while a stop runs it, which then hangs for good.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
# zlib from the mingw tree (libz-mingw-w64-dev), linked in like the runtime libraries.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# A header-only library of Debian's is the same for every target, but /usr/include as a
# whole must stay out of a Windows build: its folder is linked into one of our own.
function(talvex_debian_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/debian-headers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK /usr/include/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${root})
endfunction()

talvex_debian_headers(nlohmann_json::nlohmann_json nlohmann)
talvex_debian_headers(fmt::fmt fmt)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
# Boost.Beast and Asio for the browser shell's HTTP (libboost1.81-dev).
talvex_debian_headers(Boost::headers boost)
# CLI11 for the command line's options (libcli11-dev).
talvex_debian_headers(CLI11::CLI11 CLI)

include(cmake/EmbedAssets.cmake)
include(cmake/FactoryResource.cmake)
include(cmake/Layering.cmake)
add_subdirectory(src)
# The simulated radio's library: the program's demonstration radio, and the tests that
# run the radio in-process.
add_subdirectory(tools/radio-sim)
add_subdirectory(tools/firmware-pack)
add_subdirectory(app)

include(CTest)
if(BUILD_TESTING)
  # GoogleTest from Debian's sources (package googletest), built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_subdirectory(tests/windows)
endif()

# The installer and the portable zip (scripts/package-windows.sh).
add_subdirectory(packaging/windows)
