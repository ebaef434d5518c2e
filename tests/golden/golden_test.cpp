// The whole pipeline pinned: every document of the golden corpus rendered at
// a few sizes through the loaded module, its PAM hashed and compared with the
// hash in hashes.txt. The native and the Windows builds read the same table,
// so passing on both means their images are the same bytes.
//
// DAUBLY_GOLDEN_PRINT=1 prints the table as it is now instead of comparing
// (to re-pin after a change that is meant to alter images).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host_driver.h"
#include "platform/vexil/vexil_testing.h"
#include "tests/render/plugin_under_test.h"
#include "tests/support/fnv1a64.h"
#include "tools/daubly-host/pam_writer.h"

namespace {

struct Pinned {
  std::string document;
  int32_t rows, columns, depth;
  std::string hash;
};

std::vector<Pinned> ReadTable() {
  std::ifstream in(std::string(DAUBLY_SOURCE_DIR) + "/tests/golden/hashes.txt");
  std::vector<Pinned> table;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Pinned p;
    fields >> p.document >> p.rows >> p.columns >> p.depth >> p.hash;
    if (fields) table.push_back(p);
  }
  return table;
}

host::ImportOutcome ImportPinned(const Pinned& p) {
  host::ImportRequest request;
  request.documentPath = std::string(DAUBLY_SOURCE_DIR) + "/tests/golden/documents/" + p.document;
  request.rows = p.rows;
  request.columns = p.columns;
  request.depth = p.depth;
  return host::RunImport(LoadedEntry(), request);
}

// Renders every row of the table and compares (or prints) its hash.
void RenderTable(const std::vector<Pinned>& table, bool print) {
  for (const Pinned& p : table) {
    const host::ImportOutcome outcome = ImportPinned(p);
    ASSERT_EQ(outcome.continueResult, resultNoError) << p.document;
    ASSERT_TRUE(outcome.delivered) << p.document;
    std::vector<uint8_t> pam;
    ASSERT_TRUE(EncodePam(outcome.image, &pam));
    const std::string hash = HashBytes(pam).Hex();
    if (print) {
      std::printf("%s %d %d %d %s\n", p.document.c_str(), p.rows, p.columns, p.depth, hash.c_str());
    } else {
      EXPECT_EQ(hash, p.hash) << p.document << " at " << p.rows << " x " << p.columns << ", depth " << p.depth;
    }
  }
}

// Every span-blend path the stand-in graphics library has here gives the
// pinned images, not only the one this processor would pick.
TEST(GoldenCorpus, EveryDocumentRendersToItsPinnedImage) {
  const std::vector<Pinned> table = ReadTable();
  ASSERT_FALSE(table.empty());
  const bool print = std::getenv("DAUBLY_GOLDEN_PRINT") != nullptr;
  int paths = 0;
  for (const char* path : {"scalar", "sse2", "avx2", "avx512"}) {
    if (VexilTestingSetSpanPath(path) == 0) continue;
    ++paths;
    SCOPED_TRACE(std::string("span path ") + path);
    if (print && paths > 1) break;
    RenderTable(table, print);
  }
  VexilTestingSetSpanPath(nullptr);
#if defined(__SSE2__)
  EXPECT_GE(paths, 2);
#endif
}

void SetEngineThreads(const char* count) {
#ifdef _WIN32
  _putenv_s("DAUBLY_ENGINE_THREADS", count);
#else
  setenv("DAUBLY_ENGINE_THREADS", count, 1);
#endif
}

// The same images whichever way the graphics library defers its fills (at
// once; all kept until the image is read, which the render pass must do
// again before delivery, and drawn then band by band; by the worker alone or
// with helpers sharing the bands or drawing other images' batches) and on
// any number of engine threads: each document at its first pinned size.
TEST(GoldenCorpus, EveryFillDeferralAndThreadCountRendersThePinnedImages) {
  const std::vector<Pinned> table = ReadTable();
  ASSERT_FALSE(table.empty());
  struct Setting {
    int32_t deferral;
    const char* threads;
    int32_t fillThreads;
  };
  for (const Setting setting : {Setting{0, "1", 0}, Setting{2, "3", 0}, Setting{1, "2", 1},
                                Setting{1, "1", 2}, Setting{1, "4", 4}, Setting{1, "7", 1},
                                Setting{1, "2", 8}}) {
    VexilTestingSetFillDeferral(setting.deferral);
    VexilTestingSetFillThreads(setting.fillThreads);
    SetEngineThreads(setting.threads);
    std::string last;
    for (const Pinned& p : table) {
      if (p.document == last) continue;
      last = p.document;
      const host::ImportOutcome outcome = ImportPinned(p);
      ASSERT_EQ(outcome.continueResult, resultNoError) << p.document;
      std::vector<uint8_t> pam;
      ASSERT_TRUE(outcome.delivered && EncodePam(outcome.image, &pam)) << p.document;
      EXPECT_EQ(HashBytes(pam).Hex(), p.hash)
          << p.document << " with fill deferral " << setting.deferral << ", "
          << setting.fillThreads << " fill threads and " << setting.threads << " engine threads";
    }
  }
  VexilTestingSetFillDeferral(1);
  VexilTestingSetFillThreads(0);
  SetEngineThreads("");
}

}  // namespace
