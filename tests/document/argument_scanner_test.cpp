// The scanner of text arguments: C's "%d" and "%f" rules, read alike on
// every build.

#include "src/document/argument_scanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Put into the target before each float scan. The rows that fail expect it back bit for bit, which
// shows that a failed conversion writes nothing.
constexpr float kUnset = -99.0f;

struct FloatCase {
  const char* text;
  // When false, value has to be kUnset, because the target is compared after failures too.
  bool converted;
  float value;  // any NaN matches a NaN
};

class FloatScanTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatScanTest, ReadsTheLongestNumber) {
  const FloatCase& c = GetParam();
  ArgumentScanner scan(c.text);
  float value = kUnset;
  ASSERT_EQ(scan.Float(value), c.converted);
  // A NaN is unequal even to itself, so the row can only ask whether the result is one.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(value));
  } else {
    // Comparing bits allows no rounding slack and tells the zeros apart: "-1e-50" must give -0.0f,
    // which == would also accept as 0.0f.
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.value)) << value;
  }
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// An exponent without digits is dropped, so "1e+x" reads as 1, and "0x" without hex digits reads
// as its 0. "0x1.8p1" is 1.5 * 2 = 3. Range is judged after the exponent is applied: 1e41 written
// out is beyond a float, yet with e-10 it gives 1e31. Overflow to infinity and underflow to a
// signed zero still count as converted.
INSTANTIATE_TEST_SUITE_P(
    Floats, FloatScanTest,
    ::testing::Values(FloatCase{" \t 1.5", true, 1.5f}, FloatCase{"+.5", true, 0.5f},
                      FloatCase{"-2.", true, -2.0f}, FloatCase{"1e", true, 1.0f},
                      FloatCase{"1e+x", true, 1.0f}, FloatCase{"2E-1", true, 0.2f},
                      FloatCase{"0.1", true, 0.1f},  // nearest float, not a double rounded twice
                      FloatCase{"0x1.8p1", true, 3.0f}, FloatCase{"-0X.8", true, -0.5f},
                      FloatCase{"0x", true, 0.0f}, FloatCase{"0xg", true, 0.0f},
                      FloatCase{"inf", true, kInf}, FloatCase{"-Infinity", true, -kInf},
                      FloatCase{"infin", true, kInf}, FloatCase{"NAN", true, kNaN},
                      FloatCase{"nan(0x1_a)", true, kNaN},
                      FloatCase{"1e999", true, kInf}, FloatCase{"-1e39", true, -kInf},
                      FloatCase{"3.4028235e38", true, std::numeric_limits<float>::max()},
                      FloatCase{"1e-999", true, 0.0f}, FloatCase{"-1e-50", true, -0.0f},
                      FloatCase{"1e-40", true, 1e-40f},  // subnormal, kept
                      FloatCase{"0.000000000000000000000000000000000000000000000000000001e60", true, 1e6f},
                      FloatCase{"100000000000000000000000000000000000000000e-10", true, 1e31f},
                      FloatCase{"1e-99999999999999999999", true, 0.0f},
                      FloatCase{"", false, kUnset}, FloatCase{"   ", false, kUnset},
                      FloatCase{"-", false, kUnset}, FloatCase{".", false, kUnset},
                      FloatCase{"+-1", false, kUnset}, FloatCase{"--1", false, kUnset},
                      FloatCase{"e5", false, kUnset}, FloatCase{"x1", false, kUnset}));

struct IntCase {
  const char* text;
  bool converted;
  int32_t value;
};

class IntScanTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntScanTest, ReadsDecimalIntegers) {
  ArgumentScanner scan(GetParam().text);
  // Plays the part of kUnset: the failing rows expect -99 back.
  int32_t value = -99;
  ASSERT_EQ(scan.Int(value), GetParam().converted);
  EXPECT_EQ(value, GetParam().value);
}

// Only decimal is read: "0x10" stops after its 0, and "007" is 7. A value out of range converts to
// the nearer limit, so 2147483648, one past INT32_MAX, gives INT32_MAX. A sign needs a digit right
// behind it, hence "- 1" fails.
INSTANTIATE_TEST_SUITE_P(
    Ints, IntScanTest,
    ::testing::Values(IntCase{"42", true, 42}, IntCase{"\t+7x", true, 7}, IntCase{"-0", true, 0},
                      IntCase{"12.9", true, 12}, IntCase{"0x10", true, 0}, IntCase{"007", true, 7},
                      IntCase{"2147483647", true, INT32_MAX}, IntCase{"-2147483648", true, INT32_MIN},
                      IntCase{"2147483648", true, INT32_MAX}, IntCase{"-99999999999999999999", true, INT32_MIN},
                      IntCase{"", false, -99}, IntCase{"+", false, -99}, IntCase{"- 1", false, -99},
                      IntCase{"1e3", true, 1}, IntCase{"x", false, -99}));

// Conversions follow one another along the line; after the first failure
// every later one fails and leaves its target alone.
TEST(ArgumentScanner, StopsAtTheFirstFailure) {
  // The second conversion takes 20 and stops at the "p", so the third starts there and fails; it
  // does not search ahead for the 30.
  ArgumentScanner scan("10 20px 30");
  int32_t a = 0, b = 0, c = -1;
  EXPECT_TRUE(scan.Int(a));
  EXPECT_TRUE(scan.Int(b));
  EXPECT_FALSE(scan.Int(c));  // "px"
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 20);
  EXPECT_EQ(c, -1);

  ArgumentScanner mixed("1.5e 2 x 4");
  float x = 0, y = 0, z = -1;
  EXPECT_TRUE(mixed.Float(x));   // "1.5", leaving "e 2 x 4"
  EXPECT_FALSE(mixed.Float(y));  // "e"
  EXPECT_FALSE(mixed.Float(z));
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, -1.0f);

  // Line breaks separate numbers as blanks do, so one scan can run across them.
  ArgumentScanner spaced("3\t\v\f\r\n4");
  EXPECT_TRUE(spaced.Float(x));
  EXPECT_TRUE(spaced.Float(y));
  EXPECT_EQ(y, 4.0f);
}

}  // namespace
