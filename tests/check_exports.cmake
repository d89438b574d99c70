# SPDX-License-Identifier: MIT
# Fails unless LIBRARY's dynamic symbol table defines exactly the symbols in
# EXPECTED (a list). Run as: cmake -DLIBRARY=... -DEXPECTED=a;b -P this-file
execute_process(COMMAND nm -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(defined "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT defined)
set(wanted ${EXPECTED})
list(SORT wanted)
if(NOT defined STREQUAL wanted)
  message(FATAL_ERROR "${LIBRARY} exports [${defined}], expected [${wanted}]")
endif()
message(STATUS "${LIBRARY} exports exactly [${defined}]")
