# 32-bit ARM Linux with hardware floating point, armhf (Debian: g++-arm-linux-gnueabihf).
set(triplet arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
