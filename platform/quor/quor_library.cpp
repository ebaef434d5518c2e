// The module's entry: ordinal 5 of Quor.dll (see Quor.def), a plain exported
// symbol of libquor.so. The first call registers every interface of the
// binding library and of the graphics library linked into it.
#include "platform/exception_state.h"
#include "platform/quor/quor_export.h"
#include "platform/quor/quor_state_p.h"
#include "platform/vexil/vexil_registration.h"
#include "protocol/quor/quor_entry.h"

namespace {

void RegisterEverything() {
  quor::RegisterCoreProcedures();
  quor::RegisterContainerInterface();
  quor::RegisterErrorInterface();
  quor::RegisterStringInterface();
  quor::RegisterMemoryInterface();
  vexil::RegisterProcedures();
}

}  // namespace

// Every render pass starts here, on the thread that then calls the library's
// procedures: their out-of-memory paths raise and catch inside the module.
extern "C" QUOR_EXPORT Quor_T_NMT::LookupProc QuorGetLookupProc(void) {
  platform::MakeThreadExceptionState();
  static const bool registered = (RegisterEverything(), true);
  (void)registered;
  if (quor::faults().entryYieldsNull) return nullptr;
  return &quor::QuorLookup;
}
