#include "tests/host/plugin_fixture.h"

#include <cstring>
#include <cstdlib>
#include <cstdio>

EntryPointProc PluginEntry() {
  static host::LoadedPlugin plugin = host::LoadPlugin(DAUBLY_PLUGIN_PATH);
  if (!plugin) {
    std::fprintf(stderr, "cannot load %s: %s\n", DAUBLY_PLUGIN_PATH, plugin.error.c_str());
    std::abort();
  }
  return plugin.entry;
}

ImportGlobals GlobalsOf(host::Host& h) { return h.Outcome().globalsAfter; }

host::ImportRequest RequestWithoutDocument() {
  host::ImportRequest request;
  request.documentPath = "no such document.daubly";
  return request;
}

std::string FileNameOf(const ImportGlobals& globals) {
  return std::string(globals.fileName, strnlen(globals.fileName, sizeof globals.fileName));
}
