// Per-object procedure tables. A port carries its own implementation of the
// Port and GStatePort interfaces, so their procedures are found per object
// class through the container's GetMethod and cached in one node per class.
// Nodes are found by the address of the class signature text (the library
// interns it), so all objects of one class share one node.
#pragma once

#include <cstdint>

#include "protocol/quor/interface_names.h"
#include "src/graphics/atom_ref.h"
#include "src/graphics/lazy_terminate.h"
#include "src/graphics/linked_list.h"

namespace Quor_T_NMT {

class CQuorClientBase {
 public:
  virtual ~CQuorClientBase() = default;
};

class CQuorClientBasePMT : public CQuorClientBase {};

class QuorVTabGeneric;

struct QuorVTabListGeneric : no_construct_double_linked_list<QuorVTabGeneric> {
  uint32_t slotCount;
};

// One node per object class: the fields, then slotCount procedure slots in the
// same block. Allocated and freed through the binding's memory interface.
class QuorVTabGeneric
    : public double_linked_list_element<QuorVTabGeneric, CQuorClientBasePMT> {
 public:
  // Linked at the head of its list, with an empty signature.
  explicit QuorVTabGeneric(QuorVTabListGeneric& list) noexcept;
  // Releases the signature atom, unlinks the node; its memory goes back
  // through the memory interface's Free.
  ~QuorVTabGeneric() override;
  static void operator delete(void* block) noexcept;

  void** Slots() noexcept { return reinterpret_cast<void**>(this + 1); }

  AtomRef signature;
  uint32_t loadedAtCount = 0;
  bool valid = false;
};

// filler(object, required, slots) -> whether every required slot was found.
using Filler = bool (*)(void* object, bool required, void** slots);

// The object's slots for the list's interface, or null while its class's node
// is invalid.
void** GetInstanceTable(QuorVTabListGeneric& list, void* object, Filler filler);
void FillObjectTable(QuorVTabGeneric& node, void* object, Filler filler);
bool LoadTableByMethod(const InterfaceNames& names, void* object, bool required, void** slots);

bool PortFiller(void* object, bool required, void** slots);
bool GStatePortFiller(void* object, bool required, void** slots);

extern QuorVTabListGeneric portList;
extern QuorVTabListGeneric gStatePortList;

// The lazily terminated objects of static initialisation, in registration
// order; a walk of lazyList from the head meets them in reverse.
class CVexilGStatePortTerminate final : public LazyTerminate {
 public:
  bool Initialize() override { return true; }
  void Terminate() override;  // deletes every node of the GStatePort list
  void Forget() override;     // empties the list without deleting
};

class CVexilPortTerminate final : public LazyTerminate {
 public:
  bool Initialize() override { return true; }
  void Terminate() override;
  void Forget() override;
};

// The library's colour-conversion option keys, made at bootstrap.
class Vexil_CCO_keys final : private LazyTerminate {
 public:
  static constexpr int kKeyCount = 28;
  static const char* const kKeyNames[kKeyCount];

  Vexil_CCO_keys() noexcept = default;
  ~Vexil_CCO_keys() override;

  const AtomRef& Key(int index) const noexcept { return keys_[index]; }

 private:
  bool Initialize() override;
  void Terminate() override;
  void Forget() override;

  AtomRef keys_[kKeyCount];
};

extern CVexilGStatePortTerminate vexilGStatePortTerminate;
extern CVexilPortTerminate vexilPortTerminate;
extern Vexil_CCO_keys vexilCCOKeys;

}  // namespace Quor_T_NMT
