// The stand-in binding library's object model, shared with the stand-in
// graphics library that is linked into the same module: counted objects with
// an interned class signature, per-class methods for GetMethod, error
// objects, string atoms and the procedure registry behind lookupProc.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/quor/interface_names.h"

namespace quor {

class ObjectClass;

// Every counted object starts with this header. The class signature word sits
// one pointer after the primary instance, as the binding expects.
struct Object {
  const ObjectClass* objectClass;
  int32_t refCount;
  const void* primaryInstance;
  const char* signature;
};

int32_t PrimaryOffset();

struct SlotProcedure {
  uint32_t slot;
  void* procedure;
};

// Slots without their own procedure answer with this one, which does nothing
// and returns zero.
extern "C" void* QuorUnimplementedProc(void);

class ObjectClass {
 public:
  // signature: the class's text, interned here; null for a class without one.
  // kind: a tag shared by classes whose objects have the same layout.
  ObjectClass(const char* signature, void (*destroy)(Object*), const void* kind = nullptr);
  // GetMethod answers every pair of `names`, with `procedures` for their slots.
  void AddInterface(const Quor_T_NMT::InterfaceNames& names,
                    std::initializer_list<SlotProcedure> procedures);
  void* FindMethod(std::string_view method, std::string_view proc) const;

  const char* signature() const { return signature_; }
  const void* kind() const { return kind_; }
  void Destroy(Object* object) const { destroy_(object); }

 private:
  const char* signature_;
  void (*destroy_)(Object*);
  const void* kind_;
  // Looked up by views of the names: GetMethod allocates nothing, so that it
  // cannot fail for want of memory.
  struct NamePairLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return std::pair<std::string_view, std::string_view>(a.first, a.second) <
             std::pair<std::string_view, std::string_view>(b.first, b.second);
    }
  };
  std::map<std::pair<std::string, std::string>, void*, NamePairLess> methods_;
};

// The object gets one reference, its class and signature, and counts as live.
void InitObject(Object* object, const ObjectClass& objectClass);
void* AddRefObject(Object* object);  // null for a refused reference
void ReleaseObject(Object* object);

// False once the test fault on new library objects has spent its successes:
// the graphics library then answers the request for a new object with its
// out-of-memory error.
bool NewObjectAllowed();

// The object when it is one of `kind`'s, else null.
template <typename T>
T* ObjectOfKind(void* object, const void* kind) {
  auto* header = static_cast<Object*>(object);
  return header && header->objectClass->kind() == kind ? static_cast<T*>(header) : nullptr;
}

// Interned text: one address per text, for as long as the library is loaded.
// A string atom is a counted reference to interned text, so the C text of
// every atom made from the same text is the same address.
const char* Intern(const char* text);
void* NewAtom(const char* text);  // one reference; null when atoms fail
void AddRefAtom(void* atom);
void DeleteAtom(void* atom);
const char* AtomText(void* atom);  // "" for null

// Error objects: a message, a component and an ID. Never raises: an error
// that cannot be made is the core out-of-memory error (one more reference).
Object* NewErrorObject(const char* message, const char* component, int32_t id) noexcept;

// The registry behind lookupProc.
void RegisterProcedure(const char* interfaceName, const char* methodName, const char* procName,
                       void* procedure);
void RegisterInterface(const Quor_T_NMT::InterfaceNames& names,
                       std::initializer_list<SlotProcedure> procedures);
bool IsHidden(std::string_view procName);

}  // namespace quor
