// Drawing through the binding into a small image and reading the pixels
// back, as the render pass and compositing do.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "src/graphics/binding.h"
#include "src/graphics/errors.h"
#include "src/graphics/vexil_port.h"
#include "tests/graphics/binding_fixture.h"

namespace {

using namespace Quor_T_NMT;
using daubly_test::Counters;

// The two sizes differ, so mixing up x and y in a pixel's offset would show in the results.
constexpr int32_t kWidth = 8, kHeight = 6;
constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};

// Gives each case a blank image and a port that draws into it with full alpha, blending mode 0 and
// the identity matrix.
class PortTest : public daubly_test::StartedBinding {
 protected:
  // The base class has to run first, because the factories need the bootstrapped binding. After
  // that each object is made from the one before it.
  void SetUp() override {
    StartedBinding::SetUp();
    space = NewBaseColorSpace(1, true, true, false, false, false);
    const int32_t bounds[4] = {0, 0, kWidth, kHeight};
    image = NewAlloc(space, bounds, 32, 0, 0, 0, 0, ObjectRef(), 0);
    portObject = NewImagePort(image);
    port = std::make_unique<PortRef>(portObject.Get());
    Vexil::SetAlpha(*port, 1.0f);
    Vexil::SetBlendingMode(*port, 0);
    Vexil::SetMatrix(*port, kIdentity);
    Vexil::PortOptions(*port, 2, 2);
    ObjectRef fromPort = Vexil::GetImage(*port);
    base = static_cast<const uint8_t*>(Vexil::PeekBaseAddr(fromPort));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs without
    // pixels.
    ASSERT_NE(base, nullptr);
  }
  // Releases by hand, users before what they use, and before the base class tears down. Left to
  // their destructors, the members would be released only after that.
  void TearDown() override {
    port.reset();
    portObject = ObjectRef();
    image = ObjectRef();
    space = ObjectRef();
    StartedBinding::TearDown();
  }

  // The components go in with alpha first, the same order in which Pixel() gives the bytes back:
  // Paint(1, 0, 1, 0) reads as {255, 0, 255, 0}.
  ObjectRef Paint(float a, float r, float g, float b) {
    const float components[4] = {a, r, g, b};
    return NewConstantServer(space, components);
  }

  // Only sets the port's path; the caller still has to fill it. The corners go through the port's
  // current matrix.
  void Rectangle(float x0, float y0, float x1, float y1) {
    Vexil::NewPath(*port);
    Vexil::MoveTo(*port, x0, y0);
    Vexil::LineTo(*port, x1, y0);
    Vexil::LineTo(*port, x1, y1);
    Vexil::LineTo(*port, x0, y1);
    Vexil::ClosePath(*port);
  }

  std::array<uint8_t, 4> Pixel(int x, int y) const {
    std::array<uint8_t, 4> argb;
    // Asked for again: the library may still be drawing fills until then.
    const auto* pixels = static_cast<const uint8_t*>(Vexil::PeekBaseAddr(image));
    // Rows follow each other without padding at 4 bytes a pixel, so pixel (2, 1) starts at byte (1
    // * 8 + 2) * 4 = 40.
    std::memcpy(argb.data(), pixels + (y * kWidth + x) * 4, 4);
    return argb;
  }

  // Every pixel is `inside` within [x0, x1) x [y0, y1) and `outside` elsewhere.
  void ExpectBlock(int x0, int y0, int x1, int y1, std::array<uint8_t, 4> inside,
                   std::array<uint8_t, 4> outside = {0, 0, 0, 0}) const {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // The upper bounds are exclusive: 2, 1, 5, 4 covers 3 by 3 pixels, and 0, 0, 0, 0 covers
        // none, which checks the whole image against the outside colour.
        const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        EXPECT_EQ(Pixel(x, y), in ? inside : outside) << "pixel " << x << ", " << y;
      }
  }

  ObjectRef space, image, portObject;
  std::unique_ptr<PortRef> port;
  const uint8_t* base = nullptr;
};

TEST_F(PortTest, NewImageIsClearedAndPacked) { ExpectBlock(0, 0, 0, 0, {}); }

TEST_F(PortTest, FillsAPixelAlignedRectangleWithExactPixels) {
  ObjectRef green = Paint(1, 0, 1, 0);
  Vexil::SetColorServer(*port, green);
  Rectangle(2, 1, 5, 4);
  Vexil::Fill(*port);
  ExpectBlock(2, 1, 5, 4, {255, 0, 255, 0});
}

TEST_F(PortTest, DrawsThroughTheMatrix) {
  ObjectRef white = Paint(1, 1, 1, 1);
  Vexil::SetColorServer(*port, white);
  // Doubles both axes and then moves x by 1, so corner (1, 1) lands on (2 * 1 + 1, 2 * 1) = (3, 2)
  // and the unit square covers 2 by 2 pixels.
  const float scaleAndMove[6] = {2, 0, 0, 2, 1, 0};
  Vexil::SetMatrix(*port, scaleAndMove);
  Rectangle(0, 0, 1, 1);
  Vexil::Fill(*port);
  ExpectBlock(1, 0, 3, 2, {255, 255, 255, 255});
}

TEST_F(PortTest, PortKeepsThePaintAndLaterFillsGoOver) {
  const int32_t objects = Counters().liveObjects;
  Vexil::SetColorServer(*port, Paint(1, 0, 0, 1));  // our reference dropped at once
  EXPECT_EQ(Counters().liveObjects, objects + 1);
  Rectangle(0, 0, 8, 6);
  Vexil::Fill(*port);
  ExpectBlock(0, 0, 8, 6, {255, 0, 0, 255});

  Vexil::SetColorServer(*port, Paint(1, 1, 0, 0));
  EXPECT_EQ(Counters().liveObjects, objects + 1);  // the first paint went
  // With zero alpha the red fill must leave the blue pixels as they are.
  Vexil::SetAlpha(*port, 0.0f);
  Rectangle(0, 0, 4, 3);
  Vexil::Fill(*port);
  ExpectBlock(0, 0, 8, 6, {255, 0, 0, 255});
  Vexil::SetAlpha(*port, 1.0f);
  Rectangle(0, 0, 4, 3);
  Vexil::Fill(*port);
  ExpectBlock(0, 0, 4, 3, {255, 255, 0, 0}, {255, 0, 0, 255});
}

TEST_F(PortTest, FailingFillIsRaisedAndDrawsNothing) {
  ObjectRef white = Paint(1, 1, 1, 1);
  Vexil::SetColorServer(*port, white);
  // Taken after the paint is made, so the check at the end finds only what the failing fills leave
  // behind.
  const int32_t objects = Counters().liveObjects;
  VexilTestingSetFillError("Vexil", 7);
  Rectangle(0, 0, 8, 6);
  try {
    Vexil::Fill(*port);
    ADD_FAILURE() << "no exception";
  } catch (const CQuorError& error) {
    EXPECT_TRUE(error.IsError("Vexil", 7));
    EXPECT_EQ(QuorTestingRefCount(error.ErrorObject()), 1);
  }
  // The same call now raises std::bad_alloc: this component and id are turned into the standard
  // exception and not into a CQuorError.
  VexilTestingSetFillError("Tarn", 1);
  EXPECT_THROW(Vexil::Fill(*port), std::bad_alloc);
  EXPECT_EQ(Counters().liveObjects, objects);
  ExpectBlock(0, 0, 0, 0, {});
}

}  // namespace
