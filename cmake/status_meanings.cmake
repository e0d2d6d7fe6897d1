# Writes the table of status-code meanings from the table in docs/status-codes.md, so that the
# words the engine answers for a code without a recorded cause (command 1003) and the ones
# `tarnwick` prints (--trace, errorText(code)) are the ones the user reference gives and cannot
# drift apart.
#
#   cmake -DDOC=docs/status-codes.md -DOUT=status_meanings.inc -P status_meanings.cmake
#
# Each row "| CODES | MEANING |" whose first cell is a list of integers becomes one entry per
# code: { CODE, "MEANING" }, with the backticks of the document's inline code dropped.
file(STRINGS "${DOC}" rows REGEX "^\\| *-?[0-9]")
set(body "// Generated from docs/status-codes.md by cmake/status_meanings.cmake; do not edit.\n")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^\\| *([-0-9, ]+) *\\| *(.*[^ ]) *\\| *$")
    message(FATAL_ERROR "status_meanings: cannot read the row '${row}'")
  endif()
  set(codes "${CMAKE_MATCH_1}")
  set(meaning "${CMAKE_MATCH_2}")
  string(REPLACE "`" "" meaning "${meaning}")
  string(REPLACE "\\" "\\\\" meaning "${meaning}")
  string(REPLACE "\"" "\\\"" meaning "${meaning}")
  string(REPLACE "," ";" codes "${codes}")
  foreach(code IN LISTS codes)
    string(STRIP "${code}" code)
    if(NOT code MATCHES "^-?[0-9]+$")
      message(FATAL_ERROR "status_meanings: '${code}' is no status code (row '${row}')")
    endif()
    string(APPEND body "{${code}, \"${meaning}\"},\n")
  endforeach()
endforeach()
# Written only when it changed, so that an unrelated edit of the document rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${body}")
