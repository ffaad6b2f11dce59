# The layering check refuses what the graph does not allow and a graph that says more
# than the code: each case writes one file into a copy of the tree, or adds one line to
# a copy of the graph, and expects the check to fail saying so. The copy must pass
# first, so that each failure is the case's own.
# Run as: cmake -DGRAPH=<graph> -DROOT=<project> -DWORK_DIR=<scratch> -P check_layering_refusals.cmake
cmake_minimum_required(VERSION 3.25)
include("${GRAPH}")

set(tree "${WORK_DIR}/tree")
set(edited_graph "${WORK_DIR}/graph.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(top IN ITEMS src app tools tests)
  file(COPY "${ROOT}/${top}" DESTINATION "${tree}" FILES_MATCHING PATTERN "*.hpp" PATTERN "*.cpp"
       PATTERN "node_modules" EXCLUDE)
endforeach()

function(run_check graph out_rc out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DGRAPH=${graph} -DROOT=${tree}
                          -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layering.cmake"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# A header of <area>, as an include names it.
function(some_header_of area out)
  file(GLOB headers RELATIVE "${tree}/src" "${tree}/${${area}_PREFIX}*.hpp")
  list(SORT headers)
  list(GET headers 0 header)
  set(${out} "${header}" PARENT_SCOPE)
endfunction()

run_check("${GRAPH}" rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The unchanged copy fails the check:\n${text}")
endif()

some_header_of(ui_maintenance ui_area_header)
list(GET cps_channels_INTERNAL_HEADERS 0 internal_header)
string(REGEX REPLACE "^src/" "" internal_header "${internal_header}")
some_header_of(ui_core ui_header)
list(GET cps_memory_PRIVATE 0 private_link)
some_header_of(${private_link} private_header)

# Each case: a file to write (replacing one that is there) with the include it holds,
# or a line to add to the graph; then what the refusal says.
set(cases
  "src/ui/core/planted.cpp|${ui_area_header}||src/ui/core/planted.cpp (ui_core) includes \"${ui_area_header}\" but ui_core does not link ui_maintenance"
  "src/ui/channels/planted.cpp|${internal_header}||src/ui/channels/planted.cpp (ui_channels) includes \"${internal_header}\", internal to cps_channels"
  "src/cps/core/planted.cpp|${ui_header}||src/cps/core/planted.cpp (cps_core) includes \"${ui_header}\" but cps_core does not link ui_core"
  "src/cps/memory/planted.hpp|${private_header}||src/cps/memory/planted.hpp (cps_memory) includes \"${private_header}\" in a header but links ${private_link} PRIVATE"
  "||list(APPEND cps_core_PRIVATE cps_platform)|cps_core links cps_platform but none of its files includes it"
  "||list(APPEND cps_memory_PUBLIC ${private_link})|cps_memory links ${private_link} PUBLIC but only its sources include it")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 planted)
  list(GET fields 1 header)
  list(GET fields 2 graph_line)
  list(GET fields 3 refusal)
  file(COPY_FILE "${GRAPH}" "${edited_graph}")
  file(APPEND "${edited_graph}" "${graph_line}\n")
  if(planted)
    set(original "")
    if(EXISTS "${tree}/${planted}")
      file(READ "${tree}/${planted}" original)
    endif()
    file(WRITE "${tree}/${planted}" "#include \"${header}\"\n")
  endif()
  run_check("${edited_graph}" rc text)
  if(planted AND original STREQUAL "")
    file(REMOVE "${tree}/${planted}")
  elseif(planted)
    file(WRITE "${tree}/${planted}" "${original}")
  endif()
  string(FIND "${text}" "${refusal}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    string(APPEND failures "\n  not refused with '${refusal}':\n${text}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The layering check let through:${failures}")
endif()
list(LENGTH cases count)
message(STATUS "layering: ${count} cases refused")
