/*
 * Turns failures into C++ exceptions and manages the counted error object that a CQuorError
 * carries. Constructors adopt or create that object, copies share it by taking another reference,
 * and the destructor gives one back. Error objects from library calls enter through
 * RaiseLibraryError, which uses IsError to choose between BadAllocation and CQuorError.
 */
#include "src/graphics/errors.h"

#include "src/graphics/atom_ref.h"
#include "src/graphics/procedure_tables.h"
#include "src/graphics/proc_types.h"

namespace Quor_T_NMT {

namespace {

// Used by copying, destruction and what(), which are noexcept, so a failed table load must not
// escape from here.
void** ErrorSlots() noexcept { return CoreSlotsNoThrow(errorTable); }

// Byte by byte, up to and including the terminating zero.
bool SameText(const char* a, const char* b) noexcept {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    // Equality is tested first, so a zero in a means b ends there too: "Tarn" against "Tarnish"
    // fails at index 4, zero against 'i'.
    if (*a != *b) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace

CQuorError::CQuorError() noexcept : errorObject_(nullptr) {}

CQuorError::CQuorError(void* errorObject) noexcept : errorObject_(errorObject) {}

// An empty slot yields null; the exception then carries no error object and what() falls back to
// its constant.
CQuorError::CQuorError(uint32_t code)
    : errorObject_(CallSlot<GetCoreErrorProc>(CoreSlots(errorTable)[ErrorSlot::GetCoreError], code)) {}

CQuorError::CQuorError(const char* message, const char* component, int32_t a, int32_t b, int32_t c)
    : errorObject_(CallSlot<NewErrorProc>(CoreSlots(errorTable)[ErrorSlot::NewError], message,
                                          component, a, b, c)) {}

CQuorError::CQuorError(const CQuorError& other) noexcept
    : std::exception(other), errorObject_(other.errorObject_) {
  CallSlot<ErrorAddRefProc>(ErrorSlots()[ErrorSlot::AddRef], errorObject_);
}

CQuorError& CQuorError::operator=(const CQuorError& other) noexcept {
  if (this != &other) {
    // The incoming object is counted before the old one is released, so it cannot lose its last
    // reference in between.
    CallSlot<ErrorAddRefProc>(ErrorSlots()[ErrorSlot::AddRef], other.errorObject_);
    CallSlot<ErrorReleaseProc>(ErrorSlots()[ErrorSlot::Release], errorObject_);
    errorObject_ = other.errorObject_;
  }
  return *this;
}

CQuorError::~CQuorError() {
  CallSlot<ErrorReleaseProc>(ErrorSlots()[ErrorSlot::Release], errorObject_);
}

const char* CQuorError::what() const noexcept {
  // Without an error object the text is our own constant: an atom made for it
  // would be dropped before the caller reads the text.
  if (!errorObject_) return "Invalid CQuorError";
  void* atom = CallSlot<ErrorGetAtomProc>(ErrorSlots()[ErrorSlot::GetErrorMessage], errorObject_);
  const char* text;
  {
    AtomRef temporary(atom, false);
    AtomRef result(temporary);
    text = result.Text();
  }
  // The text is the atom's, which the error object keeps alive.
  return text ? text : "";
}

AtomRef CQuorError::Component() const {
  if (!errorObject_) return AtomRef("");
  void* atom = CallSlot<ErrorGetAtomProc>(ErrorSlots()[ErrorSlot::GetComponent], errorObject_);
  AtomRef temporary(atom, false);
  AtomRef result(temporary);
  return result;
}

bool CQuorError::IsError(const char* component, int32_t id) const {
  const AtomRef own = Component();
  if (!SameText(own.Text(), component)) return false;
  const int32_t ownId =
      errorObject_ ? CallSlot<ErrorGetIDProc>(ErrorSlots()[ErrorSlot::GetID], errorObject_) : 0;
  return ownId == id;
}

TarnException::TarnException() noexcept : std::exception(), message_("Math overflow exception") {}

void RaiseOutOfMemory() { throw BadAllocation(); }

void RaiseLibraryError(void* errorObject) {
  // The local owns the adopted reference on both paths. For BadAllocation its destructor releases
  // the error object; otherwise the thrown copy adds a reference and the local drops its own,
  // leaving one.
  CQuorError error(errorObject);
  if (error.IsError("Tarn", 1)) throw BadAllocation();
  throw error;
}

void RaiseQuorError(const char* message, const char* component) {
  throw CQuorError(message, component, 0, 0, 0);
}

}  // namespace Quor_T_NMT
