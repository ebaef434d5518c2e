// Two paint layers alike in every piece of replay state, bit for bit: each
// blob field by field (its paint by presence: copies share it, independent
// replays make their own), the map's every cell and settings, the noise, the
// cursor and the counts. A field added to PaintBlob or PaintLayer belongs
// here too.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "src/paint/paint_layer.h"

namespace layer_equality {

// Compares raw bytes, so 0.0f and -0.0f count as different and a NaN matches one with the same
// bits. T must have no padding, as padding bytes would be compared too.
template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// For runs behind pointers, where sizeof would see only the pointer. The test for n == 0 comes
// first because memcmp needs valid pointers even for a length of zero.
inline bool SameBits(const Vec4* a, const Vec4* b, size_t n) {
  return n == 0 || std::memcmp(a, b, sizeof(Vec4) * n) == 0;
}

}  // namespace layer_equality

// Sizes are checked with ASSERT because later indexing relies on them; most other fields use
// EXPECT, so one run can report several differences. A failed ASSERT leaves only this function,
// and the calling test goes on.
inline void ExpectSameLayer(const PaintLayer& actual, const PaintLayer& expected) {
  using layer_equality::SameBits;
  ASSERT_EQ(actual.blobs.size(), expected.blobs.size());
  for (size_t i = 0; i < actual.blobs.size(); ++i) {
    const PaintBlob& a = actual.blobs[i];
    const PaintBlob& e = expected.blobs[i];
    ASSERT_EQ(a.vertexCount, e.vertexCount) << "blob " << i;
    ASSERT_EQ(a.vertices.size(), e.vertices.size()) << "blob " << i;
    EXPECT_TRUE(SameBits(a.vertices.data(), e.vertices.data(), a.vertices.size()))
        << "blob " << i << ": vertices";
    EXPECT_TRUE(SameBits(a.pushVectors.data(), e.pushVectors.data(), size_t(a.vertexCount)))
        << "blob " << i << ": push vectors";
    EXPECT_TRUE(SameBits(a.center, e.center)) << "blob " << i << ": center";
    EXPECT_TRUE(SameBits(a.flow, e.flow)) << "blob " << i << ": flow";
    EXPECT_TRUE(SameBits(a.radius, e.radius)) << "blob " << i << ": radius";
    EXPECT_TRUE(SameBits(a.initialSpread, e.initialSpread)) << "blob " << i << ": initial spread";
    EXPECT_EQ(a.life, e.life) << "blob " << i << ": life";
    EXPECT_TRUE(SameBits(a.initialAlpha, e.initialAlpha)) << "blob " << i << ": initial alpha";
    EXPECT_TRUE(SameBits(a.color, e.color)) << "blob " << i << ": colour";
    EXPECT_EQ(bool(a.paint), bool(e.paint)) << "blob " << i << ": paint";
  }
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.finishedCount, expected.finishedCount);
  EXPECT_EQ(actual.WetBlobCount(), expected.WetBlobCount());
  EXPECT_TRUE(SameBits(actual.mapScale, expected.mapScale));
  EXPECT_EQ(actual.wetDivisor, expected.wetDivisor);
  EXPECT_EQ(actual.wetPeak, expected.wetPeak);
  EXPECT_TRUE(SameBits(actual.lastWetPoint, expected.lastWetPoint));
  // Compared by presence only: a copied layer has a colour space of its own, so the handles
  // differ.
  EXPECT_EQ(bool(actual.colorSpace), bool(expected.colorSpace));
  EXPECT_EQ(actual.flushing, expected.flushing);
  // The noise tables are passed as arrays, so T is the whole table and sizeof covers all its rows.
  EXPECT_TRUE(SameBits(actual.resistanceNoise, expected.resistanceNoise));
  EXPECT_TRUE(SameBits(actual.jitterNoise, expected.jitterNoise));
  EXPECT_TRUE(SameBits(actual.shapeNoiseX, expected.shapeNoiseX));
  EXPECT_TRUE(SameBits(actual.shapeNoiseY, expected.shapeNoiseY));
  EXPECT_EQ(actual.noiseCursor, expected.noiseCursor);
  ASSERT_EQ(actual.Wetness().Width(), expected.Wetness().Width());
  ASSERT_EQ(actual.Wetness().Height(), expected.Wetness().Height());
  int differentCells = 0;
  for (int32_t y = 0; y < expected.Wetness().Height(); ++y) {
    for (int32_t x = 0; x < expected.Wetness().Width(); ++x) {
      // The increment runs only for a cell that differs, and its old value is 0 just once: three
      // differing cells give one message and a count of 3.
      if (actual.Wetness().At(x, y) != expected.Wetness().At(x, y) && differentCells++ == 0) {
        ADD_FAILURE() << "wet map cell " << x << ", " << y << " differs (first of them)";
      }
    }
  }
  EXPECT_EQ(differentCells, 0);
}
