// Shared by the engine's tests: the binding started against the stand-in
// library, and a small image port whose pixels the tests read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "protocol/quor/quor_entry.h"
#include "src/graphics/binding.h"
#include "src/graphics/vexil_port.h"

class QuorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Quor_T_NMT::Bootstrap(QuorGetLookupProc())); }
};

// A width × height image drawn in canvas units (identity matrix), cleared to
// zero. Pixels are 4 bytes, A, R, G, B.
class TestCanvas {
 public:
  TestCanvas(int32_t width, int32_t height) : width_(width), height_(height) {
    space_ = Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
    const int32_t bounds[4] = {0, 0, width, height};
    image_ = Quor_T_NMT::NewAlloc(space_, bounds, 32, 0, 0, 0, 0, Quor_T_NMT::ObjectRef(), 0);
    Quor_T_NMT::ObjectRef port = Quor_T_NMT::NewImagePort(image_);
    port_ = std::make_unique<Quor_T_NMT::PortRef>(port.Get());
    const float identity[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    Vexil::SetMatrix(*port_, identity);
    Vexil::SetBlendingMode(*port_, 0);
    Quor_T_NMT::ObjectRef image = Vexil::GetImage(*port_);
    pixels_ = static_cast<uint8_t*>(Vexil::PeekBaseAddr(image));
    for (int32_t i = 0; i < width * height * 4; ++i) pixels_[i] = 0;
  }

  const Quor_T_NMT::PortRef& Port() const { return *port_; }
  // Byte c (0 A, 1 R, 2 G, 3 B) of the pixel at (x, y). The base address
  // is asked for each time: the library may still be drawing fills until
  // then.
  uint8_t At(int32_t x, int32_t y, int c) const {
    const auto* pixels = static_cast<const uint8_t*>(Vexil::PeekBaseAddr(image_));
    return pixels[(static_cast<std::size_t>(y) * width_ + x) * 4 + c];
  }
  bool Painted(int32_t x, int32_t y) const { return At(x, y, 0) != 0; }

 private:
  int32_t width_, height_;
  Quor_T_NMT::ObjectRef space_;
  Quor_T_NMT::ObjectRef image_;
  std::unique_ptr<Quor_T_NMT::PortRef> port_;
  uint8_t* pixels_ = nullptr;
};
