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
#include "tests/render/plugin_under_test.h"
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

// FNV-1a, 64 bits: enough to tell images apart, and the same on every build.
std::string Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

TEST(GoldenCorpus, EveryDocumentRendersToItsPinnedImage) {
  const std::vector<Pinned> table = ReadTable();
  ASSERT_FALSE(table.empty());
  const bool print = std::getenv("DAUBLY_GOLDEN_PRINT") != nullptr;
  for (const Pinned& p : table) {
    host::ImportRequest request;
    request.documentPath = std::string(DAUBLY_SOURCE_DIR) + "/tests/golden/documents/" + p.document;
    request.rows = p.rows;
    request.columns = p.columns;
    request.depth = p.depth;
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
    ASSERT_EQ(outcome.continueResult, resultNoError) << p.document;
    ASSERT_TRUE(outcome.delivered) << p.document;
    std::vector<uint8_t> pam;
    ASSERT_TRUE(EncodePam(outcome.image, &pam));
    const std::string hash = Fnv1a(pam);
    if (print) {
      std::printf("%s %d %d %d %s\n", p.document.c_str(), p.rows, p.columns, p.depth, hash.c_str());
    } else {
      EXPECT_EQ(hash, p.hash) << p.document << " at " << p.rows << " x " << p.columns << ", depth " << p.depth;
    }
  }
}

}  // namespace
