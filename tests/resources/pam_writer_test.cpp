// The PAM form of a delivered image: exact header, samples as delivered in
// R, G, B, A order, big-endian above 8 bits, floats scaled to 16 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tools/daubly-host/pam_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero, so the result can be compared with file bytes
// directly.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The first argument is taken by value, so appending to it leaves the caller's bytes unchanged.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Does not check that the samples fit the size and depth; the refusal test relies on this to build
// images that contradict themselves.
host::DeliveredImage Image(int32_t rows, int32_t columns, int32_t depth, Bytes samples) {
  host::DeliveredImage image;
  image.rows = rows;
  image.columns = columns;
  image.depth = depth;
  image.samples = std::move(samples);
  return image;
}

// Stores the floats as their raw 4 bytes in the machine's own order. A valid image needs rows x
// columns x 4 values.
host::DeliveredImage FloatImage(int32_t rows, int32_t columns, const std::vector<float>& values) {
  Bytes samples(values.size() * 4);
  std::memcpy(samples.data(), values.data(), samples.size());
  return Image(rows, columns, 32, std::move(samples));
}

// A refusal is recorded as a failure but does not stop the test; the caller then compares against
// whatever EncodePam left in out.
Bytes Encode(const host::DeliveredImage& image) {
  Bytes out;
  EXPECT_TRUE(EncodePam(image, &out));
  return out;
}

TEST(PamWriter, Depth8WritesTheBytesAsDeliveredWidthFirst) {
  // 1 row, 2 columns: the header names columns as WIDTH.
  Bytes pixels{10, 20, 30, 255, 1, 2, 3, 4};
  EXPECT_EQ(Encode(Image(1, 2, 8, pixels)),
            Cat(Text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), pixels));
}

TEST(PamWriter, Depth16IsBigEndian) {
  // Delivered little-endian: 0x1234, 0xFFFF, 0x0001, 0x8000.
  Bytes delivered{0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80};
  // The bytes of each sample swap places: 0x34, 0x12 goes in and 0x12, 0x34 comes out.
  EXPECT_EQ(Encode(Image(1, 1, 16, delivered)),
            Cat(Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
                Bytes{0x12, 0x34, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00}));
}

TEST(PamWriter, FloatSamplesRoundToSixteenBits) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    uint16_t out;
  };
  // Values outside 0 to 1 clamp to the ends, infinities included. NaN needs its own case because
  // it compares false with both limits; it is expected to give 0. 1e-9 x 65535 is far below one
  // half and rounds to 0.
  const Case cases[] = {
      {0.0f, 0},         {1.0f, 65535},      {0.5f, 32768},  // 32767.5 rounds up
      {-0.25f, 0},       {2.0f, 65535},      {inf, 65535},   {-inf, 0},
      {std::nanf(""), 0}, {1e-9f, 0},        {1.0f / 65535.0f, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(PamSampleFromFloat(c.in), c.out) << c.in;

  // What the plug-in delivers at depth 32 is byte / 255: the file then
  // holds byte × 257, the same as at depth 16.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(PamSampleFromFloat(float(v) / 255.0f), v * 257) << v;

  // Follows the conversion into the file: 0.5 becomes 32768, which is 0x8000 and is written as
  // 0x80, 0x00, while NaN becomes two zero bytes.
  Bytes file = Encode(FloatImage(1, 1, {0.0f, 1.0f, 0.5f, std::nanf("")}));
  Bytes header = Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  EXPECT_EQ(file, Cat(header, Bytes{0, 0, 0xFF, 0xFF, 0x80, 0x00, 0, 0}));
}

TEST(PamWriter, RefusesImagesItCannotWriteFaithfully) {
  struct Case {
    const char* name;
    host::DeliveredImage image;
  };
  // Sizes must match exactly: 2 x 1 pixels at depth 8 need 8 bytes, not 7, and one pixel at depth
  // 16 needs 8, not 10. In the last case (2^31 - 1)^2 x 4 bytes comes to just under 2^64, beyond a
  // signed 64-bit count.
  const Case cases[] = {
      {"no rows", Image(0, 1, 8, {})},
      {"negative columns", Image(1, -1, 8, {})},
      {"depth 24", Image(1, 1, 24, Bytes(12))},
      {"samples short", Image(2, 1, 8, Bytes(7))},
      {"samples long", Image(1, 1, 16, Bytes(10))},
      {"rows × columns beyond any buffer", Image(0x7FFFFFFF, 0x7FFFFFFF, 8, Bytes(16))},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that an empty vector afterwards proves the refusal cleared it.
    Bytes out{1, 2, 3};
    EXPECT_FALSE(EncodePam(c.image, &out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    EXPECT_FALSE(WritePam(std::string(DAUBLY_BINARY_DIR) + "/refused.pam", c.image)) << c.name;
  }
  // Opening for reading creates nothing, so this stream fails when no case has left a file at the
  // shared path.
  std::ifstream refused(std::string(DAUBLY_BINARY_DIR) + "/refused.pam");
  EXPECT_FALSE(refused) << "a refused image leaves no file";
}

TEST(PamWriter, WritesTheEncodedBytesToTheFile) {
  host::DeliveredImage image = Image(2, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  std::string path = std::string(DAUBLY_BINARY_DIR) + "/pam_writer_test.pam";
  ASSERT_TRUE(WritePam(path, image));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), Encode(image));
  // Closed before the removal, because Windows does not normally delete a file that is still open.
  in.close();
  std::remove(path.c_str());

  // A missing folder is not created on the way; the call reports failure through its return value.
  EXPECT_FALSE(WritePam(std::string(DAUBLY_BINARY_DIR) + "/no-such-folder/x.pam", image));
}

}  // namespace
