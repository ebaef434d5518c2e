// Images: 32 bits per pixel in the bytes A, R, G, B, rows packed, cleared to
// zero. Sizes are checked in 64 bits against a cap before anything is
// allocated; every failure to get the pixels is the library's out-of-memory
// error (component "Tarn", ID 1).
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/vexil/fill_queue.h"
#include "platform/vexil/vexil_tool.h"
#include "platform/vexil/vexil_limits.h"
#include "platform/vexil/vexil_objects_p.h"

namespace vexil {

const char kImageKind = 0;

namespace {

const quor::ObjectClass& ImageClass() {
  static const quor::ObjectClass imageClass(
      "VexilImage",
      [](quor::Object* object) {
        auto* image = static_cast<ImageObject*>(object);
        FlushFillsOf(image->pixels);  // no fill may still be drawing into the pixels
        std::free(image->pixels);
        quor::ReleaseObject(image->space);
        delete image;
      },
      &kImageKind);
  return imageClass;
}

void* OutOfMemory() { return quor::NewErrorObject("out of memory", "Tarn", 1); }

extern "C" void* VexilNewImageAlloc(void** outImage, void* space, const int32_t* bounds,
                                    uint32_t bits, uint32_t, uint32_t, uint32_t, uint32_t,
                                    void* /*dictionary*/, uint32_t) {
  if (!outImage) return quor::NewErrorObject("no result address", "Vexil", 2);
  *outImage = nullptr;
  auto* colorSpace = quor::ObjectOfKind<ColorSpaceObject>(space, &kColorSpaceKind);
  if (!colorSpace) return quor::NewErrorObject("not a colour space", "Vexil", 3);
  if (bits != 32) return quor::NewErrorObject("unsupported bits per pixel", "Vexil", 4);
  if (!bounds) return OutOfMemory();
  const int64_t width = int64_t{bounds[2]} - bounds[0];
  const int64_t height = int64_t{bounds[3]} - bounds[1];
  if (width <= 0 || height <= 0) return OutOfMemory();
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
  if (bytes > kMaxImageBytes) return OutOfMemory();

  if (!quor::NewObjectAllowed()) return OutOfMemory();
  void* pixels = std::calloc(static_cast<size_t>(bytes), 1);
  if (!pixels) return OutOfMemory();
  ImageObject* image = new (std::nothrow) ImageObject();
  if (!image) {
    std::free(pixels);
    return OutOfMemory();
  }
  quor::InitObject(image, ImageClass());
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pixels = static_cast<uint8_t*>(pixels);
  image->space = static_cast<ColorSpaceObject*>(quor::AddRefObject(colorSpace));
  *outImage = image;
  return nullptr;
}

// The pixels are complete once every fill asked for so far onto them is
// drawn; fills of other images may go on.
extern "C" void* VexilImagePeekBaseAddr(void* object) {
  ImageObject* image = quor::ObjectOfKind<ImageObject>(object, &kImageKind);
  if (!image) return nullptr;
  WaitForFillsOf(image->pixels);
  return image->pixels;
}

}  // namespace

void RegisterImageInterfaces() {
  using namespace Quor_T_NMT;
  quor::RegisterInterface(kNewImageInterface,
                          {{NewImageSlot::NewAlloc, reinterpret_cast<void*>(&VexilNewImageAlloc)}});
  quor::RegisterInterface(kImageInterface, {{ImageSlot::PeekBaseAddr,
                                             reinterpret_cast<void*>(&VexilImagePeekBaseAddr)}});
}

}  // namespace vexil

extern "C" int32_t VexilCopyImage(void* toObject, void* fromObject) {
  using namespace vexil;
  ImageObject* to = quor::ObjectOfKind<ImageObject>(toObject, &kImageKind);
  ImageObject* from = quor::ObjectOfKind<ImageObject>(fromObject, &kImageKind);
  if (!to || !from || to->width != from->width || to->height != from->height) return 0;
  const Surface target{to->pixels, to->width, to->height, to->width * 4};
  const Surface source{from->pixels, from->width, from->height, from->width * 4};
  if (DeferCopy(target, source) == Deferred::queued) return 1;
  // Without a thread for it, or the memory to queue it: made now.
  WaitForFillsOf(from->pixels);
  WaitForFillsOf(to->pixels);
  if (to != from) std::memcpy(to->pixels, from->pixels, size_t(to->width) * size_t(to->height) * 4);
  return 1;
}
