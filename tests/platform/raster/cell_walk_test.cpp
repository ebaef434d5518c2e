// The cell rasterizer against a plain reference of the same arithmetic: every
// edge cut at every row and column boundary by its own division (no stepped
// quotients, no bands, no group marks, no one-sum cells, no vector sweep),
// cover and area in 64 bits, every pixel blended one at a time. Random
// polygons in windows of every shape must give the very same bytes, so that
// any change to the walk, the cell layout or the sweep that moves a cut
// point, loses a cell or blends a pixel differently shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/raster/blob_polygons.h"
#include "platform/vexil/raster/cell_rasterizer_p.h"
#include "platform/vexil/raster/edge_clipper_p.h"
#include "platform/vexil/raster/span_compositor_p.h"
#include "tests/platform/raster/raster_test_image.h"
#include "tests/platform/raster/span_paths.h"

namespace {

using raster_test::Pixel;
using raster_test::TestImage;
using vexil::raster::kSubpixels;

struct FixedEdge {
  int64_t x0, y0, x1, y1;
};

int64_t FloorDiv(int64_t n, int64_t d) {
  int64_t q = n / d;
  if (n % d != 0 && (n < 0) != (d < 0)) --q;
  return q;
}

// Dense signed cover and area per pixel of the window.
class ReferenceCells {
 public:
  ReferenceCells(int32_t width, int32_t height)
      : width_(width),
        cover_(static_cast<size_t>(width) * height, 0),
        area_(static_cast<size_t>(width) * height, 0) {}

  void AddEdge(FixedEdge e) {
    if (e.y0 == e.y1) return;
    int64_t sign = 1;
    if (e.y0 > e.y1) {
      std::swap(e.x0, e.x1);
      std::swap(e.y0, e.y1);
      sign = -1;
    }
    const int64_t dx = e.x1 - e.x0, dy = e.y1 - e.y0;
    auto xAt = [&](int64_t y) {
      if (y == e.y0) return e.x0;
      if (y == e.y1) return e.x1;
      return e.x0 + FloorDiv(2 * (y - e.y0) * dx + dy, 2 * dy);
    };
    for (int64_t row = e.y0 / kSubpixels; row <= (e.y1 - 1) / kSubpixels; ++row) {
      const int64_t ya = std::max(e.y0, row * kSubpixels);
      const int64_t yb = std::min(e.y1, (row + 1) * kSubpixels);
      AddPiece(row, xAt(ya), ya, xAt(yb), yb, sign);
    }
  }

  // Coverage of each pixel of row y: min(1, |winding area|) in units of
  // kFullArea.
  std::vector<uint32_t> RowCoverage(int32_t y) const {
    std::vector<uint32_t> coverage(static_cast<size_t>(width_));
    const size_t row = static_cast<size_t>(y) * width_;
    int64_t cover = 0;
    for (int32_t x = 0; x < width_; ++x) {
      cover += cover_[row + x];
      const int64_t winding = 2 * kSubpixels * cover - area_[row + x];
      coverage[static_cast<size_t>(x)] = static_cast<uint32_t>(
          std::min<int64_t>(std::abs(winding), vexil::raster::kFullArea));
    }
    return coverage;
  }

 private:
  // One row's piece, cut where it crosses each column boundary.
  void AddPiece(int64_t row, int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t sign) {
    std::vector<std::pair<int64_t, int64_t>> points{{xa, ya}};
    const int64_t dx = std::abs(xb - xa), dy = yb - ya;
    const int64_t step = xb > xa ? kSubpixels : -kSubpixels;
    if (dx != 0) {
      int64_t boundary = xb > xa ? FloorDiv(xa, kSubpixels) * kSubpixels + kSubpixels
                                 : FloorDiv(xa - 1, kSubpixels) * kSubpixels;
      for (; xb > xa ? boundary < xb : boundary > xb; boundary += step) {
        points.emplace_back(boundary, ya + FloorDiv(2 * std::abs(boundary - xa) * dy + dx, 2 * dx));
      }
    }
    points.emplace_back(xb, yb);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const auto [px, py] = points[i];
      const auto [qx, qy] = points[i + 1];
      const int64_t cell = std::min(px, qx) / kSubpixels;
      if (cell >= width_) continue;
      const int64_t left = cell * kSubpixels;
      const size_t at = static_cast<size_t>(row) * width_ + static_cast<size_t>(cell);
      cover_[at] += sign * (qy - py);
      area_[at] += sign * (px - left + qx - left) * (qy - py);
    }
  }

  int32_t width_;
  std::vector<int64_t> cover_, area_;
};

// How a case places the polygon's vertices in the window.
enum class Placement {
  kAnywhere,     // any subpixel
  kOnBorders,    // often on the window's sides and on pixel boundaries
  kTiny,         // within a pixel or two of one point
  kRightSide,    // x on the window's right side or within a pixel of it
  kRing,         // in order around a ring of a few lobes across the whole window
};

struct Case {
  const char* name;
  int32_t width, height;
  int polygons;
  int vertices;  // per contour
  int contours;
  int windings;  // each contour repeated, every other time reversed
  Placement placement;
};

int64_t Coordinate(daubly_bench::BlobRandom& random, int64_t limit, Placement placement,
                   int64_t centre) {
  switch (placement) {
    case Placement::kAnywhere:
      return static_cast<int64_t>(random.Next() % static_cast<uint64_t>(limit + 1));
    case Placement::kOnBorders: {
      const uint64_t pick = random.Next() % 6;
      if (pick == 0) return 0;
      if (pick == 1) return limit;
      const int64_t v = static_cast<int64_t>(random.Next() % static_cast<uint64_t>(limit + 1));
      return pick == 2 ? v / kSubpixels * kSubpixels : v;
    }
    case Placement::kRightSide: {  // of x; y anywhere (see the caller)
      // On the side, a few subpixels from it (edges whose pieces near the
      // side round onto it) or within a pixel.
      const uint64_t pick = random.Next() % 3;
      if (pick == 0) return limit;
      return limit - static_cast<int64_t>(random.Next() % (pick == 1 ? 4 : kSubpixels));
    }
    case Placement::kTiny: {
      const int64_t v = centre + static_cast<int64_t>(random.Next() % (3 * kSubpixels)) - kSubpixels;
      return std::clamp<int64_t>(v, 0, limit);
    }
    case Placement::kRing:  // placed by the caller, in order
      break;
  }
  return 0;
}

class CellWalk : public raster_test::EverySpanPath {};

TEST_P(CellWalk, RandomPolygonsMatchThePlainReferenceByteForByte) {
  const Case cases[] = {
      // Steep edges onto the right side of a window whose rows hold exactly
      // the two cells right of its pixels: vertical pieces on the side write
      // the last of those, and in the band's last row no cell past the
      // buffer. First, while the rasterizer's buffer is no larger than this
      // window needs, so that the address checker sees its end.
      {"steep edges onto the right side, rows of two spare cells", 14, 7, 60, 5, 1, 1,
       Placement::kRightSide},
      {"small window, one band", 37, 29, 40, 9, 1, 1, Placement::kAnywhere},
      {"sides and pixel boundaries", 64, 48, 60, 7, 2, 1, Placement::kOnBorders},
      {"tiny polygons", 20, 20, 80, 5, 1, 1, Placement::kTiny},
      {"several bands", 301, 260, 6, 30, 2, 1, Placement::kAnywhere},
      {"tall and narrow, many bands", 5, 9000, 4, 12, 1, 1, Placement::kOnBorders},
      // Two bands, though a band of this many cells would hold all the rows
      // of this width were the rows not padded: the edges must be sorted.
      {"narrow, two bands", 5, 2 * vexil::raster::BandRows(5) - 48, 4, 12, 1, 1,
       Placement::kOnBorders},
      // Edges sorted by their tops for the bands: rings in a few runs of
      // tops, merged; in many, or of more edges than merged, sorted.
      {"rings over several bands", 40, 3 * vexil::raster::BandRows(40) + 7, 24, 48, 1, 2,
       Placement::kRing},
      {"rings of many edges over several bands", 40, 3 * vexil::raster::BandRows(40) + 7, 6, 300,
       1, 1, Placement::kRing},
      {"widest window, long shallow edges", vexil::raster::kMaxWindowWidth, 3, 3, 6, 1, 1,
       Placement::kAnywhere},
      // Rows crossed from top to bottom by pieces hundreds to thousands of
      // pixels long: the column crossings' largest numerators.
      {"wide window, shallow edges over full rows", 20000, 12, 30, 12, 1, 1, Placement::kAnywhere},
      {"many windings of self-intersecting contours", 90, 70, 12, 11, 2, 5, Placement::kAnywhere},
      {"width not a multiple of 64", 131, 40, 20, 16, 1, 2, Placement::kOnBorders},
      {"shallow edges onto the right side", 45, 4, 40, 6, 1, 1, Placement::kOnBorders},
  };
  daubly_bench::BlobRandom random(0x5eedull);
  vexil::raster::CellRasterizer cells;  // one for every case: each fill leaves it clean
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t xLimit = int64_t{c.width} * kSubpixels;
    const int64_t yLimit = int64_t{c.height} * kSubpixels;
    TestImage ours(c.width, c.height);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        const uint64_t v = random.Next();
        ours.Set(x, y, Pixel{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
      }
    }
    TestImage reference = ours;
    for (int polygon = 0; polygon < c.polygons; ++polygon) {
      const uint32_t a = static_cast<uint32_t>(1 + random.Next() % 255);
      const vexil::raster::PremultipliedColor color{
          a, static_cast<uint32_t>(random.Next() % (a + 1)),
          static_cast<uint32_t>(random.Next() % (a + 1)), static_cast<uint32_t>(random.Next() % (a + 1))};
      const int64_t cx = Coordinate(random, xLimit, Placement::kAnywhere, 0);
      const int64_t cy = Coordinate(random, yLimit, Placement::kAnywhere, 0);
      std::vector<FixedEdge> edges;
      for (int contour = 0; contour < c.contours; ++contour) {
        std::vector<std::pair<int64_t, int64_t>> points;
        // A ring's edges have tops that rise and fall in a run per half
        // lobe (a convex ring in two), from a point anywhere on it.
        const double start = static_cast<double>(random.Next() % 1000) / 1000.0 * 6.283185307179586;
        const int lobes = static_cast<int>(random.Next() % 7);
        for (int i = 0; c.placement == Placement::kRing && i < c.vertices; ++i) {
          const double angle = start + 6.283185307179586 * i / c.vertices;
          const double radius = 0.5 - 0.15 * (1.0 + std::sin(lobes * angle));
          points.emplace_back(
              std::llround(static_cast<double>(xLimit) * (0.5 + radius * std::cos(angle))),
              std::llround(static_cast<double>(yLimit) * (0.5 + radius * std::sin(angle))));
        }
        for (int i = 0; c.placement != Placement::kRing && i < c.vertices; ++i) {
          const Placement down =
              c.placement == Placement::kRightSide ? Placement::kAnywhere : c.placement;
          points.emplace_back(Coordinate(random, xLimit, c.placement, cx),
                              Coordinate(random, yLimit, down, cy));
        }
        for (int turn = 0; turn < c.windings; ++turn) {
          for (size_t i = 0; i < points.size(); ++i) {
            auto p = points[i], q = points[(i + 1) % points.size()];
            if (turn % 2 == 1) std::swap(p, q);
            edges.push_back(FixedEdge{p.first, p.second, q.first, q.second});
          }
        }
      }
      ReferenceCells expected(c.width, c.height);
      vexil::raster::EdgeList list;
      list.Begin(c.width, c.height);
      for (const FixedEdge& e : edges) {
        expected.AddEdge(e);
        list.AddLine(e.x0, e.y0, e.x1, e.y1);
      }
      vexil::Surface s = ours.surface();
      cells.Composite(list, s.pixels, s.rowBytes, color);
      for (int32_t y = 0; y < c.height; ++y) {
        const std::vector<uint32_t> coverage = expected.RowCoverage(y);
        for (int32_t x = 0; x < c.width; ++x) {
          if (coverage[static_cast<size_t>(x)] == 0) continue;
          const Pixel p = reference.At(x, y);
          uint8_t bytes[4] = {p.a, p.r, p.g, p.b};
          vexil::raster::BlendPixel(bytes,
                                    vexil::raster::SourceAt(color, coverage[static_cast<size_t>(x)]));
          reference.Set(x, y, Pixel{bytes[0], bytes[1], bytes[2], bytes[3]});
        }
      }
      for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
          if (!(ours.At(x, y) == reference.At(x, y))) {
            FAIL() << "polygon " << polygon << ": pixel (" << x << ", " << y << ") differs";
          }
        }
      }
      ASSERT_TRUE(ours.GuardsIntact()) << "polygon " << polygon;
    }
  }
}

RASTER_TEST_EVERY_SPAN_PATH(CellWalk);

// A contour clipped at once gives what its edges clipped one by one give:
// inside its window (where each point is converted once), on the window's
// sides, reaching out of it, and longer than the contours converted at once.
TEST(ContourClip, AContourDrawsAsItsEdgesClippedOneByOne) {
  struct ContourCase {
    const char* name;
    int points;
    float before, after;  // how far points may lie outside the window, above or left and below or right
    bool onSides;         // points often exactly on the window's sides
  };
  const ContourCase cases[] = {
      {"inside", 20, 0.0f, 0.0f, false},
      {"on the sides", 20, 0.0f, 0.0f, true},
      {"an odd number of points", 7, 0.0f, 0.0f, true},
      {"a single point", 1, 0.0f, 0.0f, false},
      {"reaching out", 20, 6.0f, 6.0f, true},
      {"just right of and below the window", 8, 0.0f, 0.7f, false},
      {"longer than converted at once", 150, 0.0f, 0.0f, true},
  };
  const vexil::raster::ClipWindow window{37, 11, 29, 23};
  const vexil::raster::PremultipliedColor color{200, 150, 100, 50};
  daubly_bench::BlobRandom random(0xc11bull);
  vexil::raster::CellRasterizer cells;
  for (const ContourCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int contour = 0; contour < 40; ++contour) {
      auto coordinate = [&](int32_t origin, int32_t size) {
        const uint64_t pick = random.Next() % 8;
        if (c.onSides && pick == 0) return static_cast<float>(origin);
        if (c.onSides && pick == 1) return static_cast<float>(origin + size);
        const double u = static_cast<double>(random.Next() % 100001) / 100000.0;
        return static_cast<float>(origin - c.before + u * (size + c.before + c.after));
      };
      std::vector<float> xy;
      for (int i = 0; i < c.points; ++i) {
        xy.push_back(coordinate(window.left, window.width));
        xy.push_back(coordinate(window.top, window.height));
      }
      vexil::raster::EdgeList atOnce, oneByOne;
      atOnce.Begin(window.width, window.height);
      oneByOne.Begin(window.width, window.height);
      vexil::raster::ClipContourToWindow(window, xy.data(), static_cast<uint32_t>(c.points), atOnce);
      for (int j = 0; j < c.points; ++j) {
        const int k = (j + 1) % c.points;
        vexil::raster::ClipEdgeToWindow(window, xy[2 * j], xy[2 * j + 1], xy[2 * k], xy[2 * k + 1],
                                        oneByOne);
      }
      TestImage first(window.width, window.height), second(window.width, window.height);
      vexil::Surface a = first.surface(), b = second.surface();
      cells.Composite(atOnce, a.pixels, a.rowBytes, color);
      cells.Composite(oneByOne, b.pixels, b.rowBytes, color);
      for (int32_t y = 0; y < window.height; ++y) {
        for (int32_t x = 0; x < window.width; ++x) {
          ASSERT_TRUE(first.At(x, y) == second.At(x, y))
              << "contour " << contour << ": pixel (" << x << ", " << y << ") differs";
        }
      }
    }
  }
}

// The multipliers that divide the full rows' pieces of a shallow edge, for
// divisors 2 |dx| of every size a window allows, at the numerators where a
// multiplier a little too small or a shift a little too short first gives a
// quotient one too low: just below and at multiples of the divisor, up to
// the largest numerator.
TEST(FullRowDivisions, MultipliersGiveTheQuotientAndRemainderOfADivision) {
  constexpr uint32_t kLargest = (uint32_t{1} << 26) - 1;
  std::vector<uint32_t> widths;  // dx0
  for (uint32_t dx = 1; dx <= 4096; ++dx) widths.push_back(dx);
  for (uint32_t dx = 4097; dx < (uint32_t{1} << 24); dx += dx / 61) widths.push_back(dx);
  for (int bit = 12; bit <= 24; ++bit) {
    for (uint32_t off : {0u, 1u, 2u}) widths.push_back((uint32_t{1} << bit) - off);
  }
  for (uint32_t dx0 : widths) {
    const vexil::raster::FullRowDivisions divisions(dx0);
    for (uint32_t dx : {dx0, dx0 + 1}) {
      const auto& piece = divisions(dx, kSubpixels);
      const uint32_t divisor = 2 * dx;
      uint32_t q, r;
      piece.Step(q, r);
      const uint32_t step = 2 * kSubpixels * kSubpixels;
      ASSERT_TRUE(q == step / divisor && r == step % divisor) << "dx " << dx;
      for (uint64_t multiple : {uint64_t{1}, uint64_t{2}, uint64_t{kLargest / divisor},
                                uint64_t{kLargest / divisor} / 3, uint64_t{kLargest / divisor} / 2}) {
        for (uint64_t n64 : {multiple * divisor - 1, multiple * divisor, multiple * divisor + 1,
                             uint64_t{kLargest}}) {
          if (n64 > kLargest) continue;
          const uint32_t n = static_cast<uint32_t>(n64);
          piece.Divide(n, q, r);
          ASSERT_TRUE(q == n / divisor && r == n % divisor) << "dx " << dx << ", n " << n;
        }
      }
    }
  }
}

}  // namespace
