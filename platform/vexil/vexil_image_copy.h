// Lets a host tool copy one image onto another in the stand-in graphics
// library's order of drawing, without waiting for the fills of either.
// Exported by name from the Quor module.
#pragma once

#include <stdint.h>

#include "platform/quor/quor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies every pixel of the image `from` onto the image `to`, of the same
// size: as if every fill asked for so far onto either had been drawn first,
// and before any asked for onto either afterwards. Returns at once when the
// library's threads can make the copy in that order, else after making it.
// 1 when copied or queued; 0, changing nothing, when the two are not images
// of the same size.
QUOR_EXPORT int32_t VexilCopyImage(void* to, void* from);

#ifdef __cplusplus
}
#endif
