# Writes FOLDER/SHA256SUMS, which names every release archive of VERSION in FOLDER, in the format of
# sha256sum.
file(GLOB archives RELATIVE ${FOLDER} ${FOLDER}/a-${VERSION}-*.tar.gz)
if(NOT archives)
  message(FATAL_ERROR "No release archive of a ${VERSION} in ${FOLDER}")
endif()
list(SORT archives)
set(sums "")
foreach(archive IN LISTS archives)
  file(SHA256 ${FOLDER}/${archive} sum)
  string(APPEND sums "${sum}  ${archive}\n")
endforeach()
file(WRITE ${FOLDER}/SHA256SUMS "${sums}")
