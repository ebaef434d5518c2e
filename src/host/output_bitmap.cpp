#include "src/host/output_bitmap.h"

#include <cstring>

#include "src/graphics/vexil_port.h"
#include "src/host/view_matrix.h"

OutputBitmap::OutputBitmap(int32_t rows, int32_t columns) : rows_(rows), columns_(columns) {
  // A size that arrived as zero or negative (a 16-bit size above 32767 on a
  // host without 32-bit coordinates) goes to the graphics library as it is;
  // its image factory refuses it as out of memory.
  const int32_t bounds[4] = {0, 0, columns, rows};
  colorSpace_ = Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
  const ViewMatrix view = ComputeViewMatrix(rows, columns);
  image_ = Quor_T_NMT::NewAlloc(colorSpace_, bounds, 32, 0, 0, 0, 0, Quor_T_NMT::ObjectRef(), 0);
  portObject_ = Quor_T_NMT::NewImagePort(image_);
  port_ = std::make_unique<Quor_T_NMT::PortRef>(portObject_.Get());
  {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const Quor_T_NMT::ObjectRef whitePaint = Quor_T_NMT::NewConstantServer(colorSpace_, white);
    Vexil::SetColorServer(*port_, whitePaint);
  }
  Vexil::SetAlpha(*port_, 1.0f);
  Vexil::SetBlendingMode(*port_, 0);
  const float matrix[6] = {view.a, view.b, view.c, view.d, view.tx, view.ty};
  Vexil::SetMatrix(*port_, matrix);
  Vexil::PortOptions(*port_, 2, 2);
  base_ = Pixels();
  if (base_ != nullptr) std::memset(base_, 0, ByteCount());
}

uint8_t* OutputBitmap::Pixels() const {
  const Quor_T_NMT::ObjectRef portImage = Vexil::GetImage(*port_);
  return static_cast<uint8_t*>(Vexil::PeekBaseAddr(portImage));
}
