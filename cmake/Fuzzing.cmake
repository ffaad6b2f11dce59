# The libFuzzer build (preset "fuzz", clang only): every library is instrumented for
# coverage and checked by AddressSanitizer and UndefinedBehaviorSanitizer; only the
# targets in tests/fuzz link libFuzzer's driver.
option(TALVEX_FUZZ "Build the libFuzzer targets of tests/fuzz" OFF)
if(TALVEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TALVEX_FUZZ needs clang (the fuzz preset picks clang++-19)")
  endif()
  if(TALVEX_SANITIZE)
    message(FATAL_ERROR "TALVEX_FUZZ brings its own sanitizers; leave TALVEX_SANITIZE empty")
  endif()
  set(talvex_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(-fsanitize=fuzzer-no-link ${talvex_fuzz_sanitizers} -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  # clang flags libstdc++ 12's own use of std::get_temporary_buffer (std::stable_sort)
  # as deprecated; GCC's builds keep checking the project's code for deprecations.
  add_compile_options(-Wno-deprecated-declarations)
  add_link_options(${talvex_fuzz_sanitizers})
endif()
