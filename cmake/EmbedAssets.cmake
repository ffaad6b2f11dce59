# Turns every file under a folder into a generated C++ table of {path, mime, bytes},
# so the program never reads its page from disk at run time.
function(talvex_embed_assets target dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp")
  set(inputs "")
  foreach(f IN LISTS files)
    list(APPEND inputs "${dir}/${f}")
  endforeach()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DASSET_DIR=${dir} -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/GenerateAssets.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/GenerateAssets.cmake
    COMMENT "Embedding page assets")
  target_sources(${target} PRIVATE "${out}")
endfunction()
