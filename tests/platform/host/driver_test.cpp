// The import driver against a small plug-in of the test's own, which does
// what each case needs and records what the host gave it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/host/host_driver.h"

namespace {

using host::Host;
using host::ImportRequest;

// The image the test plug-in hands over, with four interleaved planes per pixel. The numbers are
// copied into the parameter block, so a test can vary the layout without touching the plug-in.
struct Delivery {
  int16_t depth = 8;
  int32_t rows = 2, columns = 3;
  int32_t rowPadding = 0;  // bytes after each row
  int16_t firstChannel = 0, lastChannel = 4;
  // Indexed by plane, giving the host channel: plane 0 goes to channel 3 and planes 1 to 3 go to
  // channels 0 to 2.
  int16_t map[4] = {3, 0, 1, 2};
};

// What the test plug-in does and saw.
struct Plan {
  // Indexed by selector: what the plug-in returns for that call. The plan is a global because the
  // plug-in is a plain function with no argument to carry the test's state.
  int16_t results[6] = {};
  int cancelChecks = 0;
  bool deliver = false;
  Delivery delivery;
  std::vector<uint8_t> pixels;
  std::vector<int16_t> selectors;
  std::vector<bool> cancelAnswers;
  int16_t advanceStateResult = 0;
} plan;

int BytesOf(int16_t depth) { return depth / 8; }

// The sample value of plane k at (r, c), distinct for every sample.
double PlaneValue(int32_t r, int32_t c, int k) { return 1 + r * 40 + c * 8 + k; }

// Samples lie pixel by pixel. For the default 2 by 3 image the largest value is 1 + 40 + 16 + 3 =
// 60, which fits a byte; 16-bit samples scale it by 257 (15420) and 32-bit ones divide it by 255.
void FillPixels(const Delivery& d) {
  int bytes = BytesOf(d.depth);
  int32_t rowStride = d.columns * 4 * bytes + d.rowPadding;
  // The fill value 0xEE is 238, above the largest 8-bit sample of the default image, so padding
  // mistaken for pixels shows up as a mismatch.
  plan.pixels.assign(size_t(d.rows * rowStride), 0xEE);
  for (int32_t r = 0; r < d.rows; ++r) {
    for (int32_t c = 0; c < d.columns; ++c) {
      for (int k = 0; k < 4; ++k) {
        uint8_t* at = &plan.pixels[size_t(r * rowStride + (c * 4 + k) * bytes)];
        double v = PlaneValue(r, c, k);
        if (bytes == 1) {
          *at = uint8_t(v);
        } else if (bytes == 2) {
          uint16_t s = uint16_t(v * 257);
          // Copied bytewise because the buffer is a byte array, which must not be written through
          // a pointer to a wider type.
          std::memcpy(at, &s, 2);
        } else {
          float f = float(v / 255);
          std::memcpy(at, &f, 4);
        }
      }
    }
  }
}

// Each call is logged before anything else, so the test sees the order even when the result is a
// failure. Cancel checks and the delivery happen only in the continue call.
void TestPlugin(int16_t selector, ParamBlock* b, intptr_t* /*data*/, int16_t* result) {
  plan.selectors.push_back(selector);
  if (selector == selectorStart) b->bitsPerChannel = plan.delivery.depth;
  if (selector == selectorContinue) {
    for (int i = 0; i < plan.cancelChecks; ++i) {
      // A cancel answer is recorded but not obeyed: the loop goes on, so a test sees the answers
      // to later checks as well.
      plan.cancelAnswers.push_back(b->cancelCheckProc() != 0);
      b->progressReportProc(i, plan.cancelChecks);
    }
    if (plan.deliver) {
      const Delivery& d = plan.delivery;
      int bytes = BytesOf(d.depth);
      FillPixels(d);
      b->pixelData = plan.pixels.data();
      b->areaRect16 = Rect16{0, 0, int16_t(d.rows), int16_t(d.columns)};
      // The 32-bit rectangle is filled only if the host announces it; otherwise the host has just
      // the 16-bit one to go by.
      if (b->host32BitCoords) b->areaRect32 = Rect32{0, 0, d.rows, d.columns};
      b->firstChannel = d.firstChannel;
      b->lastChannel = d.lastChannel;
      b->pixelStride = int16_t(4 * bytes);
      b->rowStride = d.columns * 4 * bytes + d.rowPadding;
      // Pixel and row strides are in bytes, while this one counts samples: it stays 1 at depth 16,
      // where neighbouring planes are two bytes apart.
      b->channelStride = 1;
      std::memcpy(b->channelMap, d.map, sizeof d.map);
      plan.advanceStateResult = b->advanceStateProc();
      // The block offers the pixels only while advanceStateProc runs, so the host has to take them
      // during that call.
      b->pixelData = nullptr;
    }
  }
  *result = selector >= 0 && selector < 6 ? plan.results[selector] : int16_t(-1);
}

class Driver : public ::testing::Test {
 protected:
  // The plan outlives each test, so it is reset here; tests that loop over several cases reset it
  // again themselves.
  void SetUp() override { plan = Plan{}; }
};

// The expected lists show the order prepare 4, start 1, continue 2, finish 3. A failed prepare or
// start ends the import at once, but after a successful start finish runs even when continue
// fails.
TEST_F(Driver, HostStopsAtTheFirstFailureButFinishesAfterStart) {
  struct Case {
    int16_t prepare, start, cont;
    std::vector<int16_t> calls;
  } cases[] = {
      {0, 0, 0, {4, 1, 2, 3}},
      {-128, 0, 0, {4}},
      {0, -128, 0, {4, 1}},
      {0, 0, -30000, {4, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    plan = Plan{};
    plan.results[selectorPrepare] = c.prepare;
    plan.results[selectorStart] = c.start;
    plan.results[selectorContinue] = c.cont;
    host::ImportOutcome outcome = host::RunImport(TestPlugin, ImportRequest{});
    EXPECT_EQ(plan.selectors, c.calls);
    ASSERT_EQ(outcome.calls.size(), c.calls.size());
    EXPECT_EQ(outcome.prepareResult, c.prepare);
    // The length of the call list tells which results exist: with {4, 1} start has its -128, while
    // continue and finish must still read kNotCalled.
    EXPECT_EQ(outcome.startResult, c.calls.size() > 1 ? c.start : host::kNotCalled);
    EXPECT_EQ(outcome.continueResult, c.calls.size() > 2 ? c.cont : host::kNotCalled);
    EXPECT_EQ(outcome.finishResult, c.calls.size() > 3 ? 0 : host::kNotCalled);
    EXPECT_FALSE(outcome.globalsPresent);
  }
}

TEST_F(Driver, DeliveredPlanesLandOnTheMappedChannelsAtEveryDepth) {
  for (int16_t depth : {int16_t(8), int16_t(16), int16_t(32)}) {
    for (bool host32 : {true, false}) {
      plan = Plan{};
      plan.deliver = true;
      plan.delivery.depth = depth;
      // Makes the row stride differ from the packed row, 28 bytes instead of 24 at depth 16, so
      // the host must step by rowStride. The sample count checked below shows that the padding is
      // not kept.
      plan.delivery.rowPadding = 4;
      ImportRequest request;
      request.faults.host32BitCoords = host32;
      host::ImportOutcome outcome = host::RunImport(TestPlugin, request);
      ASSERT_TRUE(outcome.delivered) << depth;
      EXPECT_EQ(outcome.advanceStateCalls, 1);
      const host::DeliveredImage& image = outcome.image;
      ASSERT_EQ(image.rows, 2);
      ASSERT_EQ(image.columns, 3);
      EXPECT_EQ(image.depth, depth);
      ASSERT_EQ(image.samples.size(), size_t(2 * 3 * 4 * depth / 8));
      for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
          for (int k = 0; k < 4; ++k) {
            double v = PlaneValue(r, c, k);
            // The 32-bit expectation takes the same rounding to float as the plug-in's sample,
            // which lets the comparison be exact.
            double expected = depth == 8 ? v : depth == 16 ? v * 257 : double(float(v / 255));
            EXPECT_EQ(image.Sample(r, c, plan.delivery.map[k]), expected)
                << "depth " << depth << " r " << r << " c " << c << " plane " << k;
          }
        }
      }
    }
  }
}

TEST_F(Driver, PlanesOutsideTheMapOrRangeAreNotRead) {
  plan.deliver = true;
  // The host takes pixelData as the address of the first channel in the range, not of plane 0.
  // What FillPixels wrote as plane 0 therefore arrives as plane 1: at (1, 2) the value 57 lands in
  // channel map[1] = 0.
  plan.delivery.firstChannel = 1;
  plan.delivery.lastChannel = 2;
  plan.delivery.map[2] = 9;  // no such host channel
  host::ImportOutcome outcome = host::RunImport(TestPlugin, ImportRequest{});
  ASSERT_TRUE(outcome.delivered);
  // Plane 1 (now at the base) goes to channel 0; nothing else arrives.
  EXPECT_EQ(outcome.image.Sample(1, 2, 0), PlaneValue(1, 2, 0));
  // Channels that receive no plane read as zero.
  EXPECT_EQ(outcome.image.Sample(1, 2, 1), 0);
  EXPECT_EQ(outcome.image.Sample(1, 2, 3), 0);
}

TEST_F(Driver, AdvanceStateAnswersWithTheFaultsResult) {
  plan.deliver = true;
  ImportRequest request;
  request.faults.advanceStateResult = -128;
  // The outcome is ignored because the plug-in itself stored what advanceStateProc returned to it.
  host::RunImport(TestPlugin, request);
  EXPECT_EQ(plan.advanceStateResult, -128);
}

TEST_F(Driver, CancelChecksAndProgressAreCountedAndRecorded) {
  plan.cancelChecks = 5;
  std::vector<host::ProgressReport> seen;
  int asked = 0;
  ImportRequest request;
  // From the fourth check on the answer is cancel, whatever shouldCancel says.
  request.faults.cancelAfterChecks = 4;
  request.onProgress = [&](int32_t done, int32_t total) { seen.push_back({done, total}); };
  // True on the second call only, so the third answer below goes back to false: a cancel from the
  // callback is not remembered, while the one from the fault stays.
  request.shouldCancel = [&] { return ++asked == 2; };
  host::ImportOutcome outcome = host::RunImport(TestPlugin, request);
  EXPECT_EQ(plan.cancelAnswers, (std::vector<bool>{false, true, false, true, true}));
  EXPECT_EQ(outcome.cancelChecks, 5);
  // The callback is asked at every check, including those the fault already decides.
  EXPECT_EQ(asked, 5);
  std::vector<host::ProgressReport> expected = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
  EXPECT_EQ(outcome.progress, expected);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(outcome.advanceStateCalls, 0);
  EXPECT_FALSE(outcome.delivered);
}

TEST_F(Driver, FaultsShapeTheBlock) {
  Host h(TestPlugin);
  h.BeginImport(ImportRequest{});
  // A reference to the host's own block, so the checks after the second BeginImport see that block
  // refilled.
  const ParamBlock& b = h.Block();
  EXPECT_NE(b.advanceStateProc, nullptr);
  EXPECT_NE(b.bufferProcs, nullptr);
  EXPECT_NE(b.cancelCheckProc, nullptr);
  EXPECT_NE(b.progressReportProc, nullptr);
  ASSERT_NE(b.handleProcs, nullptr);
  EXPECT_NE(b.handleProcs->newProc, nullptr);
  ASSERT_EQ(b.scriptParams, &h.Script());
  EXPECT_NE(h.Script().descriptor, nullptr);
  EXPECT_EQ(b.host32BitCoords, 1);

  ImportRequest faulty;
  faulty.faults.noAdvanceState = true;
  faulty.faults.noBufferProcs = true;
  faulty.faults.noDescriptor = true;
  faulty.faults.host32BitCoords = false;
  // The pointers set by the first import must be cleared here, not merely left unset.
  h.BeginImport(faulty);
  EXPECT_EQ(b.advanceStateProc, nullptr);
  EXPECT_EQ(b.bufferProcs, nullptr);
  EXPECT_EQ(b.scriptParams, nullptr);
  EXPECT_EQ(b.host32BitCoords, 0);
}

TEST_F(Driver, StandardDescriptorCarriesTheRequest) {
  Host h(TestPlugin);
  ImportRequest request;
  request.documentPath = "d.daubly";
  request.rows = 10.5;
  request.columns = 20;
  request.depth = 16;
  h.BeginImport(request);
  std::vector<host::DescriptorItem> expected = {
      host::UnitFloatItem(FourCC("Vrtc"), FourCC("#Pxl"), 10.5),
      host::UnitFloatItem(FourCC("Hrzn"), FourCC("#Pxl"), 20),
      host::IntegerItem(FourCC("Dpth"), 16),
      host::StringItem(FourCC("File"), "d.daubly"),
  };
  EXPECT_EQ(host::ParseDescriptorHandle(h.Script().descriptor), expected);

  // Explicit items replace the standard list entirely, although the path, size and depth are still
  // set in the request.
  request.items = std::vector<host::DescriptorItem>{host::IntegerItem(1, 2)};
  h.BeginImport(request);
  EXPECT_EQ(host::ParseDescriptorHandle(h.Script().descriptor), request.items);
}

TEST(PluginLoader, ReportsWhyAModuleOrEntryIsMissing) {
  host::LoadedPlugin missing = host::LoadPlugin("no-such-module-here.so");
  EXPECT_FALSE(missing);
  EXPECT_FALSE(missing.error.empty());

  // Any exported symbol can serve as the entry here, because the test only looks it up and does
  // not call it.
  host::LoadedPlugin library = host::LoadPlugin(DAUBLY_SUPPORT_LIBRARY, "HostSupportLiveHandles");
  EXPECT_TRUE(library) << library.error;
  host::LoadedPlugin moved = std::move(library);
  EXPECT_TRUE(moved);
  // The move must empty the source, or both objects would hold the same module.
  EXPECT_EQ(library.module, nullptr);

  host::LoadedPlugin noEntry = host::LoadPlugin(DAUBLY_SUPPORT_LIBRARY, "ENTRYPOINT");
  EXPECT_FALSE(noEntry);
  // The module did load, so a plug-in counts as usable only if its entry was found too; the error
  // text explains the difference.
  EXPECT_NE(noEntry.module, nullptr);
  EXPECT_FALSE(noEntry.error.empty());

  moved.Unload();
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.module, nullptr);
}

}  // namespace
