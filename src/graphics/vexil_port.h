// The graphics library's port and image operations that the plug-in calls,
// each through its slot of the port's or image's procedure table. Results the
// plug-in does not look at are dropped; Fill and GetImage raise a non-null
// error object (RaiseLibraryError).
#pragma once

#include <cstdint>

#include "src/graphics/binding.h"

namespace Vexil {

using Port = Quor_T_NMT::PortRef;

void PortOptions(const Port& port, int32_t a, int32_t b);
void NewPath(const Port& port);
void MoveTo(const Port& port, float x, float y);
void LineTo(const Port& port, float x, float y);
void ClosePath(const Port& port);
void SetAlpha(const Port& port, float alpha);
void SetBlendingMode(const Port& port, int32_t mode);
void SetColorServer(const Port& port, const Quor_T_NMT::ObjectRef& paint);
void Fill(const Port& port);
// m = [a, b, c, d, tx, ty]: device point = (a*x + c*y + tx, b*x + d*y + ty).
void SetMatrix(const Port& port, const float m[6]);
// The port's image, counted up for the caller.
Quor_T_NMT::ObjectRef GetImage(const Port& port);
// The address of the image's first pixel; null when the Image interface
// cannot be loaded.
void* PeekBaseAddr(const Quor_T_NMT::ObjectRef& image);

}  // namespace Vexil
