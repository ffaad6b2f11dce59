# Sanitizer builds also turn on the standard library's own bounds and precondition
# checks, which cost little beside the sanitizer. A false value (empty, or OFF as a
# build folder made before may hold) means none.
if(TALVEX_SANITIZE STREQUAL "address")
  set(talvex_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(TALVEX_SANITIZE STREQUAL "thread")
  set(talvex_sanitizer_flags -fsanitize=thread)
elseif(TALVEX_SANITIZE)
  message(FATAL_ERROR "TALVEX_SANITIZE must be empty, \"address\" or \"thread\", not \"${TALVEX_SANITIZE}\"")
endif()
if(talvex_sanitizer_flags)
  add_compile_options(${talvex_sanitizer_flags} -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(${talvex_sanitizer_flags})
endif()
