// A host that lacks services, runs out of handles, cancels or fails the
// delivery, and a graphics library that runs out of memory: every import
// still ends with its defined result and leaves nothing behind.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/reliability/import_harness.h"

namespace fs = std::filesystem;

namespace {

const std::string& Stroke() {
  static const std::string path = WriteDocument("stroke.txt", "c 255 0 0\nd 20\no 1\nf 100 100\np 600 900\n");
  return path;
}

std::vector<fs::path> GoldenDocuments() {
  std::vector<fs::path> documents;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(DAUBLY_SOURCE_DIR) / "tests/golden/documents")) {
    if (e.is_regular_file()) documents.push_back(e.path());
  }
  std::sort(documents.begin(), documents.end());
  return documents;
}

TEST_F(ImportTest, MissingServicesStopTheImportBeforeAnythingIsMade) {
  for (const bool noAdvanceState : {true, false}) {
    host::ImportRequest request = SmallRequest(Stroke());
    request.faults.noAdvanceState = noAdvanceState;
    request.faults.noBufferProcs = !noAdvanceState;
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
    EXPECT_EQ(outcome.prepareResult, resultCancelled);
    EXPECT_EQ(outcome.continueResult, host::kNotCalled);
    ExpectNothingLeftBehind("services missing at Prepare");

    // A host that calls Continue all the same.
    host::Host h(LoadedEntry());
    h.BeginImport(request);
    EXPECT_EQ(h.Call(selectorContinue), resultHostLacksService);
    EXPECT_EQ(h.Outcome().advanceStateCalls, 0);
    ExpectNothingLeftBehind("services missing at Continue");
  }
}

TEST_F(ImportTest, WithoutADescriptorTheDefaultsNameNoDocument) {
  host::ImportRequest request = SmallRequest(Stroke());
  request.faults.noDescriptor = true;
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
  EXPECT_EQ(outcome.startResult, resultNoError);
  EXPECT_EQ(outcome.continueResult, resultBadRequest);
  EXPECT_FALSE(outcome.delivered);
  EXPECT_EQ(outcome.finishResult, resultNoError);
  ExpectNothingLeftBehind("no descriptor");
}

TEST_F(ImportTest, FailingHandleAllocation) {
  // Without the globals' handle no selector runs and the host gives up.
  host::ImportRequest request = SmallRequest(Stroke());
  request.faults.newHandleFailures = 1;
  const host::ImportOutcome refused = host::RunImport(LoadedEntry(), request);
  EXPECT_EQ(refused.prepareResult, resultOutOfMemory);
  EXPECT_FALSE(refused.globalsPresent);
  EXPECT_EQ(refused.startResult, host::kNotCalled);
  ExpectNothingLeftBehind("no globals handle");

  // The globals are the plug-in's only handle: a host that keeps them from an
  // earlier import and then has no handle left imports as usual.
  host::Host h(LoadedEntry());
  request.faults.newHandleFailures = 0;
  ASSERT_EQ(h.Import(request).continueResult, resultNoError);
  request.faults.newHandleFailures = 1000;
  const host::ImportOutcome starved = h.Import(request);
  EXPECT_EQ(starved.continueResult, resultNoError);
  EXPECT_TRUE(Painted(starved.image));
  EXPECT_EQ(starved.finishResult, resultNoError);
  ExpectNothingLeftBehind("no handle after the globals");
}

TEST_F(ImportTest, AdvanceStateFailureIsPassedOn) {
  for (const int16_t code : {int16_t(-1), int16_t(1), int16_t(resultOutOfMemory), int16_t(resultBadRequest),
                             int16_t(INT16_MIN), int16_t(INT16_MAX)}) {
    host::ImportRequest request = SmallRequest(Stroke());
    request.faults.advanceStateResult = code;
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
    EXPECT_EQ(outcome.continueResult, code);
    EXPECT_EQ(outcome.advanceStateCalls, 1) << code;
    EXPECT_EQ(outcome.blockAfterContinue.pixelData, nullptr) << code;
    EXPECT_EQ(outcome.finishResult, resultNoError) << code;
    ExpectNothingLeftBehind("advance state " + std::to_string(code));
  }
}

// Cancel checks come only at stroke starts: cancelling at check N for every
// N stops every golden document at each of its strokes in turn.
TEST_F(ImportTest, CancelAtAnyStrokeStartOfTheGoldenCorpusLeavesNothing) {
  const std::vector<fs::path> documents = GoldenDocuments();
  ASSERT_FALSE(documents.empty());
  for (const fs::path& document : documents) {
    const std::string name = document.filename().string();
    const host::ImportOutcome whole = host::RunImport(LoadedEntry(), SmallRequest(document.string()));
    ASSERT_EQ(whole.continueResult, resultNoError) << name;
    const int strokeStarts = whole.cancelChecks;
    ASSERT_GT(strokeStarts, 0) << name;
    ASSERT_EQ(whole.progress.size(), size_t(strokeStarts)) << name;
    for (int n = 1; n <= strokeStarts; ++n) {
      host::ImportRequest request = SmallRequest(document.string());
      request.faults.cancelAfterChecks = n;
      const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
      const std::string context = name + " cancelled at stroke start " + std::to_string(n);
      EXPECT_EQ(outcome.continueResult, resultCancelled) << context;
      EXPECT_EQ(outcome.cancelChecks, n) << context;
      EXPECT_EQ(outcome.progress.size(), size_t(n)) << context;
      EXPECT_FALSE(outcome.delivered) << context;
      EXPECT_EQ(outcome.advanceStateCalls, 0) << context;
      EXPECT_EQ(outcome.finishResult, resultNoError) << context;
      EXPECT_TRUE(outcome.wroteBack) << context;
      ExpectNothingLeftBehind(context);
    }
  }
}

// The stand-in's memory interface, string atoms and reference counting each
// refusing after N successes, for every N up to an import that no longer
// meets the refusal.
TEST_F(ImportTest, GraphicsLibraryRefusalsAtEveryPointEndCleanly) {
  struct Fault {
    const char* kind;
    void (*set)(int32_t);
  } faults[] = {
      {"memory", QuorTestingFailAllocAfter},
      {"string atoms", QuorTestingFailStringAtomsAfter},
      {"references", QuorTestingRefuseAddRefAfter},
  };
  for (const Fault& fault : faults) {
    bool reachedTheEnd = false;
    for (int32_t successes = 0; successes < 400 && !reachedTheEnd; ++successes) {
      fault.set(successes);
      const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), SmallRequest(Stroke()));
      const std::string context = std::string(fault.kind) + " refused after " + std::to_string(successes);
      if (outcome.continueResult == resultNoError) {
        reachedTheEnd = true;
        EXPECT_TRUE(Painted(outcome.image)) << context;
      } else {
        EXPECT_TRUE(outcome.continueResult == resultOutOfMemory ||
                    outcome.continueResult == resultHostLacksService ||
                    outcome.continueResult == resultInternalError)
            << context << ": " << outcome.continueResult;
        EXPECT_FALSE(outcome.delivered) << context;
      }
      EXPECT_EQ(outcome.finishResult, resultNoError) << context;
      ExpectNothingLeftBehind(context);
    }
    EXPECT_TRUE(reachedTheEnd) << fault.kind;
  }
}

// Every new object of the graphics library refused in turn, the paints of a
// stroke whose dabs are all still wet at the end among them: out of memory
// each time, nothing left behind, until an import that gets them all.
TEST_F(ImportTest, RefusedGraphicsObjectsAtEveryPointOfWetPaintAreOutOfMemory) {
  const std::string wet =
      WriteDocument("wet.txt", "c 0 90 200\nd 20\no 0.8\nf 100 100\np 140 110\np 180 120\np 220 130\n");
  bool reachedTheEnd = false;
  for (int32_t successes = 0; successes < 400 && !reachedTheEnd; ++successes) {
    QuorTestingFailObjectsAfter(successes);
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), SmallRequest(wet));
    const std::string context = "objects refused after " + std::to_string(successes);
    if (outcome.continueResult == resultNoError) {
      reachedTheEnd = true;
      EXPECT_GT(successes, 40) << "the stroke's paints were not all refused in turn";
      EXPECT_TRUE(Painted(outcome.image)) << context;
    } else {
      EXPECT_EQ(outcome.continueResult, resultOutOfMemory) << context;
      EXPECT_FALSE(outcome.delivered) << context;
    }
    EXPECT_EQ(outcome.finishResult, resultNoError) << context;
    ExpectNothingLeftBehind(context);
  }
  EXPECT_TRUE(reachedTheEnd);
}

}  // namespace
