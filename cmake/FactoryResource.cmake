# The factory resource that component repairs copy from, embedded gzip-compressed with
# its SHA-256. TALVEX_FACTORY_RESOURCE names the raw image (325088 bytes of the
# resource window from 0x056300); "synthetic" embeds the stand-in that
# scripts/make-synthetic-factory-resource.py makes, for builds that run the tests; empty
# embeds nothing, and every component repair is then refused.
set(TALVEX_FACTORY_RESOURCE "" CACHE STRING "Factory resource image to embed: a file, \"synthetic\" (tests) or empty")

function(talvex_embed_factory_resource target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_factory_resource.cpp")
  set(input "")
  set(synthetic OFF)
  set(depends ${PROJECT_SOURCE_DIR}/cmake/GenerateFactoryResource.cmake ${PROJECT_SOURCE_DIR}/cmake/HexBytes.cmake)
  if(TALVEX_FACTORY_RESOURCE STREQUAL "synthetic")
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(input "${CMAKE_BINARY_DIR}/factory-resource/synthetic.bin")
    set(script ${PROJECT_SOURCE_DIR}/scripts/make-synthetic-factory-resource.py)
    add_custom_command(
      OUTPUT "${input}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/factory-resource"
      COMMAND Python3::Interpreter ${script} "${input}"
      DEPENDS ${script}
      COMMENT "Making the synthetic factory resource")
    set(synthetic ON)
    list(APPEND depends "${input}")
  elseif(TALVEX_FACTORY_RESOURCE)
    get_filename_component(input "${TALVEX_FACTORY_RESOURCE}" ABSOLUTE)
    if(NOT EXISTS "${input}")
      message(FATAL_ERROR "TALVEX_FACTORY_RESOURCE: no file ${input}")
    endif()
    list(APPEND depends "${input}")
  endif()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DSYNTHETIC=${synthetic} -DOUT=${out}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/factory-resource -P ${PROJECT_SOURCE_DIR}/cmake/GenerateFactoryResource.cmake
    DEPENDS ${depends}
    COMMENT "Embedding the factory resource")
  target_sources(${target} PRIVATE "${out}")
  set_source_files_properties("${out}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # Where tests find the image that was embedded (empty when none was).
  set(TALVEX_FACTORY_RESOURCE_IMAGE "${input}" PARENT_SCOPE)
endfunction()
