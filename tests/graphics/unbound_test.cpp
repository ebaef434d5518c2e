// The binding before any bootstrap in the process: its own executable, so
// that no earlier case has filled the tables.
#include <gtest/gtest.h>

#include <array>

#include "platform/quor/quor_testing.h"
#include "protocol/quor/quor_entry.h"
#include "src/graphics/binding.h"
#include "src/graphics/errors.h"

namespace {

using namespace Quor_T_NMT;

QuorTestingCounters Counters() {
  QuorTestingCounters counters{};
  QuorTestingGetCounters(&counters);
  return counters;
}

TEST(UnboundTest, NothingReachesTheLibraryBeforeTheFirstBootstrap) {
  void* object = QuorTestingNewError("held", "Vexil", 0);
  const QuorTestingCounters before = Counters();
  {
    ObjectRef held(object, true);  // released into the do-nothing slot
    ObjectRef space = NewBaseColorSpace(1, true, true, false, false, false);
    EXPECT_FALSE(space);
    const std::array<int32_t, 4> bounds{0, 0, 2, 2};
    EXPECT_FALSE(NewAlloc(space, bounds.data(), 32, 0, 0, 0, 0, ObjectRef(), 0));
    const CQuorError error;
    const CQuorError copy(error);
    EXPECT_STREQ(copy.what(), "Invalid CQuorError");
  }
  const QuorTestingCounters after = Counters();
  EXPECT_EQ(after.containerReleases, before.containerReleases);
  EXPECT_EQ(after.errorAddRefs, before.errorAddRefs);
  EXPECT_EQ(after.errorReleases, before.errorReleases);
  EXPECT_EQ(QuorTestingRefCount(object), 1);

  // The first bootstrap then works as usual, and the object can be released.
  ASSERT_TRUE(Bootstrap(QuorGetLookupProc()));
  const int32_t objects = Counters().liveObjects;
  { ObjectRef released(object, true); }
  EXPECT_EQ(Counters().liveObjects, objects - 1);
  Shutdown();
}

TEST(UnboundTest, EntryCanYieldNull) {
  QuorTestingSetEntryYieldsNull(1);
  EXPECT_EQ(QuorGetLookupProc(), nullptr);
  EXPECT_FALSE(Bootstrap(QuorGetLookupProc()));
  QuorTestingSetEntryYieldsNull(0);
  EXPECT_NE(QuorGetLookupProc(), nullptr);
}

}  // namespace
