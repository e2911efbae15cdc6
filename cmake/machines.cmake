# Reads cmake/machines.txt, whose opening comment says what each column is, finding each column by
# the name its heading line gives it. Both find a line and set in the caller what the build reads
# of it: machine_triplet, machine_emulator, machine_link and machine_musl, its columns of those
# names; machine_libc (musl or glibc, as the triplet says) and machine_compiler (the -gnu triplet
# that names the compiler). machine_triplet is left empty when no line matches.
#   machine_named(TRIPLET)             the line of that triplet
#   machine_running(UNAME BYTE_ORDER)  the line of the machine that `uname -m` and its byte order
#                                      (little or big) name
set(machines_file ${CMAKE_CURRENT_LIST_DIR}/machines.txt)

function(machine_matching key value order_wanted)
  # A probe's brackets and backslashes would join or split a CMake list's items: they go first.
  file(READ ${machines_file} text)
  string(REGEX REPLACE "[][\\;]" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(heading ${lines})
  list(FILTER heading INCLUDE REGEX "^# triplet +emulator ")
  list(FILTER lines INCLUDE REGEX "^[^#]")
  string(REGEX REPLACE "^# +" "" heading "${heading}")
  string(REGEX REPLACE " +" ";" names "${heading}")
  foreach(name IN ITEMS triplet emulator order uname link musl)
    list(FIND names ${name} at_${name})
    if(at_${name} EQUAL -1)
      message(FATAL_ERROR "${machines_file} has no column ${name} in its heading line")
    endif()
  endforeach()
  set(machine_triplet "" PARENT_SCOPE)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " +" ";" cells "${line}")
    foreach(name IN ITEMS triplet emulator order uname link musl)
      list(GET cells ${at_${name}} ${name})
    endforeach()
    string(REPLACE "," ";" unames "${uname}")
    if(key STREQUAL "triplet" AND NOT triplet STREQUAL value)
      continue()
    elseif(key STREQUAL "uname" AND (NOT value IN_LIST unames OR NOT order STREQUAL order_wanted))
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
