// The stand-in graphics library through the binding: image sizes, the path a
// port builds, what Fill hands on, and which objects answer port methods.
#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <vector>

#include "platform/vexil/vexil_observer.h"
#include "src/graphics/binding.h"
#include "src/graphics/errors.h"
#include "src/graphics/instance_tables.h"
#include "src/graphics/vexil_port.h"
#include "tests/graphics/binding_fixture.h"

namespace {

using namespace Quor_T_NMT;
using daubly_test::Counters;

// Exercises images and ports through the binding and checks what comes back: exceptions, object
// counters, pixels, method tables and recorded fills. The fixture starts the binding first and
// then makes the color space that Image allocates every test image in. Tests about drawing put a
// port on such an image. The path test also registers Observe, which copies what each Fill hands
// on into a vector of Filled for later comparison.
class VexilTest : public daubly_test::StartedBinding {
 protected:
  void SetUp() override {
    StartedBinding::SetUp();
    space = NewBaseColorSpace(1, true, true, false, false, false);
    ASSERT_TRUE(space);
  }
  // The observer goes first because its user pointer may refer to a vector local to the test body,
  // which has ended by now. The space is released while the binding is still up.
  void TearDown() override {
    VexilSetFillObserver(nullptr, nullptr);
    space = ObjectRef();
    StartedBinding::TearDown();
  }
  ObjectRef Image(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t bits = 32) {
    const int32_t bounds[4] = {left, top, right, bottom};
    return NewAlloc(space, bounds, bits, 0, 0, 0, 0, ObjectRef(), 0);
  }
  ObjectRef space;
};

TEST_F(VexilTest, ImpossibleImageSizesAreOutOfMemoryAndLeakNothing) {
  // Empty, negative and reversed bounds, then sizes too large: 2000000 x 2000000 pixels of 4 bytes
  // are 16 TB, and INT32_MIN to INT32_MAX is a width of 4294967295, which no int32_t holds.
  const int32_t cases[][4] = {
      {0, 0, 0, 0},           {0, 0, -5, 4},         {0, 0, 4, -5},
      {3, 0, 1, 2},           {0, 0, 2000000, 2000000}, {INT32_MIN, 0, INT32_MAX, 1},
      {0, INT32_MIN, 1, INT32_MAX},
  };
  const QuorTestingCounters before = Counters();
  for (const auto& b : cases) {
    SCOPED_TRACE(testing::Message() << b[0] << " " << b[1] << " " << b[2] << " " << b[3]);
    try {
      ObjectRef image = Image(b[0], b[1], b[2], b[3]);
      ADD_FAILURE() << "no exception";
    } catch (const std::bad_alloc& error) {
      // The wording counts as well as the type: a std::bad_alloc with another text, such as
      // libstdc++'s own "std::bad_alloc", fails here.
      EXPECT_STREQ(error.what(), "bad allocation");
    }
  }
  // Any image and exception of the loop is gone by now, so a higher count means a failed
  // allocation kept something.
  const QuorTestingCounters after = Counters();
  EXPECT_EQ(after.liveObjects, before.liveObjects);
  EXPECT_EQ(after.liveAtomRefs, before.liveAtomRefs);
}

TEST_F(VexilTest, OtherDepthsAreALibraryError) {
  try {
    Image(0, 0, 2, 2, 24);
    ADD_FAILURE() << "no exception";
  } catch (const CQuorError& error) {
    EXPECT_STREQ(error.Component().Text(), "Vexil");
  }
}

TEST_F(VexilTest, ImageIsRowsTimesColumnsOfZeroedPixels) {
  ObjectRef image = Image(0, 0, 3, 2);
  ObjectRef port = NewImagePort(image);
  PortRef portRef(port.Get());
  ObjectRef fromPort = Vexil::GetImage(portRef);
  const auto* pixels = static_cast<const uint8_t*>(Vexil::PeekBaseAddr(fromPort));
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 3 * 2 * 4), std::vector<uint8_t>(24, 0));
}

TEST_F(VexilTest, PortOfANonImageIsALibraryError) {
  // The space is a live object of the wrong kind, the next argument an empty reference; both must
  // throw.
  EXPECT_THROW(NewImagePort(space), CQuorError);
  EXPECT_THROW(NewImagePort(ObjectRef()), CQuorError);
}

TEST_F(VexilTest, OnlyPortsAnswerPortMethods) {
  ObjectRef image = Image(0, 0, 2, 2);
  EXPECT_EQ(GetInstanceTable(portList, image.Get(), PortFiller), nullptr);
  ObjectRef port = NewImagePort(image);
  void** slots = GetInstanceTable(portList, port.Get(), PortFiller);
  ASSERT_NE(slots, nullptr);
  for (uint32_t i = 0; i < kPortInterface.slotCount; ++i) EXPECT_NE(slots[i], nullptr) << i;
}

struct Filled {
  std::vector<float> xy;
  std::vector<uint32_t> contourEnds;
  std::vector<float> matrix, argb;
  float alpha = -1;
};

void Observe(void* user, const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
             uint32_t contourCount, const float matrix[6], const float argb[4], float alpha) {
  // The arrays are copied, so a record does not depend on the caller's buffers after the call.
  // Points are x, y pairs, hence twice pointCount floats.
  auto& fills = *static_cast<std::vector<Filled>*>(user);
  fills.push_back({std::vector<float>(xy, xy + 2 * pointCount),
                   std::vector<uint32_t>(contourEnds, contourEnds + contourCount),
                   std::vector<float>(matrix, matrix + 6), std::vector<float>(argb, argb + 4),
                   alpha});
}

TEST_F(VexilTest, PathCommandsBuildContoursAndFillHandsOnThePortState) {
  ObjectRef image = Image(0, 0, 4, 4);
  ObjectRef port = NewImagePort(image);
  PortRef p(port.Get());
  std::vector<Filled> fills;
  VexilSetFillObserver(&Observe, &fills);

  enum Op { Move, Line, Close };
  struct Step {
    Op op;
    float x, y;
  };
  struct Case {
    std::vector<Step> steps;
    std::vector<uint32_t> contourEnds;
  };
  // The ends count points from the start of the whole path, one past each contour's last: two
  // triangles give 3 and 6. A Move followed by another Move stays as a contour of one point,
  // giving 1 and 4. A Line without a Move begins a contour, and a lone Close adds none.
  const Case cases[] = {
      {{{Move, 0, 0}, {Line, 2, 0}, {Line, 2, 2}, {Close, 0, 0}}, {3}},
      {{{Move, 0, 0}, {Line, 2, 0}, {Line, 2, 2}}, {3}},  // closed by Fill
      {{{Move, 0, 0}, {Line, 1, 0}, {Line, 1, 1}, {Close, 0, 0},
        {Move, 2, 2}, {Line, 3, 2}, {Line, 3, 3}}, {3, 6}},
      {{{Move, 9, 9}, {Move, 0, 0}, {Line, 1, 0}, {Line, 1, 1}}, {1, 4}},
      {{{Line, 0, 0}, {Line, 1, 0}, {Line, 1, 1}}, {3}},
      {{{Close, 0, 0}}, {}},
  };
  for (const Case& c : cases) {
    Vexil::NewPath(p);
    Vexil::MoveTo(p, 7, 7);  // dropped by NewPath
    Vexil::NewPath(p);
    for (const Step& step : c.steps) {
      if (step.op == Move) Vexil::MoveTo(p, step.x, step.y);
      if (step.op == Line) Vexil::LineTo(p, step.x, step.y);
      if (step.op == Close) Vexil::ClosePath(p);
    }
    Vexil::Fill(p);
    ASSERT_FALSE(fills.empty());
    // The last case expects no contours right after one that left an end of 3, so it passes only
    // if Fill reports an empty path too.
    EXPECT_EQ(fills.back().contourEnds, c.contourEnds);
    std::vector<float> xy;
    for (const Step& step : c.steps)
      if (step.op != Close) xy.insert(xy.end(), {step.x, step.y});
    EXPECT_EQ(fills.back().xy, xy);
  }

  const float components[4] = {0.5f, 0.25f, 1.0f, 0.0f};
  ObjectRef paint = NewConstantServer(space, components);
  Vexil::SetColorServer(p, paint);
  Vexil::SetAlpha(p, 0.75f);
  const float matrix[6] = {1, 2, 3, 4, 5, 6};
  Vexil::SetMatrix(p, matrix);
  Vexil::MoveTo(p, 1, 1);
  Vexil::Fill(p);
  Vexil::Fill(p);  // the first Fill used the path up
  ASSERT_GE(fills.size(), 2u);
  // The first of the two Fills just made; the second is fills.back().
  const Filled& last = fills[fills.size() - 2];
  EXPECT_EQ(last.argb, std::vector<float>(components, components + 4));
  EXPECT_EQ(last.matrix, std::vector<float>(matrix, matrix + 6));
  EXPECT_EQ(last.alpha, 0.75f);
  // The point arrives as given to MoveTo although a matrix is set: the matrix is handed on beside
  // the path, not applied to it.
  EXPECT_EQ(last.xy, (std::vector<float>{1, 1}));
  EXPECT_TRUE(fills.back().xy.empty());
  EXPECT_TRUE(fills.back().contourEnds.empty());
}

}  // namespace
