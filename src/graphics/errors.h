// Exceptions of the binding layer. A library procedure reports failure by
// handing back an error object of the binding library; each one, and each
// failure of the binding itself, becomes one of these exceptions:
//   CQuorError        every error object except out-of-memory, and the
//                     binding's own failures; what() is the error's message;
//   BadAllocation     (a std::bad_alloc) out-of-memory of the library
//                     (component "Tarn", ID 1) or of the binding;
//   TarnException     a procedure-table node size beyond 32 bits.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

namespace Quor_T_NMT {

class AtomRef;

class CQuorError : public std::exception {
 public:
  CQuorError() noexcept;                            // no error object
  explicit CQuorError(void* errorObject) noexcept;  // adopts the reference
  explicit CQuorError(uint32_t code);               // the library's core error `code`
  // A new error object of the library; the binding passes 0, 0, 0.
  CQuorError(const char* message, const char* component, int32_t a, int32_t b, int32_t c);
  CQuorError(const CQuorError& other) noexcept;  // error AddRef, also for null
  CQuorError& operator=(const CQuorError& other) noexcept;
  ~CQuorError() override;  // error Release, also for null

  // The error's message; "Invalid CQuorError" without an error object.
  const char* what() const noexcept override;
  // The error's component; the empty text without an error object.
  AtomRef Component() const;
  // Whether the component is exactly `component` and the ID is `id`.
  bool IsError(const char* component, int32_t id) const;
  void* ErrorObject() const noexcept { return errorObject_; }

 private:
  void* errorObject_;
};

class TarnException : public std::exception {
 public:
  TarnException() noexcept;
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
};

// The standard out-of-memory exception, with the text "bad allocation" on
// every platform.
class BadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

[[noreturn]] void RaiseOutOfMemory();
// Raises the error object (adopted) as BadAllocation for "Tarn"/1, else as
// CQuorError holding the one reference.
[[noreturn]] void RaiseLibraryError(void* errorObject);
// Raises CQuorError(message, component, 0, 0, 0).
[[noreturn]] void RaiseQuorError(const char* message, const char* component);

}  // namespace Quor_T_NMT
