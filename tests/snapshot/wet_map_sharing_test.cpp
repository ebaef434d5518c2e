#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/paint/wet_map.h"

namespace {

// A plain array with the map's rules: the reference the tiled map must match.
struct PlainMap {
  int32_t width, height;
  std::vector<int16_t> cells;
  PlainMap(int32_t w, int32_t h) : width(w), height(h), cells(size_t(w) * size_t(h), 0) {}
  int16_t& At(int32_t x, int32_t y) { return cells[size_t(y) * size_t(width) + size_t(x)]; }
  void Raise(int32_t x, int32_t y, int16_t v) {
    if (At(x, y) < v) At(x, y) = v;
  }
  void Dry() {
    for (int16_t& c : cells) c = static_cast<int16_t>(c - (c > 0));
  }
};

void ExpectSame(const WetMap& map, PlainMap& plain) {
  for (int32_t y = 0; y < plain.height; ++y)
    for (int32_t x = 0; x < plain.width; ++x)
      ASSERT_EQ(map.At(x, y), plain.At(x, y)) << "cell " << x << ", " << y;
}

// Sizes that are not whole tiles, so that edge tiles are exercised.
constexpr int32_t kWidth = 150, kHeight = 97;

TEST(WetMapSharing, CopyAndSourceDivergeAfterWritesOnEitherSide) {
  WetMap source(kWidth, kHeight);
  PlainMap plainSource(kWidth, kHeight);
  for (int32_t x = 0; x < kWidth; ++x) {
    source.Raise(x, 10, 200);
    plainSource.Raise(x, 10, 200);
  }
  WetMap copy(source);
  PlainMap plainCopy = plainSource;
  EXPECT_EQ(copy.SharedTileCount(), 3u);  // the tiles of row 10
  // A run that raises nothing keeps its tiles shared.
  std::vector<int16_t> weak(kWidth, 100);
  copy.RaiseRun(10, 20, 120, weak.data());
  EXPECT_EQ(copy.SharedTileCount(), 3u);

  // A write on the copy leaves the source as it was, and the other way round.
  copy.Raise(5, 10, 255);
  plainCopy.Raise(5, 10, 255);
  source.Set(140, 10, 0);
  plainSource.At(140, 10) = 0;
  std::vector<int16_t> levels(kWidth, 90);
  levels[3] = 0;
  source.RaiseRun(20, 0, kWidth, levels.data());
  for (int32_t x = 0; x < kWidth; ++x) plainSource.Raise(x, 20, levels[x]);
  ExpectSame(source, plainSource);
  ExpectSame(copy, plainCopy);
}

TEST(WetMapSharing, DryingOneSideLeavesTheOther) {
  WetMap source(kWidth, kHeight);
  PlainMap plainSource(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; y += 7)
    for (int32_t x = 0; x < kWidth; x += 3) {
      const auto v = static_cast<int16_t>(1 + (x * 7 + y) % 255);
      source.Raise(x, y, v);
      plainSource.Raise(x, y, v);
    }
  WetMap copy(source);
  PlainMap plainCopy = plainSource;
  for (int i = 0; i < 40; ++i) {
    source.Dry();
    plainSource.Dry();
  }
  // Raising a partly dried cell, and one that dried out completely.
  source.Raise(0, 0, 30);
  plainSource.Raise(0, 0, 30);
  source.Raise(3, 0, 2);
  plainSource.Raise(3, 0, 2);
  ExpectSame(source, plainSource);
  ExpectSame(copy, plainCopy);
  copy.Dry();
  plainCopy.Dry();
  ExpectSame(copy, plainCopy);
}

// Far more dryings than the dry level holds before it is folded into the
// cells, with wettings in between.
TEST(WetMapSharing, LongDryingAndRewettingMatchesThePlainMap) {
  WetMap map(70, 70);
  PlainMap plain(70, 70);
  WetMap early(map);
  for (int i = 0; i < 40000; ++i) {
    if (i % 97 == 0) {
      const int32_t x = (i / 97) % 70, y = (i / 13) % 70;
      map.Raise(x, y, 255);
      plain.Raise(x, y, 255);
      map.Raise(65, 65, 255);
      plain.Raise(65, 65, 255);
    }
    map.Dry();
    plain.Dry();
    if (i == 20000) early = map;
  }
  ExpectSame(map, plain);
  map.Raise(1, 1, 32767);
  plain.Raise(1, 1, 32767);
  ExpectSame(map, plain);
  EXPECT_EQ(early.Width(), 70);
}

}  // namespace
