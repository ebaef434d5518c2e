// Workers of a parallel run that end in ways the parent did not ask for,
// killed, aborted or ended by the plug-in with an exit status of its own: the
// parent reports that document as failed, the others are written, and
// nothing of the lost worker is left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

// The processes `pid` started, oldest first.
std::vector<int> ChildrenOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> children;
  for (int child; in >> child;) children.push_back(child);
  return children;
}

bool ShowsProgress(const std::string& output) { return output.find('%') != std::string::npos; }

TEST(WorkerFaults, AKilledWorkerFailsItsDocumentAndLeavesNothing) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", LargeDocument(20000));
  for (const char* name : {"b.txt", "small.txt"}) {
    WriteFile(dir / name, "c 250 180 20\nd 24\no 0.6\nf 100 500\np 400 520\n");
  }
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);  // an aborted worker would leave a core file
  // SIGKILL as the out-of-memory killer sends it, SIGABRT as a failed check
  // raises it (a sent SIGSEGV is no crash under AddressSanitizer, which
  // catches it and exits).
  for (const int signo : {SIGKILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(signo));
    bool sent = false;
    const Exit e = RunToolOnTerminal(
        {"-j", "2", "-o", "out", "a.txt", "small.txt", "b.txt"}, dir.Path(),
        [&](const std::string& sofar, int pid) {
          if (sent || !ShowsProgress(sofar)) return;
          const std::vector<int> workers = ChildrenOf(pid);
          if (workers.empty()) return;
          ::kill(workers.front(), signo);  // the worker of a.txt, still rendering
          sent = true;
        });
    ASSERT_TRUE(sent) << e.err;
    EXPECT_TRUE(e.exited) << "ended by signal " << e.status;
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find(std::string("worker ended by signal ") + strsignal(signo)),
              std::string::npos)
        << e.err;
    EXPECT_NE(e.err.find("wrote 2 of 3; 1 failed"), std::string::npos) << e.err;
    EXPECT_EQ(ScratchDir::ListOf(dir / "out"), (std::vector<std::string>{"b.png", "small.png"}));
    RunShell("rm -rf out", dir.Path());
  }
}

// The plug-in ends the worker with _exit while the SVG output's temporary
// file is open: no status counts as the worker's own, not even 0 or one the
// tool uses itself.
TEST(WorkerFaults, APlugInThatEndsTheWorkerFailsItsDocumentAndLeavesNothing) {
  ScratchDir dir;
  for (const char* name : {"b.txt", "small.txt"})
    WriteFile(dir / name, "c 250 180 20\nd 24\no 0.6\nf 100 500\np 400 520\n");
  for (const int code : {0, 1, 3, 42, 255}) {
    SCOPED_TRACE(code);
    const std::string exiting = "exit-" + std::to_string(code) + ".txt";
    WriteFile(dir / exiting, "c 250 180 20\nd 24\no 0.6\nf 100 500\np 400 520\n");
    const Exit e = RunTool({"-j", "2", "--plugin", EXITING_PLUGIN_PATH, "--format", "svg", "-o",
                            "out", "small.txt", exiting, "b.txt"},
                           dir.Path());
    EXPECT_TRUE(e.exited) << "ended by signal " << e.status;
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find(exiting + ": worker exited with status " + std::to_string(code) +
                         " without reporting a result"),
              std::string::npos)
        << e.err;
    EXPECT_NE(e.err.find("wrote 2 of 3; 1 failed"), std::string::npos) << e.err;
    EXPECT_EQ(ScratchDir::ListOf(dir / "out"), (std::vector<std::string>{"b.svg", "small.svg"}));
    RunShell("rm -rf out", dir.Path());
  }
}

}  // namespace
}  // namespace tool_test
