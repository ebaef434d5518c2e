// Every seed and every regression input of the fuzz targets replayed through
// the same target bodies, in every build (the Windows one included), so that
// the corpora keep passing where no fuzzer is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/host_driver.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/module_under_test.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = DAUBLY_SOURCE_DIR;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The regular files of the folders, sorted, so that a failure is found again
// in the same order. Open findings (open-*, inputs that still fail) are left
// out until their fix drops the prefix; scripts/fuzz --open replays them.
std::vector<fs::path> FilesIn(std::initializer_list<fs::path> folders) {
  std::vector<fs::path> files;
  for (const fs::path& folder : folders) {
    if (!fs::is_directory(folder)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name[0] != '.' && name.rfind("open-", 0) != 0) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> Documents() {
  return FilesIn({kSource / "examples", kSource / "tests/golden/documents"});
}

// A target body aborts on a broken property; the name tells which input did it.
template <typename Body>
void Replay(const fs::path& file, const std::vector<uint8_t>& bytes, Body body) {
  std::fprintf(stderr, "replaying %s\n", file.string().c_str());
  EXPECT_EQ(body(bytes.data(), bytes.size()), 0) << file;
}

int ImportThroughModule(const uint8_t* data, size_t size) { return FuzzImport(LoadedEntry(), data, size); }

TEST(FuzzCorpora, TextReaderTakesEverySeedAndRegression) {
  const fs::path fuzz = kSource / "tests/fuzz";
  std::vector<fs::path> files = Documents();
  for (const fs::path& f : FilesIn({fuzz / "seeds/text_reader", fuzz / "regressions/text_reader"})) files.push_back(f);
  for (const fs::path& f : files) Replay(f, ReadBytes(f), FuzzTextReader);
}

TEST(FuzzCorpora, BinaryReaderTakesEverySeedAndRegression) {
  const fs::path fuzz = kSource / "tests/fuzz";
  std::vector<fs::path> files = Documents();
  for (const fs::path& f : FilesIn({fuzz / "seeds/binary_reader", fuzz / "regressions/binary_reader"})) files.push_back(f);
  for (const fs::path& f : files) Replay(f, ReadBytes(f), FuzzBinaryReader);
}

TEST(FuzzCorpora, ImportTakesEverySeedAndRegression) {
  const fs::path fuzz = kSource / "tests/fuzz";
  // Documents become import inputs behind the header the fuzz script gives
  // them: 48 rows, 64 columns, depth 8, no cancel.
  const std::vector<uint8_t> header = {47, 63, 0, 0};
  for (const fs::path& f : Documents()) {
    std::vector<uint8_t> bytes = header;
    const std::vector<uint8_t> document = ReadBytes(f);
    bytes.insert(bytes.end(), document.begin(), document.end());
    Replay(f, bytes, ImportThroughModule);
  }
  for (const fs::path& f : FilesIn({fuzz / "seeds/import", fuzz / "regressions/import"})) {
    Replay(f, ReadBytes(f), ImportThroughModule);
  }
}

}  // namespace
