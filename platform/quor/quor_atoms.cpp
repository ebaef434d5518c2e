// String atoms and the string interface. Texts are interned for the life of
// the library: an atom is the record of its text, counted; a record whose
// count falls to zero stays, so that addresses are never reused.
#include <string>
#include <unordered_map>

#include "platform/quor/quor_runtime.h"
#include "platform/quor/quor_state_p.h"

namespace quor {

namespace {

using AtomRecord = std::unordered_map<std::string, int32_t>::value_type;

// Node-based: a record and its text keep their address as the table grows.
std::unordered_map<std::string, int32_t>& Atoms() {
  static auto* atoms = new std::unordered_map<std::string, int32_t>();
  return *atoms;
}

AtomRecord* Record(const char* text) { return &*Atoms().try_emplace(text, 0).first; }

}  // namespace

const char* Intern(const char* text) { return Record(text)->first.c_str(); }

void* NewAtom(const char* text) {
  if (!text || !Allowed(faults().atomSuccesses)) return nullptr;
  AtomRecord* record = Record(text);
  ++record->second;
  ++counters().liveAtomRefs;
  return record;
}

void AddRefAtom(void* atom) {
  if (!atom) return;
  ++static_cast<AtomRecord*>(atom)->second;
  ++counters().liveAtomRefs;
}

void DeleteAtom(void* atom) {
  if (!atom) return;
  AtomRecord* record = static_cast<AtomRecord*>(atom);
  if (record->second <= 0) {
    ++counters().overReleases;
    return;
  }
  --record->second;
  --counters().liveAtomRefs;
}

const char* AtomText(void* atom) {
  return atom ? static_cast<AtomRecord*>(atom)->first.c_str() : "";
}

namespace {

extern "C" void* QuorNewStringAtom(const char* text) { return NewAtom(text); }
extern "C" void QuorDeleteStringAtom(void* atom) { DeleteAtom(atom); }
extern "C" const char* QuorGetCString(void* atom) { return AtomText(atom); }
extern "C" void QuorAddRefStringAtom(void* atom) { AddRefAtom(atom); }

}  // namespace

void RegisterStringInterface() {
  using namespace Quor_T_NMT;
  RegisterInterface(kStringInterface,
                    {{StringSlot::NewStringAtom, reinterpret_cast<void*>(&QuorNewStringAtom)},
                     {StringSlot::DeleteStringAtom, reinterpret_cast<void*>(&QuorDeleteStringAtom)},
                     {StringSlot::GetCString, reinterpret_cast<void*>(&QuorGetCString)},
                     {StringSlot::AddRef, reinterpret_cast<void*>(&QuorAddRefStringAtom)}});
}

}  // namespace quor
