// The polygon filler against cairo, an independent anti-aliasing rasterizer
// (image surface ARGB32, default antialias, OVER, WINDING): the same shapes
// and colours must come out alike, within the tolerance measured here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/raster/blob_polygons.h"
#include "bench/raster/cairo_filler.h"
#include "platform/vexil/raster/rasterizer.h"
#include "tests/platform/raster/image_difference.h"
#include "tests/platform/raster/raster_test_image.h"

namespace {

using raster_test::Compare;
using raster_test::Contour;
using raster_test::Difference;
using raster_test::kIdentity;
using raster_test::Rectangle;
using raster_test::TestImage;

// cairo samples a pixel in a limited number of sub-rows, we measure its area
// exactly: single pixels along an edge differ by up to about 1/16 of full
// coverage.
constexpr int kMaxDifference = 16;
// Where a pixel holds parts winding twice (the star's inner corners), our
// coverage is min(1, |winding area|) while cairo counts the samples inside:
// a region wound twice weighs double here.
constexpr int kMaxDifferenceWoundTwice = 48;

struct Shape {
  const char* name;
  std::vector<Contour> contours;
  vexil::Affine m;
  int maximum = kMaxDifference;  // largest difference of one sample, in 1/255
};

struct Paint {
  float argb[4];
  float alpha;
};

// Renders `shapes` with `paints` by both rasterizers, cairo's result turned
// into A, R, G, B bytes.
template <typename Draw>
Difference RenderBoth(int32_t width, int32_t height, Draw&& draw) {
  TestImage ours(width, height), theirs(width, height);
  vexil::PolygonFiller filler;
  draw(ours, filler);
  {
    daubly_bench::CairoPolygonFiller reference;  // rows of TestImage are whole words
    draw(theirs, reference);
  }
  daubly_bench::CairoWordsToArgbBytes(theirs.surface());
  EXPECT_TRUE(ours.GuardsIntact());
  return Compare(ours, theirs);
}

template <typename Filler>
void FillShape(Filler& filler, TestImage& image, const Shape& shape, const Paint& paint) {
  std::vector<float> xy;
  std::vector<uint32_t> ends;
  for (const Contour& c : shape.contours) {
    xy.insert(xy.end(), c.begin(), c.end());
    ends.push_back(static_cast<uint32_t>(xy.size() / 2));
  }
  filler.Fill(
      image.surface(),
      vexil::PathData{xy.data(), uint32_t(xy.size() / 2), ends.data(), uint32_t(ends.size())},
      shape.m, paint.argb, paint.alpha);
}

TEST(RasterAgainstCairo, PolygonTableAgrees) {
  const float c30 = 0.8660254f, s30 = 0.5f;
  const Shape shapes[] = {
      {"convex hexagon", {{20, 4, 34, 10, 36, 26, 22, 40, 8, 30, 6, 14}}, kIdentity},
      {"concave arrow", {{4, 20, 30, 4, 22, 18, 58, 22, 22, 26, 30, 42}}, kIdentity},
      {"self-intersecting star",
       {{30, 2, 42.5f, 40.5f, 9.8f, 16.8f, 50.2f, 16.8f, 17.5f, 40.5f}},
       kIdentity,
       kMaxDifferenceWoundTwice},
      {"bow tie", {{4, 4, 60, 44, 60, 4, 4, 44}}, kIdentity},
      {"two contours overlapping",
       {Rectangle(5, 5, 35, 30), Rectangle(20.3f, 12.7f, 55.1f, 44.2f)},
       kIdentity},
      {"sub-pixel triangle", {{10.2f, 10.1f, 10.6f, 10.3f, 10.3f, 10.7f}}, kIdentity},
      {"sub-pixel sliver", {{3.1f, 20.2f, 60.7f, 21.1f, 60.7f, 21.4f, 3.1f, 20.5f}}, kIdentity},
      {"partly off", {{-20, -10, 40, 5, 30, 60, -5, 30}}, kIdentity},
      {"wholly off", {{70, 10, 90, 20, 80, 40}}, kIdentity},
      {"rotated and stretched square",
       {Rectangle(-1, -1, 1, 1)},
       {2.5f * c30 * 8, 1.0f * s30 * 8, -2.5f * s30 * 8, 1.0f * c30 * 8, 32.3f, 24.6f}},
      {"thin diagonal", {{2, 2, 3, 2, 62, 46, 61, 46}}, kIdentity},
  };
  const Paint paints[] = {{{1, 1, 1, 1}, 1.0f}, {{1, 0.9f, 0.4f, 0.1f}, 0.45f}};
  for (const Shape& shape : shapes) {
    for (const Paint& paint : paints) {
      const Difference d = RenderBoth(
          64, 48, [&](TestImage& image, auto& filler) { FillShape(filler, image, shape, paint); });
      std::printf("  %-30s alpha %.2f: %s\n", shape.name, paint.alpha, d.Describe().c_str());
      EXPECT_LE(d.maximum, shape.maximum) << shape.name << ": " << d.Describe();
      EXPECT_LE(d.mean, 0.5) << shape.name << ": " << d.Describe();
    }
  }
}

TEST(RasterAgainstCairo, RandomTranslucentBlobsAgree) {
  const int32_t width = 640, height = 480;
  const std::vector<daubly_bench::BlobPolygon> blobs =
      daubly_bench::MakeBlobPolygons(400, width, height, 99);
  const vexil::Affine m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  const Difference d = RenderBoth(width, height, [&](TestImage& image, auto& filler) {
    for (const daubly_bench::BlobPolygon& blob : blobs) {
      const uint32_t end = static_cast<uint32_t>(blob.xy.size() / 2);
      filler.Fill(image.surface(), {blob.xy.data(), end, &end, 1}, m, blob.argb, blob.alpha);
    }
  });
  std::printf("  400 random blobs at %dx%d: %s\n", width, height, d.Describe().c_str());
  RecordProperty("difference", d.Describe());
  for (int k = 0; k < 4; ++k) EXPECT_LE(d.meanPerChannel[k], 1.0) << d.Describe();
  EXPECT_LE(d.fractionAbove8, 0.001) << d.Describe();
}

}  // namespace
