#include <gtest/gtest.h>

#include <array>
#include <string>

#include "protocol/quor/interface_names.h"
#include "src/graphics/binding.h"
#include "src/graphics/binding_state.h"
#include "src/graphics/errors.h"
#include "src/graphics/instance_tables.h"
#include "src/graphics/lazy_terminate.h"
#include "src/graphics/procedure_tables.h"
#include "tests/graphics/binding_fixture.h"

namespace {

using namespace Quor_T_NMT;
using daubly_test::Counters;
using daubly_test::StartedBinding;
using daubly_test::UnstartedBinding;

using BootstrapTest = UnstartedBinding;

TEST_F(BootstrapTest, NullLookupFailsAndChangesNothing) {
  const uint32_t lookups = Counters().lookups;
  EXPECT_FALSE(Bootstrap(nullptr));
  EXPECT_EQ(binding.lookupProc, nullptr);
  EXPECT_EQ(Counters().lookups, lookups);
  EXPECT_TRUE(Bootstrap(QuorGetLookupProc()));
}

TEST_F(BootstrapTest, SecondBootstrapWhileStartedLooksNothingUp) {
  ASSERT_TRUE(Bootstrap(QuorGetLookupProc()));
  EXPECT_NE(binding.unregisterCount, nullptr);
  EXPECT_TRUE(binding.throwOnMissing);
  // Two pointers' width, so 16 where pointers take 8 bytes and 8 where they take 4; a fixed number
  // here would tie the test to one build.
  EXPECT_EQ(binding.primaryOffset, 2 * static_cast<int32_t>(sizeof(void*)));
  EXPECT_NE(CoreError(0).ErrorObject(), nullptr);
  EXPECT_NE(CoreError(1).ErrorObject(), nullptr);
  const uint32_t lookups = Counters().lookups;
  EXPECT_TRUE(Bootstrap(QuorGetLookupProc()));
  EXPECT_EQ(Counters().lookups, lookups);
}

TEST_F(BootstrapTest, EachMissingCoreProcedureFailsAndLeavesTheBindingUnstarted) {
  for (const char* name : kCoreProcNames) {
    SCOPED_TRACE(name);
    QuorTestingHideProc(name);
    // Made anew on each pass so that its list starts empty; one recorder kept for the whole loop
    // would hold ten lookups on the second pass and break the count of five.
    daubly_test::LookupRecorder recorder;
    EXPECT_FALSE(Bootstrap(QuorGetLookupProc()));
    // All five are asked for, in order, whichever is missing.
    ASSERT_EQ(recorder.lookups.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(recorder.lookups[i].interfaceName, "Quor");
      EXPECT_EQ(recorder.lookups[i].methodName, kCoreProcNames[i]);
      EXPECT_EQ(recorder.lookups[i].procName, kCoreProcNames[i]);
    }
    // A failed bootstrap is not a started binding: the next one tries again.
    EXPECT_EQ(binding.lookupProc, nullptr);
    // Brings the hidden procedure back, so each pass runs with a single name missing and the final
    // Bootstrap finds them all.
    QuorTestingReset();
  }
  EXPECT_TRUE(Bootstrap(QuorGetLookupProc()));
}

// A table that is loaded at the current count is not looked up again, so each
// case moves the count on first.
TEST_F(BootstrapTest, MissingErrorOrStringInterfaceFails) {
  for (const char* proc : {"QuorErrorGetIDProc", "QuorGetCStringProc"}) {
    SCOPED_TRACE(proc);
    QuorTestingHideProc(proc);
    QuorTestingBumpUnregisterCount();
    EXPECT_FALSE(Bootstrap(QuorGetLookupProc()));
    EXPECT_EQ(binding.lookupProc, nullptr);
    EXPECT_EQ(CoreError(0).ErrorObject(), nullptr);
    QuorTestingReset();
  }
  EXPECT_TRUE(Bootstrap(QuorGetLookupProc()));
}

// The container and memory tables fail differently from the error and string ones: Bootstrap
// throws core error 0 instead of returning false. Returning at all, with either value, is
// therefore a failure here.
TEST_F(BootstrapTest, MissingContainerOrMemoryInterfaceRaises) {
  // Loaded once, so that the error can be made through the library.
  ASSERT_TRUE(Bootstrap(QuorGetLookupProc()));
  Shutdown();
  for (const char* proc : {"QuorGetMethodV3Proc", "QuorMemFreeProc"}) {
    SCOPED_TRACE(proc);
    QuorTestingHideProc(proc);
    QuorTestingBumpUnregisterCount();
    try {
      Bootstrap(QuorGetLookupProc());
      ADD_FAILURE() << "no exception";
    } catch (const CQuorError& error) {
      EXPECT_STREQ(error.what(), "Missing Interface");
      EXPECT_TRUE(error.IsError("Quor", 0));
    }
    EXPECT_EQ(binding.lookupProc, nullptr);
    QuorTestingReset();
  }
  EXPECT_TRUE(Bootstrap(QuorGetLookupProc()));
}

// A lazy object with a chosen outcome that counts its calls. Declaring one is enough to put it in
// the list Bootstrap walks, so the order of declaration decides the order of the walk.
class RecordingObject : public LazyTerminate {
 public:
  enum class Outcome { Succeed, Fail, Raise };
  explicit RecordingObject(Outcome outcome) : outcome_(outcome) {}
  bool Initialize() override {
    ++initialized;
    if (outcome_ == Outcome::Raise) throw CQuorError();
    return outcome_ == Outcome::Succeed;
  }
  void Terminate() override { ++terminated; }
  void Forget() override {}
  int initialized = 0;
  int terminated = 0;

 private:
  Outcome outcome_;
};

// The walk goes second, first, failing. The first two succeed and must be terminated once each
// when the third stops it; the failing object itself is not terminated, so an Initialize that
// fails has to clean up after itself. A thrown CQuorError counts the same as returning false and
// does not leave Bootstrap.
TEST_F(BootstrapTest, FailedInitializeTerminatesExactlyTheObjectsMetBeforeIt) {
  for (auto outcome : {RecordingObject::Outcome::Fail, RecordingObject::Outcome::Raise}) {
    const int32_t atoms = Counters().liveAtomRefs;
    RecordingObject failing(outcome);
    // Linked later, so met first from the head.
    RecordingObject first(RecordingObject::Outcome::Succeed);
    RecordingObject second(RecordingObject::Outcome::Succeed);
    EXPECT_FALSE(Bootstrap(QuorGetLookupProc()));
    EXPECT_EQ(second.initialized, 1);
    EXPECT_EQ(second.terminated, 1);
    EXPECT_EQ(first.initialized, 1);
    EXPECT_EQ(first.terminated, 1);
    EXPECT_EQ(failing.initialized, 1);
    EXPECT_EQ(failing.terminated, 0);
    // The objects behind the failing one were never initialised: no key atoms.
    EXPECT_EQ(Counters().liveAtomRefs, atoms);
    EXPECT_EQ(binding.lookupProc, nullptr);
  }
  EXPECT_TRUE(Bootstrap(QuorGetLookupProc()));
}

TEST_F(BootstrapTest, StaticObjectsAreWalkedNewestFirst) {
  ASSERT_GE(lazyList.count, 3u);
  // Steps forward until just two nodes follow, so the check is made from the tail and other
  // objects may be linked in front. With five nodes A to E it stops at C. The count check above is
  // needed because the lines below follow two next pointers without testing them.
  LazyTerminate* object = lazyList.head;
  while (object->next && object->next->next && object->next->next->next) object = object->next;
  EXPECT_EQ(static_cast<void*>(object), static_cast<void*>(&vexilCCOKeys));
  EXPECT_EQ(object->next, &vexilPortTerminate);
  EXPECT_EQ(object->next->next, &vexilGStatePortTerminate);
  EXPECT_EQ(object->next->next->next, nullptr);
}

TEST_F(BootstrapTest, KeysAreMadeAtBootstrapAndReleasedAtShutdown) {
  const int32_t atoms = Counters().liveAtomRefs;
  ASSERT_TRUE(Bootstrap(QuorGetLookupProc()));
  EXPECT_STREQ(vexilCCOKeys.Key(0).Text(), "VexilCCOPromoteDeviceGrayToSeparationBlack");
  EXPECT_STREQ(vexilCCOKeys.Key(27).Text(), "VexilCCOXClrCMYKProfile");
  // The keys account for the whole rise: a start adds one atom reference per key and nothing else
  // that lasts.
  EXPECT_EQ(Counters().liveAtomRefs, atoms + Vexil_CCO_keys::kKeyCount);
  Shutdown();
  EXPECT_EQ(Counters().liveAtomRefs, atoms);
  EXPECT_EQ(vexilCCOKeys.Key(0).Atom(), nullptr);
}

TEST_F(BootstrapTest, FailedKeyAtomReleasesTheKeysAlreadyMade) {
  const int32_t atoms = Counters().liveAtomRefs;
  // Five atoms are made and the sixth fails, part way through the keys. An equal count afterwards
  // shows that those five were given back, although the keys object never finished initialising.
  QuorTestingFailStringAtomsAfter(5);
  EXPECT_FALSE(Bootstrap(QuorGetLookupProc()));
  EXPECT_EQ(Counters().liveAtomRefs, atoms);
}

using ShutdownTest = StartedBinding;

TEST_F(ShutdownTest, LeavesNoNodeAndReleasesTheCoreErrors) {
  {
    ObjectRef space = NewBaseColorSpace(1, true, true, false, false, false);
    ObjectRef image = NewAlloc(space, std::array<int32_t, 4>{0, 0, 4, 4}.data(), 32, 0, 0, 0, 0,
                               ObjectRef(), 0);
    ObjectRef port = NewImagePort(image);
    // Gives the second port another class than the first, so that wrapping both leaves two nodes
    // in each list.
    VexilTestingSetPortClass("SecondPortClass");
    ObjectRef other = NewImagePort(image);
    PortRef first(port.Get());
    PortRef second(other.Get());
    EXPECT_EQ(portList.count, 2u);
    EXPECT_EQ(gStatePortList.count, 2u);
  }
  // Read after the block has closed, when the ports, image and colour space are already released.
  // The nodes outlive the PortRefs that caused them, so what Shutdown frees from here is the nodes
  // alone: two in each list, four blocks.
  const int32_t blocks = Counters().liveBlocks;
  const int32_t atoms = Counters().liveAtomRefs;
  Shutdown();
  EXPECT_EQ(portList.head, nullptr);
  EXPECT_EQ(portList.count, 0u);
  EXPECT_EQ(gStatePortList.head, nullptr);
  EXPECT_EQ(gStatePortList.count, 0u);
  EXPECT_EQ(Counters().liveBlocks, blocks - 4);
  // The four node signatures and the keys.
  EXPECT_EQ(Counters().liveAtomRefs, atoms - 4 - Vexil_CCO_keys::kKeyCount);
  EXPECT_EQ(CoreError(0).ErrorObject(), nullptr);
  EXPECT_EQ(CoreError(1).ErrorObject(), nullptr);
  EXPECT_EQ(binding.lookupProc, nullptr);
  Shutdown();  // not started: nothing happens
}

// An ObjectRef may outlive the binding. Dropping it after Shutdown must still release the object
// in the library, or anything held by a longer-lived owner would leak.
TEST_F(ShutdownTest, ReleaseAfterShutdownStillReachesTheLibrary) {
  const int32_t objects = Counters().liveObjects;
  {
    ObjectRef space = NewBaseColorSpace(1, true, true, false, false, false);
    ASSERT_TRUE(space);
    EXPECT_EQ(Counters().liveObjects, objects + 1);
    Shutdown();
    const uint32_t releases = Counters().containerReleases;
    space = ObjectRef();
    EXPECT_GT(Counters().containerReleases, releases);
  }
  EXPECT_EQ(Counters().liveObjects, objects);
}

}  // namespace
