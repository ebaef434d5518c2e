// file-daubly in real GIMP: one headless batch session loads golden-corpus
// documents through the load procedure at every depth and exports them; the
// exports are compared with daubly-render's images of the same documents.
// The session also runs the thumbnail procedure, a load with the last
// values, damaged and missing documents and sizes GIMP refuses, and a second
// session has a module that cannot be loaded.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace {

namespace fs = std::filesystem;
using tool_test::Raster;

struct Load {
  const char* id;
  const char* document;  // in the golden corpus, or a fixture made here
  int rows, columns, depth;
};

// Text and binary documents, the default size, another shape and each depth.
const Load kLoads[] = {
    {"text-8", "small-brushes.txt", 300, 400, 8},
    {"binary-default-8", "binary-basic.daub", 768, 1024, 8},
    {"wide-8", "large-brushes-curves.txt", 500, 1000, 8},
    {"binary-16", "binary-undo-redo.daub", 300, 400, 16},
    {"text-16", "small-brushes.txt", 500, 1000, 16},
    {"text-32", "text-flush-threshold.txt", 500, 1000, 32},
    {"binary-32", "binary-curves-large.daub", 300, 400, 32},
    // Damaged documents: the module renders what they hold, as daubly-render does.
    {"truncated-8", "truncated.daub", 300, 400, 8},
    {"noise-8", "noise.daub", 300, 400, 8},
};

// Opened by GIMP's own file-load procedure, which finds ours by extension or
// by magic and leaves the extra arguments 0: the module's defaults.
const Load kOpened[] = {
    {"open-daub", "binary-undo-redo.daub", 768, 1024, 8},
    {"open-daubtxt", "small-brushes.daubtxt", 768, 1024, 8},
    {"open-by-magic", "binary-basic.dat", 768, 1024, 8},
};

// The thumbnail procedure at 128 pixels renders 128 x 96; the last-values
// load uses the record the session stores first (rows 60, columns 80, depth 16).
const Load kThumbnail = {"thumbnail", "binary-basic.daub", 96, 128, 8};
const Load kLastValues = {"last-values", "binary-undo-redo.daub", 60, 80, 16};
// An interactive load with no display to show the dialog on takes them too.
const Load kNoDisplay = {"no-display", "binary-undo-redo.daub", 60, 80, 16};

std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Script-Fu helpers the batch commands call: each load is exported (PNG at
// 8 and 16 bits; at 32 the layer's own samples as raw data, since GIMP's
// float exporters write linear light) and described in a line of its own
// file: layers, width, height, precision, alpha, layer name.
constexpr const char* kHelpers = R"scheme(
(define (daubly-write path . items)
  (let ((port (open-output-file path)))
    (for-each (lambda (x) (display x port) (display " " port)) items)
    (close-output-port port)))

(define (daubly-export image out depth . extra)
  (let* ((layers (gimp-image-get-layers image))
         (layer (aref (cadr layers) 0)))
    (if (= depth 32)
        (file-raw-save2 RUN-NONINTERACTIVE image layer (string-append out ".data")
                        (string-append out ".data") 0 0)
        (file-png-save2 RUN-NONINTERACTIVE image layer (string-append out ".png")
                        (string-append out ".png") 0 1 0 0 0 0 0 0 1))
    (apply daubly-write (string-append out ".txt") (car layers) (car (gimp-image-width image))
           (car (gimp-image-height image)) (car (gimp-image-get-precision image))
           (car (gimp-drawable-has-alpha layer)) (car (gimp-item-get-name layer)) extra)
    (gimp-image-delete image)))

(define (daubly-load document rows columns depth out)
  (daubly-export (car (file-daubly-load RUN-NONINTERACTIVE document document rows columns depth))
                 out depth))

(define (daubly-open document out)
  (daubly-export (car (gimp-file-load RUN-NONINTERACTIVE document document)) out 8))

(define (daubly-thumbnail document size out)
  (let ((result (file-daubly-load-thumb document size)))
    (daubly-export (car result) out 8 (cadr result) (caddr result))))

(define (daubly-last-values mode document out depth)
  (daubly-export (car (file-daubly-load mode document document 0 0 0)) out depth))
)scheme";

struct Session {
  tool_test::Exit exit;
  std::string output;  // standard output and error together
};

class GimpBatch : public testing::Environment {
 public:
  void SetUp() override {
    root_ = dir_.Path();
    for (const char* sub : {"home", "refs", "gimp", "out", "docs", "broken-config",
                            "broken-plug-ins/file-daubly"})
      fs::create_directories(root_ / sub);
    setenv("HOME", (root_ / "home").c_str(), 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
      setenv(var, (root_ / "home").c_str(), 1);
    unsetenv("DISPLAY");

    MakeDamagedDocuments();
    for (const Load& load : kLoads) RenderReference(load);
    for (const Load& load : kOpened) RenderReference(load);
    RenderReference(kThumbnail);
    RenderReference(kLastValues);
    RenderReference(kNoDisplay);

    main_ = RunGimp(root_ / "gimp", DAUBLY_GIMP_PLUGINS, MainCommands());
    broken_ = RunGimp(root_ / "broken-config", MakeBrokenPlugin(),
                      {"(daubly-load " + Quote(Document("small-brushes.txt")) + " 30 40 8 " +
                           Quote(Out("broken")) + ")",
                       "(daubly-write " + Quote(Out("broken-alive")) + " 1)"});
  }

  std::string Document(const std::string& name) const {
    const fs::path golden = fs::path(DAUBLY_SOURCE_DIR) / "tests/golden/documents" / name;
    return fs::exists(golden) ? golden.string() : (root_ / "docs" / name).string();
  }
  std::string Out(const std::string& id) const { return (root_ / "out" / id).string(); }
  std::string Reference(const Load& load) const {
    return (root_ / "refs" / load.id).string() + (load.depth == 32 ? ".tif" : ".png");
  }
  std::string Missing() const { return (root_ / "docs" / "missing.daub").string(); }
  std::string Folder() const { return (root_ / "docs").string(); }

  static const Session& Main() { return instance->main_; }
  static const Session& Broken() { return instance->broken_; }
  static GimpBatch* instance;

 private:
  void MakeDamagedDocuments() {
    const std::string basic = tool_test::ReadFile(Document("binary-basic.daub"));
    tool_test::WriteFile((root_ / "docs" / "truncated.daub").string(), basic.substr(0, basic.size() / 2));
    std::string noise = "BUAD";
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
      x = x * 1103515245u + 12345u;
      noise += char(x >> 24);
    }
    tool_test::WriteFile((root_ / "docs" / "noise.daub").string(), noise);
    tool_test::WriteFile((root_ / "docs" / "small-brushes.daubtxt").string(),
                         tool_test::ReadFile(Document("small-brushes.txt")));
    tool_test::WriteFile((root_ / "docs" / "binary-basic.dat").string(), basic);
    tool_test::WriteFile((root_ / "docs" / "no-strokes.daubtxt").string(), "hello\n");
  }

  void RenderReference(const Load& load) {
    const tool_test::Exit exit = tool_test::RunTool(
        {Document(load.document), "--rows", std::to_string(load.rows), "--columns",
         std::to_string(load.columns), "--depth", std::to_string(load.depth), "-o", Reference(load)});
    if (exit.status != 0) ADD_FAILURE() << "daubly-render " << load.id << ": " << exit.err;
  }

  // A copy of the plug-in and its support library beside a file that is no
  // module at all.
  std::string MakeBrokenPlugin() {
    const fs::path folder = root_ / "broken-plug-ins" / "file-daubly";
    const fs::path bin = fs::canonical(fs::path(DAUBLY_GIMP_PLUGINS) / "file-daubly" / "file-daubly").parent_path();
    fs::copy_file(bin / "file-daubly", folder / "file-daubly");
    fs::copy_file(bin / "libHostSupport.so", folder / "libHostSupport.so");
    tool_test::WriteFile((folder / "DaublyAcquire.so").string(), "not a module\n");
    return (root_ / "broken-plug-ins").string();
  }

  std::vector<std::string> MainCommands() const {
    std::vector<std::string> commands;
    for (const Load& load : kLoads)
      commands.push_back("(daubly-load " + Quote(Document(load.document)) + " " + std::to_string(load.rows) +
                         " " + std::to_string(load.columns) + " " + std::to_string(load.depth) + " " +
                         Quote(Out(load.id)) + ")");
    for (const Load& load : kOpened)
      commands.push_back("(daubly-open " + Quote(Document(load.document)) + " " + Quote(Out(load.id)) + ")");
    commands.push_back("(daubly-thumbnail " + Quote(Document(kThumbnail.document)) + " 128 " +
                       Quote(Out(kThumbnail.id)) + ")");
    // The record of the last values: rows, columns and depth as 32-bit integers.
    commands.push_back(
        "(gimp-procedural-db-set-data \"file-daubly-load\" 12 "
        "#(60 0 0 0 80 0 0 0 16 0 0 0))");
    commands.push_back("(daubly-last-values RUN-WITH-LAST-VALS " + Quote(Document(kLastValues.document)) +
                       " " + Quote(Out(kLastValues.id)) + " 16)");
    commands.push_back("(daubly-last-values RUN-INTERACTIVE " + Quote(Document(kNoDisplay.document)) + " " +
                       Quote(Out(kNoDisplay.id)) + " 16)");
    // Each of these fails, and GIMP goes on with the next command.
    const std::string small = Quote(Document("small-brushes.txt"));
    for (const std::string& failing :
         {"(daubly-load " + Quote(Missing()) + " 30 40 8 " + Quote(Out("missing")) + ")",
          "(daubly-load " + Quote(Folder()) + " 30 40 8 " + Quote(Out("folder")) + ")",
          "(daubly-load " + small + " 600000 40 8 " + Quote(Out("too-tall")) + ")",
          "(daubly-load " + small + " 30 -5 8 " + Quote(Out("negative-columns")) + ")",
          "(daubly-load " + small + " 20000 20000 8 " + Quote(Out("too-many")) + ")",
          "(daubly-load " + small + " 30 40 12 " + Quote(Out("depth-12")) + ")"})
      commands.push_back(failing);
    // A file without strokes opens blank, with a warning, and has no thumbnail.
    const std::string noStrokes = Quote(Document("no-strokes.daubtxt"));
    commands.push_back("(daubly-load " + noStrokes + " 30 40 8 " + Quote(Out("no-strokes")) + ")");
    commands.push_back("(daubly-thumbnail " + noStrokes + " 128 " + Quote(Out("no-strokes-thumbnail")) + ")");
    commands.push_back("(daubly-write " + Quote(Out("alive")) + " 1)");
    return commands;
  }

  Session RunGimp(const fs::path& config, const std::string& plugins,
                  const std::vector<std::string>& commands) const {
    // Writable data folders GIMP expects, and a plug-in path of the plug-in
    // under test before GIMP's own (Script-Fu, PNG and TIFF export).
    for (const char* sub : {"brushes", "dynamics", "gradients", "palettes", "patterns", "tool-presets"})
      fs::create_directories(config / sub);
    tool_test::WriteFile((config / "gimprc").string(),
                         "(plug-in-path \"" + plugins + ":${gimp_plug_in_dir}/plug-ins\")\n");
    tool_test::WriteFile((root_ / "helpers.scm").string(), kHelpers);
    setenv("GIMP2_DIRECTORY", config.c_str(), 1);

    // A new instance (-n) even where a GIMP of the user's runs; each batch
    // command is evaluated afresh, so each loads the helpers.
    const std::string helpers = "(load " + Quote((root_ / "helpers.scm").string()) + ") ";
    std::vector<std::string> args = {"600", DAUBLY_GIMP_EXECUTABLE, "-i", "-n", "-d", "-f", "--no-splash"};
    for (const std::string& command : commands) {
      args.push_back("-b");
      args.push_back("(begin " + helpers + command + ")");
    }
    args.push_back("-b");
    args.push_back("(gimp-quit 0)");
    Session session;
    session.exit = tool_test::Run("/usr/bin/timeout", args);
    session.output = session.exit.out + session.exit.err;
    return session;
  }

  tool_test::ScratchDir dir_;
  fs::path root_;
  Session main_, broken_;
};

GimpBatch* GimpBatch::instance = nullptr;

std::vector<std::string> Words(const std::string& path) {
  std::istringstream in(tool_test::ReadFile(path));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// GIMP's precision codes: 8-bit, 16-bit integer and 32-bit float, all with
// the sRGB curve (the module's samples are the document's sRGB values).
std::string PrecisionCode(int depth) { return depth == 16 ? "250" : depth == 32 ? "650" : "150"; }

void ExpectImageDescribed(const Load& load, const std::string& name) {
  const std::vector<std::string> words = Words(GimpBatch::instance->Out(load.id) + ".txt");
  ASSERT_GE(words.size(), 6u) << load.id << ": no description; GIMP said:\n" << GimpBatch::Main().output;
  EXPECT_EQ(words[0], "1") << load.id << ": layers";
  EXPECT_EQ(words[1], std::to_string(load.columns)) << load.id;
  EXPECT_EQ(words[2], std::to_string(load.rows)) << load.id;
  EXPECT_EQ(words[3], PrecisionCode(load.depth)) << load.id;
  EXPECT_EQ(words[4], "1") << load.id << ": alpha";
  EXPECT_EQ(words[5], name) << load.id << ": layer name";
}

// 8 and 16 bits: GIMP's PNG holds exactly daubly-render's straight samples.
void ExpectSameIntegerSamples(const Load& load) {
  const std::optional<Raster> gimp = tool_test::ReadPng(GimpBatch::instance->Out(load.id) + ".png");
  const std::optional<Raster> ref = tool_test::ReadPng(GimpBatch::instance->Reference(load));
  ASSERT_TRUE(gimp && ref) << load.id << ": GIMP said:\n" << GimpBatch::Main().output;
  EXPECT_EQ(gimp->bits, load.depth) << load.id;
  EXPECT_EQ(gimp->channels, 4) << load.id;
  ASSERT_EQ(gimp->width, ref->width) << load.id;
  ASSERT_EQ(gimp->height, ref->height) << load.id;
  ASSERT_EQ(gimp->bits, ref->bits) << load.id;
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < ref->samples.size(); ++i)
    if (gimp->samples[i] != ref->samples[i] && differing++ == 0) first = i;
  EXPECT_EQ(differing, 0u) << load.id << ": first at sample " << first << ": GIMP " << gimp->samples[first]
                           << ", daubly-render " << ref->samples[first];
}

// The raw float samples GIMP wrote for a layer, R, G, B, A per pixel.
std::vector<float> ReadFloats(const std::string& path) {
  const std::string bytes = tool_test::ReadFile(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// 32 bits: daubly-render's TIFF holds the delivered premultiplied floats;
// GIMP's layer must hold alpha bit for bit, and each colour as min(c / a, 1)
// computed in double and rounded to float once (0 where a is 0).
void ExpectStraightFloats(const Load& load) {
  const std::vector<float> gimp = ReadFloats(GimpBatch::instance->Out(load.id) + ".data");
  const auto ref = tool_test::ReadTiff(GimpBatch::instance->Reference(load));
  ASSERT_TRUE(ref) << load.id;
  ASSERT_EQ(ref->sampleFormat, SAMPLEFORMAT_IEEEFP) << load.id;
  ASSERT_EQ(ref->extraSamples, std::vector<uint16_t>{EXTRASAMPLE_ASSOCALPHA}) << load.id;
  ASSERT_EQ(ref->raster.width, load.columns) << load.id;
  ASSERT_EQ(ref->raster.height, load.rows) << load.id;
  ASSERT_EQ(gimp.size(), ref->raster.samples.size()) << load.id << ": GIMP said:\n" << GimpBatch::Main().output;
  size_t differing = 0, translucent = 0;
  std::string firstDifference;
  for (int y = 0; y < load.rows; ++y)
    for (int x = 0; x < load.columns; ++x) {
      const float a = float(ref->raster.At(x, y, 3));
      if (a > 0.0f && a < 1.0f) ++translucent;
      for (int c = 0; c < 4; ++c) {
        const float premultiplied = float(ref->raster.At(x, y, c));
        const float expected =
            c == 3 ? a : a > 0.0f ? float(std::min(std::max(double(premultiplied), 0.0) / double(a), 1.0)) : 0.0f;
        const float got = gimp[(size_t(y) * load.columns + x) * 4 + c];
        if (std::memcmp(&got, &expected, sizeof got) != 0 && differing++ == 0)
          firstDifference = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                            std::to_string(c) + ": GIMP " + std::to_string(got) + ", expected " +
                            std::to_string(expected);
      }
    }
  EXPECT_EQ(differing, 0u) << load.id << ": first at " << firstDifference;
  EXPECT_GT(translucent, 0u) << load.id << ": no translucent pixel tests the division";
}

void ExpectMatchesReference(const Load& load) {
  if (load.depth == 32)
    ExpectStraightFloats(load);
  else
    ExpectSameIntegerSamples(load);
}

TEST(GimpPlugin, LoadsEqualDaublyRenderAtEveryDepth) {
  for (const Load& load : kLoads) {
    SCOPED_TRACE(load.id);
    ExpectImageDescribed(load, load.document);
    ExpectMatchesReference(load);
  }
}

TEST(GimpPlugin, GimpOpensDocumentsByExtensionAndMagicAtTheDefaults) {
  for (const Load& load : kOpened) {
    SCOPED_TRACE(load.id);
    ExpectImageDescribed(load, load.document);
    ExpectMatchesReference(load);
  }
}

TEST(GimpPlugin, ThumbnailIsRenderedAtThumbnailSize) {
  ExpectImageDescribed(kThumbnail, kThumbnail.document);
  ExpectMatchesReference(kThumbnail);
  // The size a default load makes, returned beside the thumbnail.
  const std::vector<std::string> words = Words(GimpBatch::instance->Out(kThumbnail.id) + ".txt");
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(words[6], "1024");
  EXPECT_EQ(words[7], "768");
}

TEST(GimpPlugin, LastValuesAreTakenFromGimpsRecord) {
  for (const Load& load : {kLastValues, kNoDisplay}) {
    SCOPED_TRACE(load.id);
    ExpectImageDescribed(load, load.document);
    ExpectMatchesReference(load);
  }
}

TEST(GimpPlugin, FailuresAreErrorsWithTextAndGimpKeepsRunning) {
  const std::string& output = GimpBatch::Main().output;
  const std::string failed = "Procedure execution of file-daubly-load failed: ";
  const std::string invalid = "Procedure execution of file-daubly-load failed on invalid input arguments: ";
  const std::string expected[] = {
      failed + "Could not open '" + GimpBatch::instance->Missing() + "' for reading",
      failed + "Could not open '" + GimpBatch::instance->Folder() + "' for reading",
      failed + "GIMP cannot make an image of 40 x 600000 pixels: each side must be 1 to 524288",
      failed + "GIMP cannot make an image of -5 x 30 pixels: each side must be 1 to 524288",
      failed + "Cannot import an image of 20000 x 20000 pixels: at most 268435456 pixels (16384 x 16384)",
      invalid + "depth must be 8, 16 or 32, not 12",
  };
  for (const std::string& message : expected) EXPECT_NE(output.find(message), std::string::npos) << message;
  for (const char* id : {"missing", "folder", "too-tall", "negative-columns", "too-many", "depth-12"})
    EXPECT_FALSE(tool_test::Exists(GimpBatch::instance->Out(id) + ".txt")) << id << " made an image";
  EXPECT_TRUE(tool_test::Exists(GimpBatch::instance->Out("alive"))) << output;
  EXPECT_EQ(output.find("crashed"), std::string::npos) << output;
  EXPECT_TRUE(GimpBatch::Main().exit.exited && GimpBatch::Main().exit.status == 0) << output;
}

TEST(GimpPlugin, FileWithoutStrokesOpensBlankWithAWarningAndHasNoThumbnail) {
  const std::string& output = GimpBatch::Main().output;
  const std::string said = "'" + GimpBatch::instance->Document("no-strokes.daubtxt") +
                           "' holds no strokes: it is no Daubly painting, or an empty one";
  const std::vector<std::string> words = Words(GimpBatch::instance->Out("no-strokes") + ".txt");
  ASSERT_GE(words.size(), 3u) << output;
  EXPECT_EQ(words[1], "40");
  EXPECT_EQ(words[2], "30");
  EXPECT_NE(output.find(said), std::string::npos) << output;
  EXPECT_NE(output.find("Procedure execution of file-daubly-load-thumb failed: " + said), std::string::npos)
      << output;
  EXPECT_FALSE(tool_test::Exists(GimpBatch::instance->Out("no-strokes-thumbnail") + ".txt"));
}

TEST(GimpPlugin, ModuleThatCannotLoadIsAnError) {
  const std::string& output = GimpBatch::Broken().output;
  EXPECT_NE(output.find("Procedure execution of file-daubly-load failed: Could not load the Daubly module "),
            std::string::npos)
      << output;
  EXPECT_FALSE(tool_test::Exists(GimpBatch::instance->Out("broken") + ".txt"));
  EXPECT_TRUE(tool_test::Exists(GimpBatch::instance->Out("broken-alive"))) << output;
  EXPECT_EQ(output.find("crashed"), std::string::npos) << output;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  GimpBatch::instance = new GimpBatch;
  testing::AddGlobalTestEnvironment(GimpBatch::instance);
  return RUN_ALL_TESTS();
}
