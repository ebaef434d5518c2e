// The readers' progress listener over the host's parameter block.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "src/host/host_progress.h"

namespace {

// The block's procedures are plain function pointers without a context argument, so what they
// record has to live at file scope. A test must reset what it uses before it starts.
std::vector<std::pair<int32_t, int32_t>> g_reports;
int g_checks = 0;

void Report(int32_t done, int32_t total) { g_reports.emplace_back(done, total); }
// Answers yes on the second question only, so the test sees both answers pass through.
Boolean CancelOnSecondCheck() { return ++g_checks == 2 ? 1 : 0; }

TEST(HostProgress, ReportsAndQuestionsReachTheBlocksProcedures) {
  g_reports.clear();
  g_checks = 0;
  ParamBlock block{};
  block.progressReportProc = Report;
  block.cancelCheckProc = CancelOnSecondCheck;
  HostProgress progress(&block);
  // The numbers must arrive unchanged and in order, even the second pair with a total of 0.
  progress.StrokeStarted(15, 100);
  EXPECT_FALSE(progress.CancelRequested());
  progress.StrokeStarted(100, 0);
  EXPECT_TRUE(progress.CancelRequested());
  EXPECT_EQ(g_reports, (std::vector<std::pair<int32_t, int32_t>>{{15, 100}, {100, 0}}));
  EXPECT_EQ(g_checks, 2);
}

TEST(HostProgress, MissingProceduresReportNothingAndNeverCancel) {
  g_reports.clear();
  ParamBlock block{};
  block.progressReportProc = nullptr;
  block.cancelCheckProc = nullptr;
  // Covers a block whose procedures are null and a missing block alike.
  const ParamBlock* const blocks[] = {&block, nullptr};
  for (const ParamBlock* b : blocks) {
    HostProgress progress(b);
    progress.StrokeStarted(1, 2);
    EXPECT_FALSE(progress.CancelRequested());
  }
  EXPECT_TRUE(g_reports.empty());
}

TEST(HostProgress, EveryReadResultHasItsHostCode) {
  EXPECT_EQ(ResultCodeOf(ReadResult::complete), resultNoError);
  EXPECT_EQ(ResultCodeOf(ReadResult::cancelled), resultCancelled);
  EXPECT_EQ(ResultCodeOf(ReadResult::unopened), resultBadRequest);
}

}  // namespace
