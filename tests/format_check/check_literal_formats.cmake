# Compiles message calls whose literal formats do not fit their arguments and fails
# unless the compiler refuses each one, naming the fault.
# Run as: cmake -DCXX=<compiler> -DSOURCE_DIR=<repo>/src -DWORK_DIR=<scratch> -P check_literal_formats.cmake
#
# Each entry: the fault the compiler must name, "|", the call.
set(cases
  "|cps::formatMessage(\"读取 0x%06X：%w\", 1u, cps::Error::plain(\"e\"))"
  "|cps::errorf(\"%s %d %c %.1f\", std::string(\"a\"), -1, 'x', 2.5)"
  "|cps::logf(\"已连接 %s\", \"p\")"
  "formatVerbDoesNotFitItsArgument|cps::formatMessage(\"%d\", 1.5)"
  "formatVerbDoesNotFitItsArgument|cps::errorf(\"%t\", \"yes\")"
  "formatHasMoreVerbsThanArguments|cps::formatMessage(\"%s 与 %s\", \"a\")"
  "formatHasMoreArgumentsThanVerbs|cps::errorf(\"没有参数\", 3)"
  "formatEndsWithoutVerb|cps::logf(\"100%\")"
)

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")
set(index 0)
foreach(entry IN LISTS cases)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} fault)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${entry}" ${start} -1 call)
  set(source "${WORK_DIR}/case${index}.cpp")
  file(WRITE "${source}" "#include <string>\n#include \"cps/core/log.hpp\"\nvoid use() { (void)${call}; }\n")
  execute_process(COMMAND "${CXX}" -std=c++23 -fsyntax-only "-I${SOURCE_DIR}" "${source}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(fault STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failures "refused a fitting format: ${call}\n${errors}\n")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "accepted: ${call}\n")
  elseif(NOT errors MATCHES "${fault}")
    string(APPEND failures "refused without naming ${fault}: ${call}\n${errors}\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${index} literal formats checked")
