// Deferred fills through the binding, in every deferral and thread count:
// blobs that cross the queue's band borders come out byte for byte as the
// polygon filler draws them one at a time, whichever way the pixels are read
// (a fresh base address, the port's image or its release with a pointer taken
// before the fills, the image's end), a read waits for its own image's
// fills only, and an image copied onto another between fills is copied in
// their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/raster/blob_polygons.h"
#include "platform/vexil/raster/rasterizer.h"
#include "platform/vexil/vexil_tool.h"
#include "platform/vexil/vexil_testing.h"
#include "protocol/quor/quor_entry.h"
#include "src/graphics/binding.h"
#include "src/graphics/vexil_port.h"

namespace {

using namespace Quor_T_NMT;

// Wide enough for many bands of rows, and blobs of up to 150 pixels across
// cross their borders.
constexpr int32_t kWidth = 1000, kHeight = 700;
constexpr float kMatrix[6] = {1.5f, 0.1f, -0.1f, 1.5f, 20.0f, -10.0f};

const std::vector<daubly_bench::BlobPolygon>& Blobs() {
  static const std::vector<daubly_bench::BlobPolygon> blobs =
      daubly_bench::MakeBlobPolygons(600, 700, 480, 5);
  return blobs;
}

// The blobs filled one at a time, the first `count` of them.
std::vector<uint8_t> DrawnDirectly(size_t count) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
  const vexil::Surface surface{pixels.data(), kWidth, kHeight, 4 * kWidth};
  const vexil::Affine m{kMatrix[0], kMatrix[1], kMatrix[2], kMatrix[3], kMatrix[4], kMatrix[5]};
  vexil::PolygonFiller filler;
  for (size_t i = 0; i < count; ++i) {
    const daubly_bench::BlobPolygon& blob = Blobs()[i];
    const uint32_t end = static_cast<uint32_t>(blob.xy.size() / 2);
    filler.Fill(surface, {blob.xy.data(), end, &end, 1}, m, blob.argb, blob.alpha);
  }
  return pixels;
}

struct Setting {
  int32_t deferral;  // as VexilTestingSetFillDeferral
  int32_t threads;   // as VexilTestingSetFillThreads (0: the default counts)
  bool toolCapacity = false;  // the room a tool asks for: 16 threads, 8 on one image, 65536 fills
  // Fills queued at most, 0 for the default: with a short queue the caller
  // keeps waiting for room, and prepares queued fills meanwhile.
  int32_t queuedFills = 0;
};

class QueuedFills : public ::testing::Test {
 protected:
  void Start(const Setting& setting) {
    ASSERT_TRUE(Bootstrap(QuorGetLookupProc()));
    VexilTestingSetFillDeferral(setting.deferral);
    VexilTestingSetFillThreads(setting.threads);
    if (setting.toolCapacity) VexilSetFillCapacity(16, 8, 65536);
    if (setting.queuedFills > 0) VexilSetFillCapacity(0, 0, setting.queuedFills);
    space = NewBaseColorSpace(1, true, true, false, false, false);
    ASSERT_TRUE(space);
  }
  void TearDown() override {
    space = ObjectRef();
    VexilTestingSetFillDeferral(1);
    VexilTestingSetFillThreads(0);
    VexilSetFillCapacity(0, 0, 0);
    Shutdown();
  }

  // An image with a port, and its pixels' address taken before any fill.
  struct Target {
    ObjectRef image, portObject;
    std::unique_ptr<PortRef> port;
    const uint8_t* earlyPixels = nullptr;
  };
  Target NewTarget() {
    Target t;
    const int32_t bounds[4] = {0, 0, kWidth, kHeight};
    t.image = NewAlloc(space, bounds, 32, 0, 0, 0, 0, ObjectRef(), 0);
    t.portObject = NewImagePort(t.image);
    t.port = std::make_unique<PortRef>(t.portObject.Get());
    Vexil::SetMatrix(*t.port, kMatrix);
    t.earlyPixels = static_cast<const uint8_t*>(Vexil::PeekBaseAddr(t.image));
    return t;
  }

  void Draw(const PortRef& port, size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      const daubly_bench::BlobPolygon& blob = Blobs()[i];
      ObjectRef paint = NewConstantServer(space, blob.argb);
      Vexil::SetColorServer(port, paint);
      Vexil::SetAlpha(port, blob.alpha);
      Vexil::NewPath(port);
      Vexil::MoveTo(port, blob.xy[0], blob.xy[1]);
      for (size_t k = 2; k < blob.xy.size(); k += 2) Vexil::LineTo(port, blob.xy[k], blob.xy[k + 1]);
      Vexil::ClosePath(port);
      Vexil::Fill(port);
    }
  }

  static bool Holds(const uint8_t* pixels, const std::vector<uint8_t>& want) {
    return std::memcmp(pixels, want.data(), want.size()) == 0;
  }

  ObjectRef space;
};

class FillQueue : public QueuedFills, public ::testing::WithParamInterface<Setting> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

// Four threads asked for.
class FillThreads : public QueuedFills {
 protected:
  void SetUp() override { Start(Setting{1, 4}); }
};

TEST_P(FillQueue, EveryWayOfReadingThePixelsSeesEveryFillAskedFor) {
  const size_t n = Blobs().size();
  const std::vector<uint8_t> half = DrawnDirectly(n / 2), all = DrawnDirectly(n);

  // A fresh base address.
  Target a = NewTarget();
  Draw(*a.port, 0, n);
  EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(a.image)), all));

  // The port's image, read through the address taken before.
  Target b = NewTarget();
  Draw(*b.port, 0, n / 2);
  Vexil::GetImage(*b.port);
  EXPECT_TRUE(Holds(b.earlyPixels, half));
  Draw(*b.port, n / 2, n);
  Vexil::GetImage(*b.port);
  EXPECT_TRUE(Holds(b.earlyPixels, all));

  // The port's release: a second port on the image, let go with its fills.
  Target c = NewTarget();
  {
    ObjectRef second = NewImagePort(c.image);
    const PortRef port(second.Get());
    Vexil::SetMatrix(port, kMatrix);
    Draw(port, 0, n);
  }
  EXPECT_TRUE(Holds(c.earlyPixels, all));

  // The port's and the image's end with fills left: drawn before the pixels
  // go, or the address sanitizer sees them written after.
  Target d = NewTarget();
  Draw(*d.port, 0, n);
}

// A few fills after the threads have gone idle, fewer than wake one, and
// a read at once: the read finds them wherever the caller queued them.
TEST_P(FillQueue, AReadRightAfterAFewFillsSeesThem) {
  Target a = NewTarget();
  size_t drawn = 40;
  Draw(*a.port, 0, drawn);
  Vexil::GetImage(*a.port);
  for (const size_t few : {1, 3, 30}) {
    SCOPED_TRACE(testing::Message() << few << " fills after " << drawn);
    Draw(*a.port, drawn, drawn + few);
    drawn += few;
    EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(a.image)), DrawnDirectly(drawn)));
    Draw(*a.port, drawn, drawn + few);
    drawn += few;
    Vexil::GetImage(*a.port);
    EXPECT_TRUE(Holds(a.earlyPixels, DrawnDirectly(drawn)));
  }
}

TEST_P(FillQueue, ReadingOneImageWaitsForItsOwnFillsOnly) {
  const size_t n = Blobs().size();
  const std::vector<uint8_t> all = DrawnDirectly(n), none(static_cast<size_t>(kWidth) * kHeight * 4, 0);
  Target a = NewTarget();
  Target b = NewTarget();
  Draw(*b.port, 0, n);
  Draw(*a.port, 0, n);
  EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(a.image)), all));
  // Kept until read: the other image's fills wait for a read of their own.
  if (GetParam().deferral == 2) {
    EXPECT_TRUE(Holds(b.earlyPixels, none));
  }
  EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(b.image)), all));
}

// Frames of a time-lapse: several images filled in turn, a few fills each,
// so that their batches are drawn at the same time on different threads;
// each comes out as its own fills drawn one after another.
TEST_P(FillQueue, ImagesFilledInTurnEachHoldTheirOwnFillsInOrder) {
  const size_t n = Blobs().size();
  const size_t counts[] = {n, n / 2, n - 7, n / 3, n, 3 * n / 4};
  std::vector<Target> targets;
  for (size_t i = 0; i < std::size(counts); ++i) targets.push_back(NewTarget());
  constexpr size_t kChunk = 40;
  for (size_t first = 0; first < n; first += kChunk) {
    for (size_t i = 0; i < targets.size(); ++i) {
      if (first < counts[i]) Draw(*targets[i].port, first, std::min(counts[i], first + kChunk));
    }
  }
  // Read back to front: the first images' fills may still be drawing.
  for (size_t i = targets.size(); i-- > 0;) {
    SCOPED_TRACE(testing::Message() << "image " << i << ", " << counts[i] << " fills");
    EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(targets[i].image)),
                      DrawnDirectly(counts[i])));
  }
}

// Images copied onto one another between their fills, as frames of a
// time-lapse start from the one before: each copy takes its source as the
// fills asked for before it leave it, replaces whatever its destination
// held, and the destination's later fills go over it.
TEST_P(FillQueue, CopiesComeBetweenTheFillsOfBothImagesInOrder) {
  const size_t n = Blobs().size();
  Target a = NewTarget(), b = NewTarget(), c = NewTarget();
  Draw(*b.port, 0, n);  // replaced by the copy
  Draw(*a.port, 0, n / 2);
  ASSERT_EQ(VexilCopyImage(b.image.Get(), a.image.Get()), 1);
  Draw(*a.port, n / 2, n);      // after the copy: not in b
  Draw(*b.port, n / 2, n / 2 + 20);
  ASSERT_EQ(VexilCopyImage(c.image.Get(), b.image.Get()), 1);
  Draw(*c.port, n / 2 + 20, 3 * n / 4);
  ASSERT_EQ(VexilCopyImage(a.image.Get(), a.image.Get()), 1);  // changes nothing
  // The last of the chain first: it waits for every image's part of it.
  EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(c.image)), DrawnDirectly(3 * n / 4)));
  EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(b.image)), DrawnDirectly(n / 2 + 20)));
  EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(a.image)), DrawnDirectly(n)));

  // Back and forth: b from a, then a from b, each with fills between.
  Target d = NewTarget(), e = NewTarget();
  Draw(*d.port, 0, n / 4);
  ASSERT_EQ(VexilCopyImage(e.image.Get(), d.image.Get()), 1);
  Draw(*e.port, n / 4, n / 2);
  ASSERT_EQ(VexilCopyImage(d.image.Get(), e.image.Get()), 1);
  Draw(*e.port, n / 2, n);
  Draw(*d.port, n / 2, 3 * n / 4);
  Vexil::GetImage(*d.port);
  EXPECT_TRUE(Holds(d.earlyPixels, DrawnDirectly(3 * n / 4)));
  Vexil::GetImage(*e.port);
  EXPECT_TRUE(Holds(e.earlyPixels, DrawnDirectly(n)));

  // Images that end with a copy from or onto them still queued: the
  // copy is made before their pixels go (the address sanitizer sees it).
  Target f = NewTarget(), g = NewTarget();
  Draw(*f.port, 0, n);
  ASSERT_EQ(VexilCopyImage(g.image.Get(), f.image.Get()), 1);
}

TEST_P(FillQueue, CopyRefusesWhatIsNotTwoImagesOfOneSize) {
  Target a = NewTarget();
  Draw(*a.port, 0, 30);
  const std::vector<uint8_t> drawn = DrawnDirectly(30);
  const int32_t bounds[4] = {0, 0, kWidth, kHeight - 1};
  const ObjectRef shorter = NewAlloc(space, bounds, 32, 0, 0, 0, 0, ObjectRef(), 0);
  EXPECT_EQ(VexilCopyImage(shorter.Get(), a.image.Get()), 0);
  EXPECT_EQ(VexilCopyImage(a.image.Get(), shorter.Get()), 0);
  EXPECT_EQ(VexilCopyImage(a.image.Get(), space.Get()), 0);
  EXPECT_EQ(VexilCopyImage(nullptr, a.image.Get()), 0);
  EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(a.image)), drawn));
}

// Fewer made than asked for: no worker (each fill drawn at once), the
// worker alone, the worker and one helper; the same pixels.
TEST_F(FillThreads, ThreadsThatCannotBeMadeLeaveTheWorkToTheOthers) {
  const std::vector<uint8_t> all = DrawnDirectly(Blobs().size());
  for (const int32_t made : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << made << " threads made");
    VexilTestingLimitFillThreadsMade(made);
    Target t = NewTarget(), copy = NewTarget();
    Draw(*t.port, 0, Blobs().size());
    ASSERT_EQ(VexilCopyImage(copy.image.Get(), t.image.Get()), 1);  // made at once without a thread
    Vexil::GetImage(*t.port);
    EXPECT_TRUE(Holds(t.earlyPixels, all));
    EXPECT_TRUE(Holds(static_cast<const uint8_t*>(Vexil::PeekBaseAddr(copy.image)), all));
    copy = Target();
    t.port.reset();  // the threads end with the port and the image
    t.portObject = ObjectRef();
    t.image = ObjectRef();
    VexilTestingLimitFillThreadsMade(-1);
  }
}

std::string SettingName(const ::testing::TestParamInfo<Setting>& info) {
  const char* const modes[] = {"AtOnce", "Worker", "UntilRead"};
  if (info.param.toolCapacity) return std::string(modes[info.param.deferral]) + "WithAToolsRoom";
  if (info.param.queuedFills > 0) {
    return std::string(modes[info.param.deferral]) + "With" + std::to_string(info.param.threads) +
           "ThreadsAndRoomFor" + std::to_string(info.param.queuedFills);
  }
  return std::string(modes[info.param.deferral]) + "With" + std::to_string(info.param.threads) +
         "Threads";
}

INSTANTIATE_TEST_SUITE_P(Deferral, FillQueue,
                         ::testing::Values(Setting{0, 0}, Setting{1, 0}, Setting{1, 1},
                                           Setting{1, 2}, Setting{1, 4}, Setting{1, 8},
                                           Setting{2, 0},
                                           Setting{1, 0, true}, Setting{1, 1, false, 20},
                                           Setting{1, 4, false, 20}, Setting{1, 4, false, 5}),
                         SettingName);

}  // namespace
