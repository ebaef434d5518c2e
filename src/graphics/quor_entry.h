// The binding library's one entry: ordinal 5 of Quor.dll on Windows, a plain
// exported C symbol of libquor.so on Linux. Called without arguments, it
// yields the lookup function that Bootstrap takes, or null.
#pragma once

#include "src/graphics/binding.h"

extern "C" Quor_T_NMT::LookupProc QuorGetLookupProc(void);
