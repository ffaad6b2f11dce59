# The layering check refuses what the graph does not allow: each case plants one file
# into a copy of the tree and expects the check to fail naming that file and why. The
# copy must pass first, so that each failure is the planted file's.
# Run as: cmake -DGRAPH=<graph> -DROOT=<project> -DWORK_DIR=<scratch> -P check_layering_refusals.cmake
cmake_minimum_required(VERSION 3.25)
include("${GRAPH}")

set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(top IN ITEMS src app tools tests)
  file(COPY "${ROOT}/${top}" DESTINATION "${tree}" FILES_MATCHING PATTERN "*.hpp" PATTERN "*.cpp"
       PATTERN "node_modules" EXCLUDE)
endforeach()

function(run_check out_rc out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DGRAPH=${GRAPH} -DROOT=${tree}
                          -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layering.cmake"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# A header of <folder> (under src/) as an include names it.
function(some_header_of folder out)
  file(GLOB headers RELATIVE "${tree}/src" "${tree}/src/${folder}/*.hpp")
  list(SORT headers)
  list(GET headers 0 header)
  set(${out} "${header}" PARENT_SCOPE)
endfunction()

run_check(rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The unplanted copy fails the check:\n${text}")
endif()

some_header_of(ui/maintenance ui_area_header)
list(GET cps_channels_INTERNAL_HEADERS 0 internal_header)
string(REGEX REPLACE "^src/" "" internal_header "${internal_header}")
some_header_of(ui/core ui_header)

# Each case: the planted file, the header it includes, what the refusal says.
set(cases
  "src/ui/core/planted.cpp|${ui_area_header}|does not link ui_maintenance"
  "src/ui/channels/planted.cpp|${internal_header}|internal to cps_channels"
  "src/cps/core/planted.cpp|${ui_header}|does not link ui_core")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 planted)
  list(GET fields 1 header)
  list(GET fields 2 reason)
  file(WRITE "${tree}/${planted}" "#include \"${header}\"\n")
  run_check(rc text)
  file(REMOVE "${tree}/${planted}")
  if(rc EQUAL 0 OR NOT text MATCHES "${planted} [^\n]*\"${header}\"[^\n]*${reason}")
    string(APPEND failures "\n  ${planted} including \"${header}\" was not refused with \"${reason}\":\n${text}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The layering check let through:${failures}")
endif()
list(LENGTH cases count)
message(STATUS "layering: ${count} planted includes refused")
