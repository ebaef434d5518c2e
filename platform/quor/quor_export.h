// Marks the procedures the stand-in libraries export. On Windows the .def
// file decides what Quor.dll exports (the entry by ordinal 5 only); on Linux
// everything else is hidden, so that nothing of the stand-in can be confused
// with the plug-in's own symbols.
#pragma once

#if defined(_WIN32)
#define QUOR_EXPORT
#else
#define QUOR_EXPORT __attribute__((visibility("default")))
#endif
