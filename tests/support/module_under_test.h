// The built plug-in module, loaded once for the whole test program as a host
// loads it. Each test program that uses it compiles module_under_test.cpp
// with DAUBLY_PLUGIN_PATH naming the module it tests.
#pragma once

#include "platform/host/host_driver.h"

// The module's entry point; a module that cannot be loaded ends the program
// with the loader's reason.
EntryPointProc LoadedEntry();
