// The host support library: handles, injected allocation failures, service
// checks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/support/host_support_testing.h"

namespace {

// Exercises the handle allocator, its failure injection, disposal through a host's table and the
// two availability checks. The live-handle and call counts run on from test to test, so they are
// compared with a reading taken at the start. A freed handle is recognised by its size reading as
// -1, against 0 for a live empty one.
TEST(HostSupport, HandlesPointToBlocksOfTheirSize) {
  int32_t live = HostSupportLiveHandles();
  Handle a = NewHandle(300);
  Handle empty = NewHandle(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(*a, nullptr);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(*empty, nullptr);
  std::memset(*a, 7, 300);
  EXPECT_EQ(HostSupportHandleSize(a), 300);
  EXPECT_EQ(HostSupportHandleSize(empty), 0);
  EXPECT_EQ(HostSupportLiveHandles(), live + 2);
  EXPECT_EQ(NewHandle(-1), nullptr);

  HostDisposeHandle(nullptr, a);
  HostDisposeHandle(nullptr, empty);
  HostDisposeHandle(nullptr, nullptr);
  EXPECT_EQ(HostSupportHandleSize(a), -1);
  EXPECT_EQ(HostSupportLiveHandles(), live);
}

TEST(HostSupport, InjectedFailuresHitOnlyNewHandle) {
  int32_t calls = HostSupportNewHandleCalls();
  // Two failures are armed. The first NewHandle uses one up, the host allocation leaves the other
  // alone, the second NewHandle uses that, and the third succeeds. The call count rises by 3
  // because failed calls count and the host's allocation does not.
  HostSupportSetNewHandleFailure(2);
  EXPECT_EQ(NewHandle(8), nullptr);
  Handle host = HostSupportNewHostHandle(8);
  EXPECT_NE(host, nullptr);
  EXPECT_EQ(HostSupportNewHandleFailuresLeft(), 1);
  EXPECT_EQ(NewHandle(8), nullptr);
  Handle h = NewHandle(8);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(HostSupportNewHandleCalls(), calls + 3);
  HostSupportFreeHandle(h);
  HostSupportFreeHandle(host);

  HostSupportSetNewHandleFailure(-5);
  EXPECT_EQ(HostSupportNewHandleFailuresLeft(), 0);
}

Handle disposed = nullptr;
// Remembers the handle before freeing it, so the test can tell that the table's procedure ran.
void RecordDispose(Handle h) {
  disposed = h;
  HostSupportFreeHandle(h);
}

TEST(HostSupport, DisposeGoesThroughTheHostsProcedures) {
  HandleProcs procs{1, 2, HostSupportNewHostHandle, RecordDispose};
  Handle h = NewHandle(4);
  HostDisposeHandle(&procs, h);
  EXPECT_EQ(disposed, h);
  EXPECT_EQ(HostSupportHandleSize(h), -1);

  // A table without a dispose procedure: the library frees the handle itself.
  HandleProcs partial{1, 1, HostSupportNewHostHandle, nullptr};
  h = NewHandle(4);
  HostDisposeHandle(&partial, h);
  EXPECT_EQ(HostSupportHandleSize(h), -1);
}

int16_t SomeAdvanceState() { return 0; }

TEST(HostSupport, ServiceChecksAreFalseWhenMissing) {
  int dummy = 0;
  EXPECT_TRUE(WarnHostAdvanceStateAvailable(SomeAdvanceState));
  EXPECT_FALSE(WarnHostAdvanceStateAvailable(nullptr));
  EXPECT_TRUE(WarnHostBufferProcsAvailable(&dummy));
  EXPECT_FALSE(WarnHostBufferProcsAvailable(nullptr));
}

}  // namespace
