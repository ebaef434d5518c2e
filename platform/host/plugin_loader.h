// Loading a plug-in module and finding its entry point, as a host does:
// dlopen/dlsym on Linux, LoadLibraryW/GetProcAddress on Windows.
#pragma once

#include <string>

#include "protocol/host/plugin_protocol.h"

namespace host {

// A loaded module. Move-only. Like a host, this keeps a module loaded for the
// rest of the process once loaded: the plug-in's process-wide state (such as
// a graphics binding that a failed import leaves started for the next one)
// must stay valid and reachable, and unloading it would turn that state into
// leaked memory. Unload() is there for a host that must let a module go.
struct LoadedPlugin {
  void* module = nullptr;         // dlopen handle or HMODULE
  EntryPointProc entry = nullptr; // null when loading or the lookup failed
  std::string error;              // why, when entry is null

  LoadedPlugin() = default;
  LoadedPlugin(LoadedPlugin&& other) noexcept;
  LoadedPlugin& operator=(LoadedPlugin&& other) noexcept;
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;
  ~LoadedPlugin() = default;

  // Unloads the module now; entry becomes null.
  void Unload();

  explicit operator bool() const { return entry != nullptr; }
};

// The path is UTF-8. entryName is the exported name of the entry point
// (a host reads it from the module's property list).
LoadedPlugin LoadPlugin(const std::string& path, const char* entryName = "ENTRYPOINT");

}  // namespace host
