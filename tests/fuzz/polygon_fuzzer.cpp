/*
 * Hands each libFuzzer input to FuzzPolygonFill, which aborts on a broken property.
 */
#include "tests/fuzz/polygon_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzPolygonFill(data, size);
}
