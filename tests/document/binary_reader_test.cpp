// The binary format through ReadDocument: records, stray bytes, records cut
// short by the end of the file, progress and cancel at stroke starts, and
// undo and redo as the exchange of the two layers.

#include <bit>
#include <vector>

#include "tests/document/reader_fixture.h"

namespace {

TEST_F(ReaderTest, DiameterAndStrokeStartRecords) {
  ASSERT_EQ(ReadBinary(BinaryDocument().Diameter(20).StrokeStart(100, 100)), ReadResult::complete);
  EXPECT_EQ(painter().brushDiameter, 20.0f);
  // The radius is kept beside the diameter as half of it, and the record has to set both.
  EXPECT_EQ(painter().brushRadius, 10.0f);
  EXPECT_EQ(painter().lastPoint.x, 100.0f);
  // Document y runs opposite to painter y: 1023 - 100 = 923.
  EXPECT_EQ(painter().lastPoint.y, 923.0f);
  // The position counts the bytes through the end of the stroke start: 4 of magic, 5 of diameter
  // (kind byte and float) and 9 of stroke start (kind byte and two floats) make 18, here also the
  // file size.
  EXPECT_EQ(recorder.progress, (std::vector<ProgressCall>{{18, 18}}));
  EXPECT_EQ(recorder.cancelChecks, 1);
}

TEST_F(ReaderTest, ColorAndOpacityRecords) {
  ASSERT_EQ(ReadBinary(BinaryDocument().Color(255, 128, 0).Opacity(-2.5f)), ReadResult::complete);
  EXPECT_EQ(painter().brushColor.r, 1.0f);
  // Colour bytes are scaled by 255, and the comparison is exact, so the reader has to arrive at
  // the same float.
  EXPECT_EQ(painter().brushColor.g, 128.0f / 255.0f);
  EXPECT_EQ(painter().brushColor.b, 0.0f);
  EXPECT_EQ(painter().brushOpacity, -2.5f);  // taken as it comes
}

TEST_F(ReaderTest, OnlyTheMagicIsAnEmptyPainting) {
  ASSERT_EQ(ReadBinary(BinaryDocument()), ReadResult::complete);
  EXPECT_TRUE(canvas.Blank());
  // Progress is tied to stroke starts, and this document has none.
  EXPECT_TRUE(recorder.progress.empty());
}

// A record cut short by the end of the file takes its missing bytes from the
// last record of the same kind (zeros before any) and is carried out.
TEST_F(ReaderTest, RecordCutShortIsCompletedByTheLastOfItsKind) {
  // Byte 2 opens a diameter record, and 0x01 is the lowest byte of its float. The other three come
  // from the earlier 20, stored as 00 00 A0 41, which gives 01 00 A0 41.
  const BinaryDocument shortDiameter = BinaryDocument().Diameter(20).Byte(2).Byte(0x01);
  ASSERT_EQ(ReadBinary(shortDiameter), ReadResult::complete);
  EXPECT_EQ(painter().brushDiameter, std::bit_cast<float>(0x41A00001u));  // 20 is 0x41A00000

  Canvas second;
  RecordingProgress secondRecorder;
  // The cut stroke start has its whole x, 200, but one byte of y; the upper three bytes of y come
  // from the earlier 100.
  const BinaryDocument shortStart =
      BinaryDocument().Diameter(20).StrokeStart(100, 100).Byte(4).Float(200).Byte(0x01);
  const TempDocument file(shortStart.Bytes());
  ASSERT_EQ(ReadDocument(*second.painter, file.Path().c_str(), secondRecorder.Observers()), ReadResult::complete);
  EXPECT_EQ(second.painter->lastPoint.x, 200.0f);
  EXPECT_EQ(second.painter->lastPoint.y, 1023.0f - std::bit_cast<float>(0x42C80001u));  // 100 is 0x42C80000
  const int32_t size = static_cast<int32_t>(shortStart.Bytes().size());
  // The cut record holds 6 of its 9 bytes, so the size is 18 + 6 = 24. The second call reports 24,
  // not the 27 that a whole record would reach.
  EXPECT_EQ(secondRecorder.progress, (std::vector<ProgressCall>{{18, size}, {size, size}}));

  // In the first row only red is present, so green and blue stay 20 and 30. In the third, the
  // missing y is zero, which lands at 1023 - 0 = 1023. In the last, borrowing the stroke start's y
  // of 10 would give 1013 instead of 1023.
  struct {
    BinaryDocument document;
    float r, g, b, diameter;
    Point2 newest;  // history[0]
  } cases[] = {
      {BinaryDocument().Color(10, 20, 30).Byte(1).Byte(40), 40, 20, 30, 0, {0, 0}},
      {BinaryDocument().Byte(2), 0, 0, 0, 0, {0, 0}},
      {BinaryDocument().Diameter(8).Byte(4).Float(100), 0, 0, 0, 8, {100, 1023}},
      // The stroke point keeps its own bytes, not those of the stroke start.
      {BinaryDocument().Diameter(8).StrokeStart(10, 10).Byte(5).Float(12), 0, 0, 0, 8, {12, 1023}},
  };
  for (const auto& c : cases) {
    Canvas fresh;
    RecordingProgress freshRecorder;
    const TempDocument caseFile(c.document.Bytes());
    ASSERT_EQ(ReadDocument(*fresh.painter, caseFile.Path().c_str(), freshRecorder.Observers()), ReadResult::complete);
    EXPECT_EQ(fresh.painter->brushColor.r, c.r / 255.0f);
    EXPECT_EQ(fresh.painter->brushColor.g, c.g / 255.0f);
    EXPECT_EQ(fresh.painter->brushColor.b, c.b / 255.0f);
    EXPECT_EQ(fresh.painter->brushDiameter, c.diameter);
    EXPECT_EQ(fresh.painter->history[0].x, c.newest.x);
    EXPECT_EQ(fresh.painter->history[0].y, c.newest.y);
  }
}

TEST_F(ReaderTest, CancelAtTheFirstStrokeStart) {
  recorder.cancel = true;
  const BinaryDocument document =
      BinaryDocument().Diameter(20).Opacity(1).Color(255, 0, 0).StrokeStart(100, 100).StrokeStart(300, 300);
  EXPECT_EQ(ReadBinary(document), ReadResult::cancelled);
  // The first stroke start ends at 4 + 5 + 5 + 4 + 9 = 27 of 36 bytes. A single call shows that
  // the second one was not reached.
  EXPECT_EQ(recorder.progress, (std::vector<ProgressCall>{{27, 36}}));
  EXPECT_EQ(painter().lastPoint.x, 100.0f);
  // The stroke start is carried out before the cancel takes effect: its paint is in the live layer
  // but not yet in the image.
  EXPECT_FALSE(live().blobs.empty());
  EXPECT_TRUE(canvas.Blank());
}

// Two documents give the same image and the same live layer.
void ExpectSameOutcome(const BinaryDocument& actual, const BinaryDocument& expected) {
  // Each document gets its own canvas, so nothing carries over. Progress is recorded but not
  // compared, since equal outcomes may come from documents of different length.
  Canvas a, e;
  RecordingProgress actualRecorder;
  const TempDocument actualFile(actual.Bytes());
  ASSERT_EQ(ReadDocument(*a.painter, actualFile.Path().c_str(), actualRecorder.Observers()), ReadResult::complete);
  RecordingProgress expectedRecorder;
  const TempDocument expectedFile(expected.Bytes());
  ASSERT_EQ(ReadDocument(*e.painter, expectedFile.Path().c_str(), expectedRecorder.Observers()), ReadResult::complete);
  EXPECT_EQ(a.Pixels(), e.Pixels());
  // Equal pixels alone would miss paint that is still in the live layer and not drawn yet.
  ExpectSameLayer(*a.painter->liveLayer, *e.painter->liveLayer);
}

// Appends to d and returns it, as the helpers below do, so calls nest from the inside out:
// SecondStroke(FirstStroke(d)) writes the first stroke first.
BinaryDocument& Brush(BinaryDocument& d, uint8_t red, uint8_t blue) {
  return d.Diameter(20).Opacity(1).Color(red, 0, blue);
}
BinaryDocument& FirstStroke(BinaryDocument& d) {
  return Brush(d, 255, 0).StrokeStart(100, 100).StrokePoint(200, 150).StrokePoint(300, 300);
}
BinaryDocument& SecondStroke(BinaryDocument& d) {
  return Brush(d, 0, 255).StrokeStart(400, 700).StrokePoint(500, 650);
}
BinaryDocument& Simulate(BinaryDocument& d, int count) {
  // A simulate record is the single byte 0, one step each.
  for (int i = 0; i < count; ++i) d.Byte(0);
  return d;
}

TEST(BinaryUndo, OneStrokeUndoneLeavesNoTrace) {
  BinaryDocument document;
  // Byte 7 is undo.
  FirstStroke(document).Byte(7);
  Canvas canvas;
  RecordingProgress recorder;
  const TempDocument file(document.Bytes());
  ASSERT_EQ(ReadDocument(*canvas.painter, file.Path().c_str(), recorder.Observers()), ReadResult::complete);
  EXPECT_TRUE(canvas.Blank());
  EXPECT_TRUE(canvas.painter->liveLayer->blobs.empty());
  // The undone stroke is not discarded: the exchange moved it into the snapshot layer, from where
  // another exchange can bring it back.
  EXPECT_FALSE(canvas.painter->snapshotLayer->blobs.empty());
}

TEST(BinaryUndo, UndoAndRedoExchangeTheLayers) {
  BinaryDocument first, both, undone, undoUndo, redone, simulated, simulatedUndone;
  FirstStroke(first);
  SecondStroke(FirstStroke(both));
  SecondStroke(FirstStroke(undone)).Byte(7);
  // The second undo swaps the layers back, so the second stroke returns and the result equals
  // both.
  SecondStroke(FirstStroke(undoUndo)).Byte(7).Byte(7);
  // Byte 8, redo, makes the same exchange as undo. With no undo before it, it therefore takes the
  // second stroke away.
  SecondStroke(FirstStroke(redone)).Byte(8);
  // Steps after the second stroke start are taken back with it; what the
  // flush at its start drew stays drawn.
  Simulate(FirstStroke(simulated), 40);
  Simulate(SecondStroke(Simulate(FirstStroke(simulatedUndone), 40)), 5).Byte(7);
  {
    SCOPED_TRACE("undo");
    ExpectSameOutcome(undone, first);
  }
  {
    SCOPED_TRACE("undo, undo");
    ExpectSameOutcome(undoUndo, both);
  }
  {
    SCOPED_TRACE("redo");
    ExpectSameOutcome(redone, first);
  }
  {
    SCOPED_TRACE("steps undone");
    ExpectSameOutcome(simulatedUndone, simulated);
  }
}

TEST(BinaryRecords, StrayBytesAreSkipped) {
  BinaryDocument plain, stray;
  Simulate(FirstStroke(plain), 3);
  // The stray bytes stand only between records, where a kind byte is expected. Inside a record the
  // same values would be read as its data.
  Brush(stray.Byte(9), 255, 0).Byte(0xFF).StrokeStart(100, 100).Byte(9).Byte(200);
  Simulate(stray.StrokePoint(200, 150).StrokePoint(300, 300).Byte(0xFF), 3).Byte(9);
  ExpectSameOutcome(stray, plain);

  BinaryDocument onlyStray;
  // Bytes 0 to 8 start records, so this covers the 247 other values. The counter is an int because
  // a uint8_t could not reach 256 and the loop would not end.
  for (int b = 9; b < 256; ++b) onlyStray.Byte(uint8_t(b));
  ExpectSameOutcome(onlyStray, BinaryDocument());
}

// Simulate runs one step, dry one DryMap, compared with the same calls made
// directly.
TEST(BinaryRecords, SimulateAndDryActOnTheLiveLayer) {
  BinaryDocument document;
  // Step, dry, step: the last step shows that the dry took place between the two and not at the
  // end.
  Simulate(FirstStroke(document), 1).Byte(6).Byte(0);
  Canvas read, direct;
  RecordingProgress recorder;
  const TempDocument file(document.Bytes());
  ASSERT_EQ(ReadDocument(*read.painter, file.Path().c_str(), recorder.Observers()), ReadResult::complete);
  Painter& p = *direct.painter;
  // These are plain fields, so the radius has to be set along with the diameter, as the reader
  // does for a diameter record.
  p.brushDiameter = 20, p.brushRadius = 10, p.brushOpacity = 1, p.brushColor = {1, 0, 0};
  // The points of FirstStroke with y turned over: 1023 - 100 = 923, then 873 and 723.
  p.BeginStroke({100, 923});
  p.AddPoint({200, 873});
  p.AddPoint({300, 723});
  p.liveLayer->Step({0, 0});
  p.liveLayer->DryMap();
  p.liveLayer->Step({0, 0});
  ExpectSameLayer(*read.painter->liveLayer, *p.liveLayer);
}

// Many simulate records after the paint has dried out cost nothing each.
TEST(BinaryRecords, ManySimulateRecordsEnd) {
  BinaryDocument few, many;
  Simulate(FirstStroke(few), 40);
  // Equality requires that steps 41 to 1,000,000 change nothing. If paint is made to dry more
  // slowly, the 40 in few has to grow with it.
  Simulate(FirstStroke(many), 1'000'000);
  ExpectSameOutcome(many, few);
}

// Nonsense floats in every record end with a defined result.
TEST(BinaryRecords, AbsurdFloatsEndWithADefinedResult) {
  const float nan = std::bit_cast<float>(0x7FC00000u);
  const float inf = std::bit_cast<float>(0x7F800000u);
  // The last row also has stroke points with no stroke start before them, and a redo with nothing
  // undone.
  BinaryDocument documents[] = {
      BinaryDocument().Diameter(nan).StrokeStart(100, 100).StrokePoint(300, 300).Byte(0),
      BinaryDocument().Diameter(inf).StrokeStart(100, 100).StrokePoint(300, 300).Byte(0),
      BinaryDocument().Diameter(-inf).Opacity(nan).StrokeStart(100, 100).StrokePoint(300, 300),
      BinaryDocument().Diameter(20).StrokeStart(nan, inf).StrokePoint(-inf, 3e38f).Byte(0).Byte(7),
      BinaryDocument().Diameter(20).StrokePoint(100, 100).StrokePoint(nan, nan).Byte(8).Byte(0),
  };
  for (const BinaryDocument& document : documents) {
    Canvas canvas;
    RecordingProgress recorder;
    const TempDocument file(document.Bytes());
    // Only completion is required; what these documents paint is left open.
    EXPECT_EQ(ReadDocument(*canvas.painter, file.Path().c_str(), recorder.Observers()), ReadResult::complete);
  }
}

}  // namespace
