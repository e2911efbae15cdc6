# Reads cmake/machines.txt, whose opening comment says what each column is. Both find a line and set
# in the caller machine_<column> for each column but the probe, which only tests/hardening.sh reads
# (uname and relro as lists), machine_libc (musl or glibc, as the triplet says) and machine_compiler
# (the -gnu triplet that names the compiler), or leave machine_triplet empty when no line matches:
#   machine_named(TRIPLET)             the line of that triplet
#   machine_running(UNAME BYTE_ORDER)  the line of the machine that `uname -m` and its byte order
#                                      (little or big) name
set(machines_file ${CMAKE_CURRENT_LIST_DIR}/machines.txt)
set(machine_columns triplet emulator order uname protector relro wx link)

function(machine_matching key value order)
  # A probe's brackets and backslashes would join or split a CMake list's items: they go first.
  file(READ ${machines_file} text)
  string(REGEX REPLACE "[][\\;]" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(FILTER lines INCLUDE REGEX "^[^#]")
  foreach(column IN LISTS machine_columns)
    set(machine_${column} "" PARENT_SCOPE)
  endforeach()
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" cells "${line}")
    list(GET cells 0 triplet)
    list(GET cells 2 line_order)
    list(GET cells 3 unames)
    string(REPLACE "," ";" unames "${unames}")
    if(key STREQUAL "triplet" AND NOT triplet STREQUAL value)
      continue()
    elseif(key STREQUAL "uname" AND (NOT value IN_LIST unames OR NOT line_order STREQUAL order))
      continue()
    endif()
    foreach(column IN LISTS machine_columns)
      list(POP_FRONT cells cell)
      if(column MATCHES "^(uname|relro)$")
        string(REPLACE "," ";" cell "${cell}")
      endif()
      set(machine_${column} "${cell}" PARENT_SCOPE)
    endforeach()
    if(triplet MATCHES "-musl")
      set(machine_libc musl PARENT_SCOPE)
    else()
      set(machine_libc glibc PARENT_SCOPE)
    endif()
    string(REPLACE "-musl" "-gnu" compiler "${triplet}")
    set(machine_compiler ${compiler} PARENT_SCOPE)
    return()
  endforeach()
endfunction()

macro(machine_named triplet)
  machine_matching(triplet "${triplet}" "")
endmacro()

macro(machine_running uname order)
  machine_matching(uname "${uname}" "${order}")
endmacro()
