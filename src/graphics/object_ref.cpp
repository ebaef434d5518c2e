/*
 * Wraps the library's reference-counted objects and creates new ones through its factory
 * interfaces. An ObjectRef owns one reference and carries the procedure table chosen by its kind;
 * a PortRef adds the tables found for the port's own class. The factories load their interface,
 * call one slot, raise any error object, and hand the result to an adopting ObjectRef. They return
 * an empty ObjectRef when the interface cannot be loaded, so callers have to check for that.
 */
#include <utility>

#include "src/graphics/binding.h"
#include "src/graphics/errors.h"
#include "src/graphics/instance_tables.h"
#include "src/graphics/procedure_tables.h"
#include "src/graphics/proc_types.h"

namespace Quor_T_NMT {

namespace {

// A null result means the reference was not taken, either because the container refused the object
// or because the slot is empty. Callers use it as their validity test.
void* CountUp(void* object) {
  return CallSlot<ContainerAddRefProc>(CoreSlots(containerTable)[ContainerSlot::AddRef], object);
}

void Release(void* object) noexcept {
  CallSlot<ContainerReleaseProc>(CoreSlotsNoThrow(containerTable)[ContainerSlot::Release], object);
}

// Null for Plain, and also when the interface cannot be loaded, so a non-null object may still
// have no table. The load can raise as well.
void* const* TableFor(ObjectKind kind) {
  GlobalTable* table = nullptr;
  switch (kind) {
    case ObjectKind::Plain: return nullptr;
    case ObjectKind::ColorSpace: table = GetInterface(colorSpaceTable); break;
    case ObjectKind::Image: table = GetInterface(imageTable); break;
    case ObjectKind::Paint: table = GetInterface(paintTable); break;
  }
  return table ? table->slots : nullptr;
}

// Counted up even when null: the container refuses a null object.
void* CountedPort(void* port) {
  if (!CountUp(port)) RaiseQuorError("invalid container", "");
  return port;
}

}  // namespace

ObjectRef::ObjectRef() noexcept : object_(nullptr), table_(nullptr), kind_(ObjectKind::Plain) {}

ObjectRef::ObjectRef(void* object, bool adopt, ObjectKind kind)
    : object_(object), table_(nullptr), kind_(kind) {
  if (!object_) return;
  if (!adopt && !CountUp(object_)) {
    object_ = nullptr;
    RaiseQuorError("invalid container", "");
  }
  try {
    table_ = TableFor(kind_);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the reference is
    // given back here. This covers an adopted one too: the caller has given it up even when
    // construction fails.
    Release(object_);
    throw;
  }
}

ObjectRef::ObjectRef(const ObjectRef& other)
    : object_(other.object_), table_(other.table_), kind_(other.kind_) {
  // Copying an empty ObjectRef also ends up here, since counting up null fails; only a refused
  // non-null object is an error. The table pointer is copied, so no interface is loaded again.
  if (!CountUp(object_)) {
    object_ = nullptr;
    table_ = nullptr;
    if (other.object_) RaiseQuorError("invalid container", "");
  }
}

ObjectRef& ObjectRef::operator=(const ObjectRef& other) {
  if (this != &other) {
    // The copy is made first, so if it raises, this object keeps its old state. After the swaps
    // the old reference sits in the copy and is released with it.
    ObjectRef copy(other);
    std::swap(object_, copy.object_);
    std::swap(table_, copy.table_);
    std::swap(kind_, copy.kind_);
  }
  return *this;
}

ObjectRef::ObjectRef(ObjectRef&& other) noexcept
    : object_(other.object_), table_(other.table_), kind_(other.kind_) {
  other.object_ = nullptr;
  other.table_ = nullptr;
}

ObjectRef& ObjectRef::operator=(ObjectRef&& other) noexcept {
  if (this != &other) {
    // Swapping means the old object is not released here; it lives on in other until that is
    // assigned or destroyed.
    std::swap(object_, other.object_);
    std::swap(table_, other.table_);
    std::swap(kind_, other.kind_);
  }
  return *this;
}

ObjectRef::~ObjectRef() { Release(object_); }

// Takes a reference beyond the one this ObjectRef owns. Each successful Hold on an object needs
// exactly one Unhold or AdoptHeld to balance it: one owned reference becomes two, and AdoptHeld
// hands the second to a new ObjectRef without counting again.
void ObjectRef::Hold() const {
  if (!CountUp(object_) && object_) RaiseQuorError("invalid container", "");
}

void ObjectRef::Unhold() const noexcept { Release(object_); }

ObjectRef ObjectRef::AdoptHeld() const noexcept {
  // Fields are set directly because the adopting constructor would look the table up again and
  // could raise, which this noexcept method must not do.
  ObjectRef adopted;
  adopted.object_ = object_;
  adopted.table_ = table_;
  adopted.kind_ = kind_;
  return adopted;
}

// The port is counted up first, so one the container refuses is rejected before its signature is
// read. port_ is a complete member by then, so a raise from the body still releases the reference.
PortRef::PortRef(void* port) : port_(CountedPort(port), true) {
  portTable_ = GetInstanceTable(portList, port, PortFiller);
  gStatePortTable_ = GetInstanceTable(gStatePortList, port, GStatePortFiller);
  if (!portTable_ || !gStatePortTable_) RaiseQuorError("invalid container", "");
  // May be null without failing the constructor, unlike the two tables above.
  rasterPortTable_ = GetInterface(rasterPortTable);
}

PortRef::~PortRef() = default;

ObjectRef NewBaseColorSpace(uint32_t family, bool o1, bool o2, bool o3, bool o4, bool o5) {
  GlobalTable* table = GetInterface(newColorSpaceTable);
  if (!table) return ObjectRef();
  // Packs the options into one bit each, o1 lowest: o1 and o3 alone give 1 | 4 = 5, and all five
  // give 31.
  const uint32_t flags = (o1 ? 1u : 0u) | (o2 ? 2u : 0u) | (o3 ? 4u : 0u) | (o4 ? 8u : 0u) |
                         (o5 ? 16u : 0u);
  void* space = nullptr;
  void* error = CallSlot<NewBaseColorSpaceProc>(table->slots[NewColorSpaceSlot::NewBaseColorSpace],
                                                &space, family, flags);
  if (error) RaiseLibraryError(error);
  return ObjectRef(space, true, ObjectKind::ColorSpace);
}

ObjectRef NewAlloc(const ObjectRef& space, const int32_t bounds[4], uint32_t bits, uint32_t a,
                   uint32_t b, uint32_t c, uint32_t d, const ObjectRef& dictionary, uint32_t e) {
  GlobalTable* table = GetInterface(newImageTable);
  if (!table) return ObjectRef();
  void* image = nullptr;
  void* error = CallSlot<NewAllocProc>(table->slots[NewImageSlot::NewAlloc], &image, space.Get(),
                                       bounds, bits, a, b, c, d, dictionary.Get(), e);
  if (error) RaiseLibraryError(error);
  // Adopted without counting up, because the reference handed out by the factory becomes the
  // wrapper's own.
  return ObjectRef(image, true, ObjectKind::Image);
}

ObjectRef NewConstantServer(const ObjectRef& space, const float components[4]) {
  GlobalTable* table = GetInterface(newPaintTable);
  if (!table) return ObjectRef();
  void* paint = nullptr;
  void* error = CallSlot<NewConstantServerProc>(table->slots[NewPaintSlot::NewConstantServer],
                                                &paint, space.Get(), components);
  if (error) RaiseLibraryError(error);
  return ObjectRef(paint, true, ObjectKind::Paint);
}

ObjectRef NewImagePort(const ObjectRef& image) {
  GlobalTable* table = GetInterface(newRasterPortTable);
  if (!table) return ObjectRef();
  // The roles are reversed compared with the other factories: the port is the return value and the
  // error comes back through the pointer. It starts as null because an empty slot is not called
  // and would leave it unset.
  void* error = nullptr;
  void* port = CallSlot<NewImagePortProc>(table->slots[NewRasterPortSlot::NewImagePort],
                                          image.Get(), &error);
  if (error) RaiseLibraryError(error);
  return ObjectRef(port, true);
}

}  // namespace Quor_T_NMT
