// Every allocation of the render pass refused in turn: the N-th operator new
// of selectorContinue fails, for every N until the pass no longer meets the
// refusal. Each refused pass must end as out-of-memory with nothing left
// behind, whether the allocation was the plug-in's or a stand-in library's
// (the host's own are not refused, see below). The documents leave paint wet at the end (the last drawing, the
// outlines still kept as recipes), step it, and share blobs between the
// layers of a binary document's undo.
//
// A program of its own: it replaces the global operator new, which the
// plug-in module and the stand-ins (shared libraries linked to the same C++
// runtime) then use as well. Linux only: a Windows module carries its own
// runtime and its own operator new.
#include <dlfcn.h>

#include <cstdlib>
#include <new>
#include <string>

#include "tests/reliability/import_harness.h"

namespace {

// Allocations left before one is refused; negative: none is.
long allocationsLeft = -1;
long refusals = 0;

// The host is this program: what it fails to allocate in its callbacks it
// goes without (a progress report unrecorded), which is its own affair. Only
// the allocations of the plug-in and the stand-in libraries count.
bool CalledFromThisProgram(const void* caller) {
  static const void* const programBase = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<const void*>(&CalledFromThisProgram), &info) ? info.dli_fbase
                                                                                : nullptr;
  }();
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fbase == programBase;
}

void* Allocate(std::size_t size, const void* caller) {
  if (allocationsLeft >= 0 && CalledFromThisProgram(caller)) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
  }
  if (allocationsLeft == 0) {
    allocationsLeft = -1;  // one refusal per pass: what follows is the unwinding
    ++refusals;
    throw std::bad_alloc();
  }
  if (allocationsLeft > 0) --allocationsLeft;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

EntryPointProc realEntry = nullptr;

// The plug-in's entry, with the refusal armed for selectorContinue only.
long armedAfter = -1;
void EntryRefusingOnContinue(int16_t selector, ParamBlock* block, intptr_t* data, int16_t* result) {
  if (selector == selectorContinue) allocationsLeft = armedAfter;
  realEntry(selector, block, data, result);
  allocationsLeft = -1;
}

TEST_F(ImportTest, EveryAllocationOfTheRenderPassRefusedInTurnIsOutOfMemory) {
  realEntry = LoadedEntry();
  const std::string golden = std::string(DAUBLY_SOURCE_DIR) + "/tests/golden/documents/";
  const struct {
    const char* what;
    std::string path;
  } documents[] = {
      // Every blob still wet, every outline still its recipe, at the end.
      {"a stroke without a step",
       WriteDocument("wet.txt", "c 0 90 200\nd 20\no 0.8\nf 100 100\np 140 110\np 180 120\n")},
      // Steps store outlines; a second stroke's paint is wet at the end.
      {"strokes with steps between",
       WriteDocument("stepped.txt", "d 12\nf 100 100\np 160 130\ns 3\nc 250 200 0\nd 30\n"
                                    "f 300 300\np 340 320\ns 2\np 380 300\n")},
      // Snapshots at every stroke start, undo and redo: blobs shared between layers.
      {"binary-undo-redo.daub", golden + "binary-undo-redo.daub"},
  };
  for (const auto& document : documents) {
    bool reachedTheEnd = false;
    long passes = 0;
    for (long n = 0; n < 50000 && !reachedTheEnd; ++n, ++passes) {
      armedAfter = n;
      const long before = refusals;
      const host::ImportOutcome outcome =
          host::RunImport(EntryRefusingOnContinue, SmallRequest(document.path));
      armedAfter = -1;
      const std::string context =
          std::string(document.what) + ": allocation " + std::to_string(n) + " refused";
      if (refusals == before) {
        reachedTheEnd = true;
        EXPECT_EQ(outcome.continueResult, resultNoError) << context;
      } else {
        ASSERT_EQ(outcome.continueResult, resultOutOfMemory) << context;
        EXPECT_FALSE(outcome.delivered) << context;
      }
      EXPECT_EQ(outcome.finishResult, resultNoError) << context;
      ExpectNothingLeftBehind(context);
      if (HasFailure()) return;
    }
    EXPECT_TRUE(reachedTheEnd) << document.what;
    // Far fewer would mean that the plug-in does not allocate through this
    // program's operator new, and nothing was tested.
    EXPECT_GT(passes, 100) << document.what;
  }
}

}  // namespace

// noinline, so that the return address is that of the allocating code.
__attribute__((noinline)) void* operator new(std::size_t size) {
  return Allocate(size, __builtin_return_address(0));
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
  return Allocate(size, __builtin_return_address(0));
}
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, __builtin_return_address(0));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, __builtin_return_address(0));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
