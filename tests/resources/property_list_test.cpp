// Reading a property list from a module the host did not build: every
// length is checked against the bytes that are there.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/host/plugin_protocol.h"
#include "tools/daubly-host/property_list.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Least significant byte first, so the code 'VRNX' lies in the buffer as X, N, R, V.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Ten bytes: a 16-bit header, a zero 32-bit word and the property count. The count is signed and
// independent of what is appended, so a case can claim -1 properties.
Bytes ListHeader(int16_t header, int32_t count) {
  Bytes b{uint8_t(header), uint8_t(uint16_t(header) >> 8)};
  Put32(b, 0);
  Put32(b, uint32_t(count));
  return b;
}

// Writes a 16-byte property header, then the data. The length is passed separately so that it can
// disagree with the data, and no padding is added: callers pass data already filled to four bytes.
void PutProperty(Bytes& b, const char (&key)[5], int32_t length, const Bytes& data) {
  Put32(b, FourCC("VRNX"));
  Put32(b, FourCC(key));
  Put32(b, 0);
  Put32(b, uint32_t(length));
  b.insert(b.end(), data.begin(), data.end());
}

registration::Property WithData(Bytes data) {
  registration::Property p;
  p.data = std::move(data);
  return p;
}

TEST(PropertyList, ReadsPropertiesInOrderAndIgnoresTrailingBytes) {
  Bytes b = ListHeader(1, 2);
  PutProperty(b, "kind", 4, {'A', 'N', 'R', 'V'});
  PutProperty(b, "wx86", 4, {'E', 'P', 0, 0});
  b.push_back(0xEE);  // beyond the list: the resource section may pad

  std::string error;
  std::optional<registration::PropertyList> list = registration::ParsePropertyList(b.data(), b.size(), &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->properties.size(), 2u);
  EXPECT_EQ(list->properties[0].vendor, FourCC("VRNX"));
  // The data bytes A, N, R, V are a little-endian word, hence 'VRNA'.
  EXPECT_EQ(registration::CodeData(*list->Find(FourCC("kind"))), FourCC("VRNA"));
  EXPECT_EQ(registration::CStringData(*list->Find(FourCC("wx86"))), "EP");
  EXPECT_EQ(list->Find(FourCC("catg")), nullptr);
}

TEST(PropertyList, RefusesWhatDoesNotFitItsBytes) {
  // Stops after 8 of the 16 header bytes, before the id and length.
  auto cutProperty = [] {
    Bytes b = ListHeader(1, 1);
    Put32(b, FourCC("VRNX"));
    Put32(b, FourCC("kind"));
    return b;
  };
  // Declares 8 bytes of data where only 4 remain.
  auto dataBeyondEnd = [] {
    Bytes b = ListHeader(1, 1);
    PutProperty(b, "kind", 8, {'A', 'N', 'R', 'V'});
    return b;
  };
  // Stored as 0xFFFFFFFC: read as unsigned it would be a huge length, read as signed it passes a
  // plain "not more than what is left" test.
  auto negativeLength = [] {
    Bytes b = ListHeader(1, 1);
    PutProperty(b, "kind", -4, {'A', 'N', 'R', 'V'});
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"shorter than the header", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"unknown header", ListHeader(2, 0)},
      {"negative count", ListHeader(1, -1)},
      {"count beyond the bytes", ListHeader(1, 0x7FFFFFFF)},
      {"cut in a property header", cutProperty()},
      {"data beyond the end", dataBeyondEnd()},
      {"negative data length", negativeLength()},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(registration::ParsePropertyList(c.bytes.data(), c.bytes.size(), &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // The error pointer is optional: a refusal with nowhere to put its message must still return
  // empty.
  EXPECT_FALSE(registration::ParsePropertyList(nullptr, 0, nullptr));
}

TEST(PropertyList, ValuesStayInsideTheirData) {
  EXPECT_EQ(registration::PascalStringData(WithData({3, 'a', 'b', 'c'})), "abc");
  EXPECT_EQ(registration::PascalStringData(WithData({0})), "");
  // The leading count promises 4 characters but 3 follow. A count of 0 is a valid empty string,
  // while no count byte at all is no value.
  EXPECT_EQ(registration::PascalStringData(WithData({4, 'a', 'b', 'c'})), std::nullopt);
  EXPECT_EQ(registration::PascalStringData(WithData({})), std::nullopt);
  // Without a terminating zero inside the data there is no string; bytes after the first zero are
  // ignored.
  EXPECT_EQ(registration::CStringData(WithData({'a', 'b', 'c', 'd'})), std::nullopt);
  EXPECT_EQ(registration::CStringData(WithData({})), std::nullopt);
  EXPECT_EQ(registration::CStringData(WithData({0, 'x'})), "");
  EXPECT_EQ(registration::CodeData(WithData({'A', 'N', 'R'})), std::nullopt);
}

TEST(PropertyList, CodeTextShowsTheCharactersInOrder) {
  EXPECT_EQ(registration::CodeText(FourCC("VRNA")), "'VRNA'");
  // From the top byte down: 0x41 is A, 0x00 and 0x0A are unprintable and become hex escapes, 0x42
  // is B.
  EXPECT_EQ(registration::CodeText(0x41000A42u), "'A\\x00\\x0aB'");
}

}  // namespace
