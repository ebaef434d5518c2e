// The render pass driven through the loaded module, as a host drives it.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/quor/quor_testing.h"
#include "tests/render/plugin_under_test.h"

namespace {

uint32_t Lookups() {
  QuorTestingCounters counters;
  QuorTestingGetCounters(&counters);
  return counters.lookups;
}

host::ImportRequest Request(const std::string& document, double rows = 768, double columns = 1024) {
  host::ImportRequest request;
  request.documentPath = document;
  request.rows = rows;
  request.columns = columns;
  return request;
}

const std::string& EmptyDocument() {
  static const std::string path = WriteDocument("empty.txt", "");
  return path;
}

const std::string& RedStroke() {
  static const std::string path = WriteDocument("red.txt", "c 255 0 0\nd 20\no 1\nf 100 100\np 100 100\n");
  return path;
}

class RenderPass : public ::testing::Test {
 protected:
  void TearDown() override { QuorTestingReset(); }
};

TEST_F(RenderPass, MissingServiceReportsWithoutTouchingTheBinding) {
  for (const bool noAdvanceState : {true, false}) {
    host::ImportRequest request = Request(EmptyDocument());
    request.faults.noAdvanceState = noAdvanceState;
    request.faults.noBufferProcs = !noAdvanceState;
    // Prepare and Start refuse already; drive Continue on its own.
    host::Host h(LoadedEntry());
    h.BeginImport(request);
    const uint32_t before = Lookups();
    EXPECT_EQ(h.Call(selectorContinue), resultHostLacksService);
    EXPECT_EQ(Lookups(), before);
  }
}

TEST_F(RenderPass, UnopenableDocumentDeliversNothingAndLeavesTheChannelMap) {
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), Request("/no/such/document.txt"));
  EXPECT_EQ(outcome.continueResult, resultBadRequest);
  EXPECT_EQ(outcome.advanceStateCalls, 0);
  EXPECT_FALSE(outcome.delivered);
  // The map stays as the host had it before Continue.
  const ParamBlock* beforeContinue = nullptr;
  for (const host::SelectorCall& call : outcome.calls)
    if (call.selector == selectorStart) beforeContinue = &call.blockAfter;
  ASSERT_NE(beforeContinue, nullptr);
  EXPECT_TRUE(std::equal(beforeContinue->channelMap, beforeContinue->channelMap + 4,
                         outcome.blockAfterContinue.channelMap));
  EXPECT_NE(outcome.blockAfterContinue.channelMap[0], 3);
}

TEST_F(RenderPass, EmptyDocumentDeliversClearedPixelsAndTidiesTheBlock) {
  struct Case {
    int32_t depth;
    int16_t pixelStride;
  } cases[] = {{8, 4}, {16, 8}, {32, 16}};
  for (const Case& c : cases) {
    host::ImportRequest request = Request(EmptyDocument(), 30, 40);
    request.depth = c.depth;
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
    ASSERT_EQ(outcome.continueResult, resultNoError) << c.depth;
    ASSERT_TRUE(outcome.delivered);
    EXPECT_EQ(outcome.advanceStateCalls, 1);
    EXPECT_EQ(outcome.image.rows, 30);
    EXPECT_EQ(outcome.image.columns, 40);
    EXPECT_TRUE(std::all_of(outcome.image.samples.begin(), outcome.image.samples.end(),
                            [](uint8_t b) { return b == 0; }));
    const ParamBlock& block = outcome.blockAfterContinue;
    EXPECT_EQ(block.pixelData, nullptr);
    EXPECT_EQ(block.areaRect16.bottom, 0);
    EXPECT_EQ(block.areaRect16.right, 0);
    EXPECT_EQ(block.areaRect32.bottom, 0);
    EXPECT_EQ(block.pixelStride, c.pixelStride);
    EXPECT_EQ(block.rowStride, c.pixelStride * 40);
    EXPECT_EQ(block.lastChannel, 4);
    const int16_t map[4] = {3, 0, 1, 2};
    EXPECT_TRUE(std::equal(map, map + 4, block.channelMap));
  }
}

TEST_F(RenderPass, StrokeLandsWhereTheQuarterTurnPutsIt) {
  // Canvas (100, 923) is output pixel (1024 - 923, 100) at one unit per pixel.
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), Request(RedStroke()));
  ASSERT_EQ(outcome.continueResult, resultNoError);
  const host::DeliveredImage& image = outcome.image;
  EXPECT_EQ(image.Sample(100, 101, 0), 255);  // red, opaque
  EXPECT_EQ(image.Sample(100, 101, 1), 0);
  EXPECT_EQ(image.Sample(100, 101, 3), 255);
  EXPECT_EQ(image.Sample(10, 10, 3), 0);      // far away: untouched
  EXPECT_EQ(image.Sample(700, 900, 3), 0);
}

TEST_F(RenderPass, AdvanceStateFailureBecomesTheResult) {
  host::ImportRequest request = Request(EmptyDocument(), 8, 8);
  request.faults.advanceStateResult = resultCancelled;
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
  EXPECT_EQ(outcome.continueResult, resultCancelled);
  EXPECT_EQ(outcome.blockAfterContinue.pixelData, nullptr);
}

TEST_F(RenderPass, CancelAtTheFirstStrokeStartDeliversNothing) {
  host::ImportRequest request = Request(RedStroke());
  request.faults.cancelAfterChecks = 1;
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
  EXPECT_EQ(outcome.continueResult, resultCancelled);
  EXPECT_EQ(outcome.advanceStateCalls, 0);
  EXPECT_EQ(outcome.progress.size(), 1u);
}

TEST_F(RenderPass, SizesTheGraphicsLibraryCannotHaveEndCleanly) {
  // Far too large for memory, and a 16-bit size above 32767 that arrives
  // negative: both refused by the image factory, reported as out of memory.
  host::ImportRequest huge = Request(EmptyDocument(), 2000000, 2000000);
  EXPECT_EQ(host::RunImport(LoadedEntry(), huge).continueResult, resultOutOfMemory);
  host::ImportRequest wrapped = Request(EmptyDocument(), 40000, 16);
  wrapped.faults.host32BitCoords = false;
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), wrapped);
  EXPECT_EQ(outcome.continueResult, resultOutOfMemory);
  EXPECT_FALSE(outcome.delivered);
}

TEST_F(RenderPass, NullEntryReliesOnTheBindingAnEarlierPassLeftStarted) {
  // A pass whose document cannot be opened leaves the binding started.
  EXPECT_EQ(host::RunImport(LoadedEntry(), Request("/no/such/document.txt")).continueResult,
            resultBadRequest);
  QuorTestingSetEntryYieldsNull(1);
  const host::ImportOutcome carriedOn = host::RunImport(LoadedEntry(), Request(RedStroke()));
  EXPECT_EQ(carriedOn.continueResult, resultNoError);
  EXPECT_EQ(carriedOn.image.Sample(100, 101, 0), 255);
  // That pass did not shut the binding down; a pass with an entry bootstraps
  // (finding it started) and shuts it down after its read.
  QuorTestingSetEntryYieldsNull(0);
  EXPECT_EQ(host::RunImport(LoadedEntry(), Request(EmptyDocument(), 4, 4)).continueResult, resultNoError);
  // Now nothing is started: without an entry no graphics call could work.
  QuorTestingSetEntryYieldsNull(1);
  EXPECT_EQ(host::RunImport(LoadedEntry(), Request(EmptyDocument(), 4, 4)).continueResult,
            resultHostLacksService);
}

}  // namespace
