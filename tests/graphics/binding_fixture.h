// Test support: the binding started on the stand-in libraries, every fault of
// the stand-ins cleared afterwards, and the stand-in's counters as deltas.
// All cases of an executable may run in one process (under Wine they do), so
// each case leaves the process-wide state as it found it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/quor/quor_testing.h"
#include "platform/vexil/vexil_testing.h"
#include "protocol/quor/quor_entry.h"
#include "src/graphics/binding.h"
#include "src/graphics/binding_state.h"

namespace daubly_test {

inline QuorTestingCounters Counters() {
  QuorTestingCounters counters{};
  QuorTestingGetCounters(&counters);
  return counters;
}

// Records every lookup the stand-in answers while it lives.
class LookupRecorder {
 public:
  struct Lookup {
    std::string interfaceName, methodName, procName;
  };
  LookupRecorder() { QuorTestingSetLookupHook(&Record, this); }
  ~LookupRecorder() { QuorTestingSetLookupHook(nullptr, nullptr); }
  std::vector<Lookup> lookups;

  std::vector<std::string> ProcsOf(const std::string& interfaceName) const {
    std::vector<std::string> procs;
    for (const Lookup& lookup : lookups)
      if (lookup.interfaceName == interfaceName) procs.push_back(lookup.procName);
    return procs;
  }

 private:
  static void Record(void* user, const char* interfaceName, const char* methodName,
                     const char* procName) {
    static_cast<LookupRecorder*>(user)->lookups.push_back(
        {interfaceName ? interfaceName : "", methodName ? methodName : "",
         procName ? procName : ""});
  }
};

inline void ClearFaults() {
  QuorTestingReset();
  VexilTestingSetPortClass(nullptr);
  VexilTestingSetFillError(nullptr, 0);
}

// The binding not started, faults cleared.
class UnstartedBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFaults();
    Quor_T_NMT::Shutdown();
    // The library registers its interfaces (and makes its core errors) at the
    // first call of its entry; counts are compared from there on.
    ASSERT_NE(QuorGetLookupProc(), nullptr);
  }
  void TearDown() override {
    ClearFaults();
    Quor_T_NMT::Shutdown();
  }
};

// The binding started on the stand-ins.
class StartedBinding : public UnstartedBinding {
 protected:
  void SetUp() override {
    UnstartedBinding::SetUp();
    ASSERT_TRUE(Quor_T_NMT::Bootstrap(QuorGetLookupProc()));
  }
};

}  // namespace daubly_test
