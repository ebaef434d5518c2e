// daubly-render in a pipeline: '-' as the document reads standard input, and
// '-o -' writes the image, and nothing else, to standard output.
#include <gtest/gtest.h>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

constexpr const char* kStroke = "c 200 40 40\nd 24\no 0.8\nf 200 200\np 300 500\np 350 800\ns 2\n";

class Pipes : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "doc.txt", kStroke);
    // Binary: colour, diameter, opacity, a stroke start and a point.
    std::string binary = "BUAD";
    auto record = [&](char opcode, std::initializer_list<float> values) {
      binary += opcode;
      for (float f : values) binary.append(reinterpret_cast<const char*>(&f), 4);
    };
    binary += std::string{20, char(120), char(200), 40};
    record(2, {30.0f});
    record(3, {0.9f});
    record(4, {500.0f, 100.0f});
    record(5, {300.0f, 700.0f});
    WriteFile(dir / "doc.daub", binary);
    for (const char* name : {"doc.txt", "doc.daub"})
      for (const char* ext : {".png", ".tiff"})
        ASSERT_EQ(RunTool({"-o", std::string(name) + ext, name}, dir.Path()).status, 0);
  }
  ScratchDir dir;
};

TEST_F(Pipes, PipelineDecodesWhatAFileHolds) {
  const Exit e = RunShell("set -e; cat doc.txt | \"$TOOL\" - -o - | pngcheck -", dir.Path());
  EXPECT_EQ(e.status, 0) << e.out << e.err;
  EXPECT_NE(e.out.find("OK: stdin (1024x768, 32-bit RGB+alpha"), std::string::npos) << e.out;
}

TEST_F(Pipes, StandardStreamsCarryExactlyTheImage) {
  for (const char* name : {"doc.txt", "doc.daub"}) {
    SCOPED_TRACE(name);
    const std::string png = ReadFile(dir / (std::string(name) + ".png"));
    const std::string tiff = ReadFile(dir / (std::string(name) + ".tiff"));
    const std::string in = std::string(" < ") + name;
    const struct {
      std::string command;
      const std::string& expected;
    } cases[] = {
        {"\"$TOOL\" - -o -" + in, png},
        {"\"$TOOL\" -" + in, png},  // a filter: standard input to standard output
        {"\"$TOOL\" -o - " + std::string(name), png},
        {"\"$TOOL\" --format tiff -o - -" + in, tiff},  // written with seeks, poured out in order
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      const Exit e = RunShell(c.command, dir.Path());
      EXPECT_EQ(e.status, 0) << e.err;
      EXPECT_EQ(e.err, "");
      EXPECT_TRUE(e.out == c.expected) << e.out.size() << " bytes, not " << c.expected.size();
    }
  }
  const Exit e = RunShell("\"$TOOL\" --format tiff -o - doc.txt > piped.tiff", dir.Path());
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(ReadTiff(dir / "piped.tiff"));
}

TEST_F(Pipes, StandardStreamsTakeOneDocument) {
  const struct {
    std::string command;
    int status;
    const char* words;
  } cases[] = {
      {"\"$TOOL\" -o - doc.txt doc.daub", 2, "standard output takes one image"},
      {"\"$TOOL\" -o out - doc.txt < doc.txt", 2, "standard input ('-') can only be read as the one document"},
      {"echo doc.txt | \"$TOOL\" --files-from - -o out -", 2, "standard input ('-') can only be read"},
      {"printf '' | \"$TOOL\" --strict - -o -", 1, "standard input: no strokes found"},
      {"\"$TOOL\" -o - missing.txt", 3, "missing.txt: document cannot be opened (result -30000): no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Exit e = RunShell(c.command, dir.Path());
    EXPECT_EQ(e.status, c.status) << e.err;
    EXPECT_NE(e.err.find(c.words), std::string::npos) << e.err;
    EXPECT_EQ(e.out, "");
  }
  EXPECT_FALSE(Exists(dir / "out"));
}

// A standard stream that the caller closed stays closed: reading or writing
// it fails, and no file the tool opens takes its place (a message written to
// a closed standard error must not land in the image).
TEST_F(Pipes, ClosedStandardStreamsStayClosed) {
  WriteFile(dir / "empty.txt", "");
  const struct {
    std::string command;
    int status;
    const char* words;
  } cases[] = {
      {"\"$TOOL\" - -o closed.png <&-", 3, "standard input: cannot read: Bad file descriptor"},
      {"\"$TOOL\" --check - <&-", 3, "standard input: cannot read: Bad file descriptor"},
      {"\"$TOOL\" doc.txt -o - >&-", 5, "cannot write standard output: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Exit e = RunShell(c.command, dir.Path());
    EXPECT_EQ(e.status, c.status) << e.err;
    EXPECT_NE(e.err.find(c.words), std::string::npos) << e.err;
  }
  EXPECT_FALSE(Exists(dir / "closed.png"));
  // The warning of a document without strokes has nowhere to go.
  const Exit e = RunShell("\"$TOOL\" empty.txt -o blank.svg 2>&-", dir.Path());
  EXPECT_EQ(e.status, 0);
  const std::string svg = ReadFile(dir / "blank.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << svg;
  EXPECT_EQ(svg.find("daubly-render"), std::string::npos) << svg;
}

}  // namespace
}  // namespace tool_test
