// Test controls of the stand-in graphics library, exported by name.
#pragma once

#include <stdint.h>

#include "platform/quor/quor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Image ports made from now on belong to the class with this signature text
// (each text its own class); null goes back to the default class.
QUOR_EXPORT void VexilTestingSetPortClass(const char* signature);
// While a component is set, Fill draws nothing and hands back a new error
// object with that component and ID; null clears it.
QUOR_EXPORT void VexilTestingSetFillError(const char* component, int32_t id);
// Fills from now on blend their spans the named way ("scalar", "sse2",
// "avx2"); null goes back to the fastest this processor has. Returns 0, and
// changes nothing, for a way this build or processor lacks.
QUOR_EXPORT int32_t VexilTestingSetSpanPath(const char* name);
// How fills are deferred (after drawing every one queued so far): 0 each
// drawn at once, 1 by the worker threads (the default), 2 all kept until the
// image can be read and drawn then, on the reading thread.
QUOR_EXPORT void VexilTestingSetFillDeferral(int32_t mode);
// How many threads draw deferred fills (after drawing every one queued so
// far): 1 the worker alone, up to 64; 0 the default (DAUBLY_FILL_THREADS, or
// the processors, at most 8 in all and 4 on one image).
QUOR_EXPORT void VexilTestingSetFillThreads(int32_t threads);
// At most `count` more threads are made for fills (negative: no limit); one
// refused is as one the system cannot make.
QUOR_EXPORT void VexilTestingLimitFillThreadsMade(int32_t count);

#ifdef __cplusplus
}
#endif
