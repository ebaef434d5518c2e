// Objects that live from static initialisation to unload and hold library
// resources only while the binding is started: Bootstrap walks lazyList and
// calls Initialize on each, Shutdown calls Terminate. At unload each one
// unlinks itself and calls nothing in the library.
#pragma once

#include "src/graphics/linked_list.h"

namespace Quor_T_NMT {

class QuorDLLEParent {};

class LazyTerminate : public double_linked_list_element<LazyTerminate, QuorDLLEParent> {
 public:
  LazyTerminate() noexcept;  // links itself at the head of lazyList
  virtual ~LazyTerminate();  // unlinks itself
  virtual bool Initialize() = 0;
  virtual void Terminate() = 0;
  // Drops what it holds without calling the library.
  virtual void Forget() = 0;

  LazyTerminate(const LazyTerminate&) = delete;
  LazyTerminate& operator=(const LazyTerminate&) = delete;
};

extern no_construct_double_linked_list<LazyTerminate> lazyList;

}  // namespace Quor_T_NMT
