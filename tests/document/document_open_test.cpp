// Opening a document by its path and telling the formats apart by the first
// four bytes.

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/vexil/vexil_testing.h"
#include "src/graphics/errors.h"
#include "tests/document/reader_fixture.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

TEST_F(ReaderTest, UnopenablePathsAreBadRequests) {
  const std::string folder = TestFolder();
  for (const std::string& path : {folder + "/missing", folder, std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadFile(path), ReadResult::unopened);
  }
  EXPECT_TRUE(recorder.progress.empty());
  EXPECT_EQ(recorder.cancelChecks, 0);
  EXPECT_TRUE(live().blobs.empty());
  EXPECT_TRUE(canvas.Blank());
}

struct FormatCase {
  std::string bytes;
  float diameter;  // what the document left in the brush
};

class FormatTest : public ReaderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, FirstFourBytesChooseTheReader) {
  ASSERT_EQ(ReadText(GetParam().bytes), ReadResult::complete);
  EXPECT_EQ(painter().brushDiameter, GetParam().diameter);
  EXPECT_TRUE(canvas.Blank());
}

// The same bytes from memory choose the same reader.
TEST_P(FormatTest, BytesInMemoryChooseAsAFileDoes) {
  ASSERT_EQ(ReadDocumentBytes(painter(), GetParam().bytes), ReadResult::complete);
  EXPECT_EQ(painter().brushDiameter, GetParam().diameter);
}

std::string BinaryDiameter20() {
  const BinaryDocument d = BinaryDocument().Diameter(20);
  return std::string(d.Bytes().begin(), d.Bytes().end());
}

INSTANTIATE_TEST_SUITE_P(
    Magic, FormatTest,
    ::testing::Values(
        // Binary even though text follows: every text byte is 9 or more, skipped.
        FormatCase{BinaryDiameter20() + "\nd 5\n", 20},
        // The other byte order is text; the text reader starts at byte 0.
        FormatCase{"DAUB\nd 5\n", 5}, FormatCase{"d 20\n", 20},
        // Shorter than the magic: text.
        FormatCase{"", 0}, FormatCase{"d", 0}, FormatCase{"d 7", 7}, FormatCase{"BUA", 0}));

// The longest file name the globals can hold.
TEST_F(ReaderTest, PathOf255CharactersOpens) {
  const std::string folder = TestFolder();
  std::string path = folder + "/";
  ASSERT_LT(path.size(), 200u);
  path += std::string(255 - path.size() - 4, 'n') + ".txt";
  ASSERT_EQ(path.size(), 255u);
  {
    std::ofstream out(path, std::ios::binary);
    out << "d 20\nf 100 100\n";
  }
  EXPECT_EQ(ReadFile(path), ReadResult::complete);
  EXPECT_EQ(recorder.progress, (std::vector<ProgressCall>{{15, 15}}));
  fs::remove(path);
}

// A file that another program holds open for writing is still read.
TEST_F(ReaderTest, OpensAFileThatIsOpenForWriting) {
  const std::string path = TestFolder() + "/held";
  std::ofstream writer(path, std::ios::binary);
  writer << "d 20\n" << std::flush;
  EXPECT_EQ(ReadFile(path), ReadResult::complete);
  EXPECT_EQ(painter().brushDiameter, 20.0f);
  writer.close();
  fs::remove(path);
}

// A path outside ASCII: its bytes on a byte-path system; on Windows the ANSI
// code page's bytes, converted to the file's UTF-16 name.
TEST_F(ReaderTest, PathOutsideAsciiOpens) {
#ifdef _WIN32
  if (GetACP() != 1252) GTEST_SKIP() << "needs the ANSI code page 1252";
  const fs::path file = fs::path(TestFolder()) / fs::path(L"caf\u00e9 \u00e0 la cr\u00e8me");
  const std::string ansiName = "caf\xe9 \xe0 la cr\xe8me";
#else
  const fs::path file = fs::path(TestFolder()) / "caf\xc3\xa9 \xc3\xa0 la cr\xc3\xa8me";
  const std::string ansiName = "caf\xc3\xa9 \xc3\xa0 la cr\xc3\xa8me";
#endif
  {
    std::ofstream out(file, std::ios::binary);
    out << "d 20\n";
  }
  EXPECT_EQ(ReadFile(TestFolder() + "/" + ansiName), ReadResult::complete);
  EXPECT_EQ(painter().brushDiameter, 20.0f);
  fs::remove(file);
}

// A failing Fill raises out of the reader and out of ReadDocument, which
// has closed the file by then (Windows refuses to delete an open file).
TEST_F(ReaderTest, LibraryErrorPassesOutWithTheFileClosed) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    Canvas fresh;
    RecordingProgress freshRecorder;
    const std::string path = TestFolder() + "/failing";
    {
      std::ofstream out(path, std::ios::binary);
      if (binary) {
        const BinaryDocument d = BinaryDocument().Diameter(20).Opacity(1).StrokeStart(100, 100);
        out.write(reinterpret_cast<const char*>(d.Bytes().data()), std::streamsize(d.Bytes().size()));
      } else {
        out << "d 20\no 1\nf 100 100\n";
      }
    }
    VexilTestingSetFillError("Vexil", 7);
    EXPECT_THROW(ReadDocument(*fresh.painter, path.c_str(), freshRecorder.Observers()), Quor_T_NMT::CQuorError);
    VexilTestingSetFillError(nullptr, 0);
    EXPECT_EQ(freshRecorder.progress.size(), 1u);
    std::error_code error;
    EXPECT_TRUE(fs::remove(path, error)) << error.message();
  }
}

}  // namespace
