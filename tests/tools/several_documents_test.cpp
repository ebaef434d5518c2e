// Several documents in one run, serially or in parallel worker processes.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

// Runs the command-line renderer on several documents at once and checks what it leaves behind:
// exit status, error output, directory listing and file contents. Each test creates its own
// scratch directory, fills it through WriteDocuments and starts the tool with that directory as
// working directory, so relative names resolve inside it and tests share nothing but this list.
// Pictures are compared byte for byte with those of another run of the same tool, so no reference
// images are needed.
const std::vector<std::string> kDocuments = {"red.txt", "blue.txt", "green.daub", "dots.txt"};

void WriteDocuments(const ScratchDir& dir) {
  WriteFile(dir / "red.txt", "c 255 0 0\nd 20\no 1\nf 100 100\np 100 300\np 300 500\ns 2\n");
  WriteFile(dir / "blue.txt", "c 0 0 255\nd 60\no 0.5\nf 400 100\np 400 900\ns 4\nw\n");
  // Binary: colour, diameter, opacity, a stroke start and two points, two steps.
  std::string green = "BUAD";
  // Appends one opcode byte and the raw memory of each float, so the values land in the byte order
  // of the machine running the test.
  auto record = [&](char opcode, std::initializer_list<float> values) {
    green += opcode;
    for (float f : values) green.append(reinterpret_cast<const char*>(&f), 4);
  };
  // The braces build a string of exactly four chars, zero byte included; a C string literal would
  // end at the zero.
  green += std::string{1, 0, char(160), 40};
  record(2, {30.0f});
  record(3, {0.8f});
  record(4, {600.0f, 200.0f});
  record(5, {500.0f, 600.0f});
  record(5, {650.0f, 900.0f});
  record(0, {});
  record(0, {});
  WriteFile(dir / "green.daub", green);
  std::string dots = "c 250 200 0\nd 8\no 0.7\n";
  // Each of the 40 lines starts a stroke and adds no further point: the first is "f 30 50", the
  // last "f 693 947".
  for (int i = 0; i < 40; ++i) dots += "f " + std::to_string(30 + 17 * i) + " " + std::to_string(50 + 23 * i) + "\n";
  WriteFile(dir / "dots.txt", dots);
}

TEST(SeveralDocuments, ParallelWorkersWriteWhatASerialRunWrites) {
  ScratchDir dir;
  WriteDocuments(dir);
  for (const char* format : {"png", "pam", "svg"}) {
    SCOPED_TRACE(format);
    // Each run gets its own output directory, named after the format, so neither run can overwrite
    // or supply the files of the other.
    const std::string serialDir = std::string("serial-") + format, parallelDir = std::string("parallel-") + format;
    std::vector<std::string> serial{"--format", format, "-o", serialDir};
    std::vector<std::string> parallel{"--format", format, "-j", "4", "-o", parallelDir};
    serial.insert(serial.end(), kDocuments.begin(), kDocuments.end());
    parallel.insert(parallel.end(), kDocuments.begin(), kDocuments.end());
    const Exit s = RunTool(serial, dir.Path());
    const Exit p = RunTool(parallel, dir.Path());
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_EQ(p.status, 0) << p.err;
    const std::string ext = std::string(".") + format;
    // Listed alphabetically because ListOf sorts, not in the order the documents were given. The
    // document's extension is replaced, so red.txt becomes red.png.
    const std::vector<std::string> names = {"blue" + ext, "dots" + ext, "green" + ext, "red" + ext};
    EXPECT_EQ(ScratchDir::ListOf(dir / serialDir), names);
    EXPECT_EQ(ScratchDir::ListOf(dir / parallelDir), names);
    for (const std::string& name : names)
      EXPECT_EQ(ReadFile(dir / (serialDir + "/" + name)), ReadFile(dir / (parallelDir + "/" + name))) << name;
    // And what a run of the document on its own writes.
    ASSERT_EQ(RunTool({"-o", std::string("alone") + ext, "green.daub"}, dir.Path()).status, 0);
    // The single run passed no --format, so equal bytes also show that the output name's extension
    // led to the same format.
    EXPECT_EQ(ReadFile(dir / ("alone" + ext)), ReadFile(dir / (serialDir + "/green" + ext)));
  }
}

TEST(SeveralDocuments, OneFailureDoesNotStopTheOthers) {
  ScratchDir dir;
  WriteDocuments(dir);
  // The missing document stands in the middle, so that blue.txt, which follows it, shows that the
  // run went on.
  const Exit e = RunTool({"-j", "2", "-o", "out", "red.txt", "missing.txt", "blue.txt"}, dir.Path());
  EXPECT_EQ(e.status, 3) << e.err;
  EXPECT_NE(e.err.find("missing.txt: document cannot be opened (result -30000)"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("daubly-render: wrote 2 of 3; 1 failed\n"), std::string::npos) << e.err;
  // The failed document must leave no file behind, not even an empty one.
  EXPECT_EQ(ScratchDir::ListOf(dir / "out"), (std::vector<std::string>{"blue.png", "red.png"}));
}

TEST(SeveralDocuments, OutputMustBeADirectory) {
  ScratchDir dir;
  WriteDocuments(dir);
  // A plain file occupies the output name; the run must end with status 5 and leave its bytes as
  // they were.
  WriteFile(dir / "taken", "a file");
  const Exit e = RunTool({"-o", "taken", "red.txt", "blue.txt"}, dir.Path());
  EXPECT_EQ(e.status, 5) << e.err;
  EXPECT_EQ(ReadFile(dir / "taken"), "a file");
}

// A list of documents: one a line (CR LF too, blank lines skipped) or
// NUL-separated, from a file or standard input, rendered into a directory.
TEST(SeveralDocuments, FilesFromAList) {
  ScratchDir dir;
  WriteDocuments(dir);
  // A line break inside a file name cannot be carried by a list with one name a line, so this
  // document is only reachable through the NUL-separated form.
  WriteFile(dir / "odd name\n.txt", ReadFile(dir / "red.txt"));
  ASSERT_EQ(RunTool({"-o", "serial", "red.txt", "green.daub", "blue.txt"}, dir.Path()).status, 0);
  // Mixes a CR LF ending, an empty line and plain LF endings; all three documents must still be
  // found.
  WriteFile(dir / "list.txt", "red.txt\r\n\ngreen.daub\nblue.txt\n");
  // Commands run through RunShell, which defines TOOL. The doubled backslashes leave \0 and \n for
  // the shell's printf to turn into a NUL and a line break. The names are in sorted order, as
  // ListOf returns them.
  const struct {
    std::string command;
    std::vector<std::string> names;
  } cases[] = {
      {"\"$TOOL\" --files-from list.txt -o out", {"blue.png", "green.png", "red.png"}},
      {"cat list.txt | \"$TOOL\" -j 3 --files-from - -o out", {"blue.png", "green.png", "red.png"}},
      {"printf 'green.daub\\0odd name\\n.txt\\0' | \"$TOOL\" -0 --files-from - -o out",
       {"green.png", "odd name\n.png"}},
      // A list and documents named on the line together.
      {"printf 'blue.txt\\n' | \"$TOOL\" red.txt --files-from - -o out", {"blue.png", "red.png"}},
      // A list of one document still writes into the directory.
      {"\"$TOOL\" --files-from - -o out < list.txt", {"blue.png", "green.png", "red.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // All cases write to the same directory; without this, files of an earlier case would show up
    // in the next listing.
    std::filesystem::remove_all(dir / "out");
    const Exit e = RunShell(c.command, dir.Path());
    EXPECT_EQ(e.status, 0) << e.err;
    // The whole error output is compared, so any extra warning fails the case too.
    EXPECT_EQ(e.err, "daubly-render: wrote " + std::to_string(c.names.size()) + " of " +
                         std::to_string(c.names.size()) + "; 0 failed\n");
    EXPECT_EQ(ScratchDir::ListOf(dir / "out"), c.names);
    for (const std::string& name : c.names) {
      // The serial run did not include the document with the line break in its name, so for that
      // one only its presence in the listing is checked.
      if (Exists(dir / ("serial/" + name))) {
        EXPECT_EQ(ReadFile(dir / ("out/" + name)), ReadFile(dir / ("serial/" + name))) << name;
      }
    }
  }
  const Exit quiet = RunTool({"-q", "--files-from", "list.txt", "-o", "quiet"}, dir.Path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  const Exit missing = RunTool({"--files-from", "no-list.txt", "-o", "out2"}, dir.Path());
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("no-list.txt: cannot read the list: No such file"), std::string::npos) << missing.err;
  // "serial" is the output directory of the first run, used here as a list that opens as a
  // directory.
  const Exit folder = RunTool({"--files-from", "serial", "-o", "out2"}, dir.Path());
  EXPECT_EQ(folder.status, 3);
  EXPECT_NE(folder.err.find("serial: cannot read the list: Is a directory"), std::string::npos) << folder.err;
  EXPECT_FALSE(Exists(dir / "out2"));
}

TEST(SeveralDocuments, StrictBatchCountsDocumentsWithoutStrokesAsFailed) {
  ScratchDir dir;
  WriteDocuments(dir);
  // Sets a colour but starts no stroke, so the document can be read and yet has nothing to paint.
  WriteFile(dir / "blank.txt", "c 1 2 3\n");
  const Exit e = RunTool({"--strict", "-o", "out", "red.txt", "blank.txt", "blue.txt"}, dir.Path());
  // Status 1, unlike the 3 given when a document cannot be opened.
  EXPECT_EQ(e.status, 1) << e.err;
  EXPECT_NE(e.err.find("blank.txt: no strokes found (is it a Daubly document?)"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("wrote 2 of 3; 1 failed"), std::string::npos) << e.err;
  EXPECT_EQ(ScratchDir::ListOf(dir / "out"), (std::vector<std::string>{"blue.png", "red.png"}));
}

// The README's recipe for several machines, with this machine as the only
// login: parallel hands each job slot a share of the list on its standard
// input.
TEST(SeveralDocuments, ParallelOverMachinesRecipe) {
  ScratchDir dir;
  WriteDocuments(dir);
  ASSERT_EQ(RunTool({"-o", "serial", "red.txt", "blue.txt", "green.daub", "dots.txt"}, dir.Path()).status, 0);
  // GNU parallel takes ":" as the local machine, reached without ssh.
  WriteFile(dir / "machines", ":\n");
  // The files "list" and "machines" have no extension, so the globs do not pick them up. A block
  // of -1 divides the list into one part per job slot, and all the tool processes write into the
  // same directory.
  const Exit e = RunShell(
      "printf '%s\\n' *.txt *.daub > list && "
      "parallel --sshloginfile machines --pipepart -a list --block -1 "
      "\"$TOOL\" -q --jobs 2 --files-from - -o renders",
      dir.Path());
  EXPECT_EQ(e.status, 0) << e.out << e.err;
  const std::vector<std::string> names = {"blue.png", "dots.png", "green.png", "red.png"};
  ASSERT_EQ(ScratchDir::ListOf(dir / "renders"), names);
  for (const std::string& name : names)
    EXPECT_EQ(ReadFile(dir / ("renders/" + name)), ReadFile(dir / ("serial/" + name))) << name;
}

}  // namespace
}  // namespace tool_test
