// The tool's contract with its caller: options, messages and exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

// A single stroke from (100, 100) to (100, 300), enough to render without the warning about
// missing strokes.
constexpr const char* kRedStroke = "c 255 0 0\nd 20\no 1\nf 100 100\np 100 200\np 100 300\n";

// Runs each faulty command line and expects status 2, empty standard output, and a first error
// line that names the culprit, followed by the usage text. The case with two documents fails
// because both are called doc.txt and would become the same file in out.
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
      // An empty value (an unset variable) is refused, not taken as the default.
      {{"--format", "", "-o", dir / "out.png", doc}, "--format: the value is empty"},
      {{"--depth", "", "-o", dir / "out.png", doc}, "--depth: the value is empty"},
      {{"-o", "", doc}, "--output: the value is empty"},
      {{"--files-from", "", "-o", dir / "out", doc}, "--files-from: the value is empty"},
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
    // Only the first line is searched for the culprit. The usage text itself contains "DOC", so
    // searching all of standard error would let the case without arguments pass whatever the
    // message said.
    const std::string first = e.err.substr(0, e.err.find('\n'));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(first.rfind("daubly-render: ", 0), 0u) << e.err;
    EXPECT_NE(first.find(c.mentions), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("usage: daubly-render [options] DOC..."), std::string::npos) << e.err;
  }
  // Nothing was rendered or written by any of them.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt"}));
}

// Looks for words rather than comparing the whole text, so the help can be reworded as long as the
// options and the size conventions stay in it.
TEST(CommandLine, HelpAndVersion) {
  const Exit help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--output", "--rows", "--columns", "--scale", "--depth", "--format",
                             "--background", "--plugin", "--jobs", "--quiet", "--version", "130"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.out.find("--report-fd"), std::string::npos) << "internal option shown";
  // -h is help, not the height; README and --help give sizes as rows x columns.
  EXPECT_EQ(RunTool({"-h"}).out, help.out);
  for (const char* words : {"rows x columns", "#rgb", "paper (#faf6ec)", "768 x 1024"})
    EXPECT_NE(help.out.find(words), std::string::npos) << words;

  const Exit version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("daubly-render ", 0), 0u) << version.out;
}

// Pins one status to each kind of failure: 3 for a document that cannot be opened, 4 for an image
// too large, 5 for an output that cannot be written and 6 for a plug-in that cannot be loaded.
TEST(CommandLine, EachFailureHasItsWordsAndStatus) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kRedStroke);
  WriteFile(dir / "plain-file", "not a directory");
  // The count of x makes up for the length of the scratch folder's path, so the whole path is 1 +
  // 260 + 4 = 265 bytes wherever the folder is. With a folder path of 20 bytes there are 240 of
  // them. The file is not created, so the complaint about length has to come instead of "no such
  // file".
  const std::string longName = dir.Path() + "/" + std::string(260 - dir.Path().size(), 'x') + ".txt";
  ::mkdir((dir / "folder").c_str(), 0755);
  // The last case keeps each side at the largest value the options accept, so it gets past the
  // option checks and fails with status 4 for its area, not with status 2.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* words;
  } cases[] = {
      {{dir / "missing.txt"}, 3, "missing.txt: document cannot be opened (result -30000): no such file"},
      {{"-o", dir / "f.png", dir / "folder"}, 3, "folder: document cannot be opened (result -30000): is a directory"},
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
  // Only what the test itself made is there: no failed run leaves an f.png or any other output
  // behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt", "folder", "plain-file"}));
}

// Every value that is wrong says how, in one line of the tool's own words.
TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kRedStroke);
  // Each line is the whole first line after the program's name. For 3000 as scale, the 768 x 1024
  // of the help text would become 2304000 x 3072000, past 2000000 a side. A height of 2000000 is
  // itself in range, but its width would be 2000000 * 1024 / 768, about 2666667. Giving --rows
  // twice is not what its case complains about; giving --output twice is.
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--scale", "0"}, "--scale: 0 is not greater than 0"},
      {{"--scale", "-1.5"}, "--scale: -1.5 is not greater than 0"},
      {{"--scale", "abc"}, "--scale: 'abc' is not a number"},
      {{"--scale", "inf"}, "--scale: inf is not a finite number"},
      {{"--scale", "3000"}, "--scale: 3000 gives a size outside 1 to 2000000 pixels a side"},
      {{"--rows", "2.5"}, "--rows: 2.5 is not a whole number from 1 to 2000000"},
      {{"--rows", "abc"}, "--rows: 'abc' is not a number"},
      {{"--columns", "2000001"}, "--columns: 2000001 is out of range (1 to 2000000)"},
      {{"-W", "0"}, "--width: 0 is out of range (1 to 2000000)"},
      {{"-H", "2000000"}, "--height: 2000000 gives a width outside 1 to 2000000 pixels"},
      {{"--jobs", "x"}, "--jobs: 'x' is not a number"},
      {{"--depth", "12"}, "--depth: 12 is not 8, 16 or 32"},
      {{"-o", "a.png", "-o", "b.png"}, "--output: given more than once"},
      {{"--rows", "1", "--rows", "2", "-o", "x.jpg"}, "cannot tell the format of 'x.jpg' from its extension; use --format png|tiff|pam|svg"},
      {{"-W", "10", "--rows", "5"}, "-W/-H cannot be combined with --rows/--columns"},
      {{"--scale", "2", "-H", "5"}, "--scale cannot be combined with -W/-H"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The document goes last, so that a missing document is not a second error in the command
    // line.
    args.push_back("doc.txt");
    SCOPED_TRACE(c.line);
    const Exit e = RunTool(args, dir.Path());
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err.substr(0, e.err.find('\n')), std::string("daubly-render: ") + c.line);
  }
  // Here the document comes first: after --rows it would be taken as the option's value, and the
  // message would be about a bad number.
  const Exit missing = RunTool({"doc.txt", "--rows"}, dir.Path());
  EXPECT_EQ(missing.err.substr(0, missing.err.find('\n')), "daubly-render: --rows: needs a value");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt"}));
}

TEST(CommandLine, DocumentThatCannotBeReadSaysPermissionDenied) {
  ScratchDir dir;
  WriteFile(dir / "locked.txt", kRedStroke);
  ::chmod((dir / "locked.txt").c_str(), 0);
  // Mode 0 does not stop a process that may override permissions, such as one run by root. The
  // shell's test -r, run through the same helper, shows whether the file is really unreadable: it
  // exits with 1 if so. Any other status means that the case cannot be set up here, and the test
  // is skipped.
  const Exit readable = RunWithoutPermissionOverride("/bin/sh", {"-c", "test -r locked.txt"}, dir.Path());
  if (readable.status != 1) GTEST_SKIP() << "cannot give up the permission override: " << readable.err;
  const Exit e = RunWithoutPermissionOverride(RenderTool(), {"locked.txt"}, dir.Path());
  EXPECT_EQ(e.status, 3);
  EXPECT_NE(e.err.find("locked.txt: document cannot be opened (result -30000): permission denied"),
            std::string::npos) << e.err;
}

// A size beyond any limit known in advance is refused at once with the limit
// it exceeds; it is never called out of memory and nothing is rendered.
TEST(CommandLine, SizesBeyondALimitAreRefusedBeforeRendering) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kRedStroke);
  // Every side here is within the 1 to 2000000 that the options accept, so the refusal comes from
  // a later limit. 20000 x 20000 is 400000000 pixels, over 268435456. A width of 40000 gives 30000
  // rows, and at 4 bytes a pixel that is 4800000000 bytes, over 4294967296. The last two have only
  // 2000000 pixels each but pass libpng's limit for one side.
  const struct {
    std::vector<std::string> args;
    const char* limit;
  } cases[] = {
      {{"--rows", "20000", "--columns", "20000"}, "(limit 268435456 pixels, what the host takes)"},
      {{"--rows", "20000", "--columns", "20000", "--format", "pam"}, "(limit 268435456 pixels"},
      {{"-W", "40000", "--format", "svg"}, "(limit 4294967296 bytes, what the graphics library allocates)"},
      {{"--rows", "1", "--columns", "2000000"}, "(limit 1000000 pixels a row, libpng's)"},
      {{"--rows", "2000000", "--columns", "1"}, "(limit 1000000 rows, libpng's)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The output names a folder that does not exist yet; the listing at the end shows that a
    // refused run does not create it.
    args.insert(args.end(), {"-o", "out/", "doc.txt"});
    SCOPED_TRACE(c.limit);
    const Exit e = RunTool(args, dir.Path());
    EXPECT_EQ(e.status, 4);
    EXPECT_EQ(e.err.rfind("daubly-render: image too large: ", 0), 0u) << e.err;
    EXPECT_NE(e.err.find(c.limit), std::string::npos) << e.err;
    EXPECT_EQ(e.err.find("out of memory"), std::string::npos) << e.err;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt"}));
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer needs an unlimited address space
TEST(CommandLine, AddressSpaceLimitIsAKnownLimit) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kRedStroke);
  // 8000 x 8000 at depth 32: a 256 MB bitmap and two 1 GB copies.
  const Exit e = RunShell("ulimit -v 1500000 && exec \"$TOOL\" --depth 32 -W 8000 -H 8000 doc.txt", dir.Path());
  EXPECT_EQ(e.status, 4) << e.err;
  // 8000 x 8000 is 64000000 pixels: 256000000 bytes for the bitmap at 4 bytes a pixel and
  // 1024000000 for each of the two copies at 16, together 2304000000. ulimit -v counts units of
  // 1024 bytes, so 1500000 is 1536000000 bytes.
  EXPECT_NE(e.err.find("image too large: 8000 x 8000 pixels (rows x columns) at depth 32 needs 2304000000 bytes "
                       "of memory (limit 1536000000 bytes of address space, ulimit -v)"),
            std::string::npos) << e.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt"}));
}
#endif

// Something that is no Daubly document reads as one in which no stroke
// starts: blank, with a warning, or a failure with --strict.
TEST(CommandLine, NoStrokesFoundIsAWarningOrWithStrictAFailure) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kRedStroke);
  // Makes a real PNG to be read back as a document in the loop, so the cases include binary data
  // that is neither empty nor close to the format.
  ASSERT_EQ(RunTool({"-o", "picture.png", "doc.txt"}, dir.Path()).status, 0);
  WriteFile(dir / "empty.txt", "");
  // Sets the brush and has a step but no f line, so no stroke starts.
  WriteFile(dir / "brush-only.txt", "c 10 20 30\nd 40\no 1\ns 3\n");
  WriteFile(dir / "magic-only.daub", "BUAD");
  for (const char* name : {"picture.png", "empty.txt", "brush-only.txt", "magic-only.daub"}) {
    SCOPED_TRACE(name);
    // Ends with the line break, so comparing it with all of standard error also proves that
    // nothing else was printed.
    const std::string warning = std::string(name) + ": no strokes found (is it a Daubly document?)\n";
    const Exit warned = RunTool({"-o", "out.pam", name}, dir.Path());
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, "daubly-render: warning: " + warning);
    EXPECT_TRUE(ReadFile(dir / "out.pam").size() > 0);

    // -q drops the message and nothing more: the status stays 0.
    const Exit quiet = RunTool({"-q", "-o", "quiet.pam", name}, dir.Path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");

    // --strict turns the same finding into status 1, drops the word "warning" and leaves no output
    // file.
    const Exit strict = RunTool({"--strict", "-o", "strict.pam", name}, dir.Path());
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "daubly-render: " + warning);
    EXPECT_FALSE(Exists(dir / "strict.pam"));
  }
  // A document with a stroke passes --strict silently.
  const Exit painted = RunTool({"--strict", "-o", "painted.png", "doc.txt"}, dir.Path());
  EXPECT_EQ(painted.status, 0);
  EXPECT_EQ(painted.err, "");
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
  // The error stream is a terminal here, unlike in RunTool, so the bar has to appear, reach its
  // end and be followed by the name of the written file.
  const Exit shown = RunToolOnTerminal({"big.txt"}, dir.Path(), nullptr);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("wrote big.png"), std::string::npos) << shown.err;

  const Exit quiet = RunToolOnTerminal({"-q", "-o", "quiet.png", "big.txt"}, dir.Path(), nullptr);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  // Shows that the quiet run was silent because of -q and not because it rendered nothing.
  EXPECT_TRUE(Exists(dir / "quiet.png"));
}

}  // namespace
}  // namespace tool_test
