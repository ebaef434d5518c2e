// The plug-in's entry point is linked into the fuzzer itself, so that its
// code is instrumented and no module has to be loaded.
#include "tests/fuzz/fuzz_targets.h"

extern "C" void ENTRYPOINT(int16_t selector, ParamBlock* paramBlock, intptr_t* data, int16_t* result);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImport(ENTRYPOINT, data, size);
}
