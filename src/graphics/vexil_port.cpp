/*
 * Draws into a port by calling the graphics library through procedure tables: each function picks
 * a slot, calls it as the matching procedure type and passes the raw object pointer first. The
 * drawing calls take their table from the port itself, while GetImage and PeekBaseAddr refresh a
 * global table and yield an empty result when it cannot be loaded. Only Fill and GetImage look at
 * a returned error object and raise it.
 */
#include "src/graphics/vexil_port.h"

#include "protocol/quor/interface_names.h"
#include "src/graphics/errors.h"
#include "src/graphics/proc_types.h"
#include "src/graphics/procedure_tables.h"

namespace Vexil {

using namespace Quor_T_NMT;

namespace {

void* PortSlotOf(const Port& port, uint32_t slot) { return port.PortTable()[slot]; }

}  // namespace

void PortOptions(const Port& port, int32_t a, int32_t b) {
  CallSlot<PortOptionsProc>(PortSlotOf(port, PortSlot::PortOptions), port.Get(), a, b);
}

void NewPath(const Port& port) {
  CallSlot<PortProc>(PortSlotOf(port, PortSlot::NewPath), port.Get());
}

void MoveTo(const Port& port, float x, float y) {
  CallSlot<PortPointProc>(PortSlotOf(port, PortSlot::MoveTo), port.Get(), x, y);
}

void LineTo(const Port& port, float x, float y) {
  CallSlot<PortPointProc>(PortSlotOf(port, PortSlot::LineTo), port.Get(), x, y);
}

void ClosePath(const Port& port) {
  CallSlot<PortProc>(PortSlotOf(port, PortSlot::ClosePath), port.Get());
}

void SetAlpha(const Port& port, float alpha) {
  CallSlot<SetAlphaProc>(PortSlotOf(port, PortSlot::SetAlpha), port.Get(), alpha, 0);
}

void SetBlendingMode(const Port& port, int32_t mode) {
  CallSlot<SetBlendingModeProc>(PortSlotOf(port, PortSlot::SetBlendingMode), port.Get(), mode);
}

void SetColorServer(const Port& port, const ObjectRef& paint) {
  CallSlot<SetColorServerProc>(PortSlotOf(port, PortSlot::SetColorServer), port.Get(), paint.Get(),
                               0, 0);
}

void Fill(const Port& port) {
  void* error = CallSlot<FillProc>(PortSlotOf(port, PortSlot::Fill), port.Get());
  if (error) RaiseLibraryError(error);
}

void SetMatrix(const Port& port, const float m[6]) {
  // This slot is an index into the graphics-state port table, so it must not go through
  // PortSlotOf, which reads the port's other table.
  CallSlot<SetMatrixProc>(port.GStatePortTable()[GStatePortSlot::SetMatrix], port.Get(), m);
}

ObjectRef GetImage(const Port& port) {
  GlobalTable* table = GetInterface(rasterPortTable);
  if (!table) return ObjectRef();
  void* image = nullptr;
  void* extra = nullptr;  // a second image the port can hand out; not used
  void* error = CallSlot<GetImageProc>(table->slots[RasterPortSlot::GetImage], port.Get(), &image,
                                       0, 0, &extra);
  // Checked before the pointer is wrapped, so no reference is ever made from the image of a failed
  // call.
  if (error) RaiseLibraryError(error);
  return ObjectRef(image, false, ObjectKind::Image);
}

void* PeekBaseAddr(const ObjectRef& image) {
  GlobalTable* table = GetInterface(imageTable);
  if (!table) return nullptr;
  return CallSlot<PeekBaseAddrProc>(table->slots[ImageSlot::PeekBaseAddr], image.Get());
}

}  // namespace Vexil
