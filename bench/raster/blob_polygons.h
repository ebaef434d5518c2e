// A deterministic set of blob-shaped polygons like the ones the paint engine
// deposits: wobbly circles of 5 to 75 vertices, 1 to 100 pixels across,
// translucent colours. Shared by the rasterizer's benchmarks and its
// comparison tests; the same seed gives the same polygons on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace daubly_bench {

struct BlobPolygon {
  std::vector<float> xy;  // one closed contour
  float argb[4];          // A, R, G, B
  float alpha;
};

// splitmix64: small, fast, and the same everywhere (the standard library's
// distributions are not).
class BlobRandom {
 public:
  explicit BlobRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with 24 bits.
  float Unit() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
  float Between(float lo, float hi) { return lo + (hi - lo) * Unit(); }

 private:
  uint64_t state_;
};

// cos and sin of theta in [0, 2pi) by their Taylor series, in plain double
// arithmetic: the C libraries of the two builds round their own cos and sin
// differently, and the polygons must be the same on both.
inline void CosSin(double theta, double& c, double& s) {
  const double x = theta - 3.141592653589793;  // in [-pi, pi); cos, sin of x + pi
  double term = 1.0, cx = 0.0, sx = 0.0;       // term = x^k / k!
  for (int k = 0; k < 30; ++k) {
    switch (k % 4) {
      case 0:
        cx += term;
        break;
      case 1:
        sx += term;
        break;
      case 2:
        cx -= term;
        break;
      default:
        sx -= term;
        break;
    }
    term = term * x / (k + 1);
  }
  c = -cx;
  s = -sx;
}

// `count` blobs with centres spread over width x height (a few just past the
// sides, so that clipping is part of the work).
inline std::vector<BlobPolygon> MakeBlobPolygons(uint32_t count, int32_t width, int32_t height,
                                                 uint64_t seed) {
  BlobRandom random(seed);
  std::vector<BlobPolygon> blobs(count);
  for (BlobPolygon& blob : blobs) {
    const float cx = random.Between(-20.0f, static_cast<float>(width) + 20.0f);
    const float cy = random.Between(-20.0f, static_cast<float>(height) + 20.0f);
    const float radius = random.Between(0.5f, 50.0f);
    const int vertices = 5 + static_cast<int>(random.Next() % 71);
    const float wobble = random.Between(0.0f, 0.35f);
    const double phase = random.Between(0.0f, 1.0f) * 6.283185307179586 / vertices;
    blob.xy.resize(2 * static_cast<size_t>(vertices));
    for (int i = 0; i < vertices; ++i) {
      const double theta = phase + 6.283185307179586 * i / vertices;
      const float r = radius * (1.0f + wobble * (random.Unit() - 0.5f));
      double c, s;
      CosSin(theta, c, s);
      blob.xy[2 * i] = cx + r * static_cast<float>(c);
      blob.xy[2 * i + 1] = cy + r * static_cast<float>(s);
    }
    blob.argb[0] = 1.0f;
    blob.argb[1] = random.Unit();
    blob.argb[2] = random.Unit();
    blob.argb[3] = random.Unit();
    blob.alpha = random.Between(0.1f, 0.9f);
  }
  return blobs;
}

}  // namespace daubly_bench
