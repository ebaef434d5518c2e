/*
 * Turns a module path and an export name into a LoadedPlugin, with one branch for Windows and one
 * for the dl functions. LoadPlugin reports failure inside its result: entry stays null and error
 * holds the reason. Moves hand module and entry over and null them in the source, so ownership
 * passes on, and nothing but Unload releases a module.
 */
#include "platform/host/plugin_loader.h"

#include <utility>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace host {

namespace {

void UnloadModule(void* module) {
  if (module == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(module));
#else
  dlclose(module);
#endif
}

#if defined(_WIN32)
std::string LastErrorText(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(GetLastError());
}
#endif

}  // namespace

LoadedPlugin::LoadedPlugin(LoadedPlugin&& other) noexcept
    : module(std::exchange(other.module, nullptr)),
      entry(std::exchange(other.entry, nullptr)),
      error(std::move(other.error)) {}

// A module already held here is overwritten, not unloaded, so it stays loaded; call Unload first
// to let it go.
LoadedPlugin& LoadedPlugin::operator=(LoadedPlugin&& other) noexcept {
  if (this != &other) {
    module = std::exchange(other.module, nullptr);
    entry = std::exchange(other.entry, nullptr);
    error = std::move(other.error);
  }
  return *this;
}

void LoadedPlugin::Unload() {
  UnloadModule(std::exchange(module, nullptr));
  entry = nullptr;
}

LoadedPlugin LoadPlugin(const std::string& path, const char* entryName) {
  LoadedPlugin plugin;
#if defined(_WIN32)
  // Length -1 makes the count include the terminating null, so "a.dll" gives 6; malformed UTF-8
  // gives 0 and takes the error path.
  int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (wideLength <= 0) {
    plugin.error = LastErrorText("converting the path");
    return plugin;
  }
  std::wstring wide(size_t(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), wideLength);
  HMODULE module = LoadLibraryW(wide.c_str());
  if (module == nullptr) {
    plugin.error = LastErrorText(("LoadLibraryW(" + path + ")").c_str());
    return plugin;
  }
  plugin.module = module;
  FARPROC proc = GetProcAddress(module, entryName);
  if (proc == nullptr) {
    plugin.error = LastErrorText((std::string("GetProcAddress(") + entryName + ")").c_str());
    return plugin;
  }
  plugin.entry = reinterpret_cast<EntryPointProc>(reinterpret_cast<void*>(proc));
#else
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    plugin.error = why ? why : ("dlopen(" + path + ") failed");
    return plugin;
  }
  // Stored before the lookup, so that a caller whose entry name was not found can still Unload the
  // module.
  plugin.module = module;
  // Clears any older error, so that the text read after a failed dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(module, entryName);
  if (symbol == nullptr) {
    const char* why = dlerror();
    plugin.error = why ? why : (std::string("dlsym(") + entryName + ") found null");
    return plugin;
  }
  plugin.entry = reinterpret_cast<EntryPointProc>(symbol);
#endif
  return plugin;
}

}  // namespace host
