# Fails when a file includes a header of an area that its own area may not reach.
# Run as: cmake -DSOURCE_DIR=<repo>/src -P check_layering.cmake
#
# Each entry: an area, then the areas (comma-separated) its files may include besides
# its own.
set(layers
  "cps/core:"
  "cps/platform:cps/core"
  "cps/text:cps/core"
  "cps/link:cps/core,cps/text"
  "cps/session:cps/core,cps/text,cps/link"
  "cps/memory:cps/core,cps/text,cps/link,cps/session"
  "cps/channels:cps/core,cps/text,cps/link,cps/session,cps/memory,cps/platform"
  "cps/config:cps/core,cps/text,cps/link,cps/session,cps/memory,cps/channels,cps/platform"
  "cps/maintenance:cps/core,cps/text,cps/link,cps/session,cps/memory,cps/channels,cps/config,cps/platform"
  "ble:cps/core,cps/text,cps/link"
  "ui:cps,ble"
  "shell:cps,ble,ui"
)

function(area_of path out)
  foreach(entry IN LISTS layers)
    string(REGEX REPLACE ":.*" "" area "${entry}")
    if(path MATCHES "^${area}/")
      set(${out} "${area}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(allowed_of area out)
  foreach(entry IN LISTS layers)
    if(entry MATCHES "^${area}:(.*)$")
      string(REPLACE "," ";" others "${CMAKE_MATCH_1}")
      set(${out} "${area};${others}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
set(violations "")
foreach(file IN LISTS files)
  area_of("${file}" own)
  if(own STREQUAL "")
    string(APPEND violations "\n  ${file}: not in any declared area")
    continue()
  endif()
  allowed_of("${own}" allowed)
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      string(APPEND violations "\n  ${file}: \"${header}\" does not name its area")
      continue()
    endif()
    set(ok FALSE)
    foreach(area IN LISTS allowed)
      if(header MATCHES "^${area}/")
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      string(APPEND violations "\n  ${file} (${own}) includes \"${header}\"")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that reach up or sideways:${violations}")
endif()
list(LENGTH files count)
message(STATUS "layering: ${count} files checked")
