/*
 * Checks DeliverImage and ComputeDeliveryLayout without a host. RecordAdvanceState plays the host
 * callback: it copies the parameter block and the pixel bytes into seen while the call is still
 * running, because pixelData is expected to be null again once DeliverImage returns. The callback
 * takes no arguments, so it finds the block through the global current, which SetUp points at the
 * fixture's block. A test must set seen.byteCount before delivering.
 */
#include "src/host/image_delivery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// What the host saw when the plug-in called advanceStateProc.
struct Seen {
  int calls = 0;
  ParamBlock block{};
  std::vector<uint8_t> bytes;
  // Set by the test, not by the callback: how many bytes to copy from pixelData. It must not
  // exceed the delivered buffer, or the copy reads past its end.
  size_t byteCount = 0;
  int16_t answer = 0;
};
Seen seen;
ParamBlock* current = nullptr;

int16_t RecordAdvanceState() {
  ++seen.calls;
  seen.block = *current;
  const uint8_t* p = static_cast<const uint8_t*>(current->pixelData);
  seen.bytes.assign(p, p + seen.byteCount);
  return seen.answer;
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals outlive the fixture, so the counts and the answer of the previous test are
    // wiped here.
    seen = Seen{};
    block.advanceStateProc = RecordAdvanceState;
    block.channelCount = 4;
    current = &block;
  }
  ParamBlock block{};
};

TEST_F(Delivery, LayoutByDepth) {
  struct Case {
    int16_t depth;
    // Four interleaved channels of depth / 8 bytes: at depth 16 a pixel takes 4 x 2 = 8 bytes and
    // a row of 800 pixels 6400.
    int32_t pixelStride, rowStride;
  } cases[] = {{8, 4, 3200}, {16, 8, 6400}, {32, 16, 12800}};
  for (const Case& c : cases) {
    const DeliveryLayout layout = ComputeDeliveryLayout(c.depth, 800);
    EXPECT_EQ(layout.pixelStride, c.pixelStride) << c.depth;
    EXPECT_EQ(layout.rowStride, c.rowStride) << c.depth;
    EXPECT_EQ(layout.channelStride, 1) << c.depth;
  }
}

TEST_F(Delivery, EightBitBitmapGoesOverUnchangedInOneCall) {
  std::vector<uint8_t> bitmap = {1, 2, 3, 4, 255, 0, 128, 7};  // 1 row, 2 pixels
  seen.byteCount = bitmap.size();
  block.host32BitCoords = 1;
  const int16_t result = DeliverImage(block, bitmap.data(), {0, 0, 1, 2}, ComputeDeliveryLayout(8, 2));
  EXPECT_EQ(result, 0);
  ASSERT_EQ(seen.calls, 1);
  // Compares addresses, not contents: at depth 8 the caller's own bitmap is handed over, with no
  // copy in between.
  EXPECT_EQ(seen.block.pixelData, bitmap.data());
  EXPECT_EQ(seen.bytes, bitmap);
  EXPECT_EQ(seen.block.pixelStride, 4);
  EXPECT_EQ(seen.block.rowStride, 8);
  EXPECT_EQ(seen.block.channelStride, 1);
  EXPECT_EQ(seen.block.firstChannel, 0);
  EXPECT_EQ(seen.block.lastChannel, 4);  // the count itself
  EXPECT_EQ(seen.block.areaRect16.bottom, 1);
  EXPECT_EQ(seen.block.areaRect16.right, 2);
  EXPECT_EQ(seen.block.areaRect32.bottom, 1);
  EXPECT_EQ(seen.block.areaRect32.right, 2);
  EXPECT_EQ(block.pixelData, nullptr);
}

TEST_F(Delivery, WideDepthsDeriveEverySampleFromItsByte) {
  std::vector<uint8_t> bitmap = {0, 1, 128, 255};
  seen.byteCount = bitmap.size() * 2;
  DeliverImage(block, bitmap.data(), {0, 0, 1, 1}, ComputeDeliveryLayout(16, 1));
  ASSERT_EQ(seen.calls, 1);
  const std::vector<uint8_t> expected16 = {0, 0, 1, 1, 128, 128, 255, 255};  // v × 257, little-endian
  EXPECT_EQ(seen.bytes, expected16);
  EXPECT_EQ(seen.block.pixelStride, 8);

  // SetUp does not run between the two halves of this test, so the count restarts by hand.
  seen.calls = 0;
  seen.byteCount = bitmap.size() * 4;
  DeliverImage(block, bitmap.data(), {0, 0, 1, 1}, ComputeDeliveryLayout(32, 1));
  ASSERT_EQ(seen.calls, 1);
  float samples[4];
  // Copied instead of cast, since reading a byte vector through a float pointer would break the
  // aliasing rules.
  std::memcpy(samples, seen.bytes.data(), sizeof samples);
  EXPECT_EQ(samples[0], 0.0f);
  EXPECT_EQ(samples[1], 1.0f / 255.0f);
  EXPECT_EQ(samples[2], 128.0f / 255.0f);
  EXPECT_EQ(samples[3], 1.0f);
  EXPECT_EQ(seen.block.pixelStride, 16);
  EXPECT_EQ(block.pixelData, nullptr);
}

TEST_F(Delivery, WithoutThirtyTwoBitCoordinatesOnlyTheSixteenBitRectangleIsWritten) {
  block.host32BitCoords = 0;
  // A marker that this 2 x 3 delivery would not produce: finding -7 afterwards shows that the
  // 32-bit rectangle was left alone.
  block.areaRect32 = Rect32{-7, -7, -7, -7};
  std::vector<uint8_t> bitmap(4 * 3 * 2);
  seen.byteCount = bitmap.size();
  DeliverImage(block, bitmap.data(), {0, 0, 2, 3}, ComputeDeliveryLayout(8, 3));
  EXPECT_EQ(seen.block.areaRect16.bottom, 2);
  EXPECT_EQ(seen.block.areaRect16.right, 3);
  EXPECT_EQ(seen.block.areaRect32.top, -7);
  EXPECT_EQ(seen.block.areaRect32.bottom, -7);
}

TEST_F(Delivery, HostResultIsPassedOnAndPixelDataClearedAfterAFailure) {
  // The recorder returns this value, and DeliverImage has to pass it on and still clear pixelData.
  seen.answer = -128;
  std::vector<uint8_t> bitmap(4);
  seen.byteCount = 4;
  EXPECT_EQ(DeliverImage(block, bitmap.data(), {0, 0, 1, 1}, ComputeDeliveryLayout(8, 1)), -128);
  EXPECT_EQ(block.pixelData, nullptr);
}

// A 16384 x 16384 bitmap is 1 GiB, which a 32-bit process can hold; its
// 32-bit float samples are 4 GiB, which a 32-bit size cannot even count.
// The delivery must fail as out of memory without touching the bitmap, not
// allocate the wrapped-around size and write past it.
TEST_F(Delivery, WideSamplesBeyondTheAddressSpaceAreOutOfMemory) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "sizes of 64 bits count every wide buffer";
  std::vector<uint8_t> bitmap(4);  // never read: the area's size is refused first
  // 16384 x 16384 pixels of 16 bytes make 2^32 bytes, one more than the largest 32-bit size, so an
  // unchecked product would wrap to 0.
  const int16_t result =
      DeliverImage(block, bitmap.data(), {0, 0, 16384, 16384}, ComputeDeliveryLayout(32, 16384));
  EXPECT_EQ(result, -108);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(block.pixelData, nullptr);
}

}  // namespace
