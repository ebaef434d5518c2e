// The host's support library and the binding library, reached through the
// plug-in.
//
// The tool links neither: both are the plug-in's own dependencies, found
// beside the plug-in, so a tool that finds them missing still starts and says
// so (instead of the dynamic loader ending it with status 127), and a tool in
// bin/ works with a plug-in and its libraries in lib/daubly/. Once the
// plug-in is loaded, the few functions that the host driver, the SVG output
// and --check call are looked up in it and the libraries it brought; the
// calls of the support library and of the binding library's entry go to
// those (platform_libraries.cpp defines them).
#pragma once

#include <string>

#include "platform/vexil/vexil_observer.h"

namespace daubly_render {

// Looks the functions up in the loaded plug-in `module`; false with the
// missing name in `error`. Until it succeeds, none of them may be called.
bool BindPlatformLibraries(void* module, std::string* error);

// VexilSetFillObserver of the plug-in's binding library.
void SetFillObserver(VexilFillObserver observer, void* user);

}  // namespace daubly_render
