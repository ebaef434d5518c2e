// The global procedure tables. Each is an array with one slot per (method,
// proc) pair of its interface and the generation at which it was last filled;
// a use of a table costs one read of the count and one comparison while the
// generation stands, and refills the table from its last slot down when the
// count has changed.
#pragma once

#include <cstdint>

#include "protocol/quor/interface_names.h"

namespace Quor_T_NMT {

struct GlobalTable {
  const InterfaceNames& names;
  bool graphics;  // a graphics table also clears slot 0 when it cannot be loaded
  uint32_t loadedAtCount;
  void** slots;
};

extern GlobalTable containerTable, errorTable, stringTable, memoryTable;
extern GlobalTable newColorSpaceTable, colorSpaceTable, newImageTable, imageTable;
extern GlobalTable newPaintTable, paintTable, newRasterPortTable, rasterPortTable;

// One procedure through lookupProc; null when not started. A missing
// procedure raises CQuorError (empty message, component "Quor") once the
// core interfaces are loaded.
void* LookupProcedure(const char* interfaceName, const char* methodName, const char* procName);
// Fills the slots from the last down; stops at the first missing procedure.
bool LoadTableByName(GlobalTable& table);
// The table, refilled if the count changed; null when it cannot be loaded or
// no bootstrap has ever set the count.
GlobalTable* GetInterface(GlobalTable& table);

// The slots of a core table after refreshing it. The throwing form raises
// what GetInterface raises; the other swallows it for destructors and what(),
// and both hand back the slots as they stand when the table cannot be loaded.
void** CoreSlots(GlobalTable& table);
void** CoreSlotsNoThrow(GlobalTable& table) noexcept;

}  // namespace Quor_T_NMT
