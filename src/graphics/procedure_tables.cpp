/*
 * Keeps one process-wide procedure table per library interface and loads each by name when first
 * asked for. GetInterface compares the table's stamp with the binding's unregister count and
 * reloads through LoadTableByName and LookupProcedure when they differ. CoreSlots and
 * CoreSlotsNoThrow return the slots even if loading failed, relying on CallSlot to skip empty
 * ones.
 */
#include "src/graphics/procedure_tables.h"

#include "src/graphics/binding_state.h"
#include "src/graphics/errors.h"

namespace Quor_T_NMT {

namespace {

// Static storage starts out zeroed, so every slot is empty until its table is loaded.
void* containerSlots[kContainerInterface.slotCount];
void* errorSlots[kErrorInterface.slotCount];
void* stringSlots[kStringInterface.slotCount];
void* memorySlots[kMemoryInterface.slotCount];
void* newColorSpaceSlots[kNewColorSpaceInterface.slotCount];
void* colorSpaceSlots[kColorSpaceInterface.slotCount];
void* newImageSlots[kNewImageInterface.slotCount];
void* imageSlots[kImageInterface.slotCount];
void* newPaintSlots[kNewPaintInterface.slotCount];
void* paintSlots[kPaintInterface.slotCount];
void* newRasterPortSlots[kNewRasterPortInterface.slotCount];
void* rasterPortSlots[kRasterPortInterface.slotCount];

}  // namespace

// A stamp of 0 stands for never loaded, which relies on the live counter being non-zero once
// tables are requested.
GlobalTable containerTable{kContainerInterface, false, 0, containerSlots};
GlobalTable errorTable{kErrorInterface, false, 0, errorSlots};
GlobalTable stringTable{kStringInterface, false, 0, stringSlots};
GlobalTable memoryTable{kMemoryInterface, false, 0, memorySlots};
GlobalTable newColorSpaceTable{kNewColorSpaceInterface, true, 0, newColorSpaceSlots};
GlobalTable colorSpaceTable{kColorSpaceInterface, true, 0, colorSpaceSlots};
GlobalTable newImageTable{kNewImageInterface, true, 0, newImageSlots};
GlobalTable imageTable{kImageInterface, true, 0, imageSlots};
GlobalTable newPaintTable{kNewPaintInterface, true, 0, newPaintSlots};
GlobalTable paintTable{kPaintInterface, true, 0, paintSlots};
GlobalTable newRasterPortTable{kNewRasterPortInterface, true, 0, newRasterPortSlots};
GlobalTable rasterPortTable{kRasterPortInterface, true, 0, rasterPortSlots};

void* LookupProcedure(const char* interfaceName, const char* methodName, const char* procName) {
  // Without a lookup procedure the result is null even when throwOnMissing is set; that flag
  // matters only for a lookup that finds nothing.
  if (!binding.lookupProc) return nullptr;
  void* procedure = binding.lookupProc(interfaceName, methodName, procName);
  if (!procedure && binding.throwOnMissing) RaiseQuorError("", "Quor");
  return procedure;
}

bool LoadTableByName(GlobalTable& table) {
  const InterfaceNames& names = table.names;
  // Goes from the last slot down to slot 0. If index 1 of three is missing, slot 2 is new, slot 1
  // is null and slot 0 still holds its earlier value.
  for (uint32_t i = names.slotCount; i-- > 0;) {
    void* procedure = LookupProcedure(names.name, names.pairs[i].method, names.pairs[i].proc);
    table.slots[i] = procedure;
    if (!procedure) return false;
  }
  return true;
}

GlobalTable* GetInterface(GlobalTable& table) {
  // No bootstrap has ever set the count: there is nothing to load from.
  if (!binding.unregisterCount) return nullptr;
  const uint32_t generation = *binding.unregisterCount;
  if (generation == table.loadedAtCount) return &table;
  if (!LoadTableByName(table)) {
    // Slot 0 is filled last, so a failed load can leave an outdated procedure there; it is cleared
    // for graphics tables.
    if (table.graphics) table.slots[0] = nullptr;
    return nullptr;
  }
  // Stamped only after a complete load, so a failed one is tried again on the next request.
  table.loadedAtCount = generation;
  return &table;
}

void** CoreSlots(GlobalTable& table) {
  GetInterface(table);
  return table.slots;
}

void** CoreSlotsNoThrow(GlobalTable& table) noexcept {
  try {
    GetInterface(table);
  } catch (...) {
    // A procedure that went missing under a new count: keep the slots as
    // they stand rather than raise out of a destructor.
  }
  return table.slots;
}

}  // namespace Quor_T_NMT
