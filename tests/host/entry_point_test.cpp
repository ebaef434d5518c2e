// ENTRYPOINT, the globals handle and the Prepare / Start / Finish handlers,
// through the loaded module.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/support/host_support_testing.h"
#include "tests/host/plugin_fixture.h"

namespace {

using host::Host;
using host::ImportRequest;

// Each selector gets a fresh host, so the call under test is its first one: the data word starts
// at 0 and must end as a handle of exactly one ImportGlobals. Neither selector is Start, so the
// values seen are the defaults and nothing from the descriptor.
TEST(EntryPoint, FirstCallCreatesGlobalsWithDefaults) {
  for (int16_t selector : {int16_t(selectorAbout), int16_t(selectorFinalize)}) {
    Host h(LoadedEntry());
    h.BeginImport(RequestWithoutDocument());
    ASSERT_EQ(h.GlobalsData(), 0);
    EXPECT_EQ(h.Call(selector), resultNoError);
    ASSERT_NE(h.GlobalsData(), 0);
    EXPECT_EQ(HostSupportHandleSize(reinterpret_cast<Handle>(h.GlobalsData())), int32_t(sizeof(ImportGlobals)));
    ImportGlobals g = GlobalsOf(h);
    EXPECT_EQ(g.rows, 512);
    EXPECT_EQ(g.columns, 512);
    EXPECT_EQ(g.depth, 8);
    EXPECT_EQ(FileNameOf(g), "");
    EXPECT_EQ(g.result, 0);
    EXPECT_EQ(g.paramBlock, &h.Block());
  }
}

// The full import first stores 300, 200 and 16, all different from the defaults 512, 512 and 8, so
// parameters that were kept can be told from globals that were created anew.
TEST(EntryPoint, UnknownSelectorsReportBadRequestAndKeepTheParameters) {
  Host h(LoadedEntry());
  ImportRequest request = RequestWithoutDocument();
  request.rows = 300;
  request.columns = 200;
  request.depth = 16;
  h.Import(request);
  // Selectors are signed 16-bit values, so negative ones down to the lowest must be refused just
  // like an unknown positive one.
  for (int16_t selector : {int16_t(6), int16_t(-1), int16_t(INT16_MIN)}) {
    h.BeginImport(request);
    EXPECT_EQ(h.Call(selector), resultBadRequest) << selector;
    ImportGlobals g = GlobalsOf(h);
    EXPECT_EQ(g.result, resultBadRequest);
    EXPECT_EQ(g.paramBlock, &h.Block());
    EXPECT_EQ(g.rows, 300);
    EXPECT_EQ(g.columns, 200);
    EXPECT_EQ(g.depth, 16);
    EXPECT_EQ(FileNameOf(g), request.documentPath);
  }
}

// The single injected failure hits the first call only. That call must leave the data word at 0,
// which is what lets the next call try the allocation again.
TEST(EntryPoint, FailedHandleAllocationRunsNoHandlerAndIsRetried) {
  Host h(LoadedEntry());
  ImportRequest request = RequestWithoutDocument();
  request.faults.newHandleFailures = 1;
  h.BeginImport(request);
  EXPECT_EQ(h.Call(selectorPrepare), resultOutOfMemory);
  EXPECT_EQ(h.GlobalsData(), 0);
  // Prepare sets this field and flag1220 to 0, so the host's own values still standing show that
  // its handler was skipped.
  EXPECT_NE(h.Block().transferLimit, 0) << "the handler ran";
  EXPECT_EQ(h.Block().flag1220, 1) << "the handler ran";

  // The injected failure is used up, so the same selector on the same host now makes the globals
  // and runs its handler.
  EXPECT_EQ(h.Call(selectorPrepare), resultNoError);
  EXPECT_NE(h.GlobalsData(), 0);
  EXPECT_EQ(h.Block().transferLimit, 0);
  EXPECT_EQ(GlobalsOf(h).rows, 512);
}

TEST(EntryPoint, HostStopsAnImportWhoseGlobalsCannotBeMade) {
  ImportRequest request = RequestWithoutDocument();
  // Far more failures than one import makes calls, so no retry can succeed and the host has to
  // give up after Prepare.
  request.faults.newHandleFailures = 1000;
  host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
  EXPECT_EQ(outcome.prepareResult, resultOutOfMemory);
  EXPECT_EQ(outcome.startResult, host::kNotCalled);
  EXPECT_FALSE(outcome.globalsPresent);
}

// The table holds all four combinations of the two services. One missing service is enough to
// cancel, and both block fields must be 0 in the cancelled cases as well as in the successful one.
TEST(EntryPoint, PrepareChecksTheServicesAndAlwaysClearsItsFlag) {
  struct Case {
    bool noAdvanceState, noBufferProcs;
    int16_t expected;
  } cases[] = {
      {false, false, resultNoError},
      {true, false, resultCancelled},
      {false, true, resultCancelled},
      {true, true, resultCancelled},
  };
  for (const Case& c : cases) {
    Host h(LoadedEntry());
    ImportRequest request = RequestWithoutDocument();
    request.faults.noAdvanceState = c.noAdvanceState;
    request.faults.noBufferProcs = c.noBufferProcs;
    h.BeginImport(request);
    EXPECT_EQ(h.Call(selectorPrepare), c.expected);
    EXPECT_EQ(h.Block().transferLimit, 0);
    EXPECT_EQ(h.Block().flag1220, 0);
  }
}

// Exactly one service is missing in each pass, so each is shown to stop Start by itself.
TEST(EntryPoint, StartWithAServiceMissingReadsAndDescribesNothing) {
  for (bool noAdvanceState : {true, false}) {
    Host h(LoadedEntry());
    ImportRequest request = RequestWithoutDocument();
    request.rows = 100;
    request.faults.noAdvanceState = noAdvanceState;
    request.faults.noBufferProcs = !noAdvanceState;
    h.BeginImport(request);
    EXPECT_EQ(h.Call(selectorStart), resultCancelled);
    // A successful Start leaves the opposite here: flag1210 at 0, flag1256 at 1 and four channels.
    EXPECT_EQ(h.Block().flag1210, 1);
    EXPECT_EQ(h.Block().flag1256, 0);
    EXPECT_EQ(h.Block().channelCount, 0);
    // Start sets this pointer to null once it has consumed a descriptor, so a pointer that is
    // still set means it never got that far. The default 512 rows instead of the requested 100
    // confirm it.
    EXPECT_NE(h.Script().descriptor, nullptr) << "the descriptor was read";
    EXPECT_EQ(GlobalsOf(h).rows, 512);
  }
}

TEST(EntryPoint, StartDescribesTheImageByDepth) {
  struct Case {
    int32_t depth;
    int16_t colorMode;
    int32_t sampleMaximum;  // 255 is the host's own value, left alone
  } cases[] = {{8, 3, 255}, {16, 11, 65535}, {32, 3, 65535}};
  for (const Case& c : cases) {
    ImportRequest request = RequestWithoutDocument();
    request.rows = 600;
    request.columns = 800;
    request.depth = c.depth;
    host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
    ASSERT_EQ(outcome.startResult, resultNoError);
    // The calls are recorded in the order Prepare, Start, Continue, Finish, so index 1 is the
    // block as Start left it, before Continue could change it.
    const ParamBlock& b = outcome.calls.at(1).blockAfter;
    EXPECT_EQ(b.colorMode, c.colorMode) << c.depth;
    EXPECT_EQ(b.sampleMaximum, c.sampleMaximum) << c.depth;
    EXPECT_EQ(b.bitsPerChannel, c.depth);
    EXPECT_EQ(b.channelCount, 4);
    EXPECT_EQ(b.flag1256, 1);
    EXPECT_EQ(b.flag1210, 0);
    EXPECT_EQ(b.resolutionX, 0x480000);
    EXPECT_EQ(b.resolutionY, 0x480000);
    EXPECT_EQ(b.imageHeight16, 600);
    EXPECT_EQ(b.imageWidth16, 800);
    EXPECT_EQ(b.uses32BitCoords, 1);
    EXPECT_EQ(b.imageHeight32, 600);
    EXPECT_EQ(b.imageWidth32, 800);
    EXPECT_EQ(b.pixelData, nullptr);
  }
}

// Both sizes are too large for int16_t. 70000 - 65536 = 4464 stays positive, while 40000 is above
// 32767 and wraps to -25536. Only a host that offers the 32-bit fields gets the true sizes; for
// any other they stay 0.
TEST(EntryPoint, SizesBeyondSixteenBitsTravelInTheLowBitsAndThe32BitFields) {
  for (bool host32 : {false, true}) {
    ImportRequest request = RequestWithoutDocument();
    request.rows = 70000;
    request.columns = 40000;
    request.faults.host32BitCoords = host32;
    host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
    const ParamBlock& b = outcome.calls.at(1).blockAfter;
    EXPECT_EQ(b.imageHeight16, 4464);
    EXPECT_EQ(b.imageWidth16, int16_t(40000 - 65536));
    EXPECT_EQ(b.uses32BitCoords, host32 ? 1 : 0);
    EXPECT_EQ(b.imageHeight32, host32 ? 70000 : 0);
    EXPECT_EQ(b.imageWidth32, host32 ? 40000 : 0);
  }
}

// The document cannot be opened, yet the host still makes all four calls and Finish must succeed.
// The size is asserted first because index 3 is read below.
TEST(EntryPoint, FinishWritesTheModuleCodeAndClearsItsFlag) {
  host::ImportOutcome outcome = host::RunImport(LoadedEntry(), RequestWithoutDocument());
  ASSERT_EQ(outcome.calls.size(), 4u);
  EXPECT_EQ(outcome.calls[3].selector, selectorFinish);
  EXPECT_EQ(outcome.finishResult, resultNoError);
  EXPECT_EQ(outcome.calls[3].blockAfter.moduleCode, FourCC("Daub"));
  EXPECT_EQ(outcome.calls[3].blockAfter.flag1210, 0);
}

// The globals outlive a call and hold its result, so the bad request stored by the first call
// would come back from About if the entry point did not reset it. Both the returned and the stored
// result are checked.
TEST(EntryPoint, ResultOfTheLastCallNeverReachesTheNextHandler) {
  Host h(LoadedEntry());
  h.BeginImport(RequestWithoutDocument());
  ASSERT_EQ(h.Call(6), resultBadRequest);
  EXPECT_EQ(h.Call(selectorAbout), resultNoError);
  EXPECT_EQ(GlobalsOf(h).result, resultNoError);
}

}  // namespace
