// Constant paints: one colour, components A, R, G, B as given (the rasterizer
// clamps them).
#include <new>

#include "platform/vexil/vexil_objects_p.h"

namespace vexil {

// Creates paint objects that hold four colour components and a reference to their colour space,
// and registers the procedure that makes them. Ports read the components directly when they fill.
const char kPaintKind = 0;

namespace {

const quor::ObjectClass& PaintClass() {
  static const quor::ObjectClass paintClass(
      "VexilConstantPaint",
      [](quor::Object* object) {
        auto* paint = static_cast<PaintObject*>(object);
        // Gives back the reference taken when the paint was made.
        quor::ReleaseObject(paint->space);
        delete paint;
      },
      &kPaintKind);
  return paintClass;
}

extern "C" void* VexilNewConstantServer(void** outPaint, void* space, const float* components) {
  if (!outPaint) return quor::NewErrorObject("no result address", "Vexil", 2);
  *outPaint = nullptr;
  auto* colorSpace = quor::ObjectOfKind<ColorSpaceObject>(space, &kColorSpaceKind);
  if (!colorSpace) return quor::NewErrorObject("not a colour space", "Vexil", 3);
  if (!components) return quor::NewErrorObject("no components", "Vexil", 2);
  // A refused allocation and a failed one both end as null, and so as the same error.
  auto* paint = quor::NewObjectAllowed() ? new (std::nothrow) PaintObject() : nullptr;
  if (!paint) return quor::NewErrorObject("out of memory", "Tarn", 1);
  quor::InitObject(paint, PaintClass());
  // Copied, so the caller's array need not outlive this call.
  for (int i = 0; i < 4; ++i) paint->components[i] = components[i];
  paint->space = static_cast<ColorSpaceObject*>(quor::AddRefObject(colorSpace));
  *outPaint = paint;
  return nullptr;
}

}  // namespace

void RegisterPaintInterfaces() {
  using namespace Quor_T_NMT;
  quor::RegisterInterface(kNewPaintInterface,
                          {{NewPaintSlot::NewConstantServer,
                            reinterpret_cast<void*>(&VexilNewConstantServer)}});
  // Registered with no procedures of its own.
  quor::RegisterInterface(kPaintInterface, {});
}

}  // namespace vexil
