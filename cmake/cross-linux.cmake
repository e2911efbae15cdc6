# The toolchain file of a build for a machine of cmake/machines.txt, which A_MACHINE names by its
# triplet: Debian's compiler for the machine's -gnu triplet (<compiler>-g++, from g++-<compiler>, or
# this machine's own g++), against the machine's glibc under /usr/<compiler> or its musl under
# /usr/lib/<multiarch>-musl (musl-dev:<arch>), with the option its line names.
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)
machine_named("${A_MACHINE}")
if(NOT machine_triplet)
  message(FATAL_ERROR "A_MACHINE names no machine of cmake/machines.txt: \"${A_MACHINE}\": give a "
                      "triplet of its first column")
endif()
# The checks that configuring compiles read this file again, and need the machine too. They compile
# and do not link: a program is linked statically only by a's own options.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES A_MACHINE)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${machine_compiler}")
# Debian names a cross compiler's package after the triplet, with "-" for "_"; this machine's own
# comes with g++.
find_program(cross_compiler ${machine_compiler}-g++ NO_CACHE)
if(NOT cross_compiler)
  string(REPLACE "_" "-" compiler_package "g++-${machine_compiler}")
  message(FATAL_ERROR "${machine_triplet} is built by ${machine_compiler}-g++, which is not installed: "
                      "install ${compiler_package} (or g++, where it is this machine's own compiler)")
endif()
set(CMAKE_CXX_COMPILER ${cross_compiler})
# Libraries, headers and packages come from the other machine's tree only, never from this one's.
set(CMAKE_FIND_ROOT_PATH /usr/${machine_compiler})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(machine_libc STREQUAL "musl")
  # Debian keeps each machine's musl in the folder of the machine's multiarch name, with musl for gnu.
  execute_process(COMMAND ${machine_compiler}-gcc -print-multiarch
                  OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  string(REPLACE "-gnu" "-musl" musl_folder "/usr/lib/${multiarch}")
  set(musl_specs ${musl_folder}/musl-gcc.specs)
  if(failed OR NOT multiarch OR NOT EXISTS ${musl_specs})
    message(FATAL_ERROR "${machine_triplet} needs musl for its machine, in ${musl_folder}, which is "
                        "not installed: install musl-dev for the machine's Debian architecture, by "
                        "multiarch (HACKING.md says how)")
  endif()
  # The rules file that musl-gcc hands to gcc, used the same way. Compiling, it puts musl's headers,
  # then the compiler's own, in place of every standard folder; linking, musl's start files and
  # library. The rules are written for C: -nostdinc++ says for g++ that no C++ library's header is
  # searched either, since Debian's libstdc++ is configured for glibc and its headers may name
  # glibc's own types. So a.cpp includes only the C library's headers.
  add_compile_options(-specs=${musl_specs} -nostdinc++)
  add_link_options(-specs=${musl_specs})
endif()
if(NOT machine_link STREQUAL "-")
  add_link_options(${machine_link})
endif()
