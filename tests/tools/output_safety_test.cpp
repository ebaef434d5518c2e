// A failed or interrupted render leaves no partial file and never replaces
// an existing one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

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

// Written through a new file, the output still keeps the old file's
// permissions; a file that may not be written is not replaced.
TEST(OutputSafety, ReplacedFileKeepsItsPermissionsAndAReadOnlyOneStays) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", "c 0 0 255\nd 30\no 1\nf 300 300\np 300 600\n");
  for (const mode_t mode : {0600, 0640, 0755}) {
    SCOPED_TRACE(mode);
    WriteFile(dir / "out.png", "old contents");
    ASSERT_EQ(::chmod((dir / "out.png").c_str(), mode), 0);
    const Exit e = RunTool({"-o", "out.png", "doc.txt"}, dir.Path());
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(ReadPng(dir / "out.png"));
    struct stat st;
    ASSERT_EQ(::stat((dir / "out.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }

  WriteFile(dir / "locked.png", "old contents");
  ASSERT_EQ(::chmod((dir / "locked.png").c_str(), 0444), 0);
  const Exit writable = RunWithoutPermissionOverride("/bin/sh", {"-c", "test -w locked.png"}, dir.Path());
  if (writable.status != 1) GTEST_SKIP() << "cannot give up the permission override: " << writable.err;
  const Exit e = RunWithoutPermissionOverride(RenderTool(), {"-o", "locked.png", "doc.txt"}, dir.Path());
  EXPECT_EQ(e.status, 5) << e.err;
  EXPECT_NE(e.err.find("locked.png: cannot write locked.png: Permission denied"), std::string::npos) << e.err;
  EXPECT_TRUE(ReadFile(dir / "locked.png") == "old contents") << "the read-only file was replaced";
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt", "locked.png", "out.png"}));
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
  EXPECT_NE(e.err.find("wrote 0 of 3; 0 failed"), std::string::npos) << e.err;
  // The output directory was made by the run and is taken back empty.
  EXPECT_FALSE(Exists(dir / "out")) << e.err;
}

// Sends `signo` to the tool once it shows progress.
Exit SignalDuringRender(const std::vector<std::string>& args, const std::string& directory, int signo) {
  bool sent = false;
  Exit e = RunToolOnTerminal(args, directory, [&](const std::string& sofar, int pid) {
    if (!sent && ShowsProgress(sofar)) {
      ::kill(pid, signo);
      sent = true;
    }
  });
  EXPECT_TRUE(sent) << e.err;
  return e;
}

// A closed terminal, Ctrl-\, a reader gone away, timers and limits: the
// temporary file goes, the existing file stays, and the process ends by the
// signal itself; SIGTERM cancels like SIGINT.
TEST(OutputSafety, EveryTerminatingSignalRemovesTheTemporaryFile) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would leave a core file
  ScratchDir dir;
  WriteFile(dir / "big.txt", LargeDocument(20000));
  for (const int signo : {SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGTERM}) {
    SCOPED_TRACE(strsignal(signo));
    WriteFile(dir / "big.svg", "precious");
    const Exit e = SignalDuringRender({"-o", "big.svg", "big.txt"}, dir.Path(), signo);
    if (signo == SIGTERM) {
      EXPECT_TRUE(e.exited);
      EXPECT_EQ(e.status, 130) << e.err;
    } else {
      EXPECT_FALSE(e.exited) << "exit status " << e.status << ": " << e.err;
      EXPECT_EQ(e.status, signo);
    }
    EXPECT_EQ(ReadFile(dir / "big.svg"), "precious");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.svg", "big.txt"}));
  }
}

// The parent of a batch passes the signal on, waits for its workers to tidy
// up, takes back the directory it made, and then ends by the signal.
TEST(OutputSafety, SignalToABatchReachesEveryWorkerAndEndsIt) {
  ScratchDir dir;
  const std::string big = LargeDocument(20000);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir / name, big);
  const Exit e = SignalDuringRender({"-j", "2", "--format", "svg", "-o", "out/svg", "a.txt", "b.txt", "c.txt"},
                                    dir.Path(), SIGHUP);
  EXPECT_FALSE(e.exited) << "exit status " << e.status << ": " << e.err;
  EXPECT_EQ(e.status, SIGHUP);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

}  // namespace
}  // namespace tool_test
