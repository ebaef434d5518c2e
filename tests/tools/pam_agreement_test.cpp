// The tool's PAM is byte for byte the file the host harness writes for the
// same delivered image, so renders of either host can be compared directly.
#include <gtest/gtest.h>

#include "platform/host/host_driver.h"
#include "platform/host/plugin_loader.h"
#include "tests/tools/tool_harness.h"
#include "tools/daubly-host/pam_writer.h"

namespace tool_test {
namespace {

TEST(PamAgreement, ToolWritesWhatTheHarnessWrites) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt",
            "c 30 120 220\nd 40\no 0.45\nf 300 200\np 300 500\ns 3\n"
            "c 250 180 20\nd 9\no 0.6\nf 100 500\np 104 504\np 108 508\n");
  host::LoadedPlugin plugin = host::LoadPlugin(std::string(DAUBLY_BINARY_DIR) + "/bin/DaublyAcquire.so");
  ASSERT_TRUE(plugin) << plugin.error;
  for (int depth : {8, 16, 32}) {
    SCOPED_TRACE(depth);
    host::ImportRequest request;
    request.documentPath = dir / "doc.txt";
    request.rows = 300;
    request.columns = 400;
    request.depth = depth;
    const host::ImportOutcome outcome = host::RunImport(plugin.entry, request);
    ASSERT_TRUE(outcome.delivered);
    std::vector<uint8_t> harness;
    ASSERT_TRUE(EncodePam(outcome.image, &harness));

    const Exit e = RunTool({"--rows", "300", "--columns", "400", "--depth", std::to_string(depth),
                            "-o", "doc.pam", "doc.txt"},
                           dir.Path());
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(ReadFile(dir / "doc.pam"), std::string(harness.begin(), harness.end()));
  }
}

}  // namespace
}  // namespace tool_test
