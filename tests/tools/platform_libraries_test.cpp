// The tool finds the plug-in and the platform libraries it needs beside the
// plug-in: in bin/ with lib/daubly/ beside it, as installed, and it says
// what is missing with status 6 rather than failing to start.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

namespace fs = std::filesystem;

TEST(PlatformLibraries, ToolInBinFindsThePlugInAndItsLibrariesInLibDaubly) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", "c 0 0 255\nd 30\no 1\nf 300 300\np 300 600\n");
  const fs::path built = fs::path(RenderTool()).parent_path();
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "lib/daubly");
  fs::copy_file(RenderTool(), dir / "bin/daubly-render");
  fs::copy_file(built / "DaublyAcquire.so", dir / "lib/daubly/DaublyAcquire.so");

  // The plug-in without the libraries it links.
  const std::string tool = dir / "bin/daubly-render";
  const Exit missing = tool_test::Run(tool, {"-o", "out.png", "doc.txt"}, dir.Path());
  EXPECT_TRUE(missing.exited);
  EXPECT_EQ(missing.status, 6) << missing.err;
  EXPECT_NE(missing.err.find("cannot load the plug-in"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find(".so: cannot open shared object file"), std::string::npos) << missing.err;
  EXPECT_FALSE(Exists(dir / "out.png"));

  for (const char* library : {"libquor.so", "libHostSupport.so"})
    fs::copy_file(built / library, dir / (std::string("lib/daubly/") + library));
  for (const char* format : {"png", "svg"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("out.") + format;
    const Exit e = tool_test::Run(tool, {"-o", out, "doc.txt"}, dir.Path());
    EXPECT_EQ(e.status, 0) << e.err;
    const Exit reference = RunTool({"-o", std::string("reference.") + format, "doc.txt"}, dir.Path());
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(ReadFile(dir / out), ReadFile(dir / (std::string("reference.") + format)));
  }
}

}  // namespace
}  // namespace tool_test
