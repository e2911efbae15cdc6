# 64-bit ARM Linux (Debian: g++-aarch64-linux-gnu).
set(triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
