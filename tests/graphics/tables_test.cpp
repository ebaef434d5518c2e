#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "protocol/quor/interface_names.h"
#include "src/graphics/binding.h"
#include "src/graphics/errors.h"
#include "src/graphics/instance_tables.h"
#include "src/graphics/procedure_tables.h"
#include "tests/graphics/binding_fixture.h"

namespace {

using namespace Quor_T_NMT;
using daubly_test::Counters;
using daubly_test::LookupRecorder;

class TablesTest : public daubly_test::StartedBinding {
 protected:
  ObjectRef Space() { return NewBaseColorSpace(1, true, true, false, false, false); }
  ObjectRef Image(const ObjectRef& space) {
    const std::array<int32_t, 4> bounds{0, 0, 4, 4};
    return NewAlloc(space, bounds.data(), 32, 0, 0, 0, 0, ObjectRef(), 0);
  }
};

// Gives the order in which a global table is expected to be asked for. The index is tested before
// it is lowered, so nine slots run from 8 down to 0 and an empty table gives an empty list without
// wrapping.
std::vector<std::string> ProcsFromLastSlot(const InterfaceNames& names) {
  std::vector<std::string> procs;
  for (uint32_t i = names.slotCount; i-- > 0;) procs.push_back(names.pairs[i].proc);
  return procs;
}

TEST_F(TablesTest, TableIsRefilledFromItsLastSlotOnlyWhenTheCountChanges) {
  // Fills the tables first, so that the recorder below can show that a second call looks nothing
  // up.
  ObjectRef warm = Space();
  {
    LookupRecorder recorder;
    ObjectRef again = Space();
    EXPECT_TRUE(recorder.lookups.empty());
  }
  QuorTestingBumpUnregisterCount();
  LookupRecorder recorder;
  ObjectRef refilled = Space();
  ASSERT_TRUE(refilled);
  EXPECT_EQ(recorder.ProcsOf("VexilNewColorSpaceInterface"),
            ProcsFromLastSlot(kNewColorSpaceInterface));
  // The colour space's own table is fetched beside the reference.
  EXPECT_EQ(recorder.ProcsOf("VexilColorSpaceInterface"), ProcsFromLastSlot(kColorSpaceInterface));
  EXPECT_EQ(refilled.Table(), colorSpaceTable.slots);
  // The fill records the count it ran under, which is what the next use is compared with.
  EXPECT_EQ(newColorSpaceTable.loadedAtCount, *binding.unregisterCount);
}

TEST_F(TablesTest, ProcedureMissingAfterBootstrapRaisesAndStopsTheFill) {
  QuorTestingHideProc("VexilNewColorSpaceCalProc");  // slot 2
  QuorTestingBumpUnregisterCount();
  LookupRecorder recorder;
  try {
    Space();
    ADD_FAILURE() << "no exception";
  } catch (const CQuorError& error) {
    EXPECT_STREQ(error.what(), "");
    EXPECT_TRUE(error.IsError("Quor", 0));
  }
  const std::vector<std::string> all = ProcsFromLastSlot(kNewColorSpaceInterface);
  // Of nine slots, 8 down to 2 are asked for. The hidden name in slot 2 is the last one recorded,
  // and slots 1 and 0 are never reached, hence two fewer.
  EXPECT_EQ(recorder.ProcsOf("VexilNewColorSpaceInterface"),
            std::vector<std::string>(all.begin(), all.end() - 2));
  QuorTestingReset();
  // The broken-off fill must not block a later one: with the name found again, the factory works.
  EXPECT_TRUE(Space());
}

TEST_F(TablesTest, AfterShutdownAChangedCountLeavesFactoriesWithoutATable) {
  Shutdown();
  QuorTestingBumpUnregisterCount();
  // No exception here, unlike a missing procedure: without a bootstrap the factory returns a null
  // reference.
  EXPECT_FALSE(Space());
  EXPECT_EQ(newColorSpaceTable.slots[0], nullptr);
  ASSERT_TRUE(Bootstrap(QuorGetLookupProc()));
  EXPECT_TRUE(Space());
}

TEST_F(TablesTest, PortsOfOneClassShareANodeAndANewClassAddsOneAtTheHead) {
  ObjectRef space = Space();
  ObjectRef image = Image(space);
  ObjectRef port1 = NewImagePort(image);
  ObjectRef port2 = NewImagePort(image);
  // Has to come after the first two ports are made, as they are expected to keep the class
  // "VexilImagePort".
  VexilTestingSetPortClass("SecondPortClass");
  ObjectRef port3 = NewImagePort(image);

  PortRef first(port1.Get());
  ASSERT_EQ(portList.count, 1u);
  QuorVTabGeneric* node = portList.head;
  EXPECT_STREQ(node->signature.Text(), "VexilImagePort");
  EXPECT_TRUE(node->valid);
  EXPECT_EQ(first.PortTable(), node->Slots());

  const uint32_t getMethods = Counters().getMethodCalls;
  PortRef second(port2.Get());
  // The second port finds the node by its class signature, so its methods are not fetched again.
  EXPECT_EQ(Counters().getMethodCalls, getMethods);
  EXPECT_EQ(portList.count, 1u);
  EXPECT_EQ(second.PortTable(), first.PortTable());
  EXPECT_EQ(second.GStatePortTable(), first.GStatePortTable());
  // The raster port table is one global table and not part of the node.
  EXPECT_EQ(second.RasterPortTable(), &rasterPortTable);

  PortRef third(port3.Get());
  // A new class costs one GetMethod call for each slot of both interfaces, 66 + 22 = 88.
  EXPECT_EQ(Counters().getMethodCalls,
            getMethods + kPortInterface.slotCount + kGStatePortInterface.slotCount);
  EXPECT_EQ(portList.count, 2u);
  EXPECT_STREQ(portList.head->signature.Text(), "SecondPortClass");
  EXPECT_EQ(portList.head->next, node);
  EXPECT_NE(third.PortTable(), first.PortTable());
}

TEST_F(TablesTest, NodeIsRefilledUnderAChangedCount) {
  ObjectRef space = Space();
  ObjectRef image = Image(space);
  ObjectRef port = NewImagePort(image);
  { PortRef first(port.Get()); }
  QuorTestingBumpUnregisterCount();
  const uint32_t getMethods = Counters().getMethodCalls;
  PortRef again(port.Get());
  EXPECT_EQ(Counters().getMethodCalls,
            getMethods + kPortInterface.slotCount + kGStatePortInterface.slotCount);
  // The node is refilled in place; a second one for the same class would make this 2.
  EXPECT_EQ(portList.count, 1u);
  EXPECT_EQ(portList.head->loadedAtCount, *binding.unregisterCount);
}

TEST_F(TablesTest, ClassWithAMissingMethodStaysInvalidUntilTheCountChanges) {
  ObjectRef space = Space();
  ObjectRef image = Image(space);
  ObjectRef port = NewImagePort(image);
  // This is Port slot 49. The port fill runs upwards from slot 0, so it makes 50 calls before it
  // stops, and GStatePort adds 22.
  QuorTestingHideProc("VexilPortFillProcV2");
  const int32_t references = QuorTestingRefCount(port.Get());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint32_t getMethods = Counters().getMethodCalls;
    try {
      PortRef ref(port.Get());
      ADD_FAILURE() << "no exception";
    } catch (const CQuorError& error) {
      EXPECT_STREQ(error.what(), "invalid container");
    }
    EXPECT_EQ(portList.count, 1u);
    // The node stays in the list marked invalid, which lets the second attempt fail without asking
    // the library again.
    EXPECT_FALSE(portList.head->valid);
    // The first attempt stops the Port fill at the missing slot (and fills
    // GStatePort); the second asks nothing.
    EXPECT_EQ(Counters().getMethodCalls - getMethods,
              attempt == 0 ? PortSlot::Fill + 1 + kGStatePortInterface.slotCount : 0u);
    EXPECT_EQ(QuorTestingRefCount(port.Get()), references);
  }
  QuorTestingReset();
  // Making the name resolvable is not enough by itself, as an invalid node is not asked again
  // under the same count.
  QuorTestingBumpUnregisterCount();
  PortRef ref(port.Get());
  EXPECT_TRUE(portList.head->valid);
}

TEST_F(TablesTest, ErrorWhileANewNodeIsFilledDeletesTheNode) {
  ObjectRef space = Space();
  ObjectRef image = Image(space);
  ObjectRef port = NewImagePort(image);
  // Taken before the first attempt, so both cases must bring the blocks and atoms back to this
  // level.
  const int32_t blocks = Counters().liveBlocks;
  const int32_t atoms = Counters().liveAtomRefs;
  struct Case {
    const char* component;
    int32_t id;
    bool outOfMemory;
  };
  for (const Case& c : {Case{"Vexil", 9, false}, Case{"Tarn", 1, true}}) {
    SCOPED_TRACE(c.component);
    QuorTestingFailGetMethod("VexilPortMoveToProc", c.component, c.id);
    try {
      PortRef ref(port.Get());
      ADD_FAILURE() << "no exception";
    } catch (const std::bad_alloc& error) {
      EXPECT_TRUE(c.outOfMemory);
      EXPECT_STREQ(error.what(), "bad allocation");
    } catch (const CQuorError& error) {
      EXPECT_FALSE(c.outOfMemory);
      EXPECT_TRUE(error.IsError(c.component, c.id));
    }
    // An error raised by GetMethod removes the node, while a method that is merely missing leaves
    // an invalid one. The second case therefore starts from an empty list too.
    EXPECT_EQ(portList.count, 0u);
    EXPECT_EQ(Counters().liveBlocks, blocks);
    EXPECT_EQ(Counters().liveAtomRefs, atoms);
  }
}

TEST_F(TablesTest, PortWithoutSignatureOrNullPortIsRefused) {
  void* unsignedObject = QuorTestingNewObjectWithoutSignature();
  // Takes over the count the object was made with, so the count of 1 checked below shows that the
  // refused PortRef kept none.
  ObjectRef held(unsignedObject, true);
  try {
    PortRef ref(unsignedObject);
    ADD_FAILURE() << "no exception";
  } catch (const CQuorError& error) {
    EXPECT_STREQ(error.what(), "couldn't get signature");
    EXPECT_TRUE(error.IsError("", 0));
  }
  EXPECT_EQ(QuorTestingRefCount(unsignedObject), 1);
  try {
    PortRef ref(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const CQuorError& error) {
    EXPECT_STREQ(error.what(), "invalid container");
  }
}

TEST_F(TablesTest, FailedNodeAllocationRaisesOutOfMemory) {
  ObjectRef space = Space();
  ObjectRef image = Image(space);
  ObjectRef port = NewImagePort(image);
  // Zero makes the very next allocation fail, which is the one for the new node.
  QuorTestingFailAllocAfter(0);
  EXPECT_THROW(PortRef ref(port.Get()), std::bad_alloc);
  EXPECT_EQ(portList.count, 0u);
}

TEST_F(TablesTest, NodeSizeBeyond32BitsRaisesTarnException) {
  ObjectRef space = Space();
  ObjectRef image = Image(space);
  ObjectRef port = NewImagePort(image);
  // A list of its own, so portList is not touched. A node size worked out from UINT32_MAX does not
  // fit in 32 bits.
  QuorVTabListGeneric huge{{nullptr, 0}, UINT32_MAX};
  const int32_t blocks = Counters().liveBlocks;
  try {
    GetInstanceTable(huge, port.Get(), PortFiller);
    ADD_FAILURE() << "no exception";
  } catch (const TarnException& error) {
    EXPECT_STREQ(error.what(), "Math overflow exception");
  }
  // The overflow must be noticed before anything is allocated or linked in, so both the list and
  // the block count are unchanged.
  EXPECT_EQ(huge.count, 0u);
  EXPECT_EQ(Counters().liveBlocks, blocks);
}

}  // namespace
