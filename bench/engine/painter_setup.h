// What the engine benchmarks share: the binding started once per process,
// a small output port (nothing drawn there is looked at) and Painters on the
// 768 x 1024 canvas with a given brush diameter.
#pragma once

#include <cstdlib>
#include <memory>

#include "protocol/quor/quor_entry.h"
#include "src/brush/painter.h"
#include "src/graphics/binding.h"
#include "src/graphics/vexil_port.h"

namespace daubly_bench {

// Starts the binding on first use; the port lives as long as the process.
inline Quor_T_NMT::PortRef& BenchPort() {
  struct Binding {
    Binding() {
      if (!Quor_T_NMT::Bootstrap(QuorGetLookupProc())) std::abort();
      space = Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
      const int32_t bounds[4] = {0, 0, 64, 64};
      image = Quor_T_NMT::NewAlloc(space, bounds, 32, 0, 0, 0, 0, Quor_T_NMT::ObjectRef(), 0);
      Quor_T_NMT::ObjectRef made = Quor_T_NMT::NewImagePort(image);
      port = std::make_unique<Quor_T_NMT::PortRef>(made.Get());
    }
    Quor_T_NMT::ObjectRef space, image;
    std::unique_ptr<Quor_T_NMT::PortRef> port;
  };
  static Binding binding;
  return *binding.port;
}

inline std::unique_ptr<Painter> NewBenchPainter(float diameter) {
  auto painter = std::make_unique<Painter>(1024, 768, BenchPort());
  painter->brushDiameter = diameter;
  painter->brushRadius = diameter / 2.0f;
  painter->brushOpacity = 0.7f;
  painter->brushColor = {0.3f, 0.5f, 0.7f};
  return painter;
}

}  // namespace daubly_bench
