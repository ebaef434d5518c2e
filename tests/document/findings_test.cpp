// What the readers report to a diagnostics sink: hand-made documents with
// one kind of fault each, the counts, and that a document replays alike
// with and without a sink.

#include <optional>
#include <string>
#include <vector>

#include "tests/document/reader_fixture.h"

namespace {

using namespace std::string_literals;

// A sink that stores what the readers report, so that a test can compare it after the read.
// Findings keep the order in which they arrive, and the tests rely on that order.
struct RecordingDiagnostics final : ReadDiagnostics {
  void Found(const Finding& finding) override { findings.push_back(finding); }
  void Counted(const DocumentCounts& c) override {
    // The counts are overwritten by each call, so this tally is what reveals a second one; the
    // tests require exactly one per read.
    ++countedCalls;
    counts = c;
  }
  std::vector<Finding> findings;
  DocumentCounts counts;
  int countedCalls = 0;
};

struct Expected {
  // The line number, counted from 1, in a text document; the byte offset, counted from 0 and
  // including the magic, in a binary one.
  uint64_t where;
  FindingKind kind;
  // Compared in full, so rewording a reader's message means changing the rows here too.
  std::string message;
};

struct FindingCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
  // must be unique within its suite.
  std::string name;
  std::string document;  // binary when it starts with the magic
  std::vector<Expected> findings;
};

// A brush that paints, on lines 1 to 3, and its binary records (offsets 4 to 17).
const std::string kBrush = "c 255 0 0\nd 20\no 1\n";
// 4 bytes of magic, 4 of colour, 5 of diameter and 5 of opacity, so whatever a row appends starts
// at offset 18.
std::string BinaryBrush() {
  const BinaryDocument d = BinaryDocument().Color(255, 0, 0).Diameter(20).Opacity(1);
  return std::string(d.Bytes().begin(), d.Bytes().end());
}
// The result begins with the magic. Rows that append it to another document cut that off with
// substr(4), since its four letters would otherwise be read as stray bytes.
std::string Bytes(const BinaryDocument& d) { return std::string(d.Bytes().begin(), d.Bytes().end()); }

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FindingCase. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const FindingCase& c, std::ostream* out) { *out << c.name; }

class FindingTest : public ReaderTest, public ::testing::WithParamInterface<FindingCase> {};

TEST_P(FindingTest, ReportsEachFaultWhereItIs) {
  const FindingCase& c = GetParam();
  // Has to live to the end of the test, because the same file is read a second time without a
  // sink.
  const TempDocument file(c.document);
  RecordingDiagnostics diagnostics;
  ASSERT_EQ(ReadDocument(painter(), file.Path().c_str(), {.progress = &recorder, .diagnostics = &diagnostics}),
            ReadResult::complete);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  const bool binary = c.document.rfind("BUAD", 0) == 0;
  std::vector<Expected> actual;
  for (const Finding& f : diagnostics.findings) {
    EXPECT_EQ(f.binary, binary) << f.message;
    actual.push_back({f.where, f.kind, f.message});
  }
  // Has to stop the test on a mismatch, since the loop below indexes both lists by the length of
  // one.
  ASSERT_EQ(actual.size(), c.findings.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].where, c.findings[i].where);
    EXPECT_EQ(actual[i].kind, c.findings[i].kind);
    EXPECT_EQ(actual[i].message, c.findings[i].message);
  }
  EXPECT_EQ(diagnostics.countedCalls, 1);
  EXPECT_EQ(diagnostics.counts.binary, binary);

  // The same document without a sink: the same paint and the same calls.
  Canvas plain;
  RecordingProgress plainRecorder;
  // A fresh canvas and no diagnostics: a reader that changed its handling of a fault because
  // someone listens would differ in pixels, live layer or progress.
  ASSERT_EQ(ReadDocument(*plain.painter, file.Path().c_str(), plainRecorder.Observers()), ReadResult::complete);
  EXPECT_EQ(canvas.Pixels(), plain.Pixels());
  ExpectSameLayer(live(), *plain.painter->liveLayer);
  EXPECT_EQ(recorder.progress, plainRecorder.progress);
}

using K = FindingKind;

INSTANTIATE_TEST_SUITE_P(
    Text, FindingTest,
    ::testing::Values(
        FindingCase{"Clean", kBrush + "f 100 100\np 200 200\ns 3\nw\n", {}},
        FindingCase{"CommaBetweenNumbers", kBrush + "f 100,100\n",
                    {{4, K::numberStopsEarly, R"(number "100" stops at ",100")"},
                     {4, K::missingArgument,
                      R"('f' reads as (100, 0): y is missing (",100" is no number); with no 'f' line before, it is 0)"}}},
        FindingCase{"MissingArgumentsKeepTheLastLine", kBrush + "f 1 2\np 5 6\np 7\nc 9\n",
                    {{6, K::missingArgument, "'p' reads as (7, 6): y is missing; it keeps the last 'p' line's value"},
                     {7, K::missingArgument,
                      "'c' reads as (9, 0, 0): green and blue are missing; they keep the last 'c' line's values"},
                     {7, K::unusedSetting, "colour (9, 0, 0) is never used: no stroke follows"}}},
        FindingCase{"NumberStopsAtUnits", "c 255 0 0\no 1\nd 20px\nf 1 2\n",
                    {{3, K::numberStopsEarly, R"(number "20" stops at "px")"}}},
        FindingCase{"UnknownCommands",
                    kBrush + "F 1 2\n\xEF\xBB\xBF" "f 1 2\n f 1 2\n# note\nX\n\xFF\xFE" "f\n\n  \t\nf 1 2\n",
                    {{4, K::unknownCommand, R"(unknown command "F": line skipped; commands are lower case ('f'))"},
                     {5, K::unknownCommand,
                      "unknown command: the line starts with a UTF-8 byte-order mark, which hides its command "
                      "letter; save the document without one"},
                     {6, K::unknownCommand,
                      R"(unknown command " ": line skipped; the command letter must be the line's first character)"},
                     {7, K::unknownCommand, R"(unknown command "#": line skipped)"},
                     {8, K::unknownCommand, R"(unknown command "X": line skipped; commands are lower case)"},
                     {9, K::unknownCommand,
                      "unknown command: the line starts like a UTF-16 document; save it as ASCII or UTF-8"}}},
        FindingCase{"LineTooLong", kBrush + "f 1 2\n" + std::string(256, ' ') + "\nf 3 4\n",
                    {{5, K::lineTooLong, "line longer than 255 characters: the document ends here"}}},
        FindingCase{"LongestLineIsRead", kBrush + "f 1 2" + std::string(250, ' ') + "\n", {}},
        FindingCase{"NulByte", kBrush + "f 1\0 2\n"s,
                    {{4, K::nulByte, "NUL byte in column 4: the rest of the line is not read"},
                     {4, K::missingArgument, "'f' reads as (1, 0): y is missing; with no 'f' line before, it is 0"}}},
        FindingCase{"ExtraText", "c 255 0 0\no 1\nd 20 30\nf 1 2\nw now\n",
                    {{3, K::extraText, R"(text after the arguments is not read: "30")"},
                     {5, K::extraText, R"(text after 'w' is not read: "now")"}}},
        FindingCase{"NumbersOutOfRange", kBrush + "f 1 2\ns 99999999999\nd 1e-50\nd 20\nf 1 1e39\no nan\nf 1 2\n",
                    {{5, K::numberOutOfRange, R"("99999999999" is beyond 32-bit integers: read as 2147483647)"},
                     {6, K::numberOutOfRange, R"("1e-50" is too small for a float: read as 0)"},
                     {6, K::unusedSetting, "diameter 0 is never used: line 7 sets another before a stroke"},
                     {8, K::notFinite, "stroke start (1, inf) is not a finite position"},
                     {9, K::notFinite, "opacity nan is not a finite number"}}},
        FindingCase{"SettingsOutOfRange", "c 300 0 -1\nd 20\no 1.5\nf 1 2\n",
                    {{1, K::settingOutOfRange, "red 300 is outside 0 to 255"},
                     {1, K::settingOutOfRange, "blue -1 is outside 0 to 255"},
                     {3, K::settingOutOfRange, "opacity 1.5 is outside 0 to 1"}}},
        FindingCase{"NoBrush", "c 255 0 0\nf 1 2\np 300 300\nd inf\nf 1 2\no 0\nd 0.01\nf 1 2\nf 3 4\n",
                    {{2, K::brushPaintsNothing,
                      "stroke starts before any diameter is set: a brush of diameter 0 paints nothing"},
                     {2, K::brushPaintsNothing,
                      "stroke starts before any opacity is set: a brush of opacity 0 paints nothing"},
                     {4, K::notFinite, "diameter inf is not a finite number"},
                     {5, K::brushPaintsNothing,
                      "stroke starts with diameter inf, which paints nothing (a brush paints from diameter 0.0625)"},
                     {8, K::brushPaintsNothing,
                      "stroke starts with diameter 0.01, which paints nothing (a brush paints from diameter 0.0625)"},
                     {8, K::brushPaintsNothing, "stroke starts with opacity 0, which paints nothing"}}},
        FindingCase{"UnusedSettings", "c 1 2 3\nd 20\no 1\nc 4 5 6\nf 1 2\nd 30\np 3 4\nc 7 8 9\nd 40\n",
                    {{1, K::unusedSetting, "colour (1, 2, 3) is never used: line 4 sets another before a stroke"},
                     {8, K::unusedSetting, "colour (7, 8, 9) is never used: no stroke follows"},
                     {9, K::unusedSetting, "diameter 40 is never used: no stroke follows"}}},
        FindingCase{"PointBeforeStroke", kBrush + "p 10 10\np 20 20\nf 1 2\n",
                    {{4, K::pointBeforeStroke,
                      "stroke point before any stroke start: the brush walks from document point (0, 1023)"}}}),
    [](const ::testing::TestParamInfo<FindingCase>& info) { return info.param.name; });

// Neighbouring stray bytes make one finding at the first of them, listing at most eight values:
// the stroke start after 0x09 fills 19 to 27, so the ten letters are reported at 28, and the dry
// byte 0x06 ends the run. A cut record is reported at its kind byte, but the bytes counted are
// those after it. In BrushAndPositions the records start at 4, 8, 12, 17, 22 and 31. The cut rows
// need the s suffix to keep their zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Binary, FindingTest,
    ::testing::Values(
        FindingCase{"Clean", BinaryBrush() + Bytes(BinaryDocument().StrokeStart(1, 2).StrokePoint(3, 4)).substr(4), {}},
        FindingCase{"StrayBytes",
                    BinaryBrush() + "\x09" + Bytes(BinaryDocument().StrokeStart(1, 2)).substr(4) +
                        "ABCDEFGHIJ" + "\x06",
                    {{18, K::strayBytes, "stray byte 0x09 skipped: no record starts with it"},
                     {28, K::strayBytes,
                      "10 stray bytes 0x41 0x42 0x43 0x44 0x45 0x46 0x47 0x48 ... skipped: no record starts with "
                      "them"}}},
        FindingCase{"StrayBytesAtTheEnd", BinaryBrush() + Bytes(BinaryDocument().StrokeStart(1, 2)).substr(4) + "\xFF",
                    {{27, K::strayBytes, "stray byte 0xff skipped: no record starts with it"}}},
        FindingCase{"CutRecordWithoutAnEarlierOne", BinaryBrush() + "\x04\x00\x00"s,
                    {{18, K::cutRecord, "stroke start record cut short by the end of the file: 2 of 8 bytes; the "
                                        "rest are zeros"}}},
        FindingCase{"CutRecordCompletedFromTheLast",
                    BinaryBrush() + Bytes(BinaryDocument().StrokeStart(1, 2)).substr(4) + "\x04\x00"s,
                    {{27, K::cutRecord, "stroke start record cut short by the end of the file: 1 of 8 bytes; the "
                                        "rest come from the last stroke start record"}}},
        FindingCase{"BrushAndPositions",
                    Bytes(BinaryDocument().Color(1, 2, 3).Color(4, 5, 6).Opacity(-1).Diameter(
                        std::numeric_limits<float>::quiet_NaN())) +
                        Bytes(BinaryDocument().StrokeStart(1, 2).StrokePoint(-INFINITY, 0)).substr(4),
                    {{4, K::unusedSetting,
                      "colour (1, 2, 3) is never used: the record at @8 sets another before a stroke"},
                     {12, K::settingOutOfRange, "opacity -1 is outside 0 to 1"},
                     {17, K::notFinite, "diameter nan is not a finite number"},
                     {22, K::brushPaintsNothing,
                      "stroke starts with diameter nan, which paints nothing (a brush paints from diameter 0.0625)"},
                     {22, K::brushPaintsNothing, "stroke starts with opacity -1, which paints nothing"},
                     {31, K::notFinite, "stroke point (-inf, 0) is not a finite position"}}}),
    [](const ::testing::TestParamInfo<FindingCase>& info) { return info.param.name; });

TEST_F(ReaderTest, CountsWhatTheDocumentHolds) {
  struct CountCase {
    std::string document;
    DocumentCounts counts;
  };
  // The undo and redo bytes do not lower the other counts: both stroke starts and both points are
  // counted although the layers are exchanged three times in between.
  const BinaryDocument binary = BinaryDocument()
                                    .Diameter(20)
                                    .Opacity(1)
                                    .StrokeStart(1, 2)
                                    .StrokePoint(3, 4)
                                    .StrokePoint(5, 6)
                                    .Byte(0)
                                    .Byte(0)
                                    .Byte(6)
                                    .Byte(7)
                                    .Byte(7)
                                    .Byte(8)
                                    .StrokeStart(7, 8);
  // The numbers stand for strokes, points, steps, dries, undos and redos. In the first row "s 5",
  // "s -2" and "s 0" make 5 steps, so a negative count adds nothing and takes nothing away.
  const CountCase cases[] = {
      {kBrush + "f 1 2\np 3 4\ns 5\ns -2\ns 0\nw\nw\nf 5 6\n", {false, 2, 1, 5, 2, 0, 0}},
      {Bytes(binary), {true, 2, 2, 2, 1, 2, 1}},
      {"", {false, 0, 0, 0, 0, 0, 0}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.document);
    Canvas fresh;
    RecordingDiagnostics diagnostics;
    // The temporary document lasts until the end of this statement, so its file and the path
    // pointer remain valid during the read. No progress observer is given, which the reader has to
    // accept.
    ASSERT_EQ(ReadDocument(*fresh.painter, TempDocument(c.document).Path().c_str(), {.diagnostics = &diagnostics}),
              ReadResult::complete);
    // Compared one by one, so that a failure names the count that is wrong.
    const DocumentCounts& n = diagnostics.counts;
    EXPECT_EQ(n.binary, c.counts.binary);
    EXPECT_EQ(n.strokes, c.counts.strokes);
    EXPECT_EQ(n.points, c.counts.points);
    EXPECT_EQ(n.steps, c.counts.steps);
    EXPECT_EQ(n.dries, c.counts.dries);
    EXPECT_EQ(n.undos, c.counts.undos);
    EXPECT_EQ(n.redos, c.counts.redos);
  }
}

// A cancelled read counts what it read and says nothing of settings that a
// later stroke might have used.
TEST_F(ReaderTest, CancelledReadCountsWhatItRead) {
  recorder.cancel = true;
  RecordingDiagnostics diagnostics;
  const TempDocument file(kBrush + "f 1 2\nc 1 2 3\nf 3 4\n");
  EXPECT_EQ(ReadDocument(painter(), file.Path().c_str(), {.progress = &recorder, .diagnostics = &diagnostics}),
            ReadResult::cancelled);
  EXPECT_TRUE(diagnostics.findings.empty());
  // The counts are delivered for a cancelled read as well, still just once.
  EXPECT_EQ(diagnostics.countedCalls, 1);
  // The stroke start at which the read was cancelled is included, as it has been carried out by
  // then.
  EXPECT_EQ(diagnostics.counts.strokes, 1u);
}

}  // namespace
