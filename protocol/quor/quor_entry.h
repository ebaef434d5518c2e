// The binding library's one entry: ordinal 5 of Quor.dll on Windows, a plain
// exported C symbol of libquor.so on Linux. Called without arguments, it
// yields the lookup function (interface, method and proc name to procedure,
// or null) that the plug-in's bootstrap takes, or null.
#pragma once

namespace Quor_T_NMT {

// lookupProc: (interface name, method name, proc name) -> procedure or null.
using LookupProc = void* (*)(const char* interfaceName, const char* methodName,
                             const char* procName);

}  // namespace Quor_T_NMT

extern "C" Quor_T_NMT::LookupProc QuorGetLookupProc(void);
