// The sample documents shipped in examples/: what the generator makes, and
// that they render.
#include <gtest/gtest.h>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

TEST(Examples, CommittedFilesAreWhatTheGeneratorWrites) {
  ScratchDir dir;
  const Exit e = tool_test::Run(ExampleGenerator(), {dir.Path()});
  ASSERT_EQ(e.status, 0) << e.err;
  for (const char* name : {"landscape.daubtxt", "abstract.daub"}) {
    SCOPED_TRACE(name);
    const std::string fresh = ReadFile(dir / name);
    EXPECT_GT(fresh.size(), 1000u);
    EXPECT_EQ(fresh, ReadFile(SourceDir() + "/examples/" + name));
  }
}

TEST(Examples, Render) {
  ScratchDir dir;
  const std::string examples = SourceDir() + "/examples/";
  for (const char* name : {"landscape.daubtxt", "abstract.daub"}) {
    SCOPED_TRACE(name);
    const Exit e = RunTool({"-o", dir / "out.png", examples + name});
    ASSERT_EQ(e.status, 0) << e.err;
    const auto png = ReadPng(dir / "out.png");
    ASSERT_TRUE(png);
    // A painting covers the whole picture, mostly with dense paint.
    size_t covered = 0, dense = 0;
    for (size_t i = 3; i < png->samples.size(); i += 4) {
      covered += png->samples[i] > 0;
      dense += png->samples[i] >= 192;
    }
    const size_t pixels = png->samples.size() / 4;
    EXPECT_GT(covered, pixels / 100 * 99);
    EXPECT_GT(dense, pixels / 10 * 8);
  }
}

}  // namespace
}  // namespace tool_test
