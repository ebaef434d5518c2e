// Registers the graphics library's interfaces with the binding library's
// registry; called once by the module's entry.
#pragma once

namespace vexil {

void RegisterProcedures();

}  // namespace vexil
