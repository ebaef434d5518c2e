// The registration resources read back as the host reads them and compared,
// property by property, with the layout written out here by hand: from the
// generated files in every build, and from the resource section of the
// built DaublyAcquire.dll in the Windows build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "protocol/host/plugin_protocol.h"
#include "tools/daubly-host/property_list.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stored as the 32-bit little-endian word with the first character in its
// most significant byte: the characters appear reversed.
Bytes Code(const char (&c)[5]) { return {uint8_t(c[3]), uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])}; }

Bytes Int32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Int16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

Bytes PString(const std::string& s) {
  Bytes b(1 + s.size());
  b[0] = uint8_t(s.size());
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts, size_t paddedTo = 0) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  if (out.size() < paddedTo) out.resize(paddedTo, 0);
  return out;
}

uint32_t Key(const char (&c)[5]) { return FourCC(c); }

// Checks a localisation string "KEY=TEXT": the key a "$$$/" path, the text
// the given one (any, when null).
void ExpectLocalised(const std::string& s, const char* text, const char* what) {
  size_t equals = s.find('=');
  ASSERT_NE(equals, std::string::npos) << what << ": " << s;
  EXPECT_EQ(s.rfind("$$$/", 0), 0u) << what << ": " << s;
  EXPECT_GT(equals, 4u) << what << ": " << s;
  if (text) {
    EXPECT_EQ(s.substr(equals + 1), text) << what;
  } else {
    EXPECT_GT(s.size(), equals + 1) << what << " has no default text";
  }
}

void ExpectPropertyList(const Bytes& pipl) {
  // 10 bytes of list header, 9 × 16 of property headers, 156 of data.
  ASSERT_EQ(pipl.size(), 310u);
  // The first bytes spelled out, so that a code written in the wrong byte
  // order fails here whatever the helpers above believe.
  const Bytes head{0x01, 0x00, 0, 0, 0, 0, 0x09, 0, 0, 0, 'X', 'N', 'R', 'V', 'd', 'n', 'i', 'k'};
  EXPECT_EQ(Bytes(pipl.begin(), pipl.begin() + head.size()), head);

  std::string error;
  std::optional<registration::PropertyList> list = registration::ParsePropertyList(pipl.data(), pipl.size(), &error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ(list->version, 0);

  struct Expected {
    uint32_t key;
    Bytes data;  // empty: checked below
  };
  const Expected table[] = {
      {Key("kind"), Code("VRNA")},
      {Key("name"), Join({PString("Daubly Acquire...")}, 20)},
      {Key("znam"), {}},
      {Key("catg"), Join({PString("**Hidden**")}, 12)},
      {Key("vers"), Int32(0x40000)},
      {Key("wx86"), Join({Bytes{'E', 'N', 'T', 'R', 'Y', 'P', 'O', 'I', 'N', 'T', 0}}, 12)},
      {Key("host"), Code("VRNX")},
      {Key("ms32"), Join({Int32(2000000), Int32(2000000)})},
      {Key("hstm"), Join({Int32(0), Code("DAUB"), Code("null"), Int16(17000), Bytes{0}}, 20)},
  };
  ASSERT_EQ(list->properties.size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) {
    const registration::Property& p = list->properties[i];
    SCOPED_TRACE(registration::CodeText(table[i].key));
    EXPECT_EQ(p.key, table[i].key) << registration::CodeText(p.key);
    EXPECT_EQ(p.vendor, Key("VRNX"));
    EXPECT_EQ(p.id, 0);
    EXPECT_EQ(p.data.size() % 4, 0u);
    if (!table[i].data.empty()) {
      EXPECT_EQ(p.data, table[i].data);
    }
  }

  // 'znam': a key of our choosing, so its shape is checked, not its text:
  // 72 bytes in all, the string filling all but the padding.
  const registration::Property& znam = list->properties[2];
  ASSERT_EQ(znam.data.size(), 72u);
  std::optional<std::string> localised = registration::PascalStringData(znam);
  ASSERT_TRUE(localised);
  EXPECT_GT(localised->size() + 1, 68u);
  ExpectLocalised(*localised, "Daubly Acquire", "znam");
  for (size_t k = 1 + localised->size(); k < znam.data.size(); ++k) EXPECT_EQ(znam.data[k], 0) << k;
}

// A cursor over the terminology that fails the test instead of reading past
// its end.
class TerminologyReader {
 public:
  explicit TerminologyReader(const Bytes& b) : b_(b) {}
  uint8_t Byte() { return Need(1) ? b_[at_++] : 0; }
  int16_t Int16() {
    if (!Need(2)) return 0;
    int16_t v = int16_t(uint16_t(b_[at_] | b_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  uint32_t Code() {
    if (!Need(4)) return 0;
    uint32_t v = registration::ReadCode(&b_[at_]);
    at_ += 4;
    return v;
  }
  std::string PString() {
    size_t n = Byte();
    if (!Need(n)) return {};
    std::string s(b_.begin() + at_, b_.begin() + at_ + n);
    at_ += n;
    return s;
  }
  size_t Left() const { return b_.size() - at_; }

 private:
  bool Need(size_t n) {
    if (b_.size() - at_ >= n) return true;
    ADD_FAILURE() << "the terminology ends at byte " << at_ << ", " << n << " more were needed";
    at_ = b_.size();
    return false;
  }
  const Bytes& b_;
  size_t at_ = 0;
};

void ExpectTerminology(const Bytes& aete) {
  TerminologyReader r(aete);
  EXPECT_EQ(r.Int16(), 1);
  EXPECT_EQ(r.Byte(), 1);   // major version
  EXPECT_EQ(r.Byte(), 0);   // minor version
  EXPECT_EQ(r.Int16(), 0);  // language
  EXPECT_EQ(r.Int16(), 0);  // script
  ASSERT_EQ(r.Int16(), 1);  // suites

  ExpectLocalised(r.PString(), nullptr, "suite name");
  EXPECT_EQ(r.PString(), "");
  EXPECT_EQ(r.Code(), Key("VRNP"));
  EXPECT_EQ(r.Int16(), 0);  // level
  EXPECT_EQ(r.Int16(), 0);  // version
  EXPECT_EQ(r.Int16(), 0);  // events
  ASSERT_EQ(r.Int16(), 1);  // classes

  ExpectLocalised(r.PString(), nullptr, "class name");
  EXPECT_EQ(r.Code(), Key("DAUB"));
  EXPECT_EQ(r.PString(), "");
  ASSERT_EQ(r.Int16(), 5);

  struct Expected {
    const char* text;
    uint32_t code, type;
  };
  const Expected table[] = {
      {"<Inheritance>", Key("c@#^"), Key("Impr")},
      {"rows", Key("Vrtc"), Key("doub")},
      {"columns", Key("Hrzn"), Key("doub")},
      {"depth", Key("Dpth"), Key("long")},
      {"filename", Key("File"), Key("TEXT")},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.text);
    std::string name = r.PString();
    if (e.code == Key("c@#^")) {
      EXPECT_EQ(name, "$$$/private/AETE/Inheritance=<Inheritance>");
    } else {
      ExpectLocalised(name, e.text, e.text);
    }
    EXPECT_EQ(r.Code(), e.code);
    EXPECT_EQ(r.Code(), e.type);
    EXPECT_EQ(r.PString(), "");
    EXPECT_EQ(uint16_t(r.Int16()), 0x1000);
  }
  EXPECT_EQ(r.Int16(), 0);  // elements
  EXPECT_EQ(r.Int16(), 0);  // comparison operators
  EXPECT_EQ(r.Int16(), 0);  // enumerations
  EXPECT_EQ(r.Left(), 0u) << "no padding, nothing after the last count";
}

TEST(RegistrationResources, PropertyListMatchesTheLayout) { ExpectPropertyList(ReadFile(DAUBLY_PIPL_BIN)); }

TEST(RegistrationResources, TerminologyMatchesTheLayout) { ExpectTerminology(ReadFile(DAUBLY_AETE_BIN)); }

#if defined(_WIN32)

BOOL CALLBACK CollectId(HMODULE, LPCSTR, LPSTR name, LONG_PTR out) {
  // A string name shows as a value far above any 16-bit id.
  reinterpret_cast<std::vector<uintptr_t>*>(out)->push_back(
      IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : UINTPTR_MAX);
  return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR out) {
  reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
  return TRUE;
}

// The plug-in as a host sees it, loaded as data: only its resources matter
// here, not whether its imports resolve.
class PluginResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExA(DAUBLY_PLUGIN_DLL, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << DAUBLY_PLUGIN_DLL << ", error " << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  std::vector<uintptr_t> Ids(const char* type) {
    std::vector<uintptr_t> ids;
    EnumResourceNamesA(module_, type, CollectId, reinterpret_cast<LONG_PTR>(&ids));
    return ids;
  }

  std::vector<WORD> Languages(const char* type) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module_, type, MAKEINTRESOURCEA(17000), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    return languages;
  }

  Bytes Resource(const char* type) {
    HRSRC found = FindResourceExA(module_, type, MAKEINTRESOURCEA(17000), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    EXPECT_NE(found, nullptr) << type;
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    EXPECT_NE(bytes, nullptr) << type;
    if (!bytes) return {};
    return Bytes(bytes, bytes + SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(PluginResources, CarriesBothResourcesOnceUnderId17000InUsEnglish) {
  for (const char* type : {"PIPL", "AETE"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(Ids(type), std::vector<uintptr_t>{17000});
    EXPECT_EQ(Languages(type), std::vector<WORD>{1033});
  }
}

TEST_F(PluginResources, ResourcesAreTheGeneratedBytes) {
  Bytes pipl = Resource("PIPL");
  ExpectPropertyList(pipl);
  EXPECT_EQ(pipl, ReadFile(DAUBLY_PIPL_BIN));
  Bytes aete = Resource("AETE");
  ExpectTerminology(aete);
  EXPECT_EQ(aete, ReadFile(DAUBLY_AETE_BIN));
}

#endif

}  // namespace
