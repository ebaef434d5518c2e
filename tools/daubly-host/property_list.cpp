/*
 * Decodes a property list from little-endian bytes into records that own their data, so the result
 * does not depend on the input buffer afterwards. ParsePropertyList walks the bytes with one
 * offset that never passes the size, which keeps its subtractions from wrapping. A caller picks a
 * record with Find and hands it to the reader for the type it expects; that reader checks the
 * data's length itself.
 */
#include "tools/daubly-host/property_list.h"

#include <cstring>

namespace registration {

namespace {

constexpr size_t kHeaderSize = 2 + 4 + 4;
constexpr size_t kPropertyHeaderSize = 4 + 4 + 4 + 4;
constexpr int16_t kKnownHeader = 1;

// Built byte by byte because fields may be unaligned: the version starts at offset 2. Widening to
// unsigned first keeps a high top byte out of a signed shift.
int32_t ReadInt32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return int32_t(v);
}

int16_t ReadInt16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

std::optional<PropertyList> Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return std::nullopt;
}

}  // namespace

const Property* PropertyList::Find(uint32_t key) const {
  for (const Property& p : properties) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

// The bytes 41 4E 52 56 give 0x56524E41, which CodeText shows as 'VRNA'.
uint32_t ReadCode(const uint8_t* bytes) { return uint32_t(ReadInt32(bytes)); }

std::string CodeText(uint32_t code) {
  std::string text = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned char c = static_cast<unsigned char>(code >> shift);
    if (c >= 0x20 && c < 0x7F) {
      text += char(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text + "'";
}

std::optional<PropertyList> ParsePropertyList(const uint8_t* bytes, size_t size, std::string* error) {
  if (bytes == nullptr || size < kHeaderSize) {
    return Fail(error, "the property list is shorter than its header");
  }
  int16_t header = ReadInt16(bytes);
  if (header != kKnownHeader) {
    return Fail(error, "unknown property list header " + std::to_string(header));
  }
  PropertyList list;
  list.version = ReadInt32(bytes + 2);
  int32_t count = ReadInt32(bytes + 6);
  // Each property needs at least its header: a count beyond that cannot be
  // right, and is refused before anything is reserved for it.
  if (count < 0 || size_t(count) > (size - kHeaderSize) / kPropertyHeaderSize) {
    return Fail(error, "property count " + std::to_string(count) + " does not fit the " +
                           std::to_string(size) + " bytes of the list");
  }
  list.properties.reserve(size_t(count));
  size_t at = kHeaderSize;
  for (int32_t i = 0; i < count; ++i) {
    // The count check allows for headers only, and earlier data uses up that room: 42 bytes pass
    // with a count of 2, but 4 data bytes in the first property leave just 12 here.
    if (size - at < kPropertyHeaderSize) {
      return Fail(error, "property " + std::to_string(i) + " is cut off in its header");
    }
    Property p;
    p.vendor = ReadCode(bytes + at);
    p.key = ReadCode(bytes + at + 4);
    p.id = ReadInt32(bytes + at + 8);
    int32_t length = ReadInt32(bytes + at + 12);
    at += kPropertyHeaderSize;
    if (length < 0 || size_t(length) > size - at) {
      return Fail(error, "property " + std::to_string(i) + " (" + CodeText(p.key) + ") claims " +
                             std::to_string(length) + " bytes of data, " + std::to_string(size - at) +
                             " are left");
    }
    p.data.assign(bytes + at, bytes + at + length);
    // The next header follows directly, with no rounding up, so the stored length has to include
    // any padding.
    at += size_t(length);
    list.properties.push_back(std::move(p));
  }
  return list;
}

std::optional<uint32_t> CodeData(const Property& property) {
  if (property.data.size() < 4) return std::nullopt;
  return ReadCode(property.data.data());
}

std::optional<std::string> PascalStringData(const Property& property) {
  if (property.data.empty()) return std::nullopt;
  size_t length = property.data[0];
  // Data is not empty here, so the subtraction cannot wrap. 03 41 42 43 00 gives "ABC" and drops
  // the padding.
  if (length > property.data.size() - 1) return std::nullopt;
  return std::string(property.data.begin() + 1, property.data.begin() + 1 + length);
}

std::optional<std::string> CStringData(const Property& property) {
  if (property.data.empty()) return std::nullopt;
  // The search stops at the end of the data. A lone NUL yields an empty string, not nullopt, so
  // callers must test for both.
  const void* end = std::memchr(property.data.data(), 0, property.data.size());
  if (end == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(property.data.data()),
                     static_cast<const char*>(end));
}

}  // namespace registration
