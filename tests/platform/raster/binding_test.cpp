// Random translucent polygons drawn through the binding into an image port,
// as the plug-in's compositing draws its blobs: the pixels must be the ones
// the polygon filler gives when called directly with the same path, matrix,
// paint and alpha, and (natively) agree with cairo's rendering.
#include "src/graphics/binding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/raster/blob_polygons.h"
#include "platform/vexil/raster/rasterizer.h"
#include "protocol/quor/quor_entry.h"
#include "src/graphics/vexil_port.h"
#include "tests/platform/raster/raster_test_image.h"

#if defined(DAUBLY_RASTER_WITH_CAIRO)
#include "bench/raster/cairo_filler.h"
#include "tests/platform/raster/image_difference.h"
#endif

namespace {

using namespace Quor_T_NMT;
using raster_test::TestImage;

// Draws one fixed list of blobs by two routes and compares the images. SetUp starts the binding
// and builds colour space, image and port in that order, since each is made from the one before;
// the port route then sets paint, alpha and path for each blob and fills it. The direct route
// hands the same coordinates and kMatrix to a filler working on a TestImage. PortPixels copies the
// port's image into a TestImage as well, so that both results are compared pixel by pixel in the
// same form.
constexpr int32_t kWidth = 480, kHeight = 360;
// A quarter turn with a scale, like the view matrix that fits the canvas to
// the output: device = (-0.45 y + 470, 0.45 x + 3).
constexpr float kMatrix[6] = {0.0f, 0.45f, -0.45f, 0.0f, 470.0f, 3.0f};

const std::vector<daubly_bench::BlobPolygon>& Blobs() {
  // Built once and shared, so both routes see identical input. kMatrix takes the 800 by 1060
  // canvas to x from 470 - 0.45 * 1060 = -7 to 470 and y from 3 to 0.45 * 800 + 3 = 363, slightly
  // past the image's left and bottom sides, so clipping is exercised too.
  static const std::vector<daubly_bench::BlobPolygon> blobs =
      daubly_bench::MakeBlobPolygons(300, 800, 1060, 31);
  return blobs;
}

class RasterThroughBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Bootstrap(QuorGetLookupProc()));
    space = NewBaseColorSpace(1, true, true, false, false, false);
    const int32_t bounds[4] = {0, 0, kWidth, kHeight};
    image = NewAlloc(space, bounds, 32, 0, 0, 0, 0, ObjectRef(), 0);
    portObject = NewImagePort(image);
    ASSERT_TRUE(space && image && portObject);
    port = std::make_unique<PortRef>(portObject.Get());
    Vexil::SetBlendingMode(*port, 0);
    Vexil::SetMatrix(*port, kMatrix);
    Vexil::PortOptions(*port, 2, 2);
    ObjectRef fromPort = Vexil::GetImage(*port);
    pixels = static_cast<uint8_t*>(Vexil::PeekBaseAddr(fromPort));
    ASSERT_NE(pixels, nullptr);
    // Blobs are blended over what is already there, so the image needs a known, fully transparent
    // start.
    std::memset(pixels, 0, static_cast<size_t>(kWidth) * kHeight * 4);
  }
  void TearDown() override {
    // Undoes SetUp in reverse. As members, the references would otherwise live until the fixture
    // is destroyed, which is after Shutdown.
    port.reset();
    portObject = ObjectRef();
    image = ObjectRef();
    space = ObjectRef();
    Shutdown();
  }

  void DrawBlobsThroughPort() {
    for (const daubly_bench::BlobPolygon& blob : Blobs()) {
      ObjectRef paint = NewConstantServer(space, blob.argb);
      Vexil::SetColorServer(*port, paint);
      Vexil::SetAlpha(*port, blob.alpha);
      Vexil::NewPath(*port);
      Vexil::MoveTo(*port, blob.xy[0], blob.xy[1]);
      for (size_t i = 2; i < blob.xy.size(); i += 2)
        Vexil::LineTo(*port, blob.xy[i], blob.xy[i + 1]);
      Vexil::ClosePath(*port);
      Vexil::Fill(*port);
    }
  }

  // A template, so that the polygon filler and the cairo filler receive exactly the same calls.
  template <typename Filler>
  static void DrawBlobsDirectly(Filler& filler, TestImage& target) {
    const vexil::Affine m{kMatrix[0], kMatrix[1], kMatrix[2], kMatrix[3], kMatrix[4], kMatrix[5]};
    for (const daubly_bench::BlobPolygon& blob : Blobs()) {
      // Counts points, not floats: 24 floats make 12 points. The value serves both as the number
      // of points and as the end of the single contour.
      const uint32_t end = static_cast<uint32_t>(blob.xy.size() / 2);
      filler.Fill(target.surface(), vexil::PathData{blob.xy.data(), end, &end, 1}, m, blob.argb,
                  blob.alpha);
    }
  }

  TestImage PortPixels() const {
    TestImage copy(kWidth, kHeight);
    // Asked for again: the library may still be drawing fills until then.
    const auto* pixels = static_cast<const uint8_t*>(Vexil::PeekBaseAddr(image));
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        // Rows are packed without padding, four bytes to a pixel: pixel (2, 1) starts at byte (480
        // + 2) * 4 = 1928.
        const uint8_t* p = pixels + (static_cast<size_t>(y) * kWidth + x) * 4;
        copy.Set(x, y, raster_test::Pixel{p[0], p[1], p[2], p[3]});
      }
    }
    return copy;
  }

  ObjectRef space, image, portObject;
  std::unique_ptr<PortRef> port;
  uint8_t* pixels = nullptr;
};

TEST_F(RasterThroughBinding, PortDrawsWhatTheFillerDrawsDirectly) {
  DrawBlobsThroughPort();
  const TestImage drawn = PortPixels();
  TestImage direct(kWidth, kHeight);
  vexil::PolygonFiller filler;
  DrawBlobsDirectly(filler, direct);
  int differing = 0;
  uint64_t ink = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      differing += !(drawn.At(x, y) == direct.At(x, y));
      ink += drawn.At(x, y).a;
    }
  }
  EXPECT_EQ(differing, 0);
  // Two blank images would also agree, so the summed alpha must exceed a quarter of a fully opaque
  // image: 480 * 360 * 255 / 4 = 11016000.
  EXPECT_GT(ink, uint64_t{kWidth} * kHeight * 255 / 4)
      << "the blobs should cover much of the image";
}

#if defined(DAUBLY_RASTER_WITH_CAIRO)
TEST_F(RasterThroughBinding, PortAgreesWithCairo) {
  DrawBlobsThroughPort();
  const TestImage drawn = PortPixels();
  TestImage reference(kWidth, kHeight);
  {
    daubly_bench::CairoPolygonFiller cairo;
    DrawBlobsDirectly(cairo, reference);
  }
  // cairo stores each pixel as a 32-bit word in the machine's byte order, while the port's image
  // holds A, R, G, B bytes, so the words are converted before comparing.
  daubly_bench::CairoWordsToArgbBytes(reference.surface());
  const raster_test::Difference d = raster_test::Compare(drawn, reference);
  std::printf("  300 blobs through the binding at %dx%d: %s\n", kWidth, kHeight,
              d.Describe().c_str());
  RecordProperty("difference", d.Describe());
  // The two rasterizers measure edge coverage differently, so single samples may differ; the
  // limits are a mean difference of 1 per channel and one in a thousand above 8.
  for (int k = 0; k < 4; ++k) EXPECT_LE(d.meanPerChannel[k], 1.0) << d.Describe();
  EXPECT_LE(d.fractionAbove8, 0.001) << d.Describe();
}
#endif

}  // namespace
