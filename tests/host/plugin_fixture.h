// The built plug-in module, loaded once for the whole test program, and
// helpers to read what a host sees after a call.
#pragma once

#include <string>

#include "platform/host/host_driver.h"

EntryPointProc PluginEntry();

// The globals handle's block of a host, as the plug-in left it.
ImportGlobals GlobalsOf(host::Host& h);

// A request whose document cannot be opened, so that Continue ends early
// whatever the render pass does.
host::ImportRequest RequestWithoutDocument();

std::string FileNameOf(const ImportGlobals& globals);
