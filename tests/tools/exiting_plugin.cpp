// The plug-in, with one difference: for a document whose file name starts
// with "exit-N" it ends the process with _exit(N) at the import's first
// Continue, as a plug-in or a library under it might that finds it cannot go
// on. The tool has started the import by then; an SVG output is open. Every
// other document is rendered as the plug-in renders it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/host/plugin_protocol.h"

// The plug-in's entry point, built into this module under this name.
extern "C" void RenderingEntry(int16_t selector, ParamBlock* block, intptr_t* data, int16_t* result);

namespace {

// The exit status that the document's name asks for, -1 if none.
int ExitStatusAskedFor(ParamBlock* block) {
  ScriptParams* script = block->scriptParams;
  if (script == nullptr || script->descriptor == nullptr) return -1;
  ReadDescriptorProcs* procs = script->readProcs;
  ReadToken token = procs->open(script->descriptor, nullptr);
  uint32_t key = 0, type = 0;
  int32_t flags = 0;
  std::string path;
  while (token && procs->nextKey(token, &key, &type, &flags)) {
    uint8_t buffer[256] = {};
    if (key == FourCC("File") && procs->getString(token, buffer) == 0)
      path.assign(reinterpret_cast<char*>(buffer + 1), buffer[0]);
  }
  procs->close(token);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.compare(0, 5, "exit-") != 0) return -1;
  return std::atoi(name.c_str() + 5);
}

int exitStatus = -1;

}  // namespace

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT(int16_t selector, ParamBlock* block,
                                                                  intptr_t* data, int16_t* result) {
  if (selector == selectorStart) exitStatus = ExitStatusAskedFor(block);
  if (selector == selectorContinue && exitStatus >= 0) ::_exit(exitStatus);
  RenderingEntry(selector, block, data, result);
}
