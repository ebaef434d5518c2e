// Descriptors made by the write procedures and served by the read
// procedures, as a plug-in calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/descriptor.h"
#include "platform/host/support/host_support_testing.h"

namespace {

using host::DescriptorItem;

const uint32_t kPxl = FourCC("#Pxl");

// The caller owns the returned handle and frees it with HostSupportFreeHandle. The second close
// must fail without touching h, since h still holds the result of the first.
Handle WriteThroughProcs() {
  WriteDescriptorProcs& w = *host::DescriptorWriteProcs();
  WriteToken token = w.open();
  EXPECT_NE(token, nullptr);
  double rows = 768.5;
  // The first byte is the length, so the zero at index 3 is content and the string reads back as
  // the five bytes "ab\0de".
  uint8_t name[256] = {5, 'a', 'b', '\0', 'd', 'e'};
  EXPECT_EQ(w.putUnitFloat(token, FourCC("Vrtc"), kPxl, &rows), 0);
  EXPECT_EQ(w.putInteger(token, FourCC("Dpth"), -7), 0);
  EXPECT_EQ(w.putString(token, FourCC("File"), name), 0);
  Handle h = nullptr;
  EXPECT_EQ(w.close(token, &h), 0);
  EXPECT_EQ(w.close(token, &h), host::kDescriptorBadToken) << "closed twice";
  return h;
}

TEST(Descriptor, WrittenItemsComeBackInOrder) {
  // The count is compared with itself at the end, so tokens already open elsewhere do not matter.
  // It matches only if both the write token and the read token below were given back.
  int tokens = host::OpenDescriptorTokens();
  Handle h = WriteThroughProcs();
  ASSERT_NE(h, nullptr);
  // The explicit length 5 is needed because building the string from the literal alone would stop
  // at the embedded zero.
  std::vector<DescriptorItem> expected = {
      host::UnitFloatItem(FourCC("Vrtc"), kPxl, 768.5),
      host::IntegerItem(FourCC("Dpth"), -7),
      host::StringItem(FourCC("File"), std::string("ab\0de", 5)),
  };
  EXPECT_EQ(host::ParseDescriptorHandle(h), expected);

  ReadDescriptorProcs& r = *host::DescriptorReadProcs();
  ReadToken token = r.open(h, nullptr);
  ASSERT_NE(token, nullptr);
  uint32_t key = 0, type = 0;
  // Starts at -1 so that the zero expected in the loop proves nextKey wrote it.
  int32_t flags = -1;
  std::vector<uint32_t> types;
  while (r.nextKey(token, &key, &type, &flags)) {
    types.push_back(type);
    EXPECT_EQ(flags, 0);
  }
  EXPECT_EQ(types, (std::vector<uint32_t>{host::kTypeUnitFloat, host::kTypeInteger, host::kTypeText}));
  EXPECT_FALSE(r.nextKey(token, &key, &type, &flags)) << "stays at the end";
  EXPECT_EQ(r.close(token), 0);
  EXPECT_EQ(host::OpenDescriptorTokens(), tokens);
  HostSupportFreeHandle(h);
}

TEST(Descriptor, ReadsPinTypeCheckAndCutStrings) {
  // One item per rule: above the upper bound, below the lower bound, not a number, an integer, and
  // a string longer than a length byte can count.
  std::vector<DescriptorItem> items = {
      host::UnitFloatItem(1, FourCC("#Rsl"), 5e9),
      host::UnitFloatItem(2, kPxl, -4),
      host::UnitFloatItem(3, kPxl, std::nan("")),
      host::IntegerItem(4, 99),
      host::StringItem(5, std::string(300, 'x')),
  };
  Handle h = host::MakeDescriptorHandle(items);
  ReadDescriptorProcs& r = *host::DescriptorReadProcs();
  ReadToken token = r.open(h, nullptr);
  const double lo = 1, hi = 2000000;
  uint32_t key, type;
  int32_t flags;

  ASSERT_TRUE(r.nextKey(token, &key, &type, &flags));
  // Preset to a unit other than the item's, so the check below shows that the call stored the
  // item's own unit. The value 5e9 comes back as the upper bound, 2000000.
  uint32_t unit = kPxl;
  double v = 0;
  EXPECT_EQ(r.getPinnedUnitFloat(token, &lo, &hi, &unit, &v), 0);
  EXPECT_EQ(v, hi);
  EXPECT_EQ(unit, FourCC("#Rsl"));
  int32_t integer = 123;
  // A getter of the wrong type reports it and leaves the output alone, so 123 survives.
  EXPECT_EQ(r.getInteger(token, &integer), host::kDescriptorWrongType);
  EXPECT_EQ(integer, 123);

  ASSERT_TRUE(r.nextKey(token, &key, &type, &flags));
  EXPECT_EQ(r.getPinnedUnitFloat(token, &lo, &hi, &unit, &v), 0);
  EXPECT_EQ(v, lo);
  // Getters do not advance: the same item is read twice, first pinned from -4 up to 1, then as it
  // was written. Only nextKey moves on.
  EXPECT_EQ(r.getPinnedUnitFloat(token, nullptr, nullptr, &unit, &v), 0);
  EXPECT_EQ(v, -4) << "no bounds, no pinning";

  ASSERT_TRUE(r.nextKey(token, &key, &type, &flags));
  EXPECT_EQ(r.getPinnedUnitFloat(token, &lo, &hi, &unit, &v), 0);
  // NaN passes through with a success code instead of being replaced by a bound.
  EXPECT_TRUE(std::isnan(v));

  ASSERT_TRUE(r.nextKey(token, &key, &type, &flags));
  EXPECT_EQ(r.getInteger(token, &integer), 0);
  EXPECT_EQ(integer, 99);
  v = 42;
  EXPECT_EQ(r.getPinnedUnitFloat(token, &lo, &hi, &unit, &v), host::kDescriptorWrongType);
  EXPECT_EQ(v, 42);

  ASSERT_TRUE(r.nextKey(token, &key, &type, &flags));
  // One length byte plus 255 characters fill the buffer exactly, so the 300 characters are cut to
  // 255 and the call still succeeds.
  uint8_t buffer[256] = {};
  EXPECT_EQ(r.getString(token, buffer), 0);
  EXPECT_EQ(buffer[0], 255);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), 255), std::string(255, 'x'));

  EXPECT_EQ(r.close(token), 0);
  HostSupportFreeHandle(h);
}

TEST(Descriptor, BadTokensAndHandlesAreRefused) {
  ReadDescriptorProcs& r = *host::DescriptorReadProcs();
  EXPECT_EQ(r.open(nullptr, nullptr), nullptr);
  Handle junk = HostSupportNewHostHandle(6);
  EXPECT_EQ(r.open(junk, nullptr), nullptr);
  HostSupportFreeHandle(junk);
  EXPECT_EQ(host::ParseDescriptorHandle(nullptr), std::nullopt);

  EXPECT_EQ(r.close(nullptr), host::kDescriptorBadToken);
  int32_t v = 0;
  EXPECT_EQ(r.getInteger(nullptr, &v), host::kDescriptorBadToken);
  uint32_t key, type;
  int32_t flags;
  EXPECT_FALSE(r.nextKey(nullptr, &key, &type, &flags));

  // Before the first key there is no current item.
  Handle h = host::MakeDescriptorHandle({host::IntegerItem(1, 2)});
  ReadToken token = r.open(h, nullptr);
  // The stored item is an integer, yet the answer is the bad token code until nextKey has selected
  // it.
  EXPECT_EQ(r.getInteger(token, &v), host::kDescriptorBadToken);
  r.close(token);
  HostSupportFreeHandle(h);

  WriteDescriptorProcs& w = *host::DescriptorWriteProcs();
  EXPECT_EQ(w.putInteger(nullptr, 1, 2), host::kDescriptorBadToken);
  Handle out = nullptr;
  EXPECT_EQ(w.close(nullptr, &out), host::kDescriptorBadToken);
  EXPECT_EQ(out, nullptr);
}

TEST(Descriptor, TruncatedHandleIsMalformed) {
  Handle h = host::MakeDescriptorHandle({host::StringItem(1, "hello")});
  int32_t size = HostSupportHandleSize(h);
  Handle cut = HostSupportNewHostHandle(size - 1);
  // A Handle points to a pointer to its data, hence the dereferences. Dropping just the last byte
  // must make the parser return nullopt, which is distinct from an empty list.
  std::memcpy(*cut, *h, size_t(size - 1));
  EXPECT_EQ(host::ParseDescriptorHandle(cut), std::nullopt);
  HostSupportFreeHandle(cut);
  HostSupportFreeHandle(h);
}

}  // namespace
