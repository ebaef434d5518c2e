// Image sizes and depths a script may ask for, sensible or not.
#include <cstdint>
#include <string>

#include "tests/reliability/import_harness.h"

namespace {

// The document is written on the first call only; later calls return the same path, so both tests
// import one file.
const std::string& Stroke() {
  static const std::string path = WriteDocument("stroke.txt", "c 255 0 0\nd 20\no 1\nf 100 100\np 600 900\n");
  return path;
}

TEST_F(ImportTest, SizesAreClampedOrRefusedCleanly) {
  struct Case {
    const char* kind;
    // Doubles, so that a case can ask for 2.9 rows, which must arrive as 2, or for 1e12, which no
    // 32-bit integer holds.
    double rows, columns;
    bool host32BitCoords;
    int16_t result;
    int32_t deliveredRows, deliveredColumns;  // when delivered
  } cases[] = {
      {"zero", 0, 0, true, resultNoError, 1, 1},
      {"negative", -5, -70000, true, resultNoError, 1, 1},
      {"one pixel", 1, 1, true, resultNoError, 1, 1},
      {"not a whole number", 2.9, 3.99, true, resultNoError, 2, 3},
      // Sizes above 16 bits travel as their low 16 bits without 32-bit
      // coordinates: 70000 arrives as 4464, 32768 and 40000 as negative
      // sizes that the graphics library refuses.
      {"70000 rows without 32-bit coordinates", 70000, 16, false, resultNoError, 4464, 16},
      {"32768 rows without 32-bit coordinates", 32768, 16, false, resultOutOfMemory, 0, 0},
      {"32768 columns without 32-bit coordinates", 16, 32768, false, resultOutOfMemory, 0, 0},
      {"2,000,000 x 2,000,000", 2000000, 2000000, true, resultOutOfMemory, 0, 0},
      {"beyond the largest size", 1e12, 1e12, true, resultOutOfMemory, 0, 0},
  };
  for (const Case& c : cases) {
    host::ImportRequest request = SmallRequest(Stroke());
    request.rows = c.rows;
    request.columns = c.columns;
    request.faults.host32BitCoords = c.host32BitCoords;
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
    // Start succeeds even for a size that is refused: the refusal shows only in the result of
    // Continue.
    EXPECT_EQ(outcome.startResult, resultNoError) << c.kind;
    EXPECT_EQ(outcome.continueResult, c.result) << c.kind;
    EXPECT_EQ(outcome.delivered, c.result == resultNoError) << c.kind;
    // A refused case delivers no image, so the zeros in its last two columns are never compared.
    if (outcome.delivered) {
      EXPECT_EQ(outcome.image.rows, c.deliveredRows) << c.kind;
      EXPECT_EQ(outcome.image.columns, c.deliveredColumns) << c.kind;
    }
    EXPECT_EQ(outcome.finishResult, resultNoError) << c.kind;
    ExpectNothingLeftBehind(c.kind);
  }
}

TEST_F(ImportTest, UnknownDepthsBecomeEightBits) {
  // The last depth, 65552, has 16 as its low 16 bits and must be delivered as 16; the others must
  // all fall back to 8.
  for (const int32_t depth : {0, -1, 1, 7, 9, 24, 64, 65536 + 16}) {
    host::ImportRequest request = SmallRequest(Stroke());
    request.depth = depth;
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
    EXPECT_EQ(outcome.continueResult, resultNoError) << depth;
    // Fatal, unlike the other checks, because the lines below read the image; the depths after a
    // failing one are then not tried.
    ASSERT_TRUE(outcome.delivered) << depth;
    EXPECT_EQ(outcome.image.depth, depth == 65536 + 16 ? 16 : 8) << depth;
    // The fallback must still render the stroke, not just deliver a blank image of the right
    // depth.
    EXPECT_TRUE(Painted(outcome.image)) << depth;
    ExpectNothingLeftBehind("depth " + std::to_string(depth));
  }
}

}  // namespace
