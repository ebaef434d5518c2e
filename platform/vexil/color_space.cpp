// Colour spaces. Only base spaces are made; family and flags are kept as
// given (the plug-in asks for family 1, flags 3: RGB).
#include <new>

#include "platform/vexil/vexil_objects_p.h"

namespace vexil {

const char kColorSpaceKind = 0;

namespace {

const quor::ObjectClass& ColorSpaceClass() {
  static const quor::ObjectClass colorSpaceClass(
      "VexilColorSpace", [](quor::Object* object) { delete static_cast<ColorSpaceObject*>(object); },
      &kColorSpaceKind);
  return colorSpaceClass;
}

extern "C" void* VexilNewColorSpaceBase(void** outSpace, uint32_t family, uint32_t flags) {
  if (!outSpace) return quor::NewErrorObject("no result address", "Vexil", 2);
  *outSpace = nullptr;
  auto* space = quor::NewObjectAllowed() ? new (std::nothrow) ColorSpaceObject() : nullptr;
  if (!space) return quor::NewErrorObject("out of memory", "Tarn", 1);
  quor::InitObject(space, ColorSpaceClass());
  space->family = family;
  space->flags = flags;
  *outSpace = space;
  return nullptr;
}

}  // namespace

void RegisterColorSpaceInterfaces() {
  using namespace Quor_T_NMT;
  quor::RegisterInterface(kNewColorSpaceInterface,
                          {{NewColorSpaceSlot::NewBaseColorSpace,
                            reinterpret_cast<void*>(&VexilNewColorSpaceBase)}});
  quor::RegisterInterface(kColorSpaceInterface, {});
}

}  // namespace vexil
