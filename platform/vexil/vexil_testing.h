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

#ifdef __cplusplus
}
#endif
