// Objects of the stand-in graphics library. Each starts with the binding
// library's counted-object header; references between them are counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/quor/quor_runtime.h"
#include "platform/vexil/raster/rasterizer.h"

namespace vexil {

extern const char kColorSpaceKind, kImageKind, kPaintKind, kPortKind;

struct ColorSpaceObject : quor::Object {
  uint32_t family = 0;
  uint32_t flags = 0;
};

// 32 bits per pixel, the bytes A, R, G, B, premultiplied; rows packed.
struct ImageObject : quor::Object {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* pixels = nullptr;
  ColorSpaceObject* space = nullptr;
};

// A constant colour: components in the order A, R, G, B.
struct PaintObject : quor::Object {
  float components[4] = {};
  ColorSpaceObject* space = nullptr;
};

struct PortObject : quor::Object {
  ImageObject* image = nullptr;
  PaintObject* paint = nullptr;  // null paints opaque black
  // The path: points as x, y pairs; contour i ends at contourEnds[i]; the last
  // contour is still open while contourOpen is set.
  std::vector<float> xy;
  std::vector<uint32_t> contourEnds;
  bool contourOpen = false;
  // Set when the path could not grow; the next Fill reports out of memory.
  bool pathOutOfMemory = false;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  float alpha = 1;
  int32_t blendingMode = 0;
  int32_t options[2] = {};
  PolygonFiller filler;  // keeps its scratch between fills
  // A deferred fill ran out of memory (see fill_queue.h); reported by the
  // next Fill or GetImage.
  std::atomic<bool> deferredFillFailed{false};
};

// Each part registers its interfaces.
void RegisterColorSpaceInterfaces();
void RegisterImageInterfaces();
void RegisterPaintInterfaces();
void RegisterPortInterfaces();

}  // namespace vexil
