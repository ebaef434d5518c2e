// Partial renders and time-lapse frames against the plain render of the
// document cut short: frame k, --strokes k and the plug-in's render of the
// document cut just before the start of stroke k + 1 must be the same bytes,
// and the last frame the render of the whole document.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"
#include "tools/daubly-render/replay/frame_delivery.h"
#include "tools/daubly-render/replay/frame_replay.h"

namespace tool_test {
namespace {

// Offsets of the stroke starts: 'f' lines of a text document, opcode-4
// records of a binary one (after the magic; opcodes 9 and up are one byte).
std::vector<size_t> StrokeStarts(const std::string& doc) {
  std::vector<size_t> starts;
  if (doc.compare(0, 4, "BUAD") == 0) {
    static const size_t kPayload[9] = {0, 3, 4, 4, 8, 8, 0, 0, 0};
    for (size_t at = 4; at < doc.size();) {
      const uint8_t op = uint8_t(doc[at]);
      if (op == 4) starts.push_back(at);
      at += 1 + (op < 9 ? kPayload[op] : 0);
    }
  } else {
    for (size_t at = 0; at < doc.size();) {
      if (doc[at] == 'f') starts.push_back(at);
      const size_t end = doc.find('\n', at);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return starts;
}

std::string FrameName(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05zu.png", i);
  return name;
}

// Binary documents built record by record.
class Binary {
 public:
  Binary() : bytes_("BUAD") {}
  Binary& Op(uint8_t op) {
    bytes_ += char(op);
    return *this;
  }
  Binary& Float(float f) {
    char raw[4];
    std::memcpy(raw, &f, 4);
    bytes_.append(raw, 4);
    return *this;
  }
  Binary& Color(uint8_t r, uint8_t g, uint8_t b) { return Op(1).Op(r).Op(g).Op(b); }
  Binary& Diameter(float d) { return Op(2).Float(d); }
  Binary& Opacity(float o) { return Op(3).Float(o); }
  Binary& Start(float x, float y) { return Op(4).Float(x).Float(y); }
  Binary& Point(float x, float y) { return Op(5).Float(x).Float(y); }
  Binary& Steps(int n) {
    while (n-- > 0) Op(0);
    return *this;
  }
  Binary& Undo() { return Op(7); }
  Binary& Redo() { return Op(8); }
  // A stroke of a few points around (x, y).
  Binary& Stroke(float x, float y) {
    return Start(x, y).Point(x + 40, y + 25).Point(x + 90, y + 10).Point(x + 120, y + 70);
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Every frame of `doc` against --strokes k and the cut document's render,
// and the last frame against the whole document's render.
void ExpectFramesAreCutRenders(const std::string& doc, const std::vector<std::string>& size) {
  ScratchDir dir;
  const bool binary = doc.compare(0, 4, "BUAD") == 0;
  const std::string name = binary ? "doc.daub" : "doc.txt";
  WriteFile(dir / name, doc);
  const std::vector<size_t> starts = StrokeStarts(doc);
  const size_t strokes = starts.size();

  std::vector<std::string> args = size;
  args.insert(args.end(), {"--frames", "frames", "--hold", "0", "-q", name});
  Exit e = RunTool(args, dir.Path());
  ASSERT_EQ(e.status, 0) << e.err;
  const std::vector<std::string> frames = ScratchDir::ListOf(dir / "frames");
  ASSERT_EQ(frames.size(), std::max<size_t>(strokes, 1));

  for (size_t k = 1; k <= frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k) + " of " + std::to_string(strokes));
    const std::string frame = ReadFile(dir / ("frames/" + FrameName(k)));
    ASSERT_FALSE(frame.empty());

    const std::string cutName = std::string("cut") + (binary ? ".daub" : ".txt");
    WriteFile(dir / cutName, k < strokes ? doc.substr(0, starts[k]) : doc);
    args = size;
    args.insert(args.end(), {"-q", "-o", "cut.png", cutName});
    e = RunTool(args, dir.Path());
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(ReadFile(dir / "cut.png") == frame) << "frame differs from the cut document's render";

    args = size;
    args.insert(args.end(), {"-q", "--strokes", std::to_string(k), "-o", "partial.png", name});
    e = RunTool(args, dir.Path());
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(ReadFile(dir / "partial.png") == frame) << "--strokes differs from the frame";
  }
}

class GoldenFrames : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenFrames, EveryFrameIsTheRenderOfTheDocumentCutThere) {
  const std::string doc = ReadFile(SourceDir() + "/tests/golden/documents/" + GetParam());
  ASSERT_FALSE(doc.empty());
  ExpectFramesAreCutRenders(doc, {"--rows", "192", "--columns", "256"});
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoldenFrames,
                         ::testing::Values("binary-basic.daub", "binary-curves-large.daub",
                                           "binary-undo-redo.daub", "large-brushes-curves.txt",
                                           "small-brushes.txt", "text-flush-threshold.txt"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Undo and redo on both sides of the frame points: right before a stroke
// start, twice in a row, after steps that finish some blobs and leave
// others wet, and as the last record.
TEST(ReplayFrames, BinaryUndoAndRedoAroundStrokeStarts) {
  Binary doc;
  doc.Color(200, 40, 30).Diameter(60).Opacity(0.8f).Stroke(100, 200).Steps(3);
  doc.Color(30, 90, 200).Diameter(8).Stroke(300, 400).Undo();                 // undone before the next start
  doc.Diameter(30).Stroke(200, 600).Steps(12).Undo().Undo();                  // undo, undo: restored
  doc.Color(20, 160, 60).Diameter(90).Stroke(400, 300).Steps(2).Undo().Redo();  // redo brings it back
  doc.Diameter(12).Stroke(500, 700).Steps(40);                                // every blob finished
  doc.Stroke(250, 250).Steps(1).Undo();
  doc.Diameter(50).Stroke(600, 100).Undo();                                   // undone at the very end
  ExpectFramesAreCutRenders(doc.Bytes(), {"--rows", "301", "--columns", "257"});
}

// A stroke of about `length` one-pixel dabs of a 4-pixel brush (each
// finished after five steps), back and forth across the canvas from row y.
std::string ZigzagStroke(int y, int length) {
  std::string stroke;
  char line[48];
  std::snprintf(line, sizeof line, "f 20 %d\n", y);
  stroke += line;
  for (int x = 20, row = y; length > 0; length -= 700, row += 6) {
    x = x == 20 ? 720 : 20;
    std::snprintf(line, sizeof line, "p %d %d\np %d %d\n", x, row, x, row + 6);
    stroke += line;
  }
  return stroke;
}

// Paint that stays wet for many strokes (few steps, large brushes) and a
// text document that crosses the flush threshold between frames.
TEST(ReplayFrames, WetPaintAcrossManyStrokesAndTextFlushes) {
  std::string doc = "c 40 90 200\nd 70\no 0.6\n";
  char line[96];
  for (int i = 0; i < 24; ++i) {
    const int x = 60 + (i * 97) % 640, y = 80 + (i * 131) % 860;
    std::snprintf(line, sizeof line, "c %d %d %d\nf %d %d\np %d %d\np %d %d\n%s", (i * 40) % 256, 90,
                  (255 - i * 9) % 256, x, y, x + 50, y + 60, x + 20, y + 140, i % 5 == 4 ? "s 7\n" : "");
    doc += line;
  }
  ExpectFramesAreCutRenders(doc, {"--rows", "150", "--columns", "200"});
  ExpectFramesAreCutRenders(LargeDocument(25), {"--rows", "96", "--columns", "128"});
  // The flush that crosses the threshold draws finished blobs that were wet
  // at the last frame, behind those finished then, and leaves more blobs
  // than those: 6000 finished, 4500 nearly so (one step of life left), 6500
  // wet; one step finishes the 4500 and flushes 10500.
  const std::string flushed = "c 200 60 40\nd 4\no 0.5\n" + ZigzagStroke(40, 6000) + "s 9\n" +
                              ZigzagStroke(300, 4500) + "s 4\n" + ZigzagStroke(500, 6500) + "s 1\n" +
                              "f 100 100\np 140 160\n";
  ExpectFramesAreCutRenders(flushed, {"--rows", "96", "--columns", "128"});
}

// The count that plans a time-lapse comes from a pass that paints nothing;
// it must meet the stroke starts the painting replay meets, wherever the
// document ends: a line too long, a cut record, stray bytes, undo and redo,
// steps that outlast the wet paint, a stroke on the canvas's corner.
TEST(ReplayFrames, TheCountPassMeetsTheStrokesOfTheReplay) {
  const daubly_replay::BindingSession binding;
  ASSERT_TRUE(binding.Started());
  ScratchDir dir;
  Binary undone;
  undone.Color(200, 40, 30).Diameter(60).Opacity(0.8f).Stroke(100, 200).Steps(3).Undo().Stroke(0, 0).Redo();
  undone.Op(0xEE).Op(0x41).Stroke(1023, 767).Steps(2);
  const std::string cut = Binary().Diameter(40).Opacity(1).Stroke(300, 300).Bytes() + std::string("\x04\x00\x00", 3);
  struct Case {
    const char* name;
    std::string doc;
    size_t strokes;
  };
  const Case cases[] = {
      {"golden.txt", ReadFile(SourceDir() + "/tests/golden/documents/text-flush-threshold.txt"), 0},
      {"golden.daub", ReadFile(SourceDir() + "/tests/golden/documents/binary-undo-redo.daub"), 0},
      {"long.txt", "d 30\no 1\nf 0 1023\np 40 900\ns 1000000\nf 5 5\n" + std::string(300, 'p') + "\nf 9 9\n", 2},
      {"nul.txt", std::string("d 30\nf 1 1\x00\np 4 4\nf 2 2\n", 24), 2},
      {"undone.daub", undone.Bytes(), 3},
      {"cut.daub", cut, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.doc);
    const size_t expected = c.strokes > 0 ? c.strokes : StrokeStarts(c.doc).size();
    daubly_replay::ReplayRequest request;
    request.document = dir / c.name;
    request.rows = 24;
    request.columns = 32;
    const daubly_replay::ReplayOutcome painted = daubly_replay::Replay(request, {});
    const daubly_replay::ReplayOutcome counted = daubly_replay::CountStrokes(request.document, {});
    ASSERT_EQ(painted.result, ReadResult::complete);
    ASSERT_EQ(counted.result, ReadResult::complete);
    EXPECT_EQ(painted.strokes, expected);
    EXPECT_EQ(counted.strokes, painted.strokes);
  }
}

// The frames of a replay, in the order the sink had them: strokes shown and
// pixels. A sink that sleeps keeps every frame bitmap in use, so that the
// replay waits for them and draws frames onto bitmaps the sink gave back.
struct Taken {
  std::vector<uint32_t> strokes;
  std::vector<std::string> pixels;
};

Taken ReplayFrames(const std::string& path, const std::vector<uint32_t>& at, int slowFrames,
                   daubly_replay::ReplayOutcome* outcome = nullptr) {
  daubly_replay::ReplayRequest request;
  request.document = path;
  request.rows = 48;
  request.columns = 64;
  request.frameStrokes = at;
  Taken taken;
  const daubly_replay::ReplayOutcome done = daubly_replay::Replay(request, [&](uint32_t k, const uint8_t* argb) {
    if (int(taken.strokes.size()) < slowFrames) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    taken.strokes.push_back(k);
    taken.pixels.emplace_back(reinterpret_cast<const char*>(argb), size_t(request.rows) * request.columns * 4);
    return true;
  });
  if (outcome) *outcome = done;
  return taken;
}

// Frames taken at every stroke start, handed to a slow sink while the
// replay goes on, against the render of the document cut there: frames
// that continue the last one (no step between them) and frames drawn anew.
TEST(ReplayFrames, FramesHandedOnDuringTheReplayAreTheCutRenders) {
  const daubly_replay::BindingSession binding;
  ASSERT_TRUE(binding.Started());
  ScratchDir dir;
  std::string text = "c 40 90 200\nd 70\no 0.6\n";
  for (int i = 0; i < 14; ++i) {
    const int x = 60 + (i * 97) % 640, y = 80 + (i * 131) % 860;
    text += "c " + std::to_string(i * 17) + " 90 120\nf " + std::to_string(x) + " " + std::to_string(y) + "\np " +
            std::to_string(x + 50) + " " + std::to_string(y + 60) + "\n" + (i % 4 == 3 ? "s 6\n" : "");
  }
  Binary binary;
  binary.Color(200, 40, 30).Diameter(60).Opacity(0.8f).Stroke(100, 200).Stroke(300, 300).Steps(3);
  binary.Stroke(200, 600).Undo().Stroke(400, 300).Steps(2).Undo().Redo().Stroke(500, 700).Stroke(600, 100);
  for (const std::string& doc : {text, binary.Bytes()}) {
    const std::string name = doc.compare(0, 4, "BUAD") == 0 ? "doc.daub" : "doc.txt";
    SCOPED_TRACE(name);
    WriteFile(dir / name, doc);
    const std::vector<size_t> starts = StrokeStarts(doc);
    std::vector<uint32_t> at;
    for (uint32_t k = 1; k < starts.size(); ++k) at.push_back(k);
    const Taken frames = ReplayFrames(dir / name, at, 6);
    ASSERT_EQ(frames.strokes.size(), starts.size());
    for (size_t k = 1; k <= starts.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      EXPECT_EQ(frames.strokes[k - 1], k);
      WriteFile(dir / ("cut-" + name), k < starts.size() ? doc.substr(0, starts[k]) : doc);
      const Taken cut = ReplayFrames(dir / ("cut-" + name), {}, 0);
      ASSERT_EQ(cut.pixels.size(), 1u);
      EXPECT_TRUE(cut.pixels[0] == frames.pixels[k - 1]);
    }
  }
}

// Every frame reaches the sink once, in order, with the pixels it had when
// it was submitted, also while a slow sink keeps every bitmap in use; with
// or without the delivery's own thread.
TEST(ReplayFrames, DeliveryHandsOnEveryFrameInOrderWithOrWithoutItsThread) {
  const daubly_replay::BindingSession binding;
  ASSERT_TRUE(binding.Started());
  const OutputBitmap image(6, 10);
  std::memset(image.Base(), 200, image.ByteCount());
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread ? "own thread" : "caller's thread");
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<uint32_t> strokes;
    std::vector<int> values;
    bool onCaller = true;
    const daubly_replay::FrameSink sink = [&](uint32_t k, const uint8_t* argb) {
      if (k <= 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      strokes.push_back(k);
      values.push_back(argb[0] == argb[image.ByteCount() - 1] ? argb[0] : -1);
      onCaller = onCaller && std::this_thread::get_id() == caller;
      return true;
    };
    {
      daubly_replay::FrameDelivery delivery(sink, image.Rows(), image.Columns(), ownThread);
      const OutputBitmap* last = nullptr;
      for (uint32_t k = 1; k <= 12; ++k) {
        const OutputBitmap& bitmap = delivery.Acquire(last);
        std::memset(bitmap.Base(), int(k), bitmap.ByteCount());
        delivery.Submit(k, bitmap);
        last = &bitmap;
      }
      delivery.Finish(13, image.Pixels());
    }
    std::vector<uint32_t> expected(13);
    std::vector<int> expectedValues(13, 200);
    for (uint32_t k = 1; k <= 13; ++k) expected[k - 1] = k;
    for (int k = 1; k <= 12; ++k) expectedValues[size_t(k - 1)] = k;
    EXPECT_EQ(strokes, expected);
    EXPECT_EQ(values, expectedValues);
    EXPECT_EQ(onCaller, !ownThread);
  }
}

// A sink that says stop, or raises, ends the replay there: no frame after it.
// The replay runs on while the sink works, but with a frame at every stroke
// it runs out of bitmaps long before the document's end, which it can only
// reach if the sink's answer is lost.
TEST(ReplayFrames, TheSinkEndsTheReplay) {
  const daubly_replay::BindingSession binding;
  ASSERT_TRUE(binding.Started());
  ScratchDir dir;
  constexpr uint32_t kStrokes = 160;
  WriteFile(dir / "doc.txt", LargeDocument(kStrokes));
  daubly_replay::ReplayRequest request;
  request.document = dir / "doc.txt";
  request.rows = 48;
  request.columns = 64;
  for (uint32_t k = 1; k < kStrokes; ++k) request.frameStrokes.push_back(k);
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "raises" : "says stop");
    int calls = 0;
    const auto sink = [&](uint32_t, const uint8_t*) {
      if (++calls < 3) return true;
      if (raise) throw std::runtime_error("sink failed");
      return false;
    };
    if (raise) {
      EXPECT_THROW(daubly_replay::Replay(request, sink), std::runtime_error);
    } else {
      const daubly_replay::ReplayOutcome outcome = daubly_replay::Replay(request, sink);
      EXPECT_EQ(outcome.result, ReadResult::cancelled);
      EXPECT_TRUE(outcome.stoppedBySink);
      EXPECT_LT(outcome.strokes, kStrokes);
    }
    EXPECT_EQ(calls, 3);
  }
}

// --strokes with --frames: the time-lapse of the document cut there, whose
// frames are those of the whole document's up to the cut.
TEST(ReplayFrames, StrokesCutsTheTimelapse) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", ReadFile(SourceDir() + "/tests/golden/documents/text-flush-threshold.txt"));
  const std::vector<std::string> size{"--rows", "96", "--columns", "128", "--hold", "0", "-q"};
  std::vector<std::string> args = size;
  args.insert(args.end(), {"--frames", "all", "doc.txt"});
  Exit e = RunTool(args, dir.Path());
  ASSERT_EQ(e.status, 0) << e.err;
  args = size;
  args.insert(args.end(), {"--frames", "cut", "--strokes", "7", "doc.txt"});
  e = RunTool(args, dir.Path());
  ASSERT_EQ(e.status, 0) << e.err;
  ASSERT_EQ(ScratchDir::ListOf(dir / "cut").size(), 7u);
  for (size_t k = 1; k <= 7; ++k)
    EXPECT_TRUE(ReadFile(dir / ("cut/" + FrameName(k))) == ReadFile(dir / ("all/" + FrameName(k)))) << k;
}

// The conversion to every depth and format matches the plug-in's delivery.
TEST(ReplayFrames, PastTheLastStrokeIsThePlainRenderAtEveryDepthAndFormat) {
  ScratchDir dir;
  const std::string doc = ReadFile(SourceDir() + "/tests/golden/documents/binary-undo-redo.daub");
  WriteFile(dir / "doc.daub", doc);
  struct Case {
    const char* depth;
    const char* output;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"8", "a.png", {}},   {"16", "a.png", {}}, {"16", "a.tiff", {}}, {"32", "a.tiff", {}},
      {"32", "a.pam", {}},  {"8", "a.png", {"--background", "#336699"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.depth) + " " + c.output);
    std::vector<std::string> args{"--rows", "123", "--columns", "77", "--depth", c.depth, "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::vector<std::string> plain = args;
    plain.insert(plain.end(), {"-o", std::string("plain-") + c.output, "doc.daub"});
    Exit e = RunTool(plain, dir.Path());
    ASSERT_EQ(e.status, 0) << e.err;
    args.insert(args.end(), {"--strokes", "1000", "-o", c.output, "doc.daub"});
    e = RunTool(args, dir.Path());
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(ReadFile(dir / c.output) == ReadFile(dir / (std::string("plain-") + c.output)));
  }
}

}  // namespace
}  // namespace tool_test
