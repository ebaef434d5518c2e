// Client side of the interface-binding library: bootstrap and shutdown, and
// the counted references through which the plug-in holds graphics objects.
//
// Every library object is counted. A factory's result is adopted by one
// ObjectRef; a holder that shares an object takes a further reference; every
// holder releases its own. The holder keeps the object's procedure table
// beside it, so the engine never looks a table up on its own.
#pragma once

#include <cstdint>

#include "protocol/quor/quor_entry.h"

namespace Quor_T_NMT {

// Starts the binding with the function the binding library's entry yielded.
// True when started (also when it already was); false for a null function, a
// missing core procedure or interface, or a lazily initialised object that
// failed. Raises CQuorError "Missing Interface" for a container or memory
// interface that cannot be loaded.
bool Bootstrap(LookupProc lookup);
// Terminates the lazily initialised objects and forgets lookupProc; the
// procedure tables stay filled, so releases after it still reach the library.
void Shutdown();

// Which global procedure table an ObjectRef keeps beside its object.
enum class ObjectKind : uint8_t { Plain, ColorSpace, Image, Paint };

class ObjectRef {  // one counted reference to a library object (or null)
 public:
  ObjectRef() noexcept;
  // adopt = true takes over the caller's reference (a factory's result);
  // adopt = false counts the object up. A refused count raises CQuorError
  // "invalid container" and leaves nothing held.
  ObjectRef(void* object, bool adopt, ObjectKind kind = ObjectKind::Plain);
  ObjectRef(const ObjectRef& other);             // counts up, also a null object
  ObjectRef& operator=(const ObjectRef& other);  // counts up the new, releases the old
  ObjectRef(ObjectRef&& other) noexcept;         // no library call
  ObjectRef& operator=(ObjectRef&& other) noexcept;
  ~ObjectRef();  // releases, also a null object

  // References held for several holders that share one ObjectRef (the blob
  // lists): Hold takes one more, kept outside any ObjectRef, and raises as
  // a copy would; Unhold gives one such reference back; AdoptHeld turns one
  // into an ObjectRef of its own without a library call.
  void Hold() const;
  void Unhold() const noexcept;
  ObjectRef AdoptHeld() const noexcept;

  void* Get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  ObjectKind Kind() const noexcept { return kind_; }
  // The object's procedure table (ColorSpace, Image or Paint), fetched when the
  // reference was made to a non-null object; null otherwise.
  void* const* Table() const noexcept { return table_; }

 private:
  void* object_;
  void* const* table_;
  ObjectKind kind_;
};

struct GlobalTable;

class PortRef {  // the output port with its Port, GStatePort and RasterPort tables
 public:
  // Counts the port up and fetches its per-class Port and GStatePort tables
  // and the RasterPort table. Raises CQuorError "invalid container" for a
  // refused count or a class without valid tables, "couldn't get signature"
  // for a port without a class signature.
  explicit PortRef(void* port);
  ~PortRef();
  PortRef(const PortRef&) = delete;
  PortRef& operator=(const PortRef&) = delete;

  void* Get() const noexcept { return port_.Get(); }
  void* const* PortTable() const noexcept { return portTable_; }
  void* const* GStatePortTable() const noexcept { return gStatePortTable_; }
  GlobalTable* RasterPortTable() const noexcept { return rasterPortTable_; }

 private:
  ObjectRef port_;
  void* const* portTable_ = nullptr;
  void* const* gStatePortTable_ = nullptr;
  GlobalTable* rasterPortTable_ = nullptr;
};

// The graphics library's factories. Each returns the new object adopted, or a
// null reference when its creating interface cannot be loaded; a failure of
// the library is raised (RaiseLibraryError).
// The five options are packed, in order, into the flag bits 1, 2, 4, 8, 16.
ObjectRef NewBaseColorSpace(uint32_t family, bool o1, bool o2, bool o3, bool o4, bool o5);
ObjectRef NewAlloc(const ObjectRef& space, const int32_t bounds[4], uint32_t bits, uint32_t a,
                   uint32_t b, uint32_t c, uint32_t d, const ObjectRef& dictionary, uint32_t e);
ObjectRef NewConstantServer(const ObjectRef& space, const float components[4]);
ObjectRef NewImagePort(const ObjectRef& image);

}  // namespace Quor_T_NMT
