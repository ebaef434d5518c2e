# Runs daubly-host.exe under Wine on one document and checks the PAM it wrote
# against the pinned FNV-1a hash (the same hash the in-process test checks).
execute_process(COMMAND ${RUNNER} ${HOST_EXE} ${DOCUMENT} ${ROWS} ${COLUMNS} ${DEPTH} ${OUT}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "daubly-host.exe failed (${rc})")
endif()
# CMake's integers are signed 64-bit, where FNV-1a's multiplication would
# overflow; python3 hashes the file instead, as tests/support/fnv1a64.h does.
find_program(PYTHON3 python3)
if(NOT PYTHON3)
  message(FATAL_ERROR "python3 is needed to hash the PAM")
endif()
execute_process(COMMAND ${PYTHON3} -c
  "import sys\nh=14695981039346656037\nfor b in open(sys.argv[1],'rb').read():\n h^=b\n h=(h*1099511628211)&0xFFFFFFFFFFFFFFFF\nprint('%016x'%h)"
  ${OUT} OUTPUT_VARIABLE actual OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT actual STREQUAL HASH)
  message(FATAL_ERROR "daubly-host.exe image hash ${actual}, pinned ${HASH}")
endif()
message(STATUS "daubly-host.exe image matches ${HASH}")
