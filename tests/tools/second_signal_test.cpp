// The second interrupt: Ctrl-C (or SIGTERM) once asks the render to stop at
// the next stroke; the same signal again stops the tool at once, by that
// signal, with the temporary file removed and the existing output kept.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

// One stroke of many points, many steps long: the first signal is only
// looked at when the next stroke starts, long after the second arrives.
std::string OneLongStroke() {
  std::string doc = "c 40 90 200\nd 60\no 0.7\nf 100 100\n";
  char line[48];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(line, sizeof line, "p %d %d\n", 100 + (i * 7) % 600, 100 + (i * 13) % 800);
    doc += line;
  }
  return doc + "s 2\nf 10 10\n";
}

// Waits until the process has taken `signo` (it is no longer pending), so
// that the same signal sent next is a second one and not merged with it,
// however long the process waits for a processor.
void WaitUntilTaken(int pid, int signo) {
  const uint64_t bit = uint64_t(1) << (signo - 1);
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    uint64_t pending = 0;
    bool read = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("State:\tZ", 0) == 0) return;  // ended
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
        pending |= std::stoull(line.substr(7), nullptr, 16);
        read = true;
      }
    }
    if (!read || !(pending & bit)) return;  // reaped, or taken
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(SecondSignal, TheSameSignalAgainStopsAtOnceAndLeavesNothing) {
  ScratchDir dir;
  WriteFile(dir / "long.txt", OneLongStroke());
  for (const int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signo));
    WriteFile(dir / "long.png", "precious");
    int sent = 0;
    const auto start = std::chrono::steady_clock::now();
    const Exit e = RunToolOnTerminal({"-o", "long.png", "long.txt"}, dir.Path(),
                                     [&](const std::string& sofar, int pid) {
                                       if (sent > 0 || sofar.find('%') == std::string::npos) return;
                                       // Past the first stroke start, inside the long stroke.
                                       std::this_thread::sleep_for(std::chrono::seconds(1));
                                       ::kill(pid, signo);
                                       WaitUntilTaken(pid, signo);
                                       ::kill(pid, signo);
                                       sent = 2;
                                     });
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(sent, 2) << e.err;
    EXPECT_FALSE(e.exited) << "exit status " << e.status << " after " << seconds << " s: " << e.err;
    EXPECT_EQ(e.status, signo);
    EXPECT_EQ(ReadFile(dir / "long.png"), "precious");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"long.png", "long.txt"}));
  }
}

// A batch: the parent passes each signal on once more, so the second Ctrl-C
// ends every worker at once (by the signal: none lives to report its own
// cancel), and the parent takes back the folder it made and ends with 130.
TEST(SecondSignal, ASecondInterruptEndsEveryWorkerOfABatchAtOnce) {
  ScratchDir dir;
  const std::string doc = OneLongStroke();
  for (const char* name : {"a.txt", "b.txt"}) WriteFile(dir / name, doc);
  int sent = 0;
  const Exit e = RunToolOnTerminal({"-j", "2", "-o", "out", "a.txt", "b.txt"}, dir.Path(),
                                   [&](const std::string& sofar, int pid) {
                                     if (sent > 0 || sofar.find('%') == std::string::npos) return;
                                     // Both workers past their first stroke start,
                                     // inside the long stroke.
                                     std::this_thread::sleep_for(std::chrono::seconds(1));
                                     ::kill(pid, SIGINT);
                                     WaitUntilTaken(pid, SIGINT);
                                     // Time for the parent to pass it on before the second.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                     ::kill(pid, SIGINT);
                                     sent = 2;
                                   });
  ASSERT_EQ(sent, 2) << e.err;
  EXPECT_TRUE(e.exited) << "ended by signal " << e.status;
  EXPECT_EQ(e.status, 130) << e.err;
  EXPECT_EQ(e.err.find(": cancelled"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("wrote 0 of 2; 0 failed"), std::string::npos) << e.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace tool_test
