// --background at depths 16 and 32: every raster format flattened onto the
// colour from the samples as delivered, c + background × (1 − a), rounded
// half up in 16 bits (PNG, PAM, TIFF of depth 16; PNG and PAM of depth 32,
// whose floats go to 16 bits first) or computed in float (TIFF of depth 32).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

// Two strokes with o values of 0.45 and 0.6 whose paths meet near (300, 513), so the picture has
// paint of one stroke, of both and bare background.
constexpr const char* kCrossing =
    "c 30 120 220\nd 40\no 0.45\nf 300 200\np 300 500\np 310 800\ns 3\n"
    "c 250 180 20\nd 24\no 0.6\nf 100 500\np 400 520\np 700 540\ns 2\n";
// The same colour as "#2080ff" in the flat renders. Its three values differ, so channels written
// in the wrong order fail the comparison.
constexpr uint32_t kBackground[3] = {0x20, 0x80, 0xff};

// Gives no raster for a PAM or TIFF that still declares alpha. A PNG passes here whatever its
// channels, so the caller checks that there are 3.
std::optional<Raster> ReadFlat(const std::string& path) {
  if (path.ends_with(".png")) return ReadPng(path);
  if (path.ends_with(".pam")) {
    const auto pam = ReadPam(path);
    if (!pam || pam->tupltype != "RGB") return std::nullopt;
    return pam->raster;
  }
  const auto tiff = ReadTiff(path);
  if (!tiff || !tiff->extraSamples.empty()) return std::nullopt;
  return tiff->raster;
}

TEST(BackgroundDepths, WideSamplesFlattenInEveryRasterFormat) {
  ScratchDir dir;
  WriteFile(dir / "cross.txt", kCrossing);
  const std::vector<std::string> size = {"--rows", "192", "--columns", "256"};
  auto render = [&](std::vector<std::string> args) {
    args.insert(args.begin(), size.begin(), size.end());
    args.push_back("cross.txt");
    return RunTool(args, dir.Path());
  };
  for (const char* depth : {"16", "32"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    // The premultiplied samples: 16-bit in the PAM, the floats in the TIFF.
    ASSERT_EQ(render({"--depth", depth, "-o", "p.pam"}).status, 0);
    ASSERT_EQ(render({"--depth", depth, "-o", "p.tif"}).status, 0);
    const auto pam = ReadPam(dir / "p.pam");
    const auto tiff = ReadTiff(dir / "p.tif");
    ASSERT_TRUE(pam && tiff);
    ASSERT_EQ(pam->maxval, 65535);
    for (const char* name : {"f.png", "f.pam", "f.tif"}) {
      SCOPED_TRACE(name);
      ASSERT_EQ(render({"--depth", depth, "--background", "#2080ff", "-o", name}).status, 0);
      const std::optional<Raster> flat = ReadFlat(dir / name);
      ASSERT_TRUE(flat);
      ASSERT_EQ(flat->channels, 3);
      ASSERT_EQ(flat->width, pam->raster.width);
      // Only this pairing is compared as floats; f.png and f.pam at depth 32 are compared with the
      // 16-bit samples of p.pam.
      const bool floats = std::string(depth) == "32" && std::string(name) == "f.tif";
      EXPECT_EQ(flat->bits, floats ? 32 : 16);
      int painted = 0;
      for (size_t p = 0; p < size_t(flat->width) * flat->height; ++p) {
        painted += pam->raster.samples[4 * p + 3] > 0;
        for (int k = 0; k < 3; ++k) {
          const double got = flat->samples[3 * p + k];
          if (floats) {
            const double a = std::clamp(tiff->raster.samples[4 * p + 3], 0.0, 1.0);
            const double c = std::clamp(tiff->raster.samples[4 * p + k], 0.0, 1.0);
            const float want = float(std::min(1.0, c + kBackground[k] / 255.0 * (1.0 - a)));
            ASSERT_EQ(float(got), want) << "pixel " << p << " channel " << k;
          } else {
            const uint64_t a = uint64_t(pam->raster.samples[4 * p + 3]);
            const uint64_t c = uint64_t(pam->raster.samples[4 * p + k]);
            // Adding half the divisor rounds half up: (2x + 65535) / 131070 is x / 65535 to the
            // nearest whole number. For red, 0x20 * 257 = 8224; with a = 32768 and c = 10000 the
            // exact value is 14111.94 and want is 14112. The sums pass 32 bits, hence uint64_t.
            const uint64_t twice = 2 * (c * 65535 + kBackground[k] * 257 * (65535 - a)) + 65535;
            const uint64_t want = std::min<uint64_t>(65535, twice / 131070);
            ASSERT_EQ(uint64_t(got), want) << "pixel " << p << " channel " << k;
          }
        }
      }
      // A blank picture would satisfy every comparison above, since a = 0 and c = 0 give the plain
      // background, so real paint is required too.
      EXPECT_GT(painted, 1000);
    }
  }
}

}  // namespace
}  // namespace tool_test
