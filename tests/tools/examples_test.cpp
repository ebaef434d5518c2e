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
  for (const char* name : {"landscape.txt", "abstract.daub"}) {
    SCOPED_TRACE(name);
    const std::string fresh = ReadFile(dir / name);
    EXPECT_GT(fresh.size(), 1000u);
    EXPECT_EQ(fresh, ReadFile(SourceDir() + "/examples/" + name));
  }
}

TEST(Examples, RenderToEveryFormat) {
  ScratchDir dir;
  const std::string examples = SourceDir() + "/examples/";
  for (const char* name : {"landscape.txt", "abstract.daub"}) {
    SCOPED_TRACE(name);
    const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
    for (const char* ext : {".png", ".svg"}) {
      const Exit e = RunTool({"-o", dir / (stem + ext), examples + name});
      ASSERT_EQ(e.status, 0) << e.err;
    }
    const auto png = ReadPng(dir / (stem + ".png"));
    ASSERT_TRUE(png);
    // A painting covers the picture: nearly every pixel is opaque paint.
    size_t opaque = 0;
    for (size_t i = 3; i < png->samples.size(); i += 4) opaque += png->samples[i] == 255;
    EXPECT_GT(opaque, png->samples.size() / 4 * 9 / 10);
    const auto svg = ReadSvg(dir / (stem + ".svg"));
    ASSERT_TRUE(svg);
    EXPECT_TRUE(svg->wellFormed);
    EXPECT_GT(svg->paths.size(), 10000u);
  }
}

}  // namespace
}  // namespace tool_test
