# Builds for another Linux machine with Debian's cross compiler for `triplet`, which the toolchain
# file that includes this one sets: g++-<triplet> and its C library under /usr/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${triplet}")
set(CMAKE_CXX_COMPILER ${triplet}-g++)
# Libraries, headers and packages come from the other machine's tree only, never from this one's.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
