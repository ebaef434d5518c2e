// Every output format written by the tool and read back: the same render
// must show the same picture in each, within what the format can hold.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

// A red stroke along document y 100..300 at document x 100: on the default
// 1024 × 768 output it runs along row 100 from about column 101 to 301.
constexpr const char* kRedStroke = "c 255 0 0\nd 20\no 1\nf 100 100\np 100 200\np 100 300\n";
// Two translucent strokes crossing, so that partial alpha and overlap occur.
constexpr const char* kCrossing =
    "c 30 120 220\nd 40\no 0.45\nf 300 200\np 300 500\np 310 800\ns 3\n"
    "c 250 180 20\nd 24\no 0.6\nf 100 500\np 400 520\np 700 540\ns 2\n";

// Renders two small documents with the tool and reads the results back, checking pixels, sizes,
// sample types and SVG geometry against a PAM of the same document or against values worked out by
// hand. Google Test builds a new fixture for each test, so SetUp writes both documents into that
// fixture's own ScratchDir. Render runs the tool in that directory, so a bare name in the
// arguments and dir / name in the checks mean the same file.
class OutputFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "red.txt", kRedStroke);
    WriteFile(dir / "cross.txt", kCrossing);
  }
  Exit Render(std::vector<std::string> args) { return RunTool(args, dir.Path()); }
  ScratchDir dir;
};

// Computes c * max / a rounded to nearest, halves up, in integers: a is added to twice the
// numerator and the sum divided by 2a. With c 100, a 200 and max 255 the quotient 127.5 becomes
// 51200 / 400 = 128. Sixteen-bit samples need the 64-bit product, since 65535 * 65535 * 2 does not
// fit in 32 bits.
uint32_t Unpremultiplied(uint32_t c, uint32_t a, uint32_t max) {
  // Zero alpha leaves no colour to recover and would divide by zero; the PNG is expected to hold 0
  // there.
  if (a == 0) return 0;
  return std::min<uint32_t>(max, uint32_t((uint64_t(c) * max * 2 + a) / (2 * uint64_t(a))));
}

TEST_F(OutputFormats, PamHoldsTheDeliveredSamplesAndPngTheirStraightForm) {
  for (const char* depth : {"8", "16", "32"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    ASSERT_EQ(Render({"--depth", depth, "-o", "c.pam", "cross.txt"}).status, 0);
    ASSERT_EQ(Render({"--depth", depth, "-o", "c.png", "cross.txt"}).status, 0);
    const auto pam = ReadPam(dir / "c.pam");
    const auto png = ReadPng(dir / "c.png");
    ASSERT_TRUE(pam && png);
    // Depth 32 is expected as 16-bit samples too, in PAM and PNG alike; only depth 8 has a maximum
    // of 255.
    const bool wide = std::string(depth) != "8";
    const uint32_t max = wide ? 65535 : 255;
    EXPECT_EQ(pam->maxval, int(max));
    EXPECT_EQ(pam->tupltype, "RGB_ALPHA");
    EXPECT_EQ(pam->raster.width, 1024);
    EXPECT_EQ(pam->raster.height, 768);
    EXPECT_EQ(png->bits, wide ? 16 : 8);
    EXPECT_EQ(png->channels, 4);
    ASSERT_EQ(png->samples.size(), pam->raster.samples.size());

    int partial = 0, painted = 0;
    for (size_t i = 0; i < pam->raster.samples.size(); i += 4) {
      const auto a = uint32_t(pam->raster.samples[i + 3]);
      if (a) ++painted;
      if (a && a < max) ++partial;
      if (wide) {
        // 65535 is 255 * 257, so widening by 257 maps the byte range exactly onto the 16-bit one:
        // 128 becomes 32896. Depth 32 must obey this as well.
        ASSERT_EQ(a % 257, 0u) << "16-bit samples are bytes times 257";
      }
      ASSERT_EQ(png->samples[i + 3], a);
      for (int k = 0; k < 3; ++k) {
        const auto c = uint32_t(pam->raster.samples[i + k]);
        // This also bounds the quotient in Unpremultiplied by max, so the clamp there cannot hide
        // a wrong sample.
        ASSERT_LE(c, a) << "premultiplied";
        ASSERT_EQ(uint32_t(png->samples[i + k]), Unpremultiplied(c, a, max)) << "sample " << i + k;
      }
    }
    // Without these counts an empty picture would pass, as zeros agree with zeros in both files.
    EXPECT_GT(painted, 10000);
    EXPECT_GT(partial, 1000) << "the fixture should exercise partial alpha";
  }
}

TEST_F(OutputFormats, StrokeLandsWhereTheViewMatrixPutsIt) {
  ASSERT_EQ(Render({"-o", "red.pam", "red.txt"}).status, 0);
  const auto pam = ReadPam(dir / "red.pam");
  ASSERT_TRUE(pam);
  const Raster& r = pam->raster;
  EXPECT_EQ(r.At(200, 100, 3), 255);  // on the stroke: opaque red
  EXPECT_EQ(r.At(200, 100, 0), 255);
  EXPECT_EQ(r.At(200, 100, 1), 0);
  EXPECT_EQ(r.At(200, 100, 2), 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r.At(200, 300, k), 0) << "far from the stroke";
    EXPECT_EQ(r.At(0, 0, k), 0);
  }
}

TEST_F(OutputFormats, SizeAndScaleOptions) {
  const struct {
    std::vector<std::string> args;
    int width, height;
  } cases[] = {
      {{"--rows", "300", "--columns", "500"}, 500, 300},
      {{"--scale", "0.5"}, 512, 384},
      {{"--scale", "0.3"}, 307, 230},  // round(307.2), round(230.4)
      // One of width and height keeps the shape of 1024 columns to 768 rows.
      {{"-W", "512"}, 512, 384},
      {{"--width", "1001"}, 1001, 751},  // 750.75 rounds up
      {{"-H", "300"}, 400, 300},
      {{"--height", "7"}, 9, 7},  // 9.33
      {{"-W", "100", "-H", "50"}, 100, 50},
      {{"-H", "1", "-W", "1"}, 1, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "s.pam", "red.txt"});
    ASSERT_EQ(Render(args).status, 0);
    const auto pam = ReadPam(dir / "s.pam");
    ASSERT_TRUE(pam);
    EXPECT_EQ(pam->raster.width, c.width);
    EXPECT_EQ(pam->raster.height, c.height);
  }
}

TEST_F(OutputFormats, TiffKeepsEveryDepthWithAssociatedAlpha) {
  // The 8-bit PAM is the reference for all three depths, so the deeper files must hold the same
  // bytes rescaled, not finer values.
  ASSERT_EQ(Render({"--depth", "8", "-o", "c8.pam", "cross.txt"}).status, 0);
  const auto reference = ReadPam(dir / "c8.pam");
  ASSERT_TRUE(reference);
  for (const char* depth : {"8", "16", "32"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    ASSERT_EQ(Render({"--depth", depth, "-o", "c.tif", "cross.txt"}).status, 0);
    const auto tiff = ReadTiff(dir / "c.tif");
    ASSERT_TRUE(tiff);
    const int d = std::atoi(depth);
    EXPECT_EQ(tiff->raster.bits, d);
    EXPECT_EQ(tiff->raster.channels, 4);
    EXPECT_EQ(tiff->sampleFormat, d == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    // Exactly one extra sample, marked as associated: in TIFF that means the colours are already
    // multiplied by alpha, as in the PAM.
    EXPECT_EQ(tiff->extraSamples, std::vector<uint16_t>{EXTRASAMPLE_ASSOCALPHA});
    ASSERT_EQ(tiff->raster.samples.size(), reference->raster.samples.size());
    for (size_t i = 0; i < tiff->raster.samples.size(); ++i) {
      const double byte = reference->raster.samples[i];
      // The division is done in float and only then widened, which lets the comparison be exact;
      // dividing in double would differ in the last bits. Byte 128 is expected as 128, 32896 or
      // about 0.50196.
      const double expected = d == 8 ? byte : d == 16 ? byte * 257 : double(float(byte) / 255.0f);
      ASSERT_EQ(tiff->raster.samples[i], expected) << "sample " << i;
    }
  }
}

TEST_F(OutputFormats, BackgroundFlattensEveryRasterFormatToRgb) {
  ASSERT_EQ(Render({"-o", "c.pam", "cross.txt"}).status, 0);
  const auto premultiplied = ReadPam(dir / "c.pam");
  ASSERT_TRUE(premultiplied);
  const uint32_t bg[3] = {0x20, 0x80, 0xff};
  for (const char* name : {"flat.png", "flat.pam", "flat.tif"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Render({"--background", "#2080FF", "-o", name, "cross.txt"}).status, 0);
    // Stays empty when the PNG cannot be read, which the check after the branches catches before
    // any sample is touched.
    std::optional<Raster> flat;
    if (std::string(name) == "flat.png") flat = ReadPng(dir / name);
    if (std::string(name) == "flat.pam") {
      const auto p = ReadPam(dir / name);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->tupltype, "RGB");
      flat = p->raster;
    }
    if (std::string(name) == "flat.tif") {
      const auto t = ReadTiff(dir / name);
      ASSERT_TRUE(t);
      EXPECT_TRUE(t->extraSamples.empty());
      flat = t->raster;
    }
    ASSERT_TRUE(flat);
    ASSERT_EQ(flat->channels, 3);
    for (size_t p = 0; p < size_t(flat->width) * flat->height; ++p) {
      const auto a = uint32_t(premultiplied->raster.samples[4 * p + 3]);
      for (int k = 0; k < 3; ++k) {
        const auto c = uint32_t(premultiplied->raster.samples[4 * p + k]);
        // c already carries its alpha, so only the background is weighted, by 255 - a, and the sum
        // is rounded once. With c 100, a 200 and background 128 this is (2 * (25500 + 7040) + 255)
        // / 510 = 128, from 127.6.
        const uint32_t expected = (2 * (c * 255 + bg[k] * (255 - a)) + 255) / 510;
        ASSERT_EQ(uint32_t(flat->samples[3 * p + k]), expected) << "pixel " << p;
      }
    }
  }
  // A named colour and the short form.
  ASSERT_EQ(Render({"--background", "white", "-o", "w.png", "red.txt"}).status, 0);
  ASSERT_EQ(Render({"--background", "#fff", "-o", "w3.png", "red.txt"}).status, 0);
  // Whole files are compared, so the spelling of the colour must leave no trace in the PNG beyond
  // its pixels.
  EXPECT_EQ(ReadFile(dir / "w.png"), ReadFile(dir / "w3.png"));
  const auto white = ReadPng(dir / "w.png");
  ASSERT_TRUE(white);
  EXPECT_EQ(white->At(0, 0, 0), 255);
  // Green tells the red stroke from the white around it; the red channel is 255 in both.
  EXPECT_EQ(white->At(200, 100, 1), 0);
}

TEST_F(OutputFormats, SvgCarriesThePolygonsUnderTheViewMatrix) {
  ASSERT_EQ(Render({"--rows", "600", "--columns", "800", "-o", "c.svg", "cross.txt"}).status, 0);
  ASSERT_EQ(Render({"--rows", "600", "--columns", "800", "-o", "c.pam", "cross.txt"}).status, 0);
  const auto svg = ReadSvg(dir / "c.svg");
  const auto pam = ReadPam(dir / "c.pam");
  ASSERT_TRUE(svg && pam);
  EXPECT_TRUE(svg->wellFormed);
  EXPECT_EQ(svg->width, 800);
  EXPECT_EQ(svg->height, 600);
  EXPECT_EQ(svg->viewBox, "0 0 800 600");
  ASSERT_EQ(svg->matrices.size(), 1u);
  // A quarter turn scaled by 800 / 1024 = 600 / 768 = 0.78125: path point (300, 200) lands at x
  // 800 - 156.25 = 643.75 and y 234.375. The two tiny terms must be spelled out, because
  // EXPECT_FLOAT_EQ allows only a few units in the last place and a plain 0 would not match them.
  const std::array<double, 6> expected = {double(6.123234e-17f * 0.78125f), 0.78125, -0.78125,
                                          double(6.123234e-17f * 0.78125f), 800, 0};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(float(svg->matrices[0][k]), float(expected[k])) << k;

  // Nine significant digits: each printed number reads back as the float it was.
  for (const std::string& n : svg->numbers) {
    const float f = std::strtof(n.c_str(), nullptr);
    char again[32];
    // The text itself is compared, so a number must also be in the shortest form %.9g gives: 1.50
    // would come back as 1.5 and fail.
    std::snprintf(again, sizeof again, "%.9g", double(f));
    ASSERT_EQ(n, again);
  }

  // The area the paths cover on the output is the area the raster painted.
  ASSERT_GT(svg->paths.size(), 100u);
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  const auto& m = svg->matrices[0];
  for (const SvgPath& p : svg->paths) {
    // The paint at full strength; the opacity as the simulation left it,
    // never above the brush's.
    EXPECT_TRUE(p.fill == "#1e78dc" || p.fill == "#fab414") << p.fill;
    // SvgPath starts with opacity -1, so a path left at that default fails here.
    EXPECT_GE(p.opacity, 0.0);
    // The fill tells which stroke a path belongs to: #1e78dc is 30 120 220, drawn at 0.45, and
    // #fab414 is 250 180 20, drawn at 0.6.
    EXPECT_LE(p.opacity, p.fill == "#1e78dc" ? double(0.45f) : double(0.6f));
    EXPECT_EQ(p.rule, "nonzero");
    for (const auto& contour : p.contours)
      for (const auto& pt : contour) {
        const double x = m[0] * pt[0] + m[2] * pt[1] + m[4], y = m[1] * pt[0] + m[3] * pt[1] + m[5];
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  }
  int pMinX = 1 << 30, pMinY = 1 << 30, pMaxX = -1, pMaxY = -1;
  const Raster& r = pam->raster;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (r.At(x, y, 3) > 0) {
        // A pixel covers x to x + 1, so its far edge is what compares with a path coordinate: a
        // lone pixel at column 10 spans 10 to 11.
        pMinX = std::min(pMinX, x), pMaxX = std::max(pMaxX, x + 1);
        pMinY = std::min(pMinY, y), pMaxY = std::max(pMaxY, y + 1);
      }
  // A pixel touched only in part still counts whole, so the painted box may reach almost one pixel
  // past the path: an edge at 300.2 gives 301.
  EXPECT_NEAR(minX, pMinX, 1.0);
  EXPECT_NEAR(maxX, pMaxX, 1.0);
  EXPECT_NEAR(minY, pMinY, 1.0);
  EXPECT_NEAR(maxY, pMaxY, 1.0);
}

TEST_F(OutputFormats, FormatOptionOverridesTheExtension) {
  ASSERT_EQ(Render({"--format", "pam", "-o", "looks-like.png", "red.txt"}).status, 0);
  // rfind from position 0 can match only at the very start, where a PAM file has its P7 mark.
  EXPECT_EQ(ReadFile(dir / "looks-like.png").rfind("P7\n", 0), 0u);
  // With a directory as output the file name comes from the document and the extension from the
  // format, so red.txt becomes out/red.svg.
  ASSERT_EQ(Render({"--format", "svg", "-o", "out/", "red.txt"}).status, 0);
  EXPECT_TRUE(ReadSvg(dir / "out/red.svg"));
}

}  // namespace
}  // namespace tool_test
