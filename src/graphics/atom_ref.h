// One counted reference to a string atom of the binding library, with the
// atom's C text beside it.
#pragma once

namespace Quor_T_NMT {

class AtomRef {
 public:
  AtomRef() noexcept : atom_(nullptr), text_(nullptr) {}
  // atom = NewStringAtom(text); a null atom raises BadAllocation.
  explicit AtomRef(const char* text);
  // Counts a non-null atom up unless adopted.
  AtomRef(void* atom, bool adopt) noexcept;
  AtomRef(const AtomRef& other) noexcept;
  AtomRef& operator=(const AtomRef& other) noexcept;
  AtomRef(AtomRef&& other) noexcept;
  AtomRef& operator=(AtomRef&& other) noexcept;
  ~AtomRef();  // DeleteStringAtom for a non-null atom

  void* Atom() const noexcept { return atom_; }
  const char* Text() const noexcept { return text_; }
  // Drops the atom without calling the library.
  void Forget() noexcept { atom_ = nullptr, text_ = nullptr; }

 private:
  void* atom_;
  const char* text_;
};

}  // namespace Quor_T_NMT
