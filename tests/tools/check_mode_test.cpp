// --check: findings of every shipped and golden document, the exit statuses,
// and that nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_harness.h"

namespace fs = std::filesystem;

namespace tool_test {
namespace {

// Every document of tests/golden and examples/, copied into dir under
// golden/ and examples/, in name order.
std::vector<std::string> CopyCorpus(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const char* folder : {"tests/golden/documents", "examples"}) {
    const std::string into = fs::path(folder).filename() == "documents" ? "golden" : "examples";
    fs::create_directories(dir / into);
    for (const std::string& name : ScratchDir::ListOf(SourceDir() + "/" + folder)) {
      fs::copy_file(SourceDir() + "/" + folder + "/" + name, dir / (into + "/" + name));
      names.push_back(into + "/" + name);
    }
  }
  return names;
}

// The findings and summaries are pinned: a change to what a reader reports
// about these documents shows here.
TEST(Check, EveryGoldenAndExampleDocument) {
  ScratchDir dir;
  std::vector<std::string> args{"--check"};
  const std::vector<std::string> documents = CopyCorpus(dir);
  ASSERT_GE(documents.size(), 8u);
  args.insert(args.end(), documents.begin(), documents.end());
  const std::vector<std::string> before = ScratchDir::ListOf(dir / "golden");
  const Exit e = RunTool(args, dir.Path());
  EXPECT_EQ(e.status, 1);  // some golden documents hold odd lines on purpose
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(e.out, ReadFile(SourceDir() + "/tests/tools/check_corpus.expected"));
  EXPECT_EQ(ScratchDir::ListOf(dir.Path()), (std::vector<std::string>{"examples", "golden"}));
  EXPECT_EQ(ScratchDir::ListOf(dir / "golden"), before);
}

TEST(Check, ExitStatusSaysWhetherThereAreFindings) {
  ScratchDir dir;
  WriteFile(dir / "clean.daubtxt", "c 255 0 0\nd 20\no 1\nf 100 100\np 100 200\np 100 300\n");
  WriteFile(dir / "comma.daubtxt", "c 255 0 0\nd 20\no 1\nf 100,100\n");
  WriteFile(dir / "empty.daub", "");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    const char* err;  // contained in standard error
  } cases[] = {
      {{"--check", "clean.daubtxt"},
       0,
       "clean.daubtxt: text, 49 bytes: 1 stroke, 2 points, 0 steps, 0 dries, 0 undos, 0 redos; no findings\n",
       ""},
      {{"--check", "-q", "comma.daubtxt", "clean.daubtxt"},
       1,
       "comma.daubtxt:4: warning: number \"100\" stops at \",100\"\n"
       "comma.daubtxt:4: warning: 'f' reads as (100, 0): y is missing (\",100\" is no number); with no 'f' line "
       "before, it is 0\n",
       ""},
      // A document that cannot be opened is an error; the others are still checked.
      {{"--check", "missing.daubtxt", "clean.daubtxt"},
       3,
       "clean.daubtxt: text, 49 bytes: 1 stroke, 2 points, 0 steps, 0 dries, 0 undos, 0 redos; no findings\n",
       "missing.daubtxt: document cannot be opened: no such file"},
      {{"--check", "-q", "."}, 3, "", ".: document cannot be opened: a directory"},
      // Nothing is skipped in it, but no stroke starts: the render warns.
      {{"--check", "empty.daub"},
       1,
       "empty.daub: warning: no strokes found (is it a Daubly document?)\n"
       "empty.daub: text, 0 bytes: 0 strokes, 0 points, 0 steps, 0 dries, 0 undos, 0 redos; 1 finding\n",
       ""},
      {{"--check", "-", "clean.daubtxt", "-"}, 2, "", "standard input ('-') can only be read once"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Exit e = RunTool(c.args, dir.Path());
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.out, c.out);
    EXPECT_NE(e.err.find(c.err), std::string::npos) << e.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"clean.daubtxt", "comma.daubtxt", "empty.daub"}));
  }
}

// "-" reads standard input: a pipe, which cannot be opened twice as a file
// is, gives the same findings.
TEST(Check, StandardInput) {
  ScratchDir dir;
  const std::string golden = SourceDir() + "/tests/golden/documents/";
  for (const char* name : {"small-brushes.txt", "binary-undo-redo.daub"}) {
    SCOPED_TRACE(name);
    const Exit fromFile = RunTool({"--check", "-q", golden + name}, dir.Path());
    const Exit fromPipe =
        tool_test::Run("/bin/sh", {"-c", "cat \"$1\" | \"$0\" --check -q -", RenderTool(), golden + name}, dir.Path());
    EXPECT_EQ(fromPipe.status, 1) << fromPipe.err;
    std::string expected = fromFile.out;
    for (std::size_t at; (at = expected.find(golden + name)) != std::string::npos;) {
      expected.replace(at, golden.size() + std::string(name).size(), "<stdin>");
    }
    EXPECT_EQ(fromPipe.out, expected);
  }
}

}  // namespace
}  // namespace tool_test
