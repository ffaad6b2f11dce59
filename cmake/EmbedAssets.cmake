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
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/GenerateAssets.cmake ${PROJECT_SOURCE_DIR}/cmake/HexBytes.cmake
    COMMENT "Embedding page assets")
  target_sources(${target} PRIVATE "${out}")
  # Page edits regenerate it; kept out of the unity batches so they rebuild alone.
  set_source_files_properties("${out}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Compiles one file into `target` as `std::string_view namespace::function()`, declared
# by a header of the target's own.
function(talvex_embed_file target input namespace function)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${function}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUT=${out} -DNAMESPACE=${namespace} -DFUNCTION=${function}
            -P ${PROJECT_SOURCE_DIR}/cmake/GenerateEmbeddedFile.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/GenerateEmbeddedFile.cmake ${PROJECT_SOURCE_DIR}/cmake/HexBytes.cmake
    COMMENT "Embedding ${function}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
