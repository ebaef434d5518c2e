// Lets a host tool see every polygon the stand-in graphics library fills:
// the observer is called at each Fill with the port's path (device space is
// matrix applied to these points), matrix, paint components (A, R, G, B) and
// alpha. Exported by name from the Quor module. Null removes the observer.
#pragma once

#include <stdint.h>

#include "platform/quor/quor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VexilFillObserver)(void* user, const float* xy, uint32_t pointCount,
                                  const uint32_t* contourEnds, uint32_t contourCount,
                                  const float matrix[6], const float argb[4], float alpha);

QUOR_EXPORT void VexilSetFillObserver(VexilFillObserver observer, void* user);

#ifdef __cplusplus
}
#endif
