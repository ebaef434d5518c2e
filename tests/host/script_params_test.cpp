// The scripting parameters read on Start and written back on Finish, through
// the loaded module; and the size conversion on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/host/support/host_support_testing.h"
#include "src/host/script_params.h"
#include "tests/host/plugin_fixture.h"

namespace {

using host::DescriptorItem;
using host::Host;
using host::ImportRequest;
using host::IntegerItem;
using host::StringItem;
using host::UnitFloatItem;

const uint32_t kVrtc = FourCC("Vrtc"), kHrzn = FourCC("Hrzn"), kDpth = FourCC("Dpth"),
               kFile = FourCC("File"), kPxl = FourCC("#Pxl");

// Every call runs a whole import from new globals, so a key missing from the items shows up as its
// default: 512, 512 or 8.
host::ImportOutcome ImportWith(std::vector<DescriptorItem> items) {
  ImportRequest request;
  request.items = std::move(items);
  return host::RunImport(LoadedEntry(), request);
}

TEST(ScriptParams, StandardDescriptorFillsTheGlobalsAndIsConsumed) {
  // Counted before the host exists, so the comparison at the end covers every handle made for this
  // import.
  int32_t liveBefore = HostSupportLiveHandles();
  ImportRequest request = RequestWithoutDocument();
  request.rows = 600;
  request.columns = 800;
  request.depth = 32;
  Host h(LoadedEntry());
  host::ImportOutcome outcome = h.Import(request);
  EXPECT_TRUE(outcome.descriptorConsumed);
  EXPECT_EQ(outcome.globalsAfter.rows, 600);
  EXPECT_EQ(outcome.globalsAfter.columns, 800);
  EXPECT_EQ(outcome.globalsAfter.depth, 32);
  EXPECT_EQ(FileNameOf(outcome.globalsAfter), request.documentPath);
  // The host asked to pin both sizes to 1..2000000 pixels.
  ASSERT_EQ(outcome.pinnedRequests.size(), 2u);
  for (const host::PinnedRequest& pinned : outcome.pinnedRequests) {
    EXPECT_TRUE(pinned.hadMin && pinned.hadMax);
    EXPECT_EQ(pinned.min, 1.0);
    EXPECT_EQ(pinned.max, 2000000.0);
    EXPECT_EQ(pinned.unitIn, kPxl);
  }
  // Only the globals handle is left once the host has taken the write-back.
  EXPECT_EQ(HostSupportLiveHandles(), liveBefore + 1);
}

// Sizes lose their fraction and are then held to 1..2000000: 1234.9 gives 1234, 0.5 gives 1, 5e9
// and infinity give 2000000, -3 gives 1. NaN leaves the 512 in place. Depth goes by its low 16
// bits: 65552 = 65536 + 16 counts as 16 and -65504 = -65536 + 32 as 32, while 24 is no accepted
// depth and leaves 8.
TEST(ScriptParams, ValuesAreTruncatedPinnedAndValidated) {
  struct Case {
    std::vector<DescriptorItem> items;
    int32_t rows, columns, depth;
  } cases[] = {
      {{UnitFloatItem(kVrtc, kPxl, 1234.9)}, 1234, 512, 8},
      {{UnitFloatItem(kHrzn, kPxl, 0.5)}, 512, 1, 8},
      {{UnitFloatItem(kHrzn, kPxl, 5e9), UnitFloatItem(kVrtc, kPxl, -3)}, 1, 2000000, 8},
      {{UnitFloatItem(kVrtc, kPxl, std::numeric_limits<double>::infinity())}, 2000000, 512, 8},
      {{UnitFloatItem(kVrtc, kPxl, std::nan(""))}, 512, 512, 8},
      {{IntegerItem(kDpth, 16)}, 512, 512, 16},
      {{IntegerItem(kDpth, 24)}, 512, 512, 8},
      {{IntegerItem(kDpth, 65552)}, 512, 512, 16},
      {{IntegerItem(kDpth, -65504)}, 512, 512, 32},
      // A failing get (wrong type) and unknown keys leave the values.
      {{IntegerItem(kVrtc, 99), UnitFloatItem(kDpth, kPxl, 16), IntegerItem(FourCC("Zzzz"), 7)},
       512, 512, 8},
      // The last of repeated keys wins.
      {{UnitFloatItem(kVrtc, kPxl, 10), UnitFloatItem(kVrtc, kPxl, 20)}, 20, 512, 8},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    host::ImportOutcome outcome = ImportWith(cases[i].items);
    // A value out of range is corrected or ignored, and never makes Start fail.
    ASSERT_EQ(outcome.startResult, resultNoError) << i;
    EXPECT_EQ(outcome.globalsAfter.rows, cases[i].rows) << i;
    EXPECT_EQ(outcome.globalsAfter.columns, cases[i].columns) << i;
    EXPECT_EQ(outcome.globalsAfter.depth, cases[i].depth) << i;
    // The block must agree with the globals, since the host sizes the image by what Start puts
    // there.
    EXPECT_EQ(outcome.calls.at(1).blockAfter.imageHeight32, cases[i].rows) << i;
    EXPECT_EQ(outcome.calls.at(1).blockAfter.bitsPerChannel, cases[i].depth) << i;
  }
}

// The long name goes in first so that its leftovers would show behind the shorter one.
TEST(ScriptParams, FileNameStopsAtAnEmbeddedNul) {
  Host h(LoadedEntry());
  ImportRequest request;
  request.items = std::vector<DescriptorItem>{StringItem(kFile, "a very long earlier name")};
  h.Import(request);
  // The explicit length of 5 is needed, as a string built from the bare literal would end at the
  // NUL and never carry the "de".
  request.items = std::vector<DescriptorItem>{StringItem(kFile, std::string("ab\0de", 5))};
  host::ImportOutcome outcome = h.Import(request);
  const ImportGlobals& g = outcome.globalsAfter;
  EXPECT_EQ(FileNameOf(g), "ab");
  // Index 2 to 5 held "very" from the first name, and the "de" behind the NUL would land on 3 and
  // 4. All of them must be zero.
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(g.fileName[i], '\0') << i;
  ASSERT_EQ(outcome.writtenBack.size(), 4u);
  EXPECT_EQ(outcome.writtenBack[3].text, "ab");
}

TEST(ScriptParams, LongestFileNameIsKeptAndWrittenBackWhole) {
  // The first and last characters differ from the rest, so a name that is shifted or loses one
  // character at either end fails the comparison.
  std::string name(255, 'n');
  name[0] = 'A';
  name[254] = 'Z';
  host::ImportOutcome outcome = ImportWith({StringItem(kFile, name)});
  EXPECT_EQ(FileNameOf(outcome.globalsAfter), name);
  ASSERT_EQ(outcome.writtenBack.size(), 4u);
  EXPECT_EQ(outcome.writtenBack[3].text.size(), 255u);
  EXPECT_EQ(outcome.writtenBack[3].text, name);

  // The descriptor's string form holds no more than 255 characters.
  outcome = ImportWith({StringItem(kFile, name + "tail")});
  // Of the 259 characters sent, the first 255 arrive, and the cut is no error.
  EXPECT_EQ(FileNameOf(outcome.globalsAfter), name);
}

// What is written back comes from the globals and not from the host's own descriptor: the columns
// went in as 1234.75 and return as 1234.0. The rows return as 70000, so they do not pass through
// the block's 16-bit fields, which would make them 4464.
TEST(ScriptParams, FinishWritesTheFourKeysInOrder) {
  ImportRequest request = RequestWithoutDocument();
  request.rows = 70000;
  request.columns = 1234.75;
  request.depth = 16;
  host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
  ASSERT_TRUE(outcome.wroteBack);
  std::vector<DescriptorItem> expected = {
      UnitFloatItem(kVrtc, kPxl, 70000.0),
      UnitFloatItem(kHrzn, kPxl, 1234.0),
      IntegerItem(kDpth, 16),
      StringItem(kFile, request.documentPath),
  };
  // Comparing whole vectors pins the order of the keys as well as their values and units.
  EXPECT_EQ(outcome.writtenBack, expected);
  EXPECT_EQ(outcome.writtenBackRecordMode, 0);
  EXPECT_EQ(outcome.finishResult, resultNoError);
}

// Without a descriptor there is nothing to read and nothing is written back, but neither Start nor
// Finish may treat that as a failure. Finish still has to set the module code.
TEST(ScriptParams, WithoutADescriptorTheDefaultsHoldAndFinishStillSucceeds) {
  ImportRequest request;
  request.faults.noDescriptor = true;
  host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
  EXPECT_EQ(outcome.startResult, resultNoError);
  EXPECT_EQ(outcome.globalsAfter.rows, 512);
  EXPECT_EQ(outcome.globalsAfter.columns, 512);
  EXPECT_EQ(outcome.globalsAfter.depth, 8);
  EXPECT_EQ(FileNameOf(outcome.globalsAfter), "");
  EXPECT_EQ(outcome.calls.at(1).blockAfter.imageWidth32, 512);
  EXPECT_NE(outcome.continueResult, resultNoError) << "an empty name opens no document";
  EXPECT_EQ(outcome.finishResult, resultNoError);
  EXPECT_FALSE(outcome.wroteBack);
  EXPECT_EQ(outcome.calls.at(3).blockAfter.moduleCode, FourCC("Daub"));
}

// One host serves all three imports, so its globals handle carries over from each to the next. A
// new host per import would start from the defaults and show nothing.
TEST(ScriptParams, KeysLeftOutKeepThePreviousImportsValues) {
  Host h(LoadedEntry());
  ImportRequest first = RequestWithoutDocument();
  first.rows = 300;
  first.columns = 200;
  first.depth = 16;
  h.Import(first);

  ImportRequest second;
  second.items = std::vector<DescriptorItem>{StringItem(kFile, "second.daubly")};
  host::ImportOutcome outcome = h.Import(second);
  EXPECT_EQ(outcome.globalsAfter.rows, 300);
  EXPECT_EQ(outcome.globalsAfter.columns, 200);
  EXPECT_EQ(outcome.globalsAfter.depth, 16);
  EXPECT_EQ(FileNameOf(outcome.globalsAfter), "second.daubly");
  EXPECT_EQ(outcome.calls.at(1).blockAfter.imageHeight32, 300);
  // Mode 11 belongs to a depth of 16, so Start described the image from the kept depth and not
  // from the default 8.
  EXPECT_EQ(outcome.calls.at(1).blockAfter.colorMode, 11);

  // An empty descriptor changes nothing, but is still consumed.
  second.items = std::vector<DescriptorItem>{};
  outcome = h.Import(second);
  EXPECT_TRUE(outcome.descriptorConsumed);
  EXPECT_EQ(outcome.globalsAfter.rows, 300);
  EXPECT_EQ(FileNameOf(outcome.globalsAfter), "second.daubly");
}

TEST(ScriptParams, DescriptorThatCannotBeOpenedIsStillFreed) {
  Host h(LoadedEntry());
  h.BeginImport(RequestWithoutDocument());
  // The pointer is replaced below, so the descriptor made by BeginImport has to be freed here or
  // it would leak and upset the handle counts.
  HostSupportFreeHandle(h.Script().descriptor);
  // A handle that holds no descriptor: open yields no token.
  h.Script().descriptor = HostSupportNewHostHandle(3);
  // Taken after the swap and before the first call to the plug-in. Start then frees the 3-byte
  // handle and creates the globals handle, so the count ends where it began.
  int32_t live = HostSupportLiveHandles();
  // The counter runs on across tests, so only its increase can be checked.
  int closes = host::ReadCloseCalls();
  EXPECT_EQ(h.Call(selectorStart), resultNoError);
  EXPECT_EQ(host::ReadCloseCalls(), closes + 1) << "the null token is closed too";
  EXPECT_EQ(h.Script().descriptor, nullptr);
  EXPECT_EQ(HostSupportLiveHandles(), live);  // one freed, the globals handle made
  EXPECT_EQ(GlobalsOf(h).rows, 512);
}

// Converting a double outside the range of int32_t is undefined in C++, so the limits are tested
// from both sides. 2147483647.9 still truncates to INT32_MAX by itself, while 2147483648.0 is the
// first value that has to be clamped; -2147483648.9 and -2147483649.0 are the same pair at the
// lower end.
TEST(ScriptParams, SizeConversionNeverLeavesTheIntegerRange) {
  struct Case {
    double value;
    int32_t expected;
  } cases[] = {
      {1234.9, 1234},
      {-0.9, 0},
      {-1234.9, -1234},
      {2147483647.9, INT32_MAX},
      {2147483648.0, INT32_MAX},
      {1e300, INT32_MAX},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
      {-2147483648.9, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {-std::numeric_limits<double>::infinity(), INT32_MIN},
      {std::nan(""), 77},
  };
  // The second argument is the value to keep when there is no number to convert. 77 is expected
  // for NaN alone, so it cannot be mistaken for a converted or clamped result.
  for (const Case& c : cases) EXPECT_EQ(TruncateSize(c.value, 77), c.expected) << c.value;
}

}  // namespace
