/*
 * Builds the image that a test draws into and the document files that it reads. A Canvas connects
 * a Painter to a port whose matrix shrinks canvas units to a quarter, and the pixel queries divide
 * by the same factor. Document bytes go to a file in a folder named after the running test, and
 * the file is deleted with its TempDocument. A global test environment starts the binding before
 * the first test body runs.
 */
#include "tests/document/reader_fixture.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "protocol/quor/quor_entry.h"
#include "src/graphics/vexil_port.h"
#include "tests/support/process_folder.h"

namespace fs = std::filesystem;

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace

Canvas::Canvas() {
  space = Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
  const int32_t bounds[4] = {0, 0, kImageColumns, kImageRows};
  image = Quor_T_NMT::NewAlloc(space, bounds, 32, 0, 0, 0, 0, Quor_T_NMT::ObjectRef(), 0);
  port = std::make_unique<Quor_T_NMT::PortRef>(Quor_T_NMT::NewImagePort(image).Get());
  const float scale[6] = {0.25f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f};
  Vexil::SetAlpha(*port, 1.0f);
  Vexil::SetBlendingMode(*port, 0);
  Vexil::SetMatrix(*port, scale);
  Vexil::PortOptions(*port, 2, 2);
  base = static_cast<uint8_t*>(Vexil::PeekBaseAddr(image));
  // Blank() counts every nonzero byte as paint, so the image must start as zeros. Rows are taken
  // as 192 * 4 = 768 bytes without padding, here and in the pixel queries.
  std::memset(base, 0, std::size_t(kImageRows) * kImageColumns * 4);
  // Height comes first: 1024 by 768 units become 256 rows of 192 pixels.
  painter = std::make_unique<Painter>(1024, 768, *port);
}

// The Painter goes while its port and image still exist.
Canvas::~Canvas() { painter.reset(); }

std::array<uint8_t, 4> Canvas::PixelAt(float x, float y) const {
  // The point must lie on the canvas, as the index is not checked. Fractions are cut off: (100,
  // 923) is column 25, row 230.
  const int32_t column = static_cast<int32_t>(x / 4.0f);
  const int32_t row = static_cast<int32_t>(y / 4.0f);
  // The base address is asked for again: the library may still be drawing
  // fills until then.
  const auto* pixels = static_cast<const uint8_t*>(Vexil::PeekBaseAddr(image));
  const uint8_t* p = pixels + (std::size_t(row) * kImageColumns + std::size_t(column)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> Canvas::Pixels() const {
  const auto* pixels = static_cast<const uint8_t*>(Vexil::PeekBaseAddr(image));
  return std::vector<uint8_t>(pixels, pixels + std::size_t(kImageRows) * kImageColumns * 4);
}

bool Canvas::Blank() const {
  for (uint8_t b : Pixels()) {
    if (b != 0) return false;
  }
  return true;
}

std::string TestFolder() {
  // Null outside a running test, so documents can only be made inside one.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    // Names of parameterized tests contain slashes, which would otherwise nest folders.
    if (c == '/') c = '_';
  }
  const fs::path folder = ProcessFolder("daubly-document-tests") / name;
  fs::create_directories(folder);
  return folder.string();
}

namespace {
std::string WriteDocument(const char* data, std::size_t size, const std::string& name) {
  // Keeps documents of the same name apart within one test.
  static int counter = 0;
  const std::string path = (fs::path(TestFolder()) / (name + std::to_string(++counter))).string();
  // Binary mode keeps line ends as given, since tests compare byte offsets. Returning closes the
  // stream, so the file is complete before it is read.
  std::ofstream out(path, std::ios::binary);
  out.write(data, static_cast<std::streamsize>(size));
  return path;
}
}  // namespace

TempDocument::TempDocument(const std::string& bytes, const std::string& name)
    : path_(WriteDocument(bytes.data(), bytes.size(), name)) {}

TempDocument::TempDocument(const std::vector<uint8_t>& bytes, const std::string& name)
    : path_(WriteDocument(reinterpret_cast<const char*>(bytes.data()), bytes.size(), name)) {}

TempDocument::~TempDocument() {
  // The overload with an error code does not throw, as a destructor must not.
  std::error_code ignored;
  fs::remove(path_, ignored);
}

BinaryDocument::BinaryDocument() : bytes_{'B', 'U', 'A', 'D'} {}

BinaryDocument& BinaryDocument::Byte(uint8_t b) {
  bytes_.push_back(b);
  return *this;
}

BinaryDocument& BinaryDocument::Float(float f) {
  const uint32_t word = Bits(f);
  // Low byte first on any host: 1.0f, 0x3F800000, is appended as 00 00 80 3F.
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(uint8_t(word >> shift));
  return *this;
}

namespace {
// The binding is started once for the whole test program, as the first
// render pass of a host process starts it.
class BindingEnvironment : public ::testing::Environment {
 public:
  // A fatal failure here makes googletest skip the tests.
  void SetUp() override { ASSERT_TRUE(Quor_T_NMT::Bootstrap(QuorGetLookupProc())); }
};
::testing::Environment* const g_binding = ::testing::AddGlobalTestEnvironment(new BindingEnvironment);
}  // namespace
