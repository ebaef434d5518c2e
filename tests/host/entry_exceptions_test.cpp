// Exceptions inside a handler end as result codes. The entry point is linked
// into this program, so that a throw from the host's procedure below unwinds
// within one module on every platform.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "tests/host/plugin_fixture.h"

extern "C" void ENTRYPOINT(int16_t selector, ParamBlock* paramBlock, intptr_t* data, int16_t* result);

namespace {

enum class Throw { OutOfMemory, Other } throwKind;

int16_t ThrowingGetString(ReadToken, uint8_t*) {
  if (throwKind == Throw::OutOfMemory) throw std::bad_alloc();
  throw std::runtime_error("host failure");
}

TEST(EntryPoint, NoExceptionEscapesAndTheGlobalsAreStillCopiedBack) {
  struct Case {
    Throw kind;
    int16_t expected;
  } cases[] = {{Throw::OutOfMemory, resultOutOfMemory}, {Throw::Other, resultInternalError}};
  for (const Case& c : cases) {
    host::Host h(ENTRYPOINT);
    host::ImportRequest request = RequestWithoutDocument();
    request.items = std::vector<host::DescriptorItem>{
        host::UnitFloatItem(FourCC("Vrtc"), FourCC("#Pxl"), 321),
        host::StringItem(FourCC("File"), "x"),
    };
    h.BeginImport(request);
    ReadDescriptorProcs procs = *h.Script().readProcs;
    procs.getString = ThrowingGetString;
    throwKind = c.kind;
    h.Script().readProcs = &procs;
    EXPECT_EQ(h.Call(selectorStart), c.expected);
    // The rows read before the failure reached the handle.
    EXPECT_EQ(GlobalsOf(h).rows, 321);
    EXPECT_EQ(GlobalsOf(h).result, c.expected);
    h.Script().readProcs = host::DescriptorReadProcs();
    EXPECT_EQ(h.Call(selectorAbout), resultNoError);
  }
}

}  // namespace
