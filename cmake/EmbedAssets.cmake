# The page as the program serves it, in the build folder: the files at the top of `src`
# (index.html, style.css) as written, and app.js with every module it imports bundled and
# minified into one app.js by esbuild. Sets `outdir` and `outfiles` in the caller.
# Without esbuild the page is served as its separate modules.
function(talvex_bundle_page src outdir outfiles)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${src}/*")
  find_program(ESBUILD esbuild)
  if(NOT ESBUILD)
    message(STATUS "esbuild not found: the page is embedded as separate modules")
    set(${outdir} "${src}" PARENT_SCOPE)
    set(${outfiles} "${sources}" PARENT_SCOPE)
    return()
  endif()
  set(page "${CMAKE_CURRENT_BINARY_DIR}/page")
  file(GLOB tops RELATIVE "${src}" CONFIGURE_DEPENDS "${src}/*.html" "${src}/*.css")
  set(outputs "${page}/app.js")
  set(copies "")
  foreach(f IN LISTS tops)
    list(APPEND outputs "${page}/${f}")
    list(APPEND copies "${src}/${f}")
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${page}"
    COMMAND ${ESBUILD} "${src}/app.js" --bundle --minify --format=esm --target=es2022 --legal-comments=none
            --log-level=warning "--outfile=${page}/app.js"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${copies} "${page}/"
    DEPENDS ${sources}
    COMMENT "Bundling the page")
  set(${outdir} "${page}" PARENT_SCOPE)
  set(${outfiles} "${outputs}" PARENT_SCOPE)
endfunction()

# Turns every file under a folder into a generated C++ table of {path, mime, bytes},
# so the program never reads its page from disk at run time. `inputs` are the files
# the table is made from (rebuilt when one changes).
function(talvex_embed_assets target dir inputs)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp")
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
