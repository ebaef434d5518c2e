/*
 * Turns lists of typed items into a flat byte handle and back, and offers both directions as
 * tables of C-style procedures. A reader opens a handle, steps with the next-key procedure and
 * fetches the value of the item it stands on; a writer opens an empty list, appends items and gets
 * a handle on close. Tokens are raw state pointers, looked up in a process-wide set before use.
 * One mutex guards those sets, the observer and the close counter. Procedures report errors as
 * result codes, null or false.
 */
#include "platform/host/descriptor.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

#include "platform/host/support/host_support_testing.h"

namespace host {

// Fields that the kind does not use keep their defaults in these three makers, so items made from
// equal values compare equal.
DescriptorItem UnitFloatItem(uint32_t key, uint32_t unit, double value) {
  DescriptorItem item;
  item.key = key;
  item.kind = DescriptorItem::UnitFloat;
  item.unit = unit;
  item.number = value;
  return item;
}

DescriptorItem IntegerItem(uint32_t key, int32_t value) {
  DescriptorItem item;
  item.key = key;
  item.kind = DescriptorItem::Integer;
  item.integer = value;
  return item;
}

DescriptorItem StringItem(uint32_t key, std::string text) {
  DescriptorItem item;
  item.key = key;
  item.kind = DescriptorItem::String;
  item.text = std::move(text);
  return item;
}

namespace {

// Handle layout: magic, item count, then per item key, kind, unit, number,
// integer, text length and text, all in native byte order.
constexpr uint32_t kMagic = FourCC("DSC1");

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Reads forward through a byte range. A Take that asks for more than is left fails without moving
// or copying, so a short handle is never read past its end.
struct Cursor {
  const uint8_t* p;
  size_t left;
  bool Take(void* to, size_t n) {
    if (n > left) return false;
    std::memcpy(to, p, n);
    p += n;
    left -= n;
    return true;
  }
};

// `current` points into `items`, which does not change after opening, so the pointer holds until
// the token is closed. `next` is the index the following next-key call will serve.
struct ReadState {
  std::vector<DescriptorItem> items;
  size_t next = 0;
  const DescriptorItem* current = nullptr;
};

struct WriteState {
  std::vector<DescriptorItem> items;
};

// Tokens are pointers to these states; they are checked against the live
// set so that a stale or foreign token gets an error instead of a crash.
struct Tokens {
  // Held for lookups and changes of the members below, not while a state's items are used; a token
  // is therefore for one thread at a time.
  std::mutex mutex;
  std::unordered_set<ReadState*> reads;
  std::unordered_set<WriteState*> writes;
  PinnedRequestObserver observer = nullptr;
  int readCloseCalls = 0;
};

Tokens& Live() {
  // Never deleted, so calls made while the process exits still find it.
  static Tokens* tokens = new Tokens;
  return *tokens;
}

// The token is only compared as a pointer value, not dereferenced, until it is found in the set.
ReadState* FindRead(ReadToken token) {
  Tokens& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  auto* state = static_cast<ReadState*>(token);
  return live.reads.count(state) ? state : nullptr;
}

// Reads and writes have separate sets, so a read token handed to a write procedure is refused.
WriteState* FindWrite(WriteToken token) {
  Tokens& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  auto* state = static_cast<WriteState*>(token);
  return live.writes.count(state) ? state : nullptr;
}

// Read procedures.

ReadToken ReadOpen(Handle descriptor, uint32_t* /*keyList*/) {
  // Parsing copies the items, so the token no longer depends on the handle once it is open.
  std::optional<std::vector<DescriptorItem>> items = ParseDescriptorHandle(descriptor);
  if (!items) return nullptr;
  try {
    auto* state = new ReadState{std::move(*items)};
    Tokens& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.reads.insert(state);
    return state;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int16_t ReadClose(ReadToken token) {
  Tokens& live = Live();
  auto* state = static_cast<ReadState*>(token);
  {
    std::lock_guard<std::mutex> lock(live.mutex);
    // Counted before the check, so closes of null or unknown tokens count too.
    ++live.readCloseCalls;
    // Lookup and removal are one step under the lock: of two closes of the same token, one deletes
    // the state and the other gets the error.
    if (live.reads.erase(state) == 0) return kDescriptorBadToken;
  }
  delete state;
  return 0;
}

// Moves to the next item and reports its key and type; any out pointer may be null. With two items
// the calls return true, true, false.
Boolean ReadNextKey(ReadToken token, uint32_t* key, uint32_t* type, int32_t* flags) {
  ReadState* state = FindRead(token);
  if (state == nullptr) return false;
  if (state->next >= state->items.size()) {
    // Past the end there is no current item, so the value procedures fail instead of repeating the
    // last one.
    state->current = nullptr;
    return false;
  }
  state->current = &state->items[state->next++];
  if (key) *key = state->current->key;
  if (type) {
    switch (state->current->kind) {
      case DescriptorItem::UnitFloat: *type = kTypeUnitFloat; break;
      case DescriptorItem::Integer: *type = kTypeInteger; break;
      case DescriptorItem::String: *type = kTypeText; break;
    }
  }
  if (flags) *flags = 0;
  return true;
}

// Null for an unknown token, and also before the first next-key call and after the last item; the
// value procedures report all of these as a bad token. Reading does not advance, so a value can be
// read again.
const DescriptorItem* Current(ReadToken token) {
  ReadState* state = FindRead(token);
  return state ? state->current : nullptr;
}

int16_t ReadInteger(ReadToken token, int32_t* value) {
  const DescriptorItem* item = Current(token);
  if (item == nullptr) return kDescriptorBadToken;
  if (value == nullptr) return kDescriptorBadArgument;
  if (item->kind != DescriptorItem::Integer) return kDescriptorWrongType;
  *value = item->integer;
  return 0;
}

int16_t ReadString(ReadToken token, uint8_t* buffer256) {
  const DescriptorItem* item = Current(token);
  if (item == nullptr) return kDescriptorBadToken;
  if (buffer256 == nullptr) return kDescriptorBadArgument;
  if (item->kind != DescriptorItem::String) return kDescriptorWrongType;
  // The result is a Pascal string, a length byte and then the text without a closing zero. A text
  // of 300 bytes is cut to 255, which just fills the 256-byte buffer.
  size_t n = item->text.size() < 255 ? item->text.size() : 255;
  buffer256[0] = uint8_t(n);
  std::memcpy(buffer256 + 1, item->text.data(), n);
  return 0;
}

// Pins the value to the bounds given (either may be null); a NaN passes
// through unpinned, as no comparison holds for it.
int16_t ReadPinnedUnitFloat(ReadToken token, const double* min, const double* max,
                            uint32_t* unit, double* value) {
  const DescriptorItem* item = Current(token);
  if (item == nullptr) return kDescriptorBadToken;
  PinnedRequestObserver observer;
  {
    Tokens& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    // Copied under the lock and called after it is released, so an observer may itself use
    // functions that take this mutex.
    observer = live.observer;
  }
  // Comes before the argument and type checks, so requests that then fail are seen as well. A
  // missing bound is reported as 0 with its flag false, and `unit` is read here as input before it
  // is overwritten below.
  if (observer) {
    observer(PinnedRequest{item->key, min ? *min : 0.0, max ? *max : 0.0, min != nullptr,
                           max != nullptr, unit ? *unit : 0u});
  }
  if (value == nullptr) return kDescriptorBadArgument;
  if (item->kind != DescriptorItem::UnitFloat) return kDescriptorWrongType;
  double v = item->number;
  // With bounds 1 and 300, a value of 5000 becomes 300. The upper bound is applied last and wins
  // if the two are crossed.
  if (min && v < *min) v = *min;
  if (max && v > *max) v = *max;
  *value = v;
  if (unit) *unit = item->unit;
  return 0;
}

// Write procedures.

WriteToken WriteOpen() {
  try {
    auto* state = new WriteState;
    Tokens& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.writes.insert(state);
    return state;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Ends the token in any case, even when no handle can be made. On success the caller owns the
// handle; a null `descriptor` means it is not wanted and it is freed here.
int16_t WriteClose(WriteToken token, Handle* descriptor) {
  Tokens& live = Live();
  auto* state = static_cast<WriteState*>(token);
  {
    std::lock_guard<std::mutex> lock(live.mutex);
    // Out of the set first, so no other call can find the state while it is turned into a handle
    // and deleted.
    if (live.writes.erase(state) == 0) return kDescriptorBadToken;
  }
  Handle made = MakeDescriptorHandle(state->items);
  delete state;
  if (descriptor) {
    *descriptor = made;
  } else {
    HostSupportFreeHandle(made);
  }
  return made ? 0 : int16_t(resultOutOfMemory);
}

// Adds at the end without looking for the key, so order is kept and a repeated key gives a second
// item.
int16_t Append(WriteToken token, DescriptorItem item) {
  WriteState* state = FindWrite(token);
  if (state == nullptr) return kDescriptorBadToken;
  try {
    state->items.push_back(std::move(item));
  } catch (const std::bad_alloc&) {
    return resultOutOfMemory;
  }
  return 0;
}

int16_t WriteInteger(WriteToken token, uint32_t key, int32_t value) {
  return Append(token, IntegerItem(key, value));
}

int16_t WriteUnitFloat(WriteToken token, uint32_t key, uint32_t unit, const double* value) {
  if (value == nullptr) return kDescriptorBadArgument;
  return Append(token, UnitFloatItem(key, unit, *value));
}

int16_t WriteString(WriteToken token, uint32_t key, const uint8_t* pascalString) {
  if (pascalString == nullptr) return kDescriptorBadArgument;
  // The length comes from the first byte, so zero bytes inside the text are kept.
  return Append(token, StringItem(key, std::string(reinterpret_cast<const char*>(pascalString + 1),
                                                   pascalString[0])));
}

}  // namespace

// There is one observer for the process: a new one replaces the old, and null turns reporting off.
void SetPinnedRequestObserver(PinnedRequestObserver observer) {
  Tokens& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.observer = observer;
}

// Writes every field for every kind, so an item takes 25 bytes plus its text. One item with a
// 5-byte text makes 8 + 25 + 5 = 38 bytes. The order must match ParseDescriptorHandle.
Handle MakeDescriptorHandle(const std::vector<DescriptorItem>& items) {
  std::vector<uint8_t> bytes;
  try {
    uint32_t count = uint32_t(items.size());
    Put(bytes, &kMagic, 4);
    Put(bytes, &count, 4);
    for (const DescriptorItem& item : items) {
      uint8_t kind = uint8_t(item.kind);
      uint32_t length = uint32_t(item.text.size());
      Put(bytes, &item.key, 4);
      Put(bytes, &kind, 1);
      Put(bytes, &item.unit, 4);
      Put(bytes, &item.number, 8);
      Put(bytes, &item.integer, 4);
      Put(bytes, &length, 4);
      Put(bytes, item.text.data(), length);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Handle sizes are signed 32-bit, so a larger list is refused before the cast.
  if (bytes.size() > size_t(INT32_MAX)) return nullptr;
  Handle h = HostSupportNewHostHandle(int32_t(bytes.size()));
  if (h) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

std::optional<std::vector<DescriptorItem>> ParseDescriptorHandle(Handle descriptor) {
  if (descriptor == nullptr) return std::nullopt;
  int32_t size = HostSupportHandleSize(descriptor);
  if (size < 0) return std::nullopt;
  Cursor in{reinterpret_cast<const uint8_t*>(*descriptor), size_t(size)};
  uint32_t magic = 0, count = 0;
  if (!in.Take(&magic, 4) || magic != kMagic || !in.Take(&count, 4)) return std::nullopt;
  std::vector<DescriptorItem> items;
  // Nothing is reserved from `count`, which comes from the handle: one that is too large ends at
  // the first field that cannot be read.
  for (uint32_t i = 0; i < count; ++i) {
    DescriptorItem item;
    uint8_t kind = 0;
    uint32_t length = 0;
    // The kind is checked before it is cast to the enum, and the length against the bytes left
    // before the text is copied. One bad item rejects the whole handle.
    if (!in.Take(&item.key, 4) || !in.Take(&kind, 1) || !in.Take(&item.unit, 4) ||
        !in.Take(&item.number, 8) || !in.Take(&item.integer, 4) || !in.Take(&length, 4) ||
        kind > DescriptorItem::String || length > in.left) {
      return std::nullopt;
    }
    item.kind = DescriptorItem::Kind(kind);
    item.text.assign(reinterpret_cast<const char*>(in.p), length);
    in.p += length;
    in.left -= length;
    items.push_back(std::move(item));
  }
  return items;
}

ReadDescriptorProcs* DescriptorReadProcs() {
  // Filled on the first call; later calls return the same table, so its address can be kept.
  static ReadDescriptorProcs procs = [] {
    ReadDescriptorProcs p{};
    p.version = 0;
    p.procCount = 19;
    p.open = ReadOpen;
    p.close = ReadClose;
    p.nextKey = ReadNextKey;
    p.getInteger = ReadInteger;
    p.getString = ReadString;
    p.getPinnedUnitFloat = ReadPinnedUnitFloat;
    return p;
  }();
  return &procs;
}

WriteDescriptorProcs* DescriptorWriteProcs() {
  static WriteDescriptorProcs procs = [] {
    WriteDescriptorProcs p{};
    p.version = 0;
    p.procCount = 15;
    p.open = WriteOpen;
    p.close = WriteClose;
    p.putInteger = WriteInteger;
    p.putUnitFloat = WriteUnitFloat;
    p.putString = WriteString;
    return p;
  }();
  return &procs;
}

int ReadCloseCalls() {
  Tokens& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  return live.readCloseCalls;
}

// Counts both directions; a run that closes what it opened brings the number back to where it was.
int OpenDescriptorTokens() {
  Tokens& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  return int(live.reads.size() + live.writes.size());
}

}  // namespace host
