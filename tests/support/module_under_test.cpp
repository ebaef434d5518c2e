/*
 * Loads the plug-in once, on the first call, and gives every caller that module's entry point.
 */
#include "tests/support/module_under_test.h"

#include <cstdio>
#include <cstdlib>

EntryPointProc LoadedEntry() {
  static host::LoadedPlugin plugin = host::LoadPlugin(DAUBLY_PLUGIN_PATH);
  if (!plugin) {
    // Aborting ends the whole test run, so callers never receive an entry from a failed load.
    std::fprintf(stderr, "cannot load %s: %s\n", DAUBLY_PLUGIN_PATH, plugin.error.c_str());
    std::abort();
  }
  return plugin.entry;
}
