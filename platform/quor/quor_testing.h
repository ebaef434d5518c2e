// Test controls of the stand-in binding library: faults to inject and counts
// to read. Exported by name; the plug-in never imports them.
#pragma once

#include <stdint.h>

#include "platform/quor/quor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorTestingCounters {
  uint32_t lookups;            // calls of the lookup function
  uint32_t containerAddRefs;   // container AddRef calls
  uint32_t containerReleases;  // container Release calls, null objects included
  uint32_t errorAddRefs;       // error AddRef calls, null errors included
  uint32_t errorReleases;      // error Release calls, null errors included
  uint32_t getMethodCalls;
  int32_t liveObjects;   // counted objects alive (errors, spaces, images, paints, ports)
  int32_t liveAtomRefs;  // references held on string atoms
  int32_t liveBlocks;    // blocks of the memory interface not yet freed
  int32_t overReleases;  // releases of objects or atoms that held no reference
} QuorTestingCounters;

QUOR_EXPORT void QuorTestingGetCounters(QuorTestingCounters* counters);
// Clears every fault below (the counters keep counting).
QUOR_EXPORT void QuorTestingReset(void);
// The lookup function and GetMethod yield null for this proc name.
QUOR_EXPORT void QuorTestingHideProc(const char* procName);
// After `successes` more successes the memory interface's Alloc (or
// NewStringAtom, or the container's AddRef) yields null; -1 never.
QUOR_EXPORT void QuorTestingFailAllocAfter(int32_t successes);
QUOR_EXPORT void QuorTestingFailStringAtomsAfter(int32_t successes);
QUOR_EXPORT void QuorTestingRefuseAddRefAfter(int32_t successes);
// After `successes` more new objects of the graphics library (colour spaces,
// images, ports, paints) each further one fails as out of memory; -1 never.
QUOR_EXPORT void QuorTestingFailObjectsAfter(int32_t successes);
// A new generation of every procedure table.
QUOR_EXPORT void QuorTestingBumpUnregisterCount(void);
// The ordinal-5 entry yields null while set.
QUOR_EXPORT void QuorTestingSetEntryYieldsNull(int32_t yieldsNull);
// Called at every lookup, before the answer.
typedef void (*QuorTestingLookupHook)(void* user, const char* interfaceName,
                                      const char* methodName, const char* procName);
QUOR_EXPORT void QuorTestingSetLookupHook(QuorTestingLookupHook hook, void* user);
// GetMethod for this proc name hands back a new error object.
QUOR_EXPORT void QuorTestingFailGetMethod(const char* procName, const char* component, int32_t id);
// The references an object or error object holds; 0 for null.
QUOR_EXPORT int32_t QuorTestingRefCount(void* object);
// A new error object (one reference, the caller's).
QUOR_EXPORT void* QuorTestingNewError(const char* message, const char* component, int32_t id);
// A new counted object whose class carries no signature (one reference).
QUOR_EXPORT void* QuorTestingNewObjectWithoutSignature(void);

#ifdef __cplusplus
}
#endif
