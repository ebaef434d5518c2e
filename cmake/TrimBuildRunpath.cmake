# cmake -DFILE=OBJECT -DDROP=RELATIVE -P TrimBuildRunpath.cmake
# Rewrites OBJECT's RUNPATH in place without the entry $ORIGIN/RELATIVE and
# without empty entries; the bytes it no longer needs become zeros, so that a
# longer RUNPATH fits there later.
file(READ_ELF "${FILE}" RUNPATH runpath)
string(REPLACE ":" ";" entries "${runpath}")
set(kept)
foreach(entry IN LISTS entries)
  if(NOT entry STREQUAL "" AND NOT entry STREQUAL "$ORIGIN/${DROP}")
    list(APPEND kept "${entry}")
  endif()
endforeach()
if(NOT kept)
  message(FATAL_ERROR "${FILE}: no RUNPATH entry left of '${runpath}'")
endif()
list(JOIN kept ":" runpath)
file(RPATH_SET FILE "${FILE}" NEW_RPATH "${runpath}")
