# Compiles a file holding `#include "ALLOWED"` and one holding `#include "FORBIDDEN"` with the
# include folders INCLUDES ('|'-separated): the first must compile, and the second must fail
# because the header is not found, not for any other reason.
string(REPLACE "|" ";" folders "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only)
foreach(folder IN LISTS folders)
  list(APPEND flags -I${folder})
endforeach()
file(MAKE_DIRECTORY ${WORK})

function(compile header result_variable errors_variable)
  string(MAKE_C_IDENTIFIER "${header}" stem)
  set(source ${WORK}/${stem}.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} ${flags} ${source}
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  set(${result_variable} ${result} PARENT_SCOPE)
  set(${errors_variable} "${errors}" PARENT_SCOPE)
endfunction()

compile(${ALLOWED} result errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${ALLOWED} does not compile with the folders ${folders}:\n${errors}")
endif()

compile(${FORBIDDEN} result errors)
if(result EQUAL 0)
  message(FATAL_ERROR "${FORBIDDEN} is reachable through the folders ${folders}")
endif()
# As GCC and Clang say it; a header that is found but fails on an include of its own says neither.
string(FIND "${errors}" "${FORBIDDEN}: No such file or directory" gcc_says)
string(FIND "${errors}" "'${FORBIDDEN}' file not found" clang_says)
if(gcc_says EQUAL -1 AND clang_says EQUAL -1)
  message(FATAL_ERROR "${FORBIDDEN} failed to compile for another reason than its absence:\n"
                      "${errors}")
endif()
