// The largest image the graphics library allocates, known to hosts in
// advance so that they can refuse a size before asking for it.
#pragma once

#include <cstdint>

namespace vexil {

// Generous for the sizes a host asks for, and far below what would exhaust a
// 32-bit address space.
constexpr uint64_t kMaxImageBytes = sizeof(void*) >= 8 ? uint64_t{1} << 32 : uint64_t{1} << 30;

}  // namespace vexil
