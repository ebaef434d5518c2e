// Intrusive doubly linked lists of the binding runtime. The lists are
// process-wide statics that must be usable before any dynamic initialiser
// runs (objects link themselves in from their constructors during static
// initialisation), so the list is an aggregate that needs no constructor:
// zero-initialised storage is an empty list.
#pragma once

#include <cstdint>

namespace Quor_T_NMT {

template <typename T>
struct no_construct_double_linked_list {
  T* head;
  uint32_t count;

  // New elements go to the head: a walk from the head meets them newest first.
  void LinkAtHead(T* element) noexcept {
    element->owner = this;
    element->previous = nullptr;
    element->next = head;
    if (head) head->previous = element;
    head = element;
    ++count;
  }

  void Unlink(T* element) noexcept {
    if (element->owner != this) return;
    if (element->previous) element->previous->next = element->next;
    else head = element->next;
    if (element->next) element->next->previous = element->previous;
    element->next = element->previous = nullptr;
    element->owner = nullptr;
    --count;
  }

  // Drops every element without touching it (used at unload).
  void Clear() noexcept {
    head = nullptr;
    count = 0;
  }
};

template <typename T, typename Base>
struct double_linked_list_element : Base {
  T* next = nullptr;
  T* previous = nullptr;
  no_construct_double_linked_list<T>* owner = nullptr;
};

}  // namespace Quor_T_NMT
