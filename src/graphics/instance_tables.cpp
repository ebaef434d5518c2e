/*
 * Finds and caches the procedures that a port's class supplies for two interfaces, and holds the
 * option key atoms. GetInstanceTable looks up the class's node by signature, creates or refills it
 * when needed, and the filler asks the container for each procedure through LoadTableByMethod.
 * Nodes are stamped with the binding's unregister count, so a changed count makes them stale. The
 * terminate objects either release this state through the library or just forget it.
 */
#include "src/graphics/instance_tables.h"

#include <cstring>
#include <new>

#include "src/graphics/binding_state.h"
#include "src/graphics/errors.h"
#include "src/graphics/procedure_tables.h"
#include "src/graphics/proc_types.h"

namespace Quor_T_NMT {

QuorVTabListGeneric portList{{nullptr, 0}, kPortInterface.slotCount};
QuorVTabListGeneric gStatePortList{{nullptr, 0}, kGStatePortInterface.slotCount};

namespace {

// Yields 0 while no counter address is known, so nodes can still be stamped and compared.
uint32_t CurrentCount() noexcept {
  return binding.unregisterCount ? *binding.unregisterCount : 0;
}

// The class signature word sits one pointer after the object's primary
// instance: a pointer to text that the library interns.
const char* ReadSignature(void* object) {
  if (!object) RaiseQuorError("couldn't get signature", "");
  const char* signature;
  // With 8-byte pointers and a primaryOffset of 16, the word is read from bytes 24 to 31 of the
  // object. Copying the bytes avoids any demand on alignment or type at that address.
  std::memcpy(&signature,
              static_cast<const char*>(object) + binding.primaryOffset + sizeof(void*),
              sizeof signature);
  if (!signature) RaiseQuorError("couldn't get signature", "");
  return signature;
}

// The loop ends because the node's destructor unlinks it, which moves head on to the next node.
void DeleteAllNodes(QuorVTabListGeneric& list) {
  while (list.head) delete list.head;
}

}  // namespace

QuorVTabGeneric::QuorVTabGeneric(QuorVTabListGeneric& list) noexcept {
  list.LinkAtHead(this);
}

QuorVTabGeneric::~QuorVTabGeneric() {
  signature = AtomRef();
  if (owner) owner->Unlink(this);
}

// Counterpart of the placement new in GetInstanceTable: the block came from the memory interface's
// Alloc, so a plain delete of a node must end in its Free and not in the global heap.
void QuorVTabGeneric::operator delete(void* block) noexcept {
  CallSlot<MemFreeProc>(CoreSlotsNoThrow(memoryTable)[MemorySlot::Free], block);
}

void FillObjectTable(QuorVTabGeneric& node, void* object, Filler filler) {
  node.loadedAtCount = CurrentCount();
  const char* signature = ReadSignature(object);
  node.signature = AtomRef(signature);
  // A false result is cached as well: the count is already stamped, so this class yields null
  // without another search until the count changes.
  node.valid = filler(object, true, node.Slots());
}

void** GetInstanceTable(QuorVTabListGeneric& list, void* object, Filler filler) {
  const char* signature = ReadSignature(object);
  QuorVTabGeneric* node = list.head;
  while (node && node->signature.Text() != signature) node = node->next;

  if (node) {
    // A stale node is refilled in place, so slot pointers already held by a PortRef keep their
    // address and see the new procedures.
    if (node->loadedAtCount != CurrentCount()) FillObjectTable(*node, object, filler);
  } else {
    // Computed in 64 bits because Alloc takes a 32-bit size. With 8-byte pointers, 536870912 slots
    // need 4294967296 bytes for the tail alone, which would wrap to 0 in 32 bits; here it raises
    // TarnException.
    const uint64_t size =
        uint64_t{sizeof(QuorVTabGeneric)} + uint64_t{list.slotCount} * sizeof(void*);
    if (size > UINT32_MAX) throw TarnException();
    void* block = CallSlot<MemAllocProc>(CoreSlots(memoryTable)[MemorySlot::Alloc],
                                         static_cast<uint32_t>(size));
    if (!block) RaiseOutOfMemory();
    node = ::new (block) QuorVTabGeneric(list);
    // The constructor sets up the fields but not the slots behind them. Zeroing makes any slot the
    // filler does not reach null, which CallSlot treats as no procedure.
    std::memset(node->Slots(), 0, list.slotCount * sizeof(void*));
    try {
      FillObjectTable(*node, object, filler);
    } catch (...) {
      // The node linked itself when constructed, so it has to go again; otherwise a half-filled
      // node would stay in the list.
      delete node;
      throw;
    }
  }
  return node->valid ? node->Slots() : nullptr;
}

// Stops at the first missing procedure when required is set. With three slots and the second
// missing, slot 0 is filled, slot 1 is null, slot 2 is untouched and the result is false. Without
// required, missing procedures are stored as null and the loop goes on.
bool LoadTableByMethod(const InterfaceNames& names, void* object, bool required, void** slots) {
  for (uint32_t i = 0; i < names.slotCount; ++i) {
    AtomRef proc(names.pairs[i].proc);
    AtomRef method(names.pairs[i].method);
    void* procedure = nullptr;
    void* error = CallSlot<GetMethodProc>(CoreSlots(containerTable)[ContainerSlot::GetMethod],
                                          &procedure, object, method.Atom(), proc.Atom(),
                                          required ? 0 : 1);
    if (error) RaiseLibraryError(error);
    slots[i] = procedure;
    if (required && !procedure) return false;
  }
  return true;
}

// Writes as many slots as kPortInterface has, so it must be paired with portList, whose slotCount
// sized the node; GStatePortFiller belongs to gStatePortList in the same way.
bool PortFiller(void* object, bool required, void** slots) {
  return LoadTableByMethod(kPortInterface, object, required, slots);
}

bool GStatePortFiller(void* object, bool required, void** slots) {
  return LoadTableByMethod(kGStatePortInterface, object, required, slots);
}

void CVexilGStatePortTerminate::Terminate() { DeleteAllNodes(gStatePortList); }
void CVexilGStatePortTerminate::Forget() { gStatePortList.Clear(); }
void CVexilPortTerminate::Terminate() { DeleteAllNodes(portList); }
void CVexilPortTerminate::Forget() { portList.Clear(); }

// The position of a name is its index for Key(): Key(5) is the atom for
// "VexilCCODefaultGrayProfile". Reordering the list changes what existing indexes return.
const char* const Vexil_CCO_keys::kKeyNames[kKeyCount] = {
    "VexilCCOPromoteDeviceGrayToSeparationBlack",
    "VexilCCOPromoteDeviceNUndefinedColorants",
    "VexilCCOPromoteDeviceNUndefinedProcess",
    "VexilCCOPromoteSpotOnlyToNChannel",
    "VexilCCOPromoteNoneToSynthesizedSpot",
    "VexilCCODefaultGrayProfile",
    "VexilCCODefaultLabProfile",
    "VexilCCODefaultRGBProfile",
    "VexilCCODefaultCMYKProfile",
    "VexilCCOUseNewellBlending",
    "VexilCCOProfilePolicy",
    "VexilCCODICProfilePolicy",
    "VexilCCODisableSameCsColorConv",
    "VexilCCOFastColorTransform",
    "VexilCCOOPPMixingRenderIntent",
    "VexilCCOOPPMixingBPC",
    "VexilCCOPreserveBlack",
    "VexilCCOPreservePrimariesK",
    "VexilCCOPreservePrimariesCMYK",
    "VexilCCOMapGrayToK",
    "VexilCCOInkList",
    "VexilCCOSpotPrintingSpecializations",
    "VexilCCOBlendingGrayProfile",
    "VexilCCOBlendingRGBProfile",
    "VexilCCOBlendingCMYKProfile",
    "VexilCCOXClrGrayProfile",
    "VexilCCOXClrRGBProfile",
    "VexilCCOXClrCMYKProfile",
};

// Runs before the member destructors, so the holders are already empty when they are destroyed and
// no atom is released into the library at unload.
Vexil_CCO_keys::~Vexil_CCO_keys() { Forget(); }

bool Vexil_CCO_keys::Initialize() {
  // Made in order into fresh holders, so that a failure part way leaves the
  // keys as they were and releases the ones already made.
  AtomRef made[kKeyCount];
  for (int i = 0; i < kKeyCount; ++i) made[i] = AtomRef(kKeyNames[i]);
  for (int i = 0; i < kKeyCount; ++i) keys_[i] = std::move(made[i]);
  return true;
}

void Vexil_CCO_keys::Terminate() {
  for (AtomRef& key : keys_) key = AtomRef();
}

void Vexil_CCO_keys::Forget() {
  for (AtomRef& key : keys_) key.Forget();
}

}  // namespace Quor_T_NMT
