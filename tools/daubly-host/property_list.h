// Reading a plug-in's property list (the "PIPL" resource) as a host does
// before it calls the module: which kind of module it is, where it sits in
// the menus and the name of its entry point.
//
// The bytes come from a module the host did not build, so every length is
// checked against the bytes actually there: a malformed list is an error
// message, never a read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace registration {

struct Property {
  uint32_t vendor = 0;
  uint32_t key = 0;
  int32_t id = 0;
  std::vector<uint8_t> data;  // as stored: the padded length
};

struct PropertyList {
  int32_t version = 0;
  std::vector<Property> properties;

  // The first property with this key, or null.
  const Property* Find(uint32_t key) const;
};

// A four-character code as stored in both registration resources: the 32-bit
// little-endian word whose most significant byte is the first character.
uint32_t ReadCode(const uint8_t* bytes);
// 'VRNA' for the code of "VRNA"; unprintable bytes as \xNN.
std::string CodeText(uint32_t code);

// The list in bytes[0, size); nullopt, with the reason in *error when it is
// not null, unless the header is the known one (int16 1) and every property
// lies whole inside the bytes. Bytes after the last property are ignored.
std::optional<PropertyList> ParsePropertyList(const uint8_t* bytes, size_t size, std::string* error);

// A property's data read as one value; nullopt when the data is too short
// for it (a length byte beyond the data, no NUL terminator).
std::optional<uint32_t> CodeData(const Property& property);
std::optional<std::string> PascalStringData(const Property& property);
std::optional<std::string> CStringData(const Property& property);

}  // namespace registration
