// The stand-in binding library as the plug-in meets it: names resolved by
// lookupProc, interned signatures, counted objects, core errors, memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/quor/quor_testing.h"
#include "protocol/quor/interface_names.h"
#include "protocol/quor/quor_entry.h"
#include "src/graphics/proc_types.h"

namespace {

using namespace Quor_T_NMT;

// Checks the binding library through the same lookup a client uses: SetUp fetches the lookup
// procedure, Proc turns an interface slot into a typed function pointer, and the tests call the
// results. Hidden names and armed failures are state of the library, not of the fixture, so a
// reset runs both before and after each test. Where a test needs counts of live objects or blocks,
// it compares two readings of the counters instead of expecting fixed totals.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuorTestingReset();
    lookup = QuorGetLookupProc();
    // A fatal failure in SetUp makes gtest skip the test body, so no test calls through a null
    // lookup.
    ASSERT_NE(lookup, nullptr);
  }
  void TearDown() override { QuorTestingReset(); }

  // The cast checks nothing: Fn has to be the signature of the procedure in that slot, and slot
  // has to lie below the interface's slotCount. A name that does not resolve comes back as a null
  // Fn.
  template <typename Fn>
  Fn Proc(const InterfaceNames& names, uint32_t slot) {
    return reinterpret_cast<Fn>(lookup(names.name, names.pairs[slot].method, names.pairs[slot].proc));
  }

  LookupProc lookup = nullptr;
};

TEST_F(LookupTest, EveryNameOfEveryGlobalInterfaceResolves) {
  for (const InterfaceNames* names : kGlobalInterfaces)
    for (uint32_t i = 0; i < names->slotCount; ++i)
      EXPECT_NE(lookup(names->name, names->pairs[i].method, names->pairs[i].proc), nullptr)
          << names->name << " " << names->pairs[i].proc;
  // Core procedures have no separate method name, so the same string is passed as method and as
  // procedure.
  for (const char* core : kCoreProcNames) EXPECT_NE(lookup("Quor", core, core), nullptr) << core;
}

TEST_F(LookupTest, AnyOtherNameResolvesToNull) {
  struct Case {
    const char *interfaceName, *method, *proc;
  };
  // All three strings must match together. The fifth row gives two different names where a core
  // lookup repeats one, and the last three show that a null in any position yields null.
  const Case cases[] = {
      {"VexilNewImageInterface", "NewAlloc", "VexilNewImageAllocProcV4"},  // another version
      {"VexilImageInterface", "NewAlloc", "VexilNewImageAllocProcV5"},     // another interface
      {"VexilNewImageInterface", "NewImage", "VexilNewImageAllocProcV5"},  // another method
      {"QuorErrorInterface", "addref", "QuorErrorAddRefProcV2"},           // case matters
      {"Quor", "QuorGetUnregisterCountAddr", "QuorIsMultiThreaded"},
      {"Port", "Fill", "VexilPortFillProcV2"},  // per-object: only through GetMethod
      {nullptr, "Fill", "VexilPortFillProcV2"},
      {"QuorStringInterface", nullptr, "QuorGetCStringProc"},
      {"QuorStringInterface", "GetCString", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup(c.interfaceName, c.method, c.proc), nullptr);
}

TEST_F(LookupTest, HiddenProcResolvesToNullUntilReset) {
  QuorTestingHideProc("QuorMemAllocProc");
  EXPECT_EQ(Proc<void*>(kMemoryInterface, MemorySlot::Alloc), nullptr);
  QuorTestingReset();
  EXPECT_NE(Proc<void*>(kMemoryInterface, MemorySlot::Alloc), nullptr);
}

TEST_F(LookupTest, UnregisterCountIsNeverZeroAndMovesOn) {
  auto countAddress = reinterpret_cast<GetUnregisterCountAddrProc>(
      lookup("Quor", "QuorGetUnregisterCountAddr", "QuorGetUnregisterCountAddr"));
  // The procedure returns the address of the live counter, not a copy. After the bump the new
  // value is read through the pointer obtained earlier, and a second call must give that same
  // address, so a caller may keep it and poll.
  uint32_t* count = countAddress();
  ASSERT_NE(count, nullptr);
  const uint32_t before = *count;
  EXPECT_NE(before, 0u);
  QuorTestingBumpUnregisterCount();
  EXPECT_EQ(*count, before + 1);
  EXPECT_EQ(countAddress(), count);
}

TEST_F(LookupTest, AtomsOfOneTextShareOneAddress) {
  auto newAtom = Proc<NewStringAtomProc>(kStringInterface, StringSlot::NewStringAtom);
  auto text = Proc<GetCStringProc>(kStringInterface, StringSlot::GetCString);
  auto deleteAtom = Proc<DeleteStringAtomProc>(kStringInterface, StringSlot::DeleteStringAtom);
  // Holds the same characters at another address, so equal results below show that atoms are
  // matched by content and not by the pointer passed in.
  std::string copy = "VexilImagePort";
  void* a = newAtom("VexilImagePort");
  void* b = newAtom(copy.c_str());
  // Shares its first 14 characters with the other text, which would catch a match on the prefix
  // alone.
  void* c = newAtom("VexilImagePortX");
  // EXPECT_EQ on two char pointers compares addresses; EXPECT_STREQ compares the characters.
  EXPECT_EQ(text(a), text(b));
  EXPECT_NE(text(a), text(c));
  EXPECT_STREQ(text(c), "VexilImagePortX");
  EXPECT_STREQ(text(nullptr), "");
  for (void* atom : {a, b, c}) deleteAtom(atom);

  // Zero means that the very next atom fails. It is set last because the atoms above have to
  // succeed.
  QuorTestingFailStringAtomsAfter(0);
  EXPECT_EQ(newAtom("any"), nullptr);
}

TEST_F(LookupTest, SignatureWordPointsToTheInternedClassText) {
  auto offset = Proc<GetOffsetToPrimaryInstanceProc>(kContainerInterface,
                                                     ContainerSlot::GetOffsetToPrimaryInstance)();
  auto newError = Proc<NewErrorProc>(kErrorInterface, ErrorSlot::NewError);
  auto release = Proc<ErrorReleaseProc>(kErrorInterface, ErrorSlot::Release);
  auto newAtom = Proc<NewStringAtomProc>(kStringInterface, StringSlot::NewStringAtom);
  auto text = Proc<GetCStringProc>(kStringInterface, StringSlot::GetCString);
  void* first = newError("a", "b", 0, 0, 0);
  void* second = newError("c", "d", 0, 0, 0);
  const char* signatures[2];
  // The signature pointer lies one pointer past the start of the primary instance, which itself
  // begins at offset within the object. With 8-byte pointers that is byte offset + 8. Copying with
  // memcpy reads the word without treating the object's memory as some declared type.
  for (int i = 0; i < 2; ++i)
    std::memcpy(&signatures[i],
                static_cast<const char*>(i ? second : first) + offset + sizeof(void*),
                sizeof(const char*));
  EXPECT_EQ(signatures[0], signatures[1]);
  // An atom made from the signature's text must have the signature's own address, so class
  // signatures and atoms share one table of interned strings.
  void* atom = newAtom(signatures[0]);
  EXPECT_EQ(text(atom), signatures[0]);
  Proc<DeleteStringAtomProc>(kStringInterface, StringSlot::DeleteStringAtom)(atom);
  release(first);
  release(second);
}

TEST_F(LookupTest, CoreErrorsAndNewErrors) {
  auto coreError = Proc<GetCoreErrorProc>(kErrorInterface, ErrorSlot::GetCoreError);
  auto newError = Proc<NewErrorProc>(kErrorInterface, ErrorSlot::NewError);
  auto message = Proc<ErrorGetAtomProc>(kErrorInterface, ErrorSlot::GetErrorMessage);
  auto component = Proc<ErrorGetAtomProc>(kErrorInterface, ErrorSlot::GetComponent);
  auto id = Proc<ErrorGetIDProc>(kErrorInterface, ErrorSlot::GetID);
  auto release = Proc<ErrorReleaseProc>(kErrorInterface, ErrorSlot::Release);
  auto text = Proc<GetCStringProc>(kStringInterface, StringSlot::GetCString);

  void* none = coreError(0);
  void* outOfMemory = coreError(1);
  ASSERT_NE(none, nullptr);
  ASSERT_NE(outOfMemory, nullptr);
  // Only codes 0 and 1 are tried with success here; 2 is a code without a core error and gives
  // null.
  EXPECT_EQ(coreError(2), nullptr);
  EXPECT_STREQ(text(component(none)), "Quor");
  EXPECT_EQ(id(none), 0);
  EXPECT_STREQ(text(component(outOfMemory)), "Tarn");
  EXPECT_EQ(id(outOfMemory), 1);
  // Owned by the caller; the library keeps its own reference.
  EXPECT_EQ(QuorTestingRefCount(none), 2);
  release(none);
  release(outOfMemory);
  // The count can still be read after the release because the library's own reference keeps the
  // object alive.
  EXPECT_EQ(QuorTestingRefCount(none), 1);

  void* error = newError("the message", "Vexil", 5, 0, 0);
  EXPECT_STREQ(text(message(error)), "the message");
  EXPECT_STREQ(text(component(error)), "Vexil");
  EXPECT_EQ(id(error), 5);
  release(error);
}

TEST_F(LookupTest, ContainerCountsAndRefusals) {
  auto addRef = Proc<ContainerAddRefProc>(kContainerInterface, ContainerSlot::AddRef);
  auto release = Proc<ContainerReleaseProc>(kContainerInterface, ContainerSlot::Release);
  QuorTestingCounters before{}, after{};
  // Read before the object is created, so equal live counts at the end mean that it was destroyed.
  QuorTestingGetCounters(&before);
  void* object = QuorTestingNewObjectWithoutSignature();
  EXPECT_EQ(addRef(object), object);
  EXPECT_EQ(QuorTestingRefCount(object), 2);
  EXPECT_EQ(addRef(nullptr), nullptr);
  // The refused call returns null and takes no reference, so the count stays at 2. Two releases
  // then balance the creation and the one successful addRef, and releasing null is not counted as
  // an over-release.
  QuorTestingRefuseAddRefAfter(0);
  EXPECT_EQ(addRef(object), nullptr);
  EXPECT_EQ(QuorTestingRefCount(object), 2);
  release(nullptr);
  release(object);
  release(object);
  QuorTestingGetCounters(&after);
  EXPECT_EQ(after.liveObjects, before.liveObjects);
  EXPECT_EQ(after.overReleases, before.overReleases);
}

TEST_F(LookupTest, MemoryBlocksAreCountedAndAllocCanFail) {
  auto alloc = Proc<MemAllocProc>(kMemoryInterface, MemorySlot::Alloc);
  auto release = Proc<MemFreeProc>(kMemoryInterface, MemorySlot::Free);
  QuorTestingCounters before{}, during{};
  QuorTestingGetCounters(&before);
  // One more allocation succeeds and the next fails: the first alloc(64) gives a block, the second
  // null. The failed one must not raise the number of live blocks.
  QuorTestingFailAllocAfter(1);
  void* block = alloc(64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(alloc(64), nullptr);
  QuorTestingGetCounters(&during);
  EXPECT_EQ(during.liveBlocks, before.liveBlocks + 1);
  release(block);
  release(nullptr);
  QuorTestingGetCounters(&during);
  EXPECT_EQ(during.liveBlocks, before.liveBlocks);
}

TEST_F(LookupTest, EntryYieldsNullWhileAsked) {
  QuorTestingSetEntryYieldsNull(1);
  EXPECT_EQ(QuorGetLookupProc(), nullptr);
  QuorTestingSetEntryYieldsNull(0);
  EXPECT_EQ(QuorGetLookupProc(), lookup);
}

}  // namespace
