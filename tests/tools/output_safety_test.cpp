// A failed or interrupted render leaves no partial file and never replaces
// an existing one.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

// The progress bar's first drawing: the plug-in has started reading.
bool ShowsProgress(const std::string& output) { return output.find("%") != std::string::npos; }

TEST(OutputSafety, FailedRenderKeepsTheExistingFileAndLeavesNoTemporary) {
  ScratchDir dir;
  for (const char* name : {"out.png", "out.tiff", "out.pam", "out.svg"}) {
    SCOPED_TRACE(name);
    WriteFile(dir / name, "precious");
    const Exit e = RunTool({"-o", name, "missing.txt"}, dir.Path());
    EXPECT_EQ(e.status, 3) << e.err;
    EXPECT_EQ(ReadFile(dir / name), "precious");
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.pam", "out.png", "out.svg", "out.tiff"}));
}

TEST(OutputSafety, SuccessfulRenderReplacesTheFileWhole) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", "c 0 0 255\nd 30\no 1\nf 300 300\np 300 600\n");
  WriteFile(dir / "out.png", "old contents");
  const Exit e = RunTool({"-o", "out.png", "doc.txt"}, dir.Path());
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(ReadPng(dir / "out.png"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt", "out.png"}));
}

// Ctrl-C on a terminal: the first SIGINT cancels through the host's cancel
// check; the plug-in stops at the next stroke start.
TEST(OutputSafety, InterruptCancelsWithStatus130AndWritesNothing) {
  ScratchDir dir;
  WriteFile(dir / "big.txt", LargeDocument(20000));
  for (const char* name : {"big.png", "big.svg"}) {
    SCOPED_TRACE(name);
    WriteFile(dir / name, "precious");
    bool sent = false;
    const Exit e = RunToolOnTerminal({"-o", name, "big.txt"}, dir.Path(),
                                     [&](const std::string& sofar, int pid) {
                                       if (!sent && ShowsProgress(sofar)) {
                                         ::kill(pid, SIGINT);
                                         sent = true;
                                       }
                                     });
    ASSERT_TRUE(sent) << e.err;
    EXPECT_TRUE(e.exited) << "ended by signal " << e.status;
    EXPECT_EQ(e.status, 130) << e.err;
    EXPECT_NE(e.err.find("cancelled"), std::string::npos) << e.err;
    EXPECT_EQ(ReadFile(dir / name), "precious");
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.png", "big.svg", "big.txt"}));
}

// Several documents: the parent passes the interrupt on to its workers.
TEST(OutputSafety, InterruptReachesEveryWorker) {
  ScratchDir dir;
  const std::string big = LargeDocument(20000);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir / name, big);
  bool sent = false;
  const Exit e = RunToolOnTerminal({"-j", "2", "-o", "out", "a.txt", "b.txt", "c.txt"}, dir.Path(),
                                   [&](const std::string& sofar, int pid) {
                                     if (!sent && ShowsProgress(sofar)) {
                                       ::kill(pid, SIGINT);
                                       sent = true;
                                     }
                                   });
  ASSERT_TRUE(sent) << e.err;
  EXPECT_TRUE(e.exited) << "ended by signal " << e.status;
  EXPECT_EQ(e.status, 130) << e.err;
  EXPECT_TRUE(ScratchDir::ListOf(dir / "out").empty());
}

}  // namespace
}  // namespace tool_test
