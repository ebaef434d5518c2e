// Decisions of daubly-render that no whole run can reach cheaply: the TIFF
// flavour of images of gigabytes, and what -128 means at each selector (a
// host service the plug-in missed, or a cancel).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/host/host_driver.h"
#include "tools/daubly-render/import_failure.h"
#include "tools/daubly-render/raster_output.h"

namespace {

using daubly_render::NeedsBigTiff;

TEST(RenderDecisions, BigTiffOnlyPastThreeGibibytesOfSamples) {
  struct Case {
    uint32_t width, height, channels, bytesPerSample;
    bool big;
  };
  const Case cases[] = {
      {32768, 24576, 4, 1, false},     // 3 GiB exactly
      {32768, 24577, 4, 1, true},      // one row more
      {1, 805306368, 4, 1, false},     // 3 GiB as one column
      {1, 805306369, 4, 1, true},
      {16384, 16384, 3, 4, false},     // 3 GiB of flattened floats
      {16384, 16385, 3, 4, true},
      {2000000, 2000000, 4, 4, true},  // the largest size: no 32-bit wrap to a small number
      {65536, 65536, 4, 1, true},      // 16 GiB, a multiple of 2^32
      {1024, 768, 4, 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeedsBigTiff(c.width, c.height, c.channels, c.bytesPerSample), c.big)
        << c.width << " x " << c.height << " x " << c.channels << " x " << c.bytesPerSample;
  }
}

TEST(RenderDecisions, CancelledOnlyFromContinueAndAMissingServiceFromPrepareOrStart) {
  using daubly_render::Selector;
  struct Case {
    int16_t prepare, start, cont;
    Selector selector;
    bool missingService, cancelled;
  };
  const int16_t none = host::kNotCalled;
  const Case cases[] = {
      {resultCancelled, none, none, Selector::prepare, true, false},
      {0, resultCancelled, none, Selector::start, true, false},
      {0, 0, resultCancelled, Selector::continueImport, false, true},
      {0, 0, resultBadRequest, Selector::continueImport, false, false},
      {resultOutOfMemory, none, none, Selector::prepare, false, false},
      {0, 0, 0, Selector::none, false, false},
  };
  for (const Case& c : cases) {
    host::ImportOutcome outcome;
    outcome.prepareResult = c.prepare;
    outcome.startResult = c.start;
    outcome.continueResult = c.cont;
    const daubly_render::ImportFailure failure = daubly_render::FirstFailure(outcome);
    SCOPED_TRACE(daubly_render::SelectorName(c.selector));
    EXPECT_EQ(failure.selector, c.selector);
    EXPECT_EQ(daubly_render::HostServiceMissing(failure), c.missingService);
    EXPECT_EQ(daubly_render::Cancelled(failure), c.cancelled);
  }
}

}  // namespace
