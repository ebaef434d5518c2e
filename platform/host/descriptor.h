// Scripting descriptors of the host stand-in: an ordered list of typed items
// kept in a handle, served to a plug-in through the read procedures and
// collected from it through the write procedures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/host/plugin_protocol.h"

namespace host {

struct DescriptorItem {
  uint32_t key = 0;
  enum Kind { UnitFloat, Integer, String } kind = Integer;
  uint32_t unit = 0;     // unit floats: a four-character unit code
  double number = 0;     // unit floats
  int32_t integer = 0;   // integers
  std::string text;      // strings: at most 255 bytes reach a plug-in
  bool operator==(const DescriptorItem&) const = default;
};

DescriptorItem UnitFloatItem(uint32_t key, uint32_t unit, double value);
DescriptorItem IntegerItem(uint32_t key, int32_t value);
DescriptorItem StringItem(uint32_t key, std::string text);

// Type codes that the next-key procedure reports.
constexpr uint32_t kTypeUnitFloat = FourCC("UntF");
constexpr uint32_t kTypeInteger = FourCC("long");
constexpr uint32_t kTypeText = FourCC("TEXT");

// Results of the procedures besides 0.
constexpr int16_t kDescriptorWrongType = -1700;  // the current item has another type
constexpr int16_t kDescriptorBadToken = -1701;   // null, closed or unknown token, or no current item
constexpr int16_t kDescriptorBadArgument = -1702;

// The bounds, unit and key of one pinned unit float read a plug-in asked for.
struct PinnedRequest {
  uint32_t key;
  double min, max;
  bool hadMin, hadMax;
  uint32_t unitIn;
};
using PinnedRequestObserver = void (*)(const PinnedRequest&);
void SetPinnedRequestObserver(PinnedRequestObserver observer);

// A descriptor handle (from the support library's host allocation) holding
// the items; null when memory runs out.
Handle MakeDescriptorHandle(const std::vector<DescriptorItem>& items);
// The items of a descriptor handle; nullopt for a null or malformed handle.
std::optional<std::vector<DescriptorItem>> ParseDescriptorHandle(Handle descriptor);

// The process-wide procedure tables handed to plug-ins.
ReadDescriptorProcs* DescriptorReadProcs();
WriteDescriptorProcs* DescriptorWriteProcs();

// Read and write tokens opened and not yet closed.
int OpenDescriptorTokens();
// Calls of the read close procedure so far, null tokens included.
int ReadCloseCalls();

}  // namespace host
