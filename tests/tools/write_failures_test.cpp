// A disk that fills up after the render succeeded: writes past a file-size
// limit (RLIMIT_FSIZE, set with the shell's ulimit) fail in every format.
// The existing output stays as it was, no temporary file is left, and the
// tool says so: with SIGXFSZ ignored each write fails (EFBIG) and the tool
// ends with status 5, naming the output; with SIGXFSZ as it comes, the tool tidies up and ends
// by the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

TEST(WriteFailures, FullDiskInEveryFormatKeepsTheOldFileAndLeavesNothing) {
  ScratchDir dir;
  // Two crossing strokes: every format of them is larger than the limit.
  WriteFile(dir / "doc.daubtxt",
            "c 30 120 220\nd 40\no 0.45\nf 300 200\np 300 500\np 310 800\ns 3\n"
            "c 250 180 20\nd 24\no 0.6\nf 100 500\np 400 520\np 700 540\ns 2\n");
  const std::vector<std::vector<std::string>> renders = {
      {"-o", "out.png"},
      {"--depth", "16", "-o", "out.png"},
      {"-o", "out.tif"},
      {"--depth", "32", "-o", "out.tif"},
      {"-o", "out.pam"},
      {"--background", "white", "-o", "out.pam"},
      {"-o", "out.svg"},
  };
  for (const std::vector<std::string>& args : renders) {
    const std::string output = args.back();
    // The size the file has: one limit far below it (a write inside the
    // writer fails) and one just below it (often only the last flush, when
    // the file is closed, fails).
    std::vector<std::string> probe = args;
    probe.back() = "probe-" + output;
    probe.push_back("doc.daubtxt");
    ASSERT_EQ(RunTool(probe, dir.Path()).status, 0);
    const size_t size = ReadFile(dir / probe[probe.size() - 2]).size();
    std::remove((dir / probe[probe.size() - 2]).c_str());
    ASSERT_GT(size, 1024u) << output;
    for (const size_t blocks : {size_t(2), (size - 1) / 512}) {
      for (const bool ignored : {true, false}) {
        std::string command = ignored ? "trap '' XFSZ; " : "";
        command += "ulimit -f " + std::to_string(blocks) + "; exec \"$TOOL\" -q";
        for (const std::string& a : args) command += " " + a;
        command += " doc.daubtxt";
        SCOPED_TRACE(command);
        WriteFile(dir / output, "precious");
        const Exit e = RunShell(command, dir.Path());
        if (ignored) {
          EXPECT_TRUE(e.exited) << "ended by signal " << e.status;
          EXPECT_EQ(e.status, 5) << e.err;
          EXPECT_NE(e.err.find(output + ":"), std::string::npos) << e.err;
        } else {
          EXPECT_FALSE(e.exited) << "exit status " << e.status << ": " << e.err;
          EXPECT_EQ(e.status, SIGXFSZ) << e.err;
        }
        const std::string kept = ReadFile(dir / output);
        EXPECT_TRUE(kept == "precious") << "the old file was replaced by " << kept.size() << " bytes";
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.daubtxt", output}));
        std::remove((dir / output).c_str());
      }
    }
  }
}

}  // namespace
}  // namespace tool_test
