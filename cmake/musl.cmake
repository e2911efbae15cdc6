# link_against_musl(TARGET MUSL_TRIPLET): builds TARGET statically against this machine's musl
# (Debian: musl-tools) with g++. The target may use only the parts of libstdc++ that live in its
# headers: Debian's libstdc++ is built for glibc.
function(link_against_musl target musl_triplet)
  set(rules /usr/lib/${musl_triplet}/musl-gcc.specs)
  if(NOT EXISTS ${rules})
    message(FATAL_ERROR "musl for ${musl_triplet} was not found: install musl-tools")
  endif()
  # The compiler's own headers, then musl's in place of glibc's. The order matters: libstdc++'s
  # <cstdlib> reaches the C library's <stdlib.h> through #include_next.
  set(includes -nostdinc)
  foreach(folder IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(NOT folder MATCHES "^/usr(/local)?/include(/${CMAKE_LIBRARY_ARCHITECTURE})?$")
      list(APPEND includes "SHELL:-isystem ${folder}")
    endif()
  endforeach()
  list(APPEND includes "SHELL:-isystem /usr/include/${musl_triplet}")
  target_compile_options(${target} PRIVATE ${includes})
  # libstdc++'s headers were configured for glibc, and test its version with this macro.
  target_compile_options(${target} PRIVATE "-D__GLIBC_PREREQ(major,minor)=0")
  # musl's start files and library: the rules file that musl-gcc hands to gcc, used the same way.
  target_link_options(${target} PRIVATE -specs=${rules})
endfunction()
