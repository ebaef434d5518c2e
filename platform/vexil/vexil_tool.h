// What a host tool that draws through the engine itself may ask of the
// stand-in graphics library beyond the host's calls: copies of one image
// onto another in the library's order of drawing, and more room for its
// fills. Exported by name from the Quor module.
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

// For a process that draws many images at once for itself (never the host's
// plug-in, which keeps the defaults): the threads that draw deferred fills,
// in all and on one image, each at most the processors (or what
// DAUBLY_FILL_THREADS asks for), and the fills queued at most; 0 keeps a
// default (8 in all, 4 on one image, 8192 fills). After drawing every fill
// queued so far.
QUOR_EXPORT void VexilSetFillCapacity(int32_t threads, int32_t threadsOnOneImage, int32_t queuedFills);

// For the same process: the threads that draw deferred fills, made from now
// on, run `steps` (0 to 19) steps of priority below the thread that asks
// for them (nice values, on Linux; nothing elsewhere), so that the threads
// that queue fills are not kept from the processors by the ones that draw
// them; 0 for the same priority. After drawing every fill queued so far.
QUOR_EXPORT void VexilSetFillThreadsBehind(int32_t steps);

// Makes the port's path the closed polygon of `count` points, x and y as
// floats at `xy`, `xy` + 2, …: the path that NewPath, MoveTo of the first
// point, LineTo of each later one and ClosePath make, in one call (a tool
// that draws many outlines saves a call for each point). Nothing for what
// is not a port.
QUOR_EXPORT void VexilPortSetPolygon(void* port, const float* xy, uint32_t count);

#ifdef __cplusplus
}
#endif
