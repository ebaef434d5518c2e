/*
 * Keeps a library string atom alive through counted references, each AtomRef owning one. Copies
 * count the atom up, moves hand the reference over, and destruction gives it back. The text
 * pointer comes from the library and is copied along with the atom, not fetched again.
 */
#include "src/graphics/atom_ref.h"

#include "src/graphics/errors.h"
#include "src/graphics/procedure_tables.h"
#include "src/graphics/proc_types.h"

namespace Quor_T_NMT {

namespace {

const char* TextOf(void* atom) noexcept {
  if (!atom) return nullptr;
  return CallSlot<GetCStringProc>(CoreSlotsNoThrow(stringTable)[StringSlot::GetCString], atom);
}

void CountUp(void* atom) noexcept {
  if (atom) CallSlot<StringAddRefProc>(CoreSlotsNoThrow(stringTable)[StringSlot::AddRef], atom);
}

void Delete(void* atom) noexcept {
  if (atom)
    CallSlot<DeleteStringAtomProc>(CoreSlotsNoThrow(stringTable)[StringSlot::DeleteStringAtom], atom);
}

}  // namespace

AtomRef::AtomRef(const char* text) {
  atom_ = CallSlot<NewStringAtomProc>(CoreSlots(stringTable)[StringSlot::NewStringAtom], text);
  if (!atom_) RaiseOutOfMemory();
  text_ = TextOf(atom_);
}

// An adopted atom brings the caller's reference with it, so counting it up would leave one too
// many.
AtomRef::AtomRef(void* atom, bool adopt) noexcept : atom_(atom), text_(nullptr) {
  if (atom_ && !adopt) CountUp(atom_);
  text_ = TextOf(atom_);
}

AtomRef::AtomRef(const AtomRef& other) noexcept : atom_(other.atom_), text_(other.text_) {
  CountUp(atom_);
}

AtomRef& AtomRef::operator=(const AtomRef& other) noexcept {
  if (this != &other) {
    // Counted up before the old atom is released: if both hold the same atom, its count cannot
    // reach zero in between.
    CountUp(other.atom_);
    Delete(atom_);
    atom_ = other.atom_;
    text_ = other.text_;
  }
  return *this;
}

AtomRef::AtomRef(AtomRef&& other) noexcept : atom_(other.atom_), text_(other.text_) {
  // Leaves other null, so its destructor releases nothing.
  other.Forget();
}

AtomRef& AtomRef::operator=(AtomRef&& other) noexcept {
  if (this != &other) {
    Delete(atom_);
    atom_ = other.atom_;
    text_ = other.text_;
    other.Forget();
  }
  return *this;
}

AtomRef::~AtomRef() { Delete(atom_); }

}  // namespace Quor_T_NMT
