# link_against_musl(TARGET MUSL_TRIPLET): builds TARGET statically against this machine's musl
# (Debian: musl-tools) with g++, and with no C++ library: Debian's libstdc++ is configured for
# glibc, and its headers may name glibc's own types, which musl lacks. So the target may include
# only the C library's headers, and its C++ is the language itself.
function(link_against_musl target musl_triplet)
  set(rules /usr/lib/${musl_triplet}/musl-gcc.specs)
  if(NOT EXISTS ${rules})
    message(FATAL_ERROR "musl for ${musl_triplet} was not found: install musl-tools")
  endif()
  # The rules file that musl-gcc hands to gcc, used the same way. Compiling, it puts musl's headers,
  # then the compiler's own, in place of every standard folder (-nostdinc); linking, musl's start
  # files and library. The rules are written for C: -nostdinc++ says for g++ that no C++ library's
  # header is searched either.
  target_compile_options(${target} PRIVATE -specs=${rules} -nostdinc++)
  target_link_options(${target} PRIVATE -specs=${rules})
endfunction()
