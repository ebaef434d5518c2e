// The tool's contract with its caller: options, messages and exit statuses.
#include <gtest/gtest.h>

#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

constexpr const char* kRedStroke = "c 255 0 0\nd 20\no 1\nf 100 100\np 100 200\np 100 300\n";

TEST(CommandLine, BadOptionsAreRejectedWithOneLineAndUsage) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kRedStroke);
  const std::string doc = dir / "doc.txt";
  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{}, "DOC"},
      {{"--depth", "12", doc}, "--depth"},
      {{"--rows", "0", doc}, "--rows"},
      {{"--columns", "2000001", doc}, "--columns"},
      {{"--rows", "abc", doc}, "--rows"},
      {{"--scale", "0", doc}, "--scale"},
      {{"--scale", "1", "--rows", "10", doc}, "--scale"},
      {{"--scale", "3000", doc}, "--scale"},
      {{"--format", "jpeg", doc}, "--format"},
      {{"--background", "#12345", doc}, "--background"},
      {{"--background", "mauve", doc}, "--background"},
      {{"--jobs", "0", doc}, "--jobs"},
      {{"--frobnicate", doc}, "--frobnicate"},
      {{"-o", dir / "out.jpg", doc}, "--format"},
      {{"-o", dir / "noextension", doc}, "--format"},
      {{doc, dir / "sub/doc.txt", "-o", dir / "out"}, "both be written"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Exit e = RunTool(c.args, dir.Path());
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    ASSERT_FALSE(e.err.empty());
    const std::string first = e.err.substr(0, e.err.find('\n'));
    EXPECT_EQ(first.rfind("daubly-render: ", 0), 0u) << e.err;
    EXPECT_NE(first.find(c.mentions), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("usage: daubly-render [options] DOC..."), std::string::npos) << e.err;
  }
  // Nothing was rendered or written by any of them.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt"}));
}

TEST(CommandLine, HelpAndVersion) {
  const Exit help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--output", "--rows", "--columns", "--scale", "--depth", "--format",
                             "--background", "--plugin", "--jobs", "--quiet", "--version", "130"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.out.find("--report-fd"), std::string::npos) << "internal option shown";

  const Exit version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("daubly-render ", 0), 0u) << version.out;
}

TEST(CommandLine, EachFailureHasItsWordsAndStatus) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kRedStroke);
  WriteFile(dir / "plain-file", "not a directory");
  const std::string longName = dir.Path() + "/" + std::string(260 - dir.Path().size(), 'x') + ".txt";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* words;
  } cases[] = {
      {{dir / "missing.txt"}, 3, "document cannot be opened (result -30000)"},
      {{longName}, 3, "longer than 255 bytes"},
      {{"--plugin", dir / "no-such-plugin.so", dir / "doc.txt"}, 6, "cannot load the plug-in"},
      {{"--plugin", dir / "doc.txt", dir / "doc.txt"}, 6, "cannot load the plug-in"},
      {{"-o", dir / "plain-file/out.png", dir / "doc.txt"}, 5, "plain-file"},
      {{"--rows", "2000000", "--columns", "2000000", dir / "doc.txt"}, 4, "image too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const Exit e = RunTool(c.args, dir.Path());
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, c.status) << e.err;
    EXPECT_NE(e.err.find(c.words), std::string::npos) << e.err;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt", "plain-file"}));
}

TEST(CommandLine, SuccessIsSilentWithoutATerminal) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kRedStroke);
  const Exit e = RunTool({"doc.txt"}, dir.Path());
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "");
  // No -o: <name>.png in the current directory.
  EXPECT_TRUE(Exists(dir / "doc.png"));
}

TEST(CommandLine, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
  ScratchDir dir;
  WriteFile(dir / "big.txt", LargeDocument(40));
  const Exit shown = RunToolOnTerminal({"big.txt"}, dir.Path(), nullptr);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("wrote big.png"), std::string::npos) << shown.err;

  const Exit quiet = RunToolOnTerminal({"-q", "-o", "quiet.png", "big.txt"}, dir.Path(), nullptr);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(Exists(dir / "quiet.png"));
}

}  // namespace
}  // namespace tool_test
