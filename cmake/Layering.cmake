# The dependency graph is the targets' own links. Each target whose files
# tests/layering checks is registered here with the folder that holds its files;
# at the end of configuring, the graph is written out for the check to read.

# Files under <prefix> (relative to the project, e.g. "src/cps/core/"; the longest
# matching prefix wins) belong to <target>. INTERNAL names headers of the prefix's
# folder that no other target may include.
function(talvex_layering_area target prefix)
  cmake_parse_arguments(AREA "" "" "INTERNAL" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TALVEX_LAYERING_AREAS ${target})
  set_target_properties(${target} PROPERTIES TALVEX_LAYERING_PREFIX "${prefix}")
  string(REGEX MATCH "^.*/" folder "${prefix}")
  list(TRANSFORM AREA_INTERNAL PREPEND "${folder}")
  set_target_properties(${target} PROPERTIES TALVEX_INTERNAL_HEADERS "${AREA_INTERNAL}")
endfunction()

# An include the graph does not allow, allowed by name while it lasts:
#   talvex_layering_exception(<target> <file>: <header>... [<file>: <header>...])
# with paths as they are written in includes. <target> links the areas owning those
# headers, and the check fails once one of the includes is gone, so that the exception
# is deleted with it.
function(talvex_layering_exception target)
  set(file "")
  foreach(word IN LISTS ARGN)
    if(word MATCHES "^(.*):$")
      set(file "${CMAKE_MATCH_1}")
      continue()
    endif()
    set_property(TARGET ${target} APPEND PROPERTY TALVEX_LAYERING_EXCEPTIONS "${file}>${word}")
    get_filename_component(folder "${word}" DIRECTORY)
    string(REPLACE "/" "_" owner "${folder}")
    set_property(TARGET ${target} APPEND PROPERTY TALVEX_LAYERING_EXCEPTION_LINKS ${owner})
  endforeach()
  get_target_property(owners ${target} TALVEX_LAYERING_EXCEPTION_LINKS)
  list(REMOVE_DUPLICATES owners)
  target_link_libraries(${target} PRIVATE ${owners})
endfunction()

function(talvex_project_relative paths out)
  set(result "")
  foreach(path IN LISTS paths)
    if(NOT path MATCHES "^\\$<")
      file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${path}")
      list(APPEND result "${path}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Writes, for each registered target, its folder, the registered targets it links
# PUBLIC and PRIVATE, its include roots, internal headers and exceptions, as a CMake
# script of set() lines.
function(talvex_write_layering_graph file)
  get_property(areas GLOBAL PROPERTY TALVEX_LAYERING_AREAS)
  set(text "set(areas ${areas})\n")
  foreach(area IN LISTS areas)
    get_target_property(type ${area} TYPE)
    get_target_property(links ${area} LINK_LIBRARIES)
    get_target_property(interface ${area} INTERFACE_LINK_LIBRARIES)
    get_target_property(excepted ${area} TALVEX_LAYERING_EXCEPTION_LINKS)
    set(public "")
    set(private "")
    foreach(link IN LISTS interface links)
      if(NOT link IN_LIST areas OR link IN_LIST excepted OR link IN_LIST public OR link IN_LIST private)
        continue()
      endif()
      if(link IN_LIST interface AND NOT type STREQUAL "EXECUTABLE")
        list(APPEND public ${link})
      else()
        list(APPEND private ${link})
      endif()
    endforeach()
    get_target_property(roots ${area} INTERFACE_INCLUDE_DIRECTORIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own_roots ${area} INCLUDE_DIRECTORIES)
      list(APPEND roots ${own_roots})
    endif()
    list(FILTER roots EXCLUDE REGEX "-NOTFOUND$")
    talvex_project_relative("${roots}" roots)
    list(REMOVE_DUPLICATES roots)
    string(APPEND text "set(${area}_TYPE ${type})\n")
    foreach(property IN ITEMS TALVEX_LAYERING_PREFIX TALVEX_INTERNAL_HEADERS TALVEX_LAYERING_EXCEPTIONS)
      get_target_property(value ${area} ${property})
      if(NOT value)
        set(value "")
      endif()
      string(REGEX REPLACE "^TALVEX_(LAYERING_)?" "" name ${property})
      string(APPEND text "set(${area}_${name} \"${value}\")\n")
    endforeach()
    string(APPEND text "set(${area}_PUBLIC ${public})\nset(${area}_PRIVATE ${private})\n"
                       "set(${area}_ROOTS ${roots})\n")
  endforeach()
  file(WRITE "${file}" "${text}")
endfunction()
