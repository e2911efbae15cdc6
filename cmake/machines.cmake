# Reads cmake/machines.txt, whose opening comment says what each column is. Both find a line and set
# in the caller what the build reads of it: machine_triplet, machine_emulator, machine_link and
# machine_musl, its columns; machine_libc (musl or glibc, as the triplet says) and machine_compiler (the -gnu triplet
# that names the compiler). machine_triplet is left empty when no line matches.
#   machine_named(TRIPLET)             the line of that triplet
#   machine_running(UNAME BYTE_ORDER)  the line of the machine that `uname -m` and its byte order
#                                      (little or big) name
set(machines_file ${CMAKE_CURRENT_LIST_DIR}/machines.txt)

function(machine_matching key value order)
  # A probe's brackets and backslashes would join or split a CMake list's items: they go first.
  file(READ ${machines_file} text)
  string(REGEX REPLACE "[][\\;]" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(FILTER lines INCLUDE REGEX "^[^#]")
  set(machine_triplet "" PARENT_SCOPE)
  foreach(line IN LISTS lines)
    # The first nine columns; the probe, last, is tests/hardening.sh's.
    string(REGEX MATCH "^([^ ]+) +([^ ]+) +([^ ]+) +([^ ]+) +[^ ]+ +[^ ]+ +[^ ]+ +([^ ]+) +([^ ]+)" cells "${line}")
    set(triplet ${CMAKE_MATCH_1})
    set(emulator ${CMAKE_MATCH_2})
    set(line_order ${CMAKE_MATCH_3})
    string(REPLACE "," ";" unames "${CMAKE_MATCH_4}")
    set(link ${CMAKE_MATCH_5})
    set(musl ${CMAKE_MATCH_6})
    if(key STREQUAL "triplet" AND NOT triplet STREQUAL value)
      continue()
    elseif(key STREQUAL "uname" AND (NOT value IN_LIST unames OR NOT line_order STREQUAL order))
      continue()
    endif()
    set(machine_triplet ${triplet} PARENT_SCOPE)
    set(machine_emulator ${emulator} PARENT_SCOPE)
    set(machine_link ${link} PARENT_SCOPE)
    set(machine_musl ${musl} PARENT_SCOPE)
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
