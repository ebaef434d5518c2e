/*
 * Carries the image size, depth and file name between the globals and the host's descriptor.
 * Reading stores sizes and depth without enforcing the limits itself, so ValidateParams has to run
 * before they are used. Reading also disposes of the descriptor, and writing later puts a newly
 * built one in its place.
 */
#include "src/host/script_params.h"

#include <cstring>

#include "protocol/host/host_support.h"

int32_t TruncateSize(double value, int32_t previous) {
  // Only a NaN differs from itself. It must be caught first, because both range tests are false
  // for it and the cast would be undefined.
  if (value != value) return previous;
  if (value >= 2147483648.0) return INT32_MAX;
  // The bound lies one below INT32_MIN because the cast truncates: -2147483648.5 still becomes
  // -2147483648, which fits.
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void ReadScriptParams(ImportGlobals& globals) {
  ParamBlock& block = *globals.paramBlock;
  ScriptParams* script = block.scriptParams;
  if (script == nullptr) return;

  // Seeded from the globals, so a getter that leaves its output untouched keeps the current value.
  double rowsValue = double(globals.rows);
  double columnsValue = double(globals.columns);
  int32_t depthValue = globals.depth;
  uint32_t unit = kUnitPixels;
  uint8_t buffer[256] = {};
  const double minimum = 1.0;
  const double maximum = 2000000.0;

  ReadDescriptorProcs& procs = *script->readProcs;
  ReadToken token = procs.open(script->descriptor, nullptr);
  if (token != nullptr) {
    uint32_t key = 0, type = 0;
    int32_t flags = 0;
    while (procs.nextKey(token, &key, &type, &flags)) {
      switch (key) {
        case kKeyColumns:
          procs.getPinnedUnitFloat(token, &minimum, &maximum, &unit, &columnsValue);
          globals.columns = TruncateSize(columnsValue, globals.columns);
          break;
        case kKeyRows:
          procs.getPinnedUnitFloat(token, &minimum, &maximum, &unit, &rowsValue);
          globals.rows = TruncateSize(rowsValue, globals.rows);
          break;
        case kKeyDepth:
          procs.getInteger(token, &depthValue);
          // Keeps the low 16 bits only: 65544 arrives as 8 and passes validation as depth 8.
          globals.depth = static_cast<int16_t>(static_cast<uint16_t>(depthValue));
          break;
        case kKeyFileName: {
          procs.getString(token, buffer);
          // The first byte is the length, at most 255, so the text ends within the buffer. A zero
          // byte inside it ends the copy, and the rest up to n is zeroed.
          size_t n = buffer[0];
          size_t i = 0;
          for (; i < n && buffer[1 + i] != '\0'; ++i) globals.fileName[i] = char(buffer[1 + i]);
          for (; i < n; ++i) globals.fileName[i] = '\0';
          globals.fileName[n] = '\0';
          break;
        }
        default:
          break;
      }
    }
  }
  procs.close(token);

  HostDisposeHandle(block.handleProcs, script->descriptor);
  // The handle was just disposed of, so the host must not find it here again.
  script->descriptor = nullptr;
}

namespace {

int32_t ClampSize(int32_t v) {
  if (v < kMinimumSize) return kMinimumSize;
  if (v > kMaximumSize) return kMaximumSize;
  return v;
}

}  // namespace

void ValidateParams(ImportGlobals& globals) {
  globals.rows = ClampSize(globals.rows);
  globals.columns = ClampSize(globals.columns);
  if (globals.depth != 8 && globals.depth != 16 && globals.depth != 32) globals.depth = 8;
}

int16_t WriteScriptParams(ImportGlobals& globals) {
  uint8_t name[256];
  // The limit of 255 lets the length fit its single byte and the text fit behind it.
  size_t length = strnlen(globals.fileName, 255);
  name[0] = uint8_t(length);
  std::memcpy(name + 1, globals.fileName, length);

  ScriptParams* script = globals.paramBlock->scriptParams;
  if (script == nullptr) return resultNoError;
  WriteDescriptorProcs& procs = *script->writeProcs;
  WriteToken token = procs.open();
  if (token == nullptr) return resultNoError;

  const double rows = double(globals.rows);
  const double columns = double(globals.columns);
  procs.putUnitFloat(token, kKeyRows, kUnitPixels, &rows);
  procs.putUnitFloat(token, kKeyColumns, kUnitPixels, &columns);
  procs.putInteger(token, kKeyDepth, int32_t(globals.depth));
  procs.putString(token, kKeyFileName, name);

  Handle descriptor = nullptr;
  procs.close(token, &descriptor);
  script->descriptor = descriptor;
  script->recordMode = 0;
  return resultNoError;
}
