#include "tests/reliability/import_harness.h"

#include <filesystem>
#include <fstream>

#include "tests/support/process_folder.h"

namespace fs = std::filesystem;

namespace {

QuorTestingCounters Counters() {
  QuorTestingCounters counters;
  QuorTestingGetCounters(&counters);
  return counters;
}

const std::string& EmptyDocument() {
  static const std::string path = WriteDocument("rest.txt", "");
  return path;
}

// What the stand-in holds between imports once the first import of the
// process has made the library's own core errors.
QuorTestingCounters& Resting() {
  // A function-local static runs this lambda once, on the first call; later calls return the
  // stored counters without another import.
  static QuorTestingCounters resting = [] {
    host::ImportRequest request = SmallRequest(EmptyDocument());
    request.rows = request.columns = 1;
    host::RunImport(LoadedEntry(), request);
    return Counters();
  }();
  return resting;
}

// Takes the baseline before the first test. Taken later, inside a check, it would already count
// what that test's import had left. googletest owns the registered object and deletes it.
class RestingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Resting(); }
};
::testing::Environment* const g_resting = ::testing::AddGlobalTestEnvironment(new RestingEnvironment);

}  // namespace

std::string TemporaryFolder() {
  static const std::string folder = ProcessFolder("daubly-reliability").string();
  return folder;
}

std::string WriteDocument(const std::string& name, const std::string& bytes) {
  const fs::path path = fs::path(TemporaryFolder()) / name;
  // The unnamed stream closes at the end of this statement, so the bytes are written out before a
  // caller can use the path.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path.string();
}

host::ImportRequest SmallRequest(const std::string& documentPath) {
  host::ImportRequest request;
  request.documentPath = documentPath;
  request.rows = 48;
  request.columns = 64;
  request.depth = 8;
  return request;
}

bool Painted(const host::DeliveredImage& image) {
  for (uint8_t b : image.samples) {
    if (b != 0) return true;
  }
  return false;
}

void ExpectNothingLeftBehind(const std::string& context) {
  const QuorTestingCounters& resting = Resting();
  // Objects go with the pass that made them; only the binding's own tables
  // (atoms, blocks) may stay until a later pass shuts it down.
  EXPECT_EQ(Counters().liveObjects, resting.liveObjects) << context << ": right after the import";
  // Faults set by the test must go first, or they could make the settling import fail as well.
  QuorTestingReset();
  host::ImportRequest request = SmallRequest(EmptyDocument());
  request.rows = request.columns = 1;
  const host::ImportOutcome settle = host::RunImport(LoadedEntry(), request);
  EXPECT_EQ(settle.continueResult, resultNoError) << context << ": the next import failed";
  const QuorTestingCounters now = Counters();
  EXPECT_EQ(now.liveObjects, resting.liveObjects) << context;
  EXPECT_EQ(now.liveAtomRefs, resting.liveAtomRefs) << context;
  EXPECT_EQ(now.liveBlocks, resting.liveBlocks) << context;
  EXPECT_EQ(now.overReleases, resting.overReleases) << context;
}
