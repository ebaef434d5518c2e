// The text format through ReadDocument: commands, their arguments and what
// the reader does with lines it does not accept, progress and cancel, the
// flush threshold, and documents that must end promptly with a defined result.

#include <cmath>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>

#include "tests/document/reader_fixture.h"

namespace {

using namespace std::string_literals;

struct BrushCase {
  std::string document;
  float r, g, b, diameter, opacity;
};

class TextBrushTest : public ReaderTest, public ::testing::WithParamInterface<BrushCase> {};

TEST_P(TextBrushTest, SetsTheBrush) {
  const BrushCase& c = GetParam();
  ASSERT_EQ(ReadText(c.document), ReadResult::complete);
  EXPECT_EQ(painter().brushColor.r, c.r);
  EXPECT_EQ(painter().brushColor.g, c.g);
  EXPECT_EQ(painter().brushColor.b, c.b);
  EXPECT_EQ(painter().brushDiameter, c.diameter);
  EXPECT_EQ(painter().brushRadius, 0.5f * c.diameter);
  EXPECT_EQ(painter().brushOpacity, c.opacity);
  EXPECT_TRUE(recorder.progress.empty());
  EXPECT_TRUE(canvas.Blank());
}

constexpr float k255 = 255.0f;
const float kIntMax = static_cast<float>(std::numeric_limits<int32_t>::max());
const float kIntMin = static_cast<float>(std::numeric_limits<int32_t>::min());
const float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Commands, TextBrushTest,
    ::testing::Values(
        BrushCase{"c 255 0 0\nd 20\no 1\n", 1, 0, 0, 20, 1},
        BrushCase{"c255 128 0\n", 1, 128 / k255, 0, 0, 0},
        BrushCase{"c 300 -5 0\n", 300 / k255, -5 / k255, 0, 0, 0},  // not clamped
        BrushCase{"c\t+1  2\t\t3 and more\n", 1 / k255, 2 / k255, 3 / k255, 0, 0},
        BrushCase{"d 2.5e1px\no .5 .7\n", 0, 0, 0, 25, 0.5f},
        BrushCase{"d 0x1.8p4\n", 0, 0, 0, 24, 0},
        BrushCase{"c 2147483648 -99999999999 0\n", kIntMax / k255, kIntMin / k255, 0, 0, 0},
        BrushCase{"d 1e999\no -inf\n", 0, 0, 0, kInf, -kInf},
        BrushCase{"d 1e-999\n", 0, 0, 0, 0, 0},
        // Fewer values than the command takes: the rest keep the values of
        // the last line of the same letter, 0 before any.
        BrushCase{"c 7\n", 7 / k255, 0, 0, 0, 0},
        BrushCase{"c 10 20 30\nc 40\n", 40 / k255, 20 / k255, 30 / k255, 0, 0},
        BrushCase{"c 10 20 30\nc 40 x 50\n", 40 / k255, 20 / k255, 30 / k255, 0, 0},
        BrushCase{"d 20\nd\nd x\no 0.25\no -\n", 0, 0, 0, 20, 0.25f},
        // Ignored: a blank before the letter, upper case, unknown letters,
        // empty lines, a NUL in the letter's place.
        BrushCase{" d 20\nD 20\nO 1\n# c 1 2 3\n\n\nq\n", 0, 0, 0, 0, 0},
        BrushCase{"\0d 20\nd 5\0 9\n"s, 0, 0, 0, 5, 0},
        // Line ends: CR before LF is dropped, a lone CR is white space.
        BrushCase{"d 20\r\no 1\r\n", 0, 0, 0, 20, 1},
        BrushCase{"d 2\r0\n", 0, 0, 0, 2, 0},
        // The last line needs no line feed.
        BrushCase{"d 20\no 0.5", 0, 0, 0, 20, 0.5f}));

TEST_F(ReaderTest, NotANumberReachesTheBrushAsItIs) {
  ASSERT_EQ(ReadText("d nan\no -NaN(1)\n"), ReadResult::complete);
  EXPECT_TRUE(std::isnan(painter().brushDiameter));
  EXPECT_TRUE(std::isnan(painter().brushRadius));
  EXPECT_TRUE(std::isnan(painter().brushOpacity));
}

struct StrokeCase {
  const char* document;
  Point2 newest;  // history[0]: the last stroke start or point
  int strokeStarts;
};

class TextStrokeTest : public ReaderTest, public ::testing::WithParamInterface<StrokeCase> {};

TEST_P(TextStrokeTest, TurnsDocumentPointsIntoCanvasPoints) {
  const StrokeCase& c = GetParam();
  ASSERT_EQ(ReadText(c.document), ReadResult::complete);
  EXPECT_EQ(painter().history[0].x, c.newest.x);
  EXPECT_EQ(painter().history[0].y, c.newest.y);
  EXPECT_EQ(static_cast<int>(recorder.progress.size()), c.strokeStarts);
  EXPECT_EQ(recorder.cancelChecks, c.strokeStarts);
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, TextStrokeTest,
    ::testing::Values(StrokeCase{"d 20\nf 100 100\n", {100, 923}, 1},
                      StrokeCase{"d 20\nf 0 1023\n", {0, 0}, 1},
                      StrokeCase{"d 20\nf 0 0\n", {0, 1023}, 1},
                      StrokeCase{"d 20\nf 5 5\np 10 20\n", {10, 1003}, 1},
                      StrokeCase{"d 20\nf 100 100\n f 1 2\nF 1 2\n", {100, 923}, 1},
                      StrokeCase{"d 20\nf 100 100\nf 200 200", {200, 823}, 2},
                      // Missing values: 'f' and 'p' each keep their own.
                      StrokeCase{"d 20\nf 100 100\np 120\n", {120, 1023}, 1},
                      StrokeCase{"d 20\nf 100 100\np 150 200\np 160\n", {160, 823}, 1},
                      StrokeCase{"d 20\nf 100 100\np 150 200\nf 7\n", {7, 923}, 2}));

TEST_F(ReaderTest, RedStrokeIsDrawnAtTheEnd) {
  const std::string document = "c 255 0 0\nd 20\no 1\nf 100 100\n";
  ASSERT_EQ(ReadText(document), ReadResult::complete);
  for (const Point2& h : painter().history) {
    EXPECT_EQ(h.x, 100.0f);
    EXPECT_EQ(h.y, 923.0f);
  }
  ASSERT_FALSE(live().blobs.empty());
  EXPECT_GT(live().blobs.back().life, 0);  // still wet: drawn by the last Composite, not removed
  const std::array<uint8_t, 4> pixel = canvas.PixelAt(100, 923);
  EXPECT_GT(pixel[0], 0);  // alpha
  EXPECT_GT(pixel[1], 0);  // red
  EXPECT_EQ(pixel[2], 0);
  EXPECT_EQ(pixel[3], 0);
  const int32_t size = static_cast<int32_t>(document.size());
  EXPECT_EQ(recorder.progress, (std::vector<ProgressCall>{{size, size}}));
}

TEST_F(ReaderTest, OnlyBrushLinesDrawNothing) {
  EXPECT_EQ(ReadText("c 1 2 3\nd 20\no 1\n"), ReadResult::complete);
  EXPECT_TRUE(canvas.Blank());
  EXPECT_TRUE(live().blobs.empty());
}

struct ProgressCase {
  std::string document;
  std::vector<ProgressCall> progress;
};

class TextProgressTest : public ReaderTest, public ::testing::WithParamInterface<ProgressCase> {};

// The position is the offset after the line's line feed, carriage returns
// counted; after a last line without one it is the file's size.
TEST_P(TextProgressTest, ReportsTheOffsetAfterEachStrokeStart) {
  ASSERT_EQ(ReadText(GetParam().document), ReadResult::complete);
  EXPECT_EQ(recorder.progress, GetParam().progress);
}

INSTANTIATE_TEST_SUITE_P(Positions, TextProgressTest,
                         ::testing::Values(ProgressCase{"d 20\nf 100 100\n", {{15, 15}}},
                                           ProgressCase{"d 20\nf 100 100", {{14, 14}}},
                                           ProgressCase{"d 20\r\nf 1 2\r\nf 3 4\r\n", {{13, 20}, {20, 20}}},
                                           ProgressCase{"f 1 2\n\n\nf 3 4\ns 1\n", {{6, 18}, {14, 18}}}));

TEST_F(ReaderTest, CancelStopsRightAfterTheFirstStrokeStart) {
  recorder.cancel = true;
  EXPECT_EQ(ReadText("c 255 0 0\nd 20\no 1\nf 100 100\nf 200 200\n"), ReadResult::cancelled);
  EXPECT_EQ(recorder.progress.size(), 1u);
  EXPECT_EQ(recorder.cancelChecks, 1);
  EXPECT_EQ(painter().lastPoint.y, 923.0f);
  EXPECT_FALSE(live().blobs.empty());  // deposited, never drawn
  EXPECT_TRUE(canvas.Blank());
}

// A line holds at most 255 characters (its line end not counted); a longer
// one ends the document there, and is not carried out itself.
TEST_F(ReaderTest, LongLineEndsTheDocument) {
  const std::string fits = "d 20" + std::string(251, ' ');
  ASSERT_EQ(fits.size(), 255u);
  struct {
    std::string document;
    float diameter;
    size_t strokeStarts;
  } cases[] = {
      {fits + "\nf 100 100\n", 20, 1},
      {fits + "\r\nf 100 100\n", 20, 1},
      {"o 1\n" + fits, 20, 0},
      {fits + " \nf 100 100\n", 0, 0},
      {fits + "\r", 0, 0},  // a CR that is not before a line feed belongs to the line
  };
  for (const auto& c : cases) {
    Canvas fresh;
    RecordingProgress freshRecorder;
    const TempDocument file(c.document);
    EXPECT_EQ(ReadDocument(*fresh.painter, file.Path().c_str(), freshRecorder.Observers()), ReadResult::complete);
    EXPECT_EQ(fresh.painter->brushDiameter, c.diameter) << c.document.size();
    EXPECT_EQ(freshRecorder.progress.size(), c.strokeStarts) << c.document.size();
  }
}

// The reader's state after a document equals that of the same calls made
// directly on a Painter of its own.
class TextReplayTest : public ReaderTest {
 protected:
  void SetUp() override {
    Painter& p = *reference.painter;
    p.brushDiameter = 20;
    p.brushRadius = 10;
    p.brushOpacity = 1;
    p.brushColor = {1, 0, 0};
  }
  static constexpr const char* kStroke = "c 255 0 0\nd 20\no 1\nf 100 100\n";
  Canvas reference;
};

TEST_F(TextReplayTest, StepsRunTheirCountInARow) {
  struct {
    const char* steps;
    int count;
  } cases[] = {{"s 0\n", 0}, {"s -3\n", 0}, {"s 3\n", 3}, {"s\n", 0}, {"s 2\ns x\n", 4}, {"s 1\ns 2\n", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    Canvas read;
    Canvas direct;
    RecordingProgress readRecorder;
    const TempDocument file(std::string(kStroke) + c.steps);
    ASSERT_EQ(ReadDocument(*read.painter, file.Path().c_str(), readRecorder.Observers()), ReadResult::complete);
    Painter& p = *direct.painter;
    p.brushDiameter = 20, p.brushRadius = 10, p.brushOpacity = 1, p.brushColor = {1, 0, 0};
    p.BeginStroke({100, 923});
    for (int i = 0; i < c.count; ++i) p.liveLayer->Step({0, 0});
    ExpectSameLayer(*read.painter->liveLayer, *p.liveLayer);
  }
}

TEST_F(TextReplayTest, DryCommandDriesOnceAndIgnoresItsText) {
  ASSERT_EQ(ReadText(std::string(kStroke) + "w extra text\n"), ReadResult::complete);
  reference.painter->BeginStroke({100, 923});
  reference.painter->liveLayer->DryMap();
  ExpectSameLayer(live(), *reference.painter->liveLayer);
}

// Two billion steps end as soon as no blob is wet, with the layer and the
// image of a count that just outlasts every blob.
TEST_F(TextReplayTest, HugeStepCountEndsWhenNothingIsWet) {
  ASSERT_EQ(ReadText(std::string(kStroke) + "p 300 400\ns 2000000000\n"), ReadResult::complete);
  const TempDocument enough(std::string(kStroke) + "p 300 400\ns 60\n");
  ASSERT_EQ(ReadDocument(*reference.painter, enough.Path().c_str(), recorder.Observers()), ReadResult::complete);
  ExpectSameLayer(live(), *reference.painter->liveLayer);
  EXPECT_EQ(canvas.Pixels(), reference.Pixels());
  EXPECT_FALSE(canvas.Blank());
}

// Non-finite and absurd numbers in every argument: the document is read to
// its end with result 0 (the sanitizer builds catch any undefined behaviour).
TEST_F(ReaderTest, AbsurdNumbersEndWithADefinedResult) {
  const char* documents[] = {
      "d nan\nf 100 100\np 200 200\np 400 400\ns 3\n",
      "d inf\nf 100 100\np 200 200\ns 3\n",
      "d 1e999\nf 100 100\np 200 200\n",
      "d -5\nf 100 100\np 300 300\n",
      "d 0\nf 100 100\np 300 300\np 300 300\n",
      "d 1e30\nf 100 100\np 101 100\ns 1\n",
      "d 20\nf nan 100\np 200 nan\np 300 300\ns 3\n",
      "d 20\nf 1e999 -1e999\np inf -inf\np 5 5\ns 3\n",
      "d 20\nf 3e38 3e38\np -3e38 -3e38\n",
      "d 20\no nan\nc 2147483647 -2147483648 0\nf 100 100\ns 40\n",
      "d 20\np 100 100\np 300 300\n",  // points before any stroke start
      "s 2147483647\nw\n",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    Canvas fresh;
    RecordingProgress freshRecorder;
    const TempDocument file(document);
    EXPECT_EQ(ReadDocument(*fresh.painter, file.Path().c_str(), freshRecorder.Observers()), ReadResult::complete);
  }
}

// The flush test after each line: finished blobs are drawn and removed only
// when more than 10000 have finished. The cancel at the next stroke start
// returns before the end of the document flushes, so the test sees the
// state that the line left.
TEST_F(ReaderTest, FlushesWhenMoreThanTenThousandBlobsHaveFinished) {
  for (int32_t finished : {10000, 10001}) {
    SCOPED_TRACE(finished);
    Canvas fresh;
    RecordingProgress freshRecorder;
    freshRecorder.cancel = true;
    Painter& p = *fresh.painter;
    p.brushDiameter = 20, p.brushRadius = 10, p.brushOpacity = 1, p.brushColor = {0, 0, 1};
    p.BeginStroke({100, 100});
    for (int i = 0; i < 40; ++i) p.liveLayer->Step({0, 0});
    const size_t earlier = p.liveLayer->blobs.size();
    ASSERT_GT(earlier, 0u);
    ASSERT_EQ(p.liveLayer->finishedCount, static_cast<int32_t>(earlier));
    p.liveLayer->finishedCount = finished;

    std::istringstream document("w\nf 500 500\n");
    EXPECT_EQ(ReadTextDocument(p, document, 12, freshRecorder.Observers()), ReadResult::cancelled);
    const size_t added = p.liveLayer->blobs.size() - (finished > 10000 ? 0 : earlier);
    EXPECT_GT(added, 0u);
    if (finished > 10000) {
      EXPECT_EQ(p.liveLayer->finishedCount, finished - static_cast<int32_t>(earlier));
      EXPECT_FALSE(fresh.Blank());
      EXPECT_GT(fresh.PixelAt(100, 100)[3], 0);  // blue
    } else {
      EXPECT_EQ(p.liveLayer->finishedCount, finished);
      EXPECT_TRUE(fresh.Blank());
    }
  }
}

// A stream that is already failed (the text reopen did not succeed) reads
// nothing and still ends the document: the wet paint is drawn.
TEST_F(ReaderTest, FailedStreamEndsTheDocumentAtOnce) {
  painter().brushDiameter = 20, painter().brushRadius = 10, painter().brushOpacity = 1;
  painter().brushColor = {0, 1, 0};
  painter().BeginStroke({100, 100});
  std::istringstream document("d 50\nf 300 300\n");
  document.setstate(std::ios::failbit);
  EXPECT_EQ(ReadTextDocument(painter(), document, 15, recorder.Observers()), ReadResult::complete);
  EXPECT_EQ(painter().brushDiameter, 20.0f);
  EXPECT_TRUE(recorder.progress.empty());
  EXPECT_GT(canvas.PixelAt(100, 100)[2], 0);
}

// A stream buffer that hands out its bytes and then fails with an exception.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string bytes) : bytes_(std::move(bytes)) {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string bytes_;
};

TEST_F(ReaderTest, StreamFailingMidwayIsTheEndOfTheDocument) {
  FailingBuffer buffer("d 20\nf 100 100\nd 5");
  std::istream document(&buffer);
  EXPECT_EQ(ReadTextDocument(painter(), document, 100, recorder.Observers()), ReadResult::complete);
  EXPECT_EQ(recorder.progress, (std::vector<ProgressCall>{{15, 100}}));
  EXPECT_EQ(painter().brushDiameter, 5.0f);  // the bytes before the failure are a last line
  EXPECT_TRUE(document.bad());
}

}  // namespace
