#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "src/graphics/binding.h"
#include "src/graphics/errors.h"
#include "src/graphics/procedure_tables.h"
#include "src/graphics/vexil_port.h"
#include "tests/graphics/binding_fixture.h"

namespace {

using namespace Quor_T_NMT;
using daubly_test::Counters;

using ReferencesTest = daubly_test::StartedBinding;

TEST_F(ReferencesTest, AdoptedCopiedMovedAndReleasedReferencesCountExactly) {
  const int32_t objects = Counters().liveObjects;
  {
    ObjectRef space = NewBaseColorSpace(1, true, true, false, false, false);
    void* object = space.Get();
    EXPECT_EQ(QuorTestingRefCount(object), 1);
    EXPECT_EQ(space.Kind(), ObjectKind::ColorSpace);
    {
      // With false the reference adds a count of its own; the factory result above came with the
      // one count it holds.
      ObjectRef shared(object, false);
      EXPECT_EQ(QuorTestingRefCount(object), 2);
      EXPECT_EQ(shared.Table(), nullptr);  // a plain reference keeps no table
      ObjectRef copy(space);
      EXPECT_EQ(QuorTestingRefCount(object), 3);
      EXPECT_EQ(copy.Table(), colorSpaceTable.slots);
      const QuorTestingCounters before = Counters();
      ObjectRef moved(std::move(copy));
      EXPECT_EQ(Counters().containerAddRefs, before.containerAddRefs);
      EXPECT_EQ(Counters().containerReleases, before.containerReleases);
      EXPECT_EQ(moved.Get(), object);
      EXPECT_FALSE(copy);
      // The three counts belong to space, shared and moved; copy was emptied by the move.
      shared = moved;  // the same object: one more, one less
      EXPECT_EQ(QuorTestingRefCount(object), 3);
    }
    EXPECT_EQ(QuorTestingRefCount(object), 1);
    EXPECT_EQ(Counters().liveObjects, objects + 1);
  }
  EXPECT_EQ(Counters().liveObjects, objects);
}

TEST_F(ReferencesTest, CopyOfANullReferenceHoldsNull) {
  ObjectRef empty;
  const uint32_t addRefs = Counters().containerAddRefs;
  ObjectRef copy(empty);
  EXPECT_FALSE(copy);
  EXPECT_EQ(copy.Table(), nullptr);
  EXPECT_EQ(Counters().containerAddRefs, addRefs + 1);  // asked, also for null
  const uint32_t releases = Counters().containerReleases;
  { ObjectRef dropped; }
  EXPECT_EQ(Counters().containerReleases, releases + 1);
}

TEST_F(ReferencesTest, RefusedCountRaisesAndHoldsNothing) {
  ObjectRef space = NewBaseColorSpace(1, true, true, false, false, false);
  // The refusal lasts through both forms and the null copy at the end.
  QuorTestingRefuseAddRefAfter(0);
  for (int form = 0; form < 2; ++form) {
    try {
      if (form == 0) ObjectRef shared(space.Get(), false);
      else ObjectRef copy(space);
      ADD_FAILURE() << "no exception";
    } catch (const CQuorError& error) {
      EXPECT_STREQ(error.what(), "invalid container");
    }
    // Only the count held by space is left, so a failed constructor has neither added nor released
    // one.
    EXPECT_EQ(QuorTestingRefCount(space.Get()), 1);
  }
  ObjectRef empty;
  // A null copy also asks for a count, as the case above shows, so a null object must not be
  // treated as a failure.
  EXPECT_NO_THROW(ObjectRef copy(empty));  // a refused null is no error
}

TEST_F(ReferencesTest, GetImageCountsTheImageUp) {
  ObjectRef space = NewBaseColorSpace(1, true, true, false, false, false);
  const std::array<int32_t, 4> bounds{0, 0, 3, 2};
  ObjectRef image = NewAlloc(space, bounds.data(), 32, 0, 0, 0, 0, ObjectRef(), 0);
  ObjectRef port = NewImagePort(image);
  EXPECT_EQ(QuorTestingRefCount(image.Get()), 2);  // ours and the port's
  PortRef portRef(port.Get());
  // The PortRef holds a count of its own beside the one in port.
  EXPECT_EQ(QuorTestingRefCount(port.Get()), 2);
  {
    ObjectRef fromPort = Vexil::GetImage(portRef);
    EXPECT_EQ(fromPort.Get(), image.Get());
    EXPECT_EQ(fromPort.Table(), imageTable.slots);
    // Held by image, by the port and by fromPort, whose count goes again at the end of the scope.
    EXPECT_EQ(QuorTestingRefCount(image.Get()), 3);
    EXPECT_NE(Vexil::PeekBaseAddr(fromPort), nullptr);
  }
  EXPECT_EQ(QuorTestingRefCount(image.Get()), 2);
}

}  // namespace
