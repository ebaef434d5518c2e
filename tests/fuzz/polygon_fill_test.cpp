// The polygon-fill fuzz target's checks in every build: its seeds, its fixed
// findings and a fixed batch of random paths, each through every span path
// the build has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/polygon_target.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PolygonFill, EverySeedAndRegressionHoldsItsProperties) {
  const fs::path fuzz = fs::path(DAUBLY_SOURCE_DIR) / "tests/fuzz";
  std::vector<fs::path> files;
  for (const char* folder : {"seeds/polygon", "regressions/polygon"}) {
    if (!fs::is_directory(fuzz / folder)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(fuzz / folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.rfind("open-", 0) != 0) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    const std::vector<uint8_t> bytes = ReadBytes(file);
    EXPECT_EQ(CheckPolygonFill(bytes.data(), bytes.size()), "") << file;
  }
}

// Random paths of every point kind the input can hold, mostly on the
// subpixel grid so that the exact-area reference applies.
TEST(PolygonFill, RandomPathsHoldTheirProperties) {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> input;
    // Mostly small images; one in eight up to 352 pixels a side, so that
    // the rasterizer's bands split the polygon.
    const bool large = trial % 8 == 0;
    input.push_back(static_cast<uint8_t>(large ? next() : next() % 48));
    input.push_back(static_cast<uint8_t>(large ? next() : next() % 48));
    input.push_back(static_cast<uint8_t>(next()));
    input.push_back(static_cast<uint8_t>(next() & ~(trial % 5 == 0 ? 0u : 3u)));
    if ((input[3] & 3) == 2) {
      for (int i = 0; i < 24; ++i) input.push_back(static_cast<uint8_t>(next()));
    }
    const int contours = 1 + static_cast<int>(next() % 3);
    for (int c = 0; c < contours; ++c) {
      const int points = 1 + static_cast<int>(next() % 12);
      input.push_back(static_cast<uint8_t>(points - 1));
      for (int p = 0; p < points; ++p) {
        const uint8_t tag = trial % 7 == 3 ? static_cast<uint8_t>(next()) : static_cast<uint8_t>(next() % 3);
        input.push_back(tag);
        for (int i = 0; i < 2; ++i) {
          // Coordinates near the image, now and then far out.
          int32_t v = static_cast<int32_t>(next() % 15000) - 2500;
          if (next() % 16 == 0) v = static_cast<int32_t>(next() % 65536) - 32768;
          const uint32_t bits = tag % 4 == 3 ? next() : static_cast<uint32_t>(v);
          const int bytes = tag % 4 == 3 ? 4 : 2;
          for (int b = 0; b < bytes; ++b) input.push_back(static_cast<uint8_t>(bits >> (8 * b)));
        }
      }
    }
    const std::string failure = CheckPolygonFill(input.data(), input.size());
    ASSERT_EQ(failure, "") << "trial " << trial;
  }
}

}  // namespace
