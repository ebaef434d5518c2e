// Input layout: four header bytes, then contours.
//   byte 0, 1  width, height: 1 + (b & 63) + 96 * (b >> 6), up to 352 pixels
//   byte 2     opacity of the fill, 1..255 of 255
//   byte 3     bits 0-1 the matrix (identity; a scale by a power of two and
//              a whole-pixel shift; six raw floats from the input; a quarter
//              turn), bits 2-7 the background pattern
//   contour    one byte n: 1 + n % 16 points, then the points
//   point      one tag byte, then by tag % 4:
//              0-1  two 16-bit signed coordinates in 1/256 pixel (the
//                   rasterizer's subpixels, up to 128 pixels out)
//              2    the same in 1/32 pixel (up to 1024 pixels out)
//              3    two raw 32-bit floats (NaN, infinities, huge, tiny)
// At most 24 contours; bytes that do not make a whole point are ignored.
#include "tests/fuzz/polygon_target.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/vexil/raster/rasterizer.h"
#include "tests/platform/raster/raster_test_image.h"

namespace {

using raster_test::Pixel;
using raster_test::TestImage;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Has(size_t n) const { return size - at >= n; }
  uint8_t Byte() { return data[at++]; }
  int16_t Int16() {
    const uint16_t v = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
    at += 2;
    return static_cast<int16_t>(v);
  }
  float Float() {
    float f;
    std::memcpy(&f, data + at, 4);
    at += 4;
    return f;
  }
};

struct Input {
  int32_t width = 1, height = 1;
  float opacity = 1.0f;
  vexil::Affine m{1, 0, 0, 1, 0, 0};
  bool identity = true;
  uint8_t pattern = 0;
  std::vector<float> xy;
  std::vector<uint32_t> ends;
  bool onGrid = true;  // every point a subpixel coordinate, the matrix the identity
};

int32_t Side(uint8_t b) { return 1 + (b & 63) + 96 * (b >> 6); }

bool Decode(const uint8_t* data, size_t size, Input& in) {
  Reader r{data, size};
  if (!r.Has(4)) return false;
  in.width = Side(r.Byte());
  in.height = Side(r.Byte());
  in.opacity = static_cast<float>(1 + r.Byte() % 255) / 255.0f;
  const uint8_t mode = r.Byte();
  in.pattern = static_cast<uint8_t>(mode >> 2);
  switch (mode & 3) {
    case 0:
      break;
    case 1:
      in.m = vexil::Affine{0.5f, 0, 0, 2.0f, 3.0f, -5.0f};
      in.identity = false;
      break;
    case 2:
      if (!r.Has(24)) return false;
      in.m = vexil::Affine{r.Float(), r.Float(), r.Float(), r.Float(), r.Float(), r.Float()};
      in.identity = false;
      break;
    default:
      in.m = vexil::Affine{0, 1, -1, 0, static_cast<float>(in.width), 0};
      in.identity = false;
      break;
  }
  in.onGrid = in.identity;
  while (r.Has(1) && in.ends.size() < 24) {
    const int points = 1 + r.Byte() % 16;
    for (int i = 0; i < points && r.Has(9); ++i) {
      const uint8_t tag = r.Byte();
      if (tag % 4 == 3) {
        in.xy.push_back(r.Float());
        in.xy.push_back(r.Float());
        in.onGrid = false;
      } else {
        const float unit = tag % 4 == 2 ? 32.0f : 256.0f;
        in.xy.push_back(static_cast<float>(r.Int16()) / unit);
        in.xy.push_back(static_cast<float>(r.Int16()) / unit);
      }
    }
    in.ends.push_back(static_cast<uint32_t>(in.xy.size() / 2));
  }
  return !in.xy.empty();
}

// A background with every byte value somewhere, premultiplied (colour bytes
// not above alpha), so that the blend's keep-and-add runs on varied bytes.
TestImage Background(const Input& in) {
  TestImage image(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      const uint8_t a = static_cast<uint8_t>(37 * x + 11 * y + 59 * in.pattern);
      image.Set(x, y, Pixel{a, static_cast<uint8_t>(a / 2), static_cast<uint8_t>(a / 3),
                            static_cast<uint8_t>(a - a / 5)});
    }
  }
  return image;
}

void Fill(TestImage& image, const Input& in, const vexil::Affine& m, const float argb[4],
          float alpha) {
  vexil::PolygonFiller filler;
  const vexil::PathData path{in.xy.data(), static_cast<uint32_t>(in.xy.size() / 2),
                             in.ends.data(), static_cast<uint32_t>(in.ends.size())};
  filler.Fill(image.surface(), path, m, argb, alpha);
}

bool AnyDevicePointNotFinite(const Input& in) {
  for (size_t i = 0; i < in.xy.size(); i += 2) {
    const float x = in.xy[i], y = in.xy[i + 1];
    const float dx = in.m.a * x + in.m.c * y + in.m.tx;
    const float dy = in.m.b * x + in.m.d * y + in.m.ty;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return true;
  }
  return false;
}

// The exact reference: the integral of the winding number over a pixel is
// the signed area of each contour clipped to the pixel (clipping against a
// convex region keeps the winding number of every point inside it), summed
// over the contours. Written for clarity, not speed.
using Polygon = std::vector<double>;  // x0, y0, x1, y1, ...

Polygon ClipToHalfPlane(const Polygon& p, int axis, double bound, bool keepBelow) {
  Polygon out;
  const size_t n = p.size() / 2;
  auto inside = [&](size_t i) {
    const double v = p[2 * i + axis];
    return keepBelow ? v <= bound : v >= bound;
  };
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const bool in_i = inside(i), in_j = inside(j);
    if (in_i) {
      out.push_back(p[2 * i]);
      out.push_back(p[2 * i + 1]);
    }
    if (in_i != in_j) {
      const double t = (bound - p[2 * i + axis]) / (p[2 * j + axis] - p[2 * i + axis]);
      out.push_back(p[2 * i] + t * (p[2 * j] - p[2 * i]));
      out.push_back(p[2 * i + 1] + t * (p[2 * j + 1] - p[2 * i + 1]));
    }
  }
  return out;
}

double SignedArea(const Polygon& p) {
  double twice = 0.0;
  const size_t n = p.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    twice += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
  }
  return twice / 2.0;
}

// A contour winds nothing outside its bounding box.
bool BoxMisses(const Polygon& p, int x, int y) {
  double x0 = p[0], x1 = p[0], y0 = p[1], y1 = p[1];
  for (size_t i = 2; i < p.size(); i += 2) {
    x0 = std::fmin(x0, p[i]);
    x1 = std::fmax(x1, p[i]);
    y0 = std::fmin(y0, p[i + 1]);
    y1 = std::fmax(y1, p[i + 1]);
  }
  return x1 <= x || x0 >= x + 1 || y1 <= y || y0 >= y + 1;
}

double WindingAreaInPixel(const std::vector<Polygon>& contours, int x, int y) {
  double sum = 0.0;
  for (const Polygon& contour : contours) {
    if (contour.size() < 6 || BoxMisses(contour, x, y)) continue;
    Polygon p = ClipToHalfPlane(contour, 0, x, false);
    p = ClipToHalfPlane(p, 0, x + 1, true);
    p = ClipToHalfPlane(p, 1, y, false);
    p = ClipToHalfPlane(p, 1, y + 1, true);
    if (p.size() >= 6) sum += SignedArea(p);
  }
  return sum;
}

// Edges whose box, widened by a subpixel, reaches pixel (x, y): each moves
// the pixel's coverage by less than one step of 255 when its cut points are
// rounded to the subpixel grid.
int EdgesNear(const std::vector<Polygon>& contours, int x, int y) {
  constexpr double kSlack = 1.0 / 256.0;
  int near = 0;
  for (const Polygon& p : contours) {
    const size_t n = p.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      const double x0 = std::fmin(p[2 * i], p[2 * j]), x1 = std::fmax(p[2 * i], p[2 * j]);
      const double y0 = std::fmin(p[2 * i + 1], p[2 * j + 1]),
                   y1 = std::fmax(p[2 * i + 1], p[2 * j + 1]);
      if (x1 >= x - kSlack && x0 <= x + 1 + kSlack && y1 >= y - kSlack && y0 <= y + 1 + kSlack) {
        ++near;
      }
    }
  }
  return near;
}

std::string CompareWithReference(const Input& in) {
  std::vector<Polygon> contours;
  uint32_t begin = 0;
  for (uint32_t end : in.ends) {
    contours.emplace_back(in.xy.begin() + 2 * begin, in.xy.begin() + 2 * end);
    begin = end;
  }
  TestImage image(in.width, in.height);
  const float white[4] = {1, 1, 1, 1};
  Fill(image, in, in.m, white, 1.0f);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const double coverage = std::fmin(1.0, std::fabs(WindingAreaInPixel(contours, x, y)));
      const int want = static_cast<int>(std::floor(coverage * 255.0 + 0.5));
      const int slack = EdgesNear(contours, x, y);
      const Pixel got = image.At(x, y);
      if (std::abs(got.a - want) > slack || got.r != got.a || got.g != got.a || got.b != got.a) {
        std::ostringstream out;
        out << "pixel " << x << ", " << y << " has alpha " << int(got.a) << " (" << int(got.r)
            << ", " << int(got.g) << ", " << int(got.b) << "), the exact area gives " << want
            << " with " << slack << " edges near";
        return out.str();
      }
    }
  }
  return {};
}

}  // namespace

std::string CheckPolygonFill(const uint8_t* data, size_t size) {
  Input in;
  if (!Decode(data, size, in)) return {};
  using vexil::raster::SpanPath;
  const SpanPath chosen = vexil::raster::SelectedSpanPath();
  const float argb[4] = {1.0f, 0.8f, 0.3f, 0.55f};
  const TestImage background = Background(in);
  std::vector<uint8_t> first;
  const char* firstName = nullptr;
  std::string failure;
  for (SpanPath path : vexil::raster::kSpanPaths) {
    if (!vexil::raster::SelectSpanPath(path)) continue;
    TestImage image = background;
    Fill(image, in, in.m, argb, in.opacity);
    if (!image.GuardsIntact()) {
      failure = std::string("the ") + vexil::raster::SpanPathName(path) +
                " path wrote past the end of a row";
      break;
    }
    if (firstName == nullptr) {
      first = image.bytes();
      firstName = vexil::raster::SpanPathName(path);
    } else if (image.bytes() != first) {
      failure = std::string("the ") + vexil::raster::SpanPathName(path) + " path differs from the " +
                firstName + " path";
      break;
    }
  }
  vexil::raster::SelectSpanPath(chosen);
  if (!failure.empty()) return failure;
  if (AnyDevicePointNotFinite(in) && first != background.bytes()) {
    return "a path with a point that is not finite drew";
  }
  if (in.onGrid) return CompareWithReference(in);
  return {};
}

int FuzzPolygonFill(const uint8_t* data, size_t size) {
  const std::string failure = CheckPolygonFill(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "polygon fill: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
