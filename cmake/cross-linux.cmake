# Builds for another Linux machine with Debian's cross compiler for `triplet`, which the toolchain
# file that includes this one sets: <triplet>-g++ (package g++-<triplet>) and its C library under
# /usr/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${triplet}")
set(CMAKE_CXX_COMPILER ${triplet}-g++)
# Libraries, headers and packages come from the other machine's tree only, never from this one's.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GNU ld 2.40 for Alpha, relaxing, turns glibc's test of its weak __ehdr_start into "lda t1,0": the
# start-up of a static program then never finds the program's headers, so sets up no thread-local
# storage, and the program dies on its first use of it (SIGSEGV in __ctype_init). Unrelaxed, the
# address is the real one.
if(triplet MATCHES "^alpha-")
  add_link_options(LINKER:--no-relax)
endif()
