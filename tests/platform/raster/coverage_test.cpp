// Exact-coverage properties of the polygon filler that need no reference
// renderer: pixel-aligned shapes, exact areas, winding, colour rules, clipping
// and hostile input. These run on every build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bench/raster/blob_polygons.h"
#include "platform/vexil/raster/cell_rasterizer_p.h"
#include "platform/vexil/raster/rasterizer.h"
#include "platform/vexil/raster/span_compositor_p.h"
#include "tests/platform/raster/raster_test_image.h"
#include "tests/platform/raster/span_paths.h"
#include "tests/support/fnv1a64.h"

namespace {

using raster_test::Contour;
using raster_test::FillContours;
using raster_test::kIdentity;
using raster_test::Pixel;
using raster_test::Rectangle;
using raster_test::TestImage;

// Every test here runs once per span-blend path.
class RasterExactCoverage : public raster_test::EverySpanPath {};
class RasterWinding : public raster_test::EverySpanPath {};
class RasterColor : public raster_test::EverySpanPath {};
class RasterRobustness : public raster_test::EverySpanPath {};
class RasterTiles : public raster_test::EverySpanPath {};
class RasterDeterminism : public raster_test::EverySpanPath {};
class SpanCompositor : public raster_test::EverySpanPath {};
class RasterRowRanges : public raster_test::EverySpanPath {};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kOpaqueOrange[4] = {1.0f, 1.0f, 0.5f, 0.0f};
constexpr Pixel kOrange{255, 255, 128, 0};  // 0.5 * 255 = 127.5 rounds up
constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Every pixel inside [x0, x1) x [y0, y1) is `inside`, every other `outside`.
void ExpectRectangle(const TestImage& image, int x0, int y0, int x1, int y1, Pixel inside,
                     Pixel outside, const std::string& name) {
  int wrong = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      const Pixel want = in ? inside : outside;
      const Pixel got = image.At(x, y);
      if (!(got == want) && wrong++ < 3) {
        ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << int(got.a) << ","
                      << int(got.r) << "," << int(got.g) << "," << int(got.b) << ", want "
                      << int(want.a) << "," << int(want.r) << "," << int(want.g) << ","
                      << int(want.b);
      }
    }
  }
  EXPECT_TRUE(image.GuardsIntact()) << name;
}

Contour Reversed(const Contour& c) {
  Contour r;
  for (size_t i = c.size(); i >= 2; i -= 2) {
    r.push_back(c[i - 2]);
    r.push_back(c[i - 1]);
  }
  return r;
}

TEST_P(RasterExactCoverage, PixelAlignedShapesFillExactlyInsideAndNothingOutside) {
  struct Case {
    const char* name;
    Contour contour;
    vexil::Affine m;
    int x0, y0, x1, y1;  // pixels expected covered
  };
  const Case cases[] = {
      {"rectangle", Rectangle(2, 3, 7, 9), kIdentity, 2, 3, 7, 9},
      {"reversed", Reversed(Rectangle(2, 3, 7, 9)), kIdentity, 2, 3, 7, 9},
      {"non-uniform scale", Rectangle(0, 0, 1, 1), {5, 0, 0, 6, 2, 3}, 2, 3, 7, 9},
      {"quarter turn", Rectangle(1, 2, 5, 4), {0, 1, -1, 0, 9, 2}, 5, 3, 7, 7},
      {"off the top left", Rectangle(-5, -5, 3, 4), kIdentity, 0, 0, 3, 4},
      {"off the bottom right", Rectangle(10, 8, 100, 100), kIdentity, 10, 8, 16, 12},
      {"from far outside", Rectangle(-1e30f, -1e30f, 1e30f, 1e30f), kIdentity, 0, 0, 16, 12},
      {"scaled to far outside", Rectangle(-1, -1, 1, 1), {1e37f, 0, 0, 1e37f, 0, 0}, 0, 0, 16, 12},
      {"wholly right", Rectangle(20, 0, 30, 12), kIdentity, 0, 0, 0, 0},
      {"wholly left", Rectangle(-30, 0, -1, 12), kIdentity, 0, 0, 0, 0},
      {"wholly below", Rectangle(0, 12, 16, 20), kIdentity, 0, 0, 0, 0},
      {"touching the left side", Rectangle(-3, 2, 0, 5), kIdentity, 0, 0, 0, 0},
      {"zero width", Rectangle(4, 4, 4, 8), kIdentity, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TestImage image(16, 12);
    vexil::PolygonFiller filler;
    FillContours(filler, image, {c.contour}, c.m, kOpaqueOrange, 1.0f);
    ExpectRectangle(image, c.x0, c.y0, c.x1, c.y1, kOrange, Pixel{0, 0, 0, 0}, c.name);
  }
}

// round(255 * area), halves up: what an exactly covered fraction becomes.
uint8_t CoverageByte(double area) {
  return static_cast<uint8_t>(std::floor(area * 255.0 + 0.5));
}

TEST_P(RasterExactCoverage, HalfPixelEdgesGiveHalfCoverage) {
  vexil::PolygonFiller filler;
  TestImage image(12, 12);
  FillContours(filler, image, {Rectangle(2.5f, 3.5f, 7, 9)}, kIdentity, kWhite, 1.0f);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const double w = (x == 2) ? 0.5 : (x > 2 && x < 7 ? 1.0 : 0.0);
      const double h = (y == 3) ? 0.5 : (y > 3 && y < 9 ? 1.0 : 0.0);
      const uint8_t v = CoverageByte(w * h);
      EXPECT_EQ(image.At(x, y), (Pixel{v, v, v, v})) << x << ", " << y;
    }
  }
  EXPECT_EQ(image.At(2, 5).a, 128);
  EXPECT_EQ(image.At(2, 3).a, 64);  // a quarter: 63.75
}

TEST_P(RasterExactCoverage, DiagonalAndShallowEdgesCoverTheirExactArea) {
  vexil::PolygonFiller filler;
  // The 45-degree hypotenuse halves every pixel it passes corner to corner.
  TestImage diagonal(8, 8);
  FillContours(filler, diagonal, {Contour{0, 0, 8, 0, 0, 8}}, kIdentity, kWhite, 1.0f);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t want = x + y < 7 ? 255 : (x + y == 7 ? 128 : 0);
      EXPECT_EQ(diagonal.At(x, y).a, want) << x << ", " << y;
    }
  }
  // The hypotenuse from (16, 0) to (0, 2) crosses eight columns per row:
  // the area under y = 2 - x/8 within each pixel.
  TestImage shallow(16, 3);
  FillContours(filler, shallow, {Contour{0, 0, 16, 0, 0, 2}}, kIdentity, kWhite, 1.0f);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double mid = 2.0 - (x + 0.5) / 8.0;  // the line's mean height in the column
      const double area = std::clamp(mid - y, 0.0, 1.0);
      EXPECT_EQ(shallow.At(x, y).a, CoverageByte(area)) << x << ", " << y;
    }
  }
}

// Area of `polygon` (simple) inside the unit pixel at (px, py), by clipping
// against the pixel's four sides and the shoelace formula.
double AreaInPixel(const std::vector<double>& polygon, int px, int py) {
  bool left = true, right = true, above = true, below = true;
  for (size_t i = 0; i < polygon.size(); i += 2) {
    left = left && polygon[i] <= px;
    right = right && polygon[i] >= px + 1;
    above = above && polygon[i + 1] <= py;
    below = below && polygon[i + 1] >= py + 1;
  }
  if (left || right || above || below) return 0.0;
  std::vector<double> pts = polygon, next;
  for (int side = 0; side < 4; ++side) {
    auto inside = [&](double x, double y) {
      switch (side) {
        case 0:
          return x >= px;
        case 1:
          return x <= px + 1;
        case 2:
          return y >= py;
        default:
          return y <= py + 1;
      }
    };
    auto cut = [&](double ax, double ay, double bx, double by) {
      const double t = side < 2 ? ((side == 0 ? px : px + 1) - ax) / (bx - ax)
                                : ((side == 2 ? py : py + 1) - ay) / (by - ay);
      next.push_back(ax + t * (bx - ax));
      next.push_back(ay + t * (by - ay));
    };
    next.clear();
    const size_t n = pts.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const double ax = pts[2 * i], ay = pts[2 * i + 1];
      const double bx = pts[2 * ((i + 1) % n)], by = pts[2 * ((i + 1) % n) + 1];
      const bool ain = inside(ax, ay), bin = inside(bx, by);
      if (ain) {
        next.push_back(ax);
        next.push_back(ay);
      }
      if (ain != bin) cut(ax, ay, bx, by);
    }
    pts.swap(next);
    if (pts.empty()) return 0.0;
  }
  double twice = 0.0;
  const size_t n = pts.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    twice += pts[2 * i] * pts[2 * j + 1] - pts[2 * j] * pts[2 * i + 1];
  }
  return std::fabs(twice) / 2.0;
}

// Star-shaped polygons (simple, concave) with vertices on a 1/16 grid: each
// pixel's coverage is its exact clipped area, to within one step of 255.
// The large ones span several of the rasterizer's bands of rows.
TEST_P(RasterExactCoverage, EveryPixelMatchesItsClippedArea) {
  struct Size {
    int trials, image;
    double minRadius, maxRadius;
  };
  const Size sizes[] = {{40, 32, 1, 11}, {3, 320, 60, 155}};
  daubly_bench::BlobRandom random(7);
  vexil::PolygonFiller filler;
  for (const Size& size : sizes) {
    for (int trial = 0; trial < size.trials; ++trial) {
      const int n = 3 + static_cast<int>(random.Next() % 14);
      const double middle = size.image / 2.0;
      const double cx = middle + (random.Unit() - 0.5) * 8, cy = middle + (random.Unit() - 0.5) * 8;
      Contour contour;
      std::vector<double> exact;
      for (int i = 0; i < n; ++i) {
        double c, s;
        daubly_bench::CosSin(6.283185307179586 * (i + 0.5 * random.Unit()) / n, c, s);
        const double r = size.minRadius + random.Unit() * (size.maxRadius - size.minRadius);
        const double x = std::round((cx + r * c) * 16.0) / 16.0;
        const double y = std::round((cy + r * s) * 16.0) / 16.0;
        contour.push_back(static_cast<float>(x));
        contour.push_back(static_cast<float>(y));
        exact.push_back(x);
        exact.push_back(y);
      }
      TestImage image(size.image, size.image);
      FillContours(filler, image, {contour}, kIdentity, kWhite, 1.0f);
      int wrong = 0;
      for (int y = 0; y < size.image; ++y) {
        for (int x = 0; x < size.image; ++x) {
          const int want = CoverageByte(AreaInPixel(exact, x, y));
          const int got = image.At(x, y).a;
          if (std::abs(got - want) > 1 && wrong++ < 3) {
            ADD_FAILURE() << "image " << size.image << " trial " << trial << " pixel " << x << ", "
                          << y << ": " << got << ", want " << want;
          }
        }
      }
    }
  }
}

TEST_P(RasterWinding, NonZeroRuleAcrossContoursAndSelfIntersections) {
  const float color[4] = {1.0f, 1.0f, 0.5f, 0.25f};
  const Pixel layer{128, 128, 64, 32};  // opacity 0.5: one layer, never two
  const Pixel none{0, 0, 0, 0};
  const Contour star{10, 1, 15.29f, 17.18f, 1.44f, 7.18f, 18.56f, 7.18f, 4.71f, 17.18f};
  Contour twice = Rectangle(2, 2, 8, 8);
  twice.insert(twice.end(), twice.begin(), twice.end());
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    Pixel atOverlap, atFirst, atSecond;  // pixels (6, 6), (3, 3), (9, 9)
  };
  const Case cases[] = {
      {"same direction", {Rectangle(2, 2, 8, 8), Rectangle(5, 5, 11, 11)}, layer, layer, layer},
      {"opposite directions",
       {Rectangle(2, 2, 8, 8), Reversed(Rectangle(5, 5, 11, 11))},
       none,
       layer,
       layer},
      {"wound twice", {twice}, layer, layer, none},
  };
  for (const Case& c : cases) {
    TestImage image(20, 20);
    vexil::PolygonFiller filler;
    std::vector<float> xy;
    std::vector<uint32_t> ends;
    for (const Contour& k : c.contours) {
      xy.insert(xy.end(), k.begin(), k.end());
      ends.push_back(static_cast<uint32_t>(xy.size() / 2));
    }
    filler.Fill(image.surface(),
                {xy.data(), uint32_t(xy.size() / 2), ends.data(), uint32_t(ends.size())}, kIdentity,
                color, 0.5f);
    EXPECT_EQ(image.At(6, 6), c.atOverlap) << c.name;
    EXPECT_EQ(image.At(3, 3), c.atFirst) << c.name;
    EXPECT_EQ(image.At(9, 9), c.atSecond) << c.name;
    EXPECT_EQ(image.At(15, 15), none) << c.name;
  }
  // A pentagram winds its centre twice: non-zero fills it, as one layer.
  TestImage image(20, 20);
  vexil::PolygonFiller filler;
  FillContours(filler, image, {star}, kIdentity, color, 0.5f);
  EXPECT_EQ(image.At(9, 10), layer);
  EXPECT_EQ(image.At(10, 6), layer);  // in a point of the star, winding once
  EXPECT_EQ(image.At(1, 1), none);
}

TEST_P(RasterColor, ComponentsAndAlphaAreClampedAndBlendedSourceOver) {
  struct Case {
    const char* name;
    float argb[4];
    float alpha;
    Pixel background, want;
  };
  const Pixel clear{0, 0, 0, 0};
  const Pixel magenta{255, 0, 255, 0};
  const Case cases[] = {
      {"out of range", {2.0f, 0.5f, -1.0f, kNaN}, 3.0f, clear, {255, 128, 0, 0}},
      {"translucent", {0.5f, 1.0f, 1.0f, 1.0f}, 0.5f, clear, {64, 64, 64, 64}},
      {"negative alpha", {1, 1, 1, 1}, -0.5f, magenta, magenta},
      {"NaN alpha", {1, 1, 1, 1}, kNaN, magenta, magenta},
      {"NaN opacity", {kNaN, 1, 1, 1}, 1.0f, magenta, magenta},
      // s = (128, 128, 64, 0) keeps 127/255 of the background.
      {"over a background", {1.0f, 1.0f, 0.5f, 0.0f}, 0.5f, magenta, {255, 128, 191, 0}},
      {"opaque over a background", {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, magenta, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    TestImage image(4, 4, c.background);
    vexil::PolygonFiller filler;
    FillContours(filler, image, {Rectangle(1, 1, 3, 3)}, kIdentity, c.argb, c.alpha);
    ExpectRectangle(image, 1, 1, 3, 3, c.want, c.background, c.name);
  }
}

TEST_P(RasterRobustness, NonFiniteDevicePointsDrawNothing) {
  struct Case {
    const char* name;
    Contour contour;
    vexil::Affine m;
  };
  const Case cases[] = {
      {"NaN x", {1, 1, kNaN, 1, 3, 3}, kIdentity},
      {"NaN y", {1, 1, 3, kNaN, 3, 3}, kIdentity},
      {"infinite", {1, 1, kInf, 1, 3, 3}, kIdentity},
      {"minus infinite", {-kInf, -kInf, 3, 1, 3, 3}, kIdentity},
      {"NaN matrix", Rectangle(1, 1, 3, 3), {1, 0, 0, 1, kNaN, 0}},
      {"overflowing matrix", Rectangle(1, 1, 30, 30), {1e38f, 0, 0, 1e38f, 0, 0}},
      {"zero times infinity", {1, 1, kInf, 1, 3, 3}, {0, 0, 0, 0, 1, 1}},
      {"infinite last of an odd count", {1, 1, 3, 1, 3, kInf}, kIdentity},
      {"NaN last of an even count", {1, 1, 3, 1, 3, 3, 1, kNaN}, kIdentity},
      {"infinite among many", {1, 1, 2, 1, 3, 1, 4, 2, -kInf, 3, 3, 4, 2, 4}, kIdentity},
  };
  for (const Case& c : cases) {
    TestImage image(8, 8);
    vexil::PolygonFiller filler;
    FillContours(filler, image, {c.contour}, c.m, kWhite, 1.0f);
    ExpectRectangle(image, 0, 0, 0, 0, Pixel{}, Pixel{}, c.name);
  }
}

TEST_P(RasterRobustness, HugeCoordinatesAreClippedWithoutLosingThePart) {
  vexil::PolygonFiller filler;
  // A band one pixel high through rows 5.5 to 6.5, its ends 2e30 apart.
  TestImage band(16, 12);
  FillContours(filler, band, {Contour{-1e30f, 5.5f, 1e30f, 5.5f, 1e30f, 6.5f, -1e30f, 6.5f}},
               kIdentity, kWhite, 1.0f);
  ExpectRectangle(band, 0, 5, 16, 7, Pixel{128, 128, 128, 128}, Pixel{}, "band");
  // Near the float range on every side.
  TestImage triangle(16, 12);
  FillContours(filler, triangle, {Contour{-3e38f, -3e38f, 3e38f, -3e38f, 0, 3e38f}}, kIdentity,
               kOpaqueOrange, 1.0f);
  ExpectRectangle(triangle, 0, 0, 16, 12, kOrange, Pixel{}, "triangle");
}

TEST_P(RasterRobustness, MalformedSurfacesAndPathsAreHarmless) {
  vexil::PolygonFiller filler;
  const float xy[] = {1, 1, 6, 1, 6, 6, 1, 6};
  TestImage image(8, 8);
  vexil::Surface s = image.surface();
  const uint32_t one[] = {4};
  const vexil::PathData square{xy, 4, one, 1};
  for (vexil::Surface bad :
       {vexil::Surface{nullptr, 8, 8, s.rowBytes}, vexil::Surface{s.pixels, 0, 8, s.rowBytes},
        vexil::Surface{s.pixels, 8, -1, s.rowBytes}, vexil::Surface{s.pixels, 8, 8, 31}}) {
    filler.Fill(bad, square, kIdentity, kWhite, 1.0f);
  }
  filler.Fill(s, vexil::PathData{nullptr, 4, one, 1}, kIdentity, kWhite, 1.0f);
  filler.Fill(s, vexil::PathData{xy, 0, one, 1}, kIdentity, kWhite, 1.0f);
  filler.Fill(s, vexil::PathData{xy, 4, nullptr, 1}, kIdentity, kWhite, 1.0f);
  filler.Fill(s, vexil::PathData{xy, 4, one, 0}, kIdentity, kWhite, 1.0f);
  ExpectRectangle(image, 0, 0, 0, 0, Pixel{}, Pixel{}, "nothing drawn");

  // Ends past the points are cut to them, and a decreasing end is an empty
  // contour: the square still fills, and no point past the four is read.
  const uint32_t ends[] = {9, 2, 100};
  filler.Fill(s, vexil::PathData{xy, 4, ends, 3}, kIdentity, kWhite, 1.0f);
  ExpectRectangle(image, 1, 1, 6, 6, Pixel{255, 255, 255, 255}, Pixel{}, "clamped ends");
}

// Winding sums are kept modulo 2^32: far past any real path (here over
// 2^31 in one pixel's winding area) they give some coverage, never undefined
// behaviour (run under the sanitizers), and nothing outside the path.
TEST_P(RasterRobustness, ExtremeWindingStaysDefined) {
  Contour square;
  for (int turn = 0; turn < 17000; ++turn) {
    const Contour once = Rectangle(2, 2, 5, 5);
    square.insert(square.end(), once.begin(), once.end());
  }
  TestImage image(8, 8);
  vexil::PolygonFiller filler;
  FillContours(filler, image, {square}, kIdentity, kWhite, 1.0f);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (x < 2 || x >= 5 || y < 2 || y >= 5) {
        EXPECT_EQ(image.At(x, y), Pixel{}) << x << ", " << y;
      }
    }
  }
  EXPECT_TRUE(image.GuardsIntact());
}

TEST_P(RasterTiles, PolygonWiderThanOneWindowIsExactOnBothSides) {
  // A polygon wider than the largest window is filled window by window,
  // and must come out as if drawn in one.
  const int32_t width = 2 * vexil::raster::kMaxWindowWidth + 16;
  const float edge = static_cast<float>(2 * vexil::raster::kMaxWindowWidth) + 6.0f;
  TestImage image(width, 2);
  vexil::PolygonFiller filler;
  FillContours(filler, image, {Contour{-1, 0, edge, 0, edge + 2, 2, -1, 2}}, kIdentity, kWhite,
               1.0f);
  const int32_t e = static_cast<int32_t>(edge);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The slanted right side runs one pixel right per row.
      const uint8_t want = x < e + y ? 255 : (x == e + y ? 128 : 0);
      if (image.At(x, y).a != want) {
        ADD_FAILURE() << "pixel " << x << ", " << y << " is " << int(image.At(x, y).a) << ", want "
                      << int(want);
        return;
      }
    }
  }
  EXPECT_TRUE(image.GuardsIntact());
}

// The two builds must give the same bytes: this image was recorded by the
// native build, and the Windows build checks it too. An intended change of
// the rasterizer or its rounding changes it, and must say why.
TEST_P(RasterDeterminism, BlobSceneMatchesTheRecordedImage) {
  const std::vector<daubly_bench::BlobPolygon> blobs =
      daubly_bench::MakeBlobPolygons(400, 320, 240, 2024);
  TestImage image(320, 240);
  vexil::PolygonFiller filler;
  const vexil::Affine m{1.25f, 0.1f, -0.05f, 0.9f, -12.5f, 7.25f};
  for (const daubly_bench::BlobPolygon& blob : blobs) {
    const uint32_t end = static_cast<uint32_t>(blob.xy.size() / 2);
    filler.Fill(image.surface(), {blob.xy.data(), end, &end, 1}, m, blob.argb, blob.alpha);
  }
  EXPECT_EQ(HashBytes(image.bytes()).Value(), 0xe5314d0daf225f19ull);
}

// Prepared once and composited a range of rows at a time, fills give the
// bytes of one Fill after another, however the rows are cut and in whichever
// order the ranges come: blobs, a polygon taller than the cells of one band
// (the ranges cut it inside and across the rasterizer's own bands), one that
// draws nothing, and one wider than a window (two windows per range).
TEST_P(RasterRowRanges, RangesOfPreparedFillsComeOutAsWholeFills) {
  struct Scene {
    const char* name;
    int32_t width, height;
    std::vector<daubly_bench::BlobPolygon> polygons;
  };
  std::vector<Scene> scenes;
  {
    Scene blobs{"blobs", 700, 240, daubly_bench::MakeBlobPolygons(300, 700, 240, 77)};
    // A pentagram: every edge runs across many bands, and they cross.
    const daubly_bench::BlobPolygon star{{350, -5, 620, 235, 20, 80, 680, 80, 80, 235},
                                         {1.0f, 0.2f, 0.9f, 0.4f}, 0.6f};
    blobs.polygons.insert(blobs.polygons.begin() + 150, star);
    daubly_bench::BlobPolygon invisible{{10, 10, kNaN, 20, 30, 40}, {1, 1, 1, 1}, 1.0f};
    blobs.polygons.insert(blobs.polygons.begin() + 10, invisible);
    scenes.push_back(std::move(blobs));
    const float right = static_cast<float>(vexil::raster::kMaxWindowWidth) + 40.0f;
    scenes.push_back(Scene{"wider than a window", vexil::raster::kMaxWindowWidth + 64, 9,
                           {{{-3, 0.5f, right, 0.25f, right - 7, 8.75f, 2, 8.5f},
                             {1.0f, 0.5f, 0.25f, 1.0f}, 0.75f},
                            {{5, -1, right + 9, 4, 30, 10}, {1.0f, 1.0f, 0.0f, 0.5f}, 0.5f}}});
  }
  const vexil::Affine m{1.0f, 0.02f, -0.03f, 1.0f, 0.5f, 0.25f};
  for (const Scene& scene : scenes) {
    auto path = [](const daubly_bench::BlobPolygon& p, const uint32_t& end) {
      return vexil::PathData{p.xy.data(), end, &end, 1};
    };
    TestImage whole(scene.width, scene.height, Pixel{40, 30, 20, 10});
    vexil::PolygonFiller filler;
    std::vector<vexil::PreparedFill> prepared(scene.polygons.size());
    for (size_t i = 0; i < scene.polygons.size(); ++i) {
      const daubly_bench::BlobPolygon& p = scene.polygons[i];
      const uint32_t end = static_cast<uint32_t>(p.xy.size() / 2);
      filler.Fill(whole.surface(), path(p, end), m, p.argb, p.alpha);
      filler.Prepare(prepared[i], whole.surface(), path(p, end), m, p.argb, p.alpha);
      if (std::isnan(p.xy[4])) {
        EXPECT_EQ(prepared[i].firstRow(), prepared[i].endRow());
      }
    }
    for (const int32_t rows : {1, 7, 46, 64, scene.height}) {
      for (const bool upward : {false, true}) {
        SCOPED_TRACE(testing::Message() << scene.name << ", ranges of " << rows << " rows"
                                        << (upward ? ", bottom first" : ""));
        TestImage banded(scene.width, scene.height, Pixel{40, 30, 20, 10});
        vexil::PolygonFiller bandFiller;
        const int32_t bands = (scene.height + rows - 1) / rows;
        for (int32_t b = 0; b < bands; ++b) {
          const int32_t top = (upward ? bands - 1 - b : b) * rows;
          for (const vexil::PreparedFill& fill : prepared) {
            bandFiller.CompositeRows(fill, banded.surface(), top, top + rows);
          }
        }
        EXPECT_TRUE(banded.bytes() == whole.bytes());
        EXPECT_TRUE(banded.GuardsIntact());
      }
    }
  }
}

// A prepared fill made ready again (the queue reuses its jobs) draws its new
// polygon alone, whatever the last one left: here a round polygon wide and
// tall enough to be sorted, of short edges, then a thin triangle whose two
// long edges come in top-first order and need no sort. Drawn in ranges that
// start below the triangle's top, as bands of a batch are.
TEST_P(RasterRowRanges, AFillPreparedAgainDrawsItsNewPolygon) {
  constexpr int32_t kWidth = 500, kHeight = 160;
  daubly_bench::BlobPolygon round{{}, {1.0f, 0.3f, 0.6f, 0.9f}, 0.8f};
  for (int k = 0; k < 64; ++k) {
    const double angle = 2 * 3.14159265358979 * k / 64;
    round.xy.push_back(static_cast<float>(250 + 240 * std::cos(angle)));
    round.xy.push_back(static_cast<float>(80 + 75 * std::sin(angle)));
  }
  const daubly_bench::BlobPolygon thin{{20.5f, 3.25f, 27.0f, 3.25f, 24.0f, 150.5f},
                                       {1.0f, 0.9f, 0.1f, 0.2f}, 1.0f};
  auto path = [](const daubly_bench::BlobPolygon& p, const uint32_t& end) {
    return vexil::PathData{p.xy.data(), end, &end, 1};
  };
  const uint32_t roundEnd = static_cast<uint32_t>(round.xy.size() / 2), thinEnd = 3;
  TestImage whole(kWidth, kHeight, Pixel{40, 30, 20, 10});
  TestImage banded(kWidth, kHeight, Pixel{40, 30, 20, 10});
  vexil::PolygonFiller filler;
  filler.Fill(whole.surface(), path(thin, thinEnd), kIdentity, thin.argb, thin.alpha);
  vexil::PreparedFill fill;
  filler.Prepare(fill, banded.surface(), path(round, roundEnd), kIdentity, round.argb, round.alpha);
  filler.Prepare(fill, banded.surface(), path(thin, thinEnd), kIdentity, thin.argb, thin.alpha);
  for (int32_t top = 0; top < kHeight; top += 7) filler.CompositeRows(fill, banded.surface(), top, top + 7);
  EXPECT_TRUE(banded.bytes() == whole.bytes());
  EXPECT_TRUE(banded.GuardsIntact());
}

// The vector blends against the documented rounding, on every destination
// byte: a source byte is round(P * area / 131072), the result
// s + round(d * (255 - sA) / 255), halves up.
uint32_t SourceByte(uint32_t p, uint32_t area) {
  return static_cast<uint32_t>(std::floor(p * (area / 131072.0) + 0.5));
}

TEST_P(SpanCompositor, SpansAndEdgePixelsBlendByTheDocumentedRounding) {
  using vexil::raster::kFullArea;
  const vexil::raster::PremultipliedColor colors[] = {
      {255, 255, 128, 0}, {200, 13, 200, 90}, {1, 1, 0, 1}, {255, 0, 0, 0}};
  const uint32_t areas[] = {kFullArea, kFullArea - 1, kFullArea / 2, 65535, 977, 127, 128, 1};
  for (const auto& color : colors) {
    const vexil::raster::EdgePixelBlender edge(color);
    for (uint32_t area : areas) {
      const uint32_t source[4] = {SourceByte(color.a, area), SourceByte(color.r, area),
                                  SourceByte(color.g, area), SourceByte(color.b, area)};
      const uint32_t keep = 255 - source[0];
      auto want = [&](size_t i, uint8_t d) { return source[i % 4] + (2 * d * keep + 255) / 510; };
      // Lengths and offsets that reach every vector width's head, body and
      // tail, up to two 32-byte vectors and more.
      for (int32_t count = 1; count <= 41; ++count) {
        for (int32_t offset = 0; offset < 8; ++offset) {
          const int start = 7 * (count + offset) % 256;
          std::vector<uint8_t> buffer(4 * (count + 8)), pixels(4 * count);
          uint8_t* span = buffer.data() + 4 * offset;
          for (int32_t i = 0; i < 4 * count; ++i) span[i] = pixels[i] = uint8_t(start + 61 * i);
          const std::vector<uint8_t> before(span, span + 4 * count);
          vexil::raster::BlendSpan(span, count, vexil::raster::SourceAt(color, area));
          for (int32_t p = 0; p < count; ++p) edge.Blend(pixels.data() + 4 * p, area);
          for (size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(span[i], want(i, before[i])) << "span of " << count << ", byte " << i;
            ASSERT_EQ(pixels[i], want(i, before[i])) << "edge pixel, byte " << i;
          }
        }
      }
    }
  }
}

// Every destination byte under every weight the destination can keep: the
// vector loops divide by 255 with a high-half multiply, which must agree
// with the exact rounding everywhere, not only on the sampled bytes above.
TEST_P(SpanCompositor, SpansKeepEveryDestinationByteByTheExactRounding) {
  for (uint32_t alpha = 1; alpha < 255; ++alpha) {
    vexil::raster::SourcePixel s{};
    s.bytes[0] = static_cast<uint8_t>(alpha);
    s.bytes[1] = static_cast<uint8_t>(alpha / 2);
    s.bytes[2] = 0;
    s.bytes[3] = static_cast<uint8_t>(alpha);
    s.keep = 255 - alpha;
    std::vector<uint8_t> span(4 * 256);
    for (size_t i = 0; i < span.size(); ++i) span[i] = static_cast<uint8_t>(i / 4);
    vexil::raster::BlendSpan(span.data(), 256, s);
    for (size_t i = 0; i < span.size(); ++i) {
      const uint32_t d = static_cast<uint32_t>(i / 4);
      const uint32_t want = s.bytes[i % 4] + (2 * d * s.keep + 255) / 510;
      ASSERT_EQ(span[i], want) << "alpha " << alpha << ", destination " << d;
    }
  }
}

// The paths the loops above run through: SSE2 wherever the build has it
// (every x86 build does), AVX2 and AVX-512 wherever the processor has them
// as well.
TEST(SpanPaths, EveryCompiledPathIsAvailableAndTheFastestIsTheDefault) {
  using vexil::raster::SpanPath;
  EXPECT_TRUE(vexil::raster::SpanPathAvailable(SpanPath::kScalar));
#if defined(__SSE2__)
  EXPECT_TRUE(vexil::raster::SpanPathAvailable(SpanPath::kSse2));
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
  __builtin_cpu_init();
  EXPECT_EQ(vexil::raster::SpanPathAvailable(SpanPath::kAvx2), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(vexil::raster::SpanPathAvailable(SpanPath::kAvx512),
            __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));
#endif
  const std::vector<SpanPath> paths = raster_test::AvailableSpanPaths();
  EXPECT_EQ(vexil::raster::SelectedSpanPath(), paths.back());
  EXPECT_EQ(vexil::raster::BestSpanPath(), paths.back());
}

RASTER_TEST_EVERY_SPAN_PATH(RasterExactCoverage);
RASTER_TEST_EVERY_SPAN_PATH(RasterWinding);
RASTER_TEST_EVERY_SPAN_PATH(RasterColor);
RASTER_TEST_EVERY_SPAN_PATH(RasterRobustness);
RASTER_TEST_EVERY_SPAN_PATH(RasterTiles);
RASTER_TEST_EVERY_SPAN_PATH(RasterDeterminism);
RASTER_TEST_EVERY_SPAN_PATH(SpanCompositor);
RASTER_TEST_EVERY_SPAN_PATH(RasterRowRanges);

}  // namespace
