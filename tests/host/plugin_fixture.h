// Helpers to read what a host sees after a call to the built plug-in module
// (LoadedEntry).
#pragma once

#include <string>

#include "platform/host/host_driver.h"
#include "tests/support/module_under_test.h"

// The globals handle's block of a host, as the plug-in left it.
ImportGlobals GlobalsOf(host::Host& h);

// A request whose document cannot be opened, so that Continue ends early
// whatever the render pass does.
host::ImportRequest RequestWithoutDocument();

std::string FileNameOf(const ImportGlobals& globals);
