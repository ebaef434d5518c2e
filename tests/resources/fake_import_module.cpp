// A stand-in import module for testing the host harness on its own: it
// reads the four scripting parameters and delivers a small image that
// spells them out, so a test can see what the harness handed over and how
// it wrote what came back. Its entry point's name comes from the build
// (FAKE_ENTRY), as a real module's comes from its 'wx86' property.
//
//   'File' "fail"     Continue returns -5000 and delivers nothing
//   'File' "nothing"  Continue returns 0 and delivers nothing
//   otherwise         a rows × columns image at depth 8, pixel (r, c) =
//                     R r, G c, B depth, A length of the file name
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/host/plugin_protocol.h"

namespace {

int32_t rows = 0, columns = 0, depth = 0;
std::string fileName;
std::vector<uint8_t> pixels;

void ReadParameters(ParamBlock* block) {
  ScriptParams* script = block->scriptParams;
  if (script == nullptr || script->descriptor == nullptr) return;
  ReadDescriptorProcs* procs = script->readProcs;
  ReadToken token = procs->open(script->descriptor, nullptr);
  uint32_t key = 0, type = 0;
  int32_t flags = 0;
  while (token && procs->nextKey(token, &key, &type, &flags)) {
    const double min = 1.0, max = 2000000.0;
    uint32_t unit = FourCC("#Pxl");
    double value = 0;
    if (key == FourCC("Vrtc") && procs->getPinnedUnitFloat(token, &min, &max, &unit, &value) == 0) {
      rows = int32_t(value);
    } else if (key == FourCC("Hrzn") && procs->getPinnedUnitFloat(token, &min, &max, &unit, &value) == 0) {
      columns = int32_t(value);
    } else if (key == FourCC("Dpth")) {
      procs->getInteger(token, &depth);
    } else if (key == FourCC("File")) {
      uint8_t buffer[256] = {};
      if (procs->getString(token, buffer) == 0) fileName.assign(reinterpret_cast<char*>(buffer + 1), buffer[0]);
    }
  }
  procs->close(token);
}

int16_t Deliver(ParamBlock* block) {
  if (fileName == "fail") return -5000;
  if (fileName == "nothing") return 0;
  if (rows <= 0 || columns <= 0 || rows > 64 || columns > 64) return -5001;
  pixels.assign(size_t(rows) * size_t(columns) * 4, 0);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      uint8_t* p = &pixels[(size_t(r) * size_t(columns) + size_t(c)) * 4];
      p[0] = uint8_t(r);
      p[1] = uint8_t(c);
      p[2] = uint8_t(depth);
      p[3] = uint8_t(fileName.size());
    }
  }
  block->bitsPerChannel = 8;
  block->pixelData = pixels.data();
  block->areaRect32 = Rect32{0, 0, rows, columns};
  block->areaRect16 = Rect16{0, 0, int16_t(rows), int16_t(columns)};
  block->firstChannel = 0;
  block->lastChannel = 3;
  block->pixelStride = 4;
  block->rowStride = columns * 4;
  block->channelStride = 1;
  int16_t result = block->advanceStateProc ? block->advanceStateProc() : -5002;
  block->pixelData = nullptr;
  return result;
}

}  // namespace

extern "C" __declspec(dllexport) void FAKE_ENTRY(int16_t selector, ParamBlock* block, intptr_t*, int16_t* result) {
  *result = 0;
  if (selector == selectorStart) ReadParameters(block);
  if (selector == selectorContinue) *result = Deliver(block);
}
