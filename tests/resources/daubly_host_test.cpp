// daubly-host.exe run as a person runs it, in its own process: its refusals,
// what it hands a module and writes back (against the stand-in module, whose
// image spells out the parameters it received), and an import by the real
// plug-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A relative path works for both sides because the child is started in this process's working
// directory.
const char kOut[] = "daubly_host_test.pam";

struct HostRun {
  DWORD exitCode = 0;
  std::string output;  // stdout and stderr together
};

// Runs the host to its end and collects exit code and output. If the pipe or the process cannot be
// created, the test is marked failed and the run comes back with exit code 0 and no output.
HostRun RunHost(const std::string& arguments) {
  HostRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe, error " << GetLastError();
    return run;
  }
  // The pipe was created with both ends inheritable; the child needs just the write end, so the
  // read end is withheld from it.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  // CreateProcessA is given no application name and takes the program from the start of this
  // string. The string must be a named, writable one because the parameter is a non-const pointer.
  std::string commandLine = std::string(DAUBLY_HOST_EXE) + " " + arguments;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &process);
  // The parent's write end must close before the read loop. ReadFile sees the end of the pipe once
  // no write handle is left open, so keeping this one would make the loop wait forever.
  CloseHandle(writeEnd);
  if (!started) {
    ADD_FAILURE() << "CreateProcess(" << commandLine << "), error " << GetLastError();
    CloseHandle(readEnd);
    return run;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) run.output.append(buffer, got);
  // Waiting comes after the output is drained: a child that fills the pipe blocks until somebody
  // reads, and waiting first could lock both processes. The exit code is final once this wait
  // returns.
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  return run;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

Bytes ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class DaublyHost : public ::testing::Test {
 protected:
  // A file left by an interrupted run would make a refusal look as if it had written output.
  void SetUp() override { DeleteFileA(kOut); }
  void TearDown() override { DeleteFileA(kOut); }

  // Expects the exit code, the message somewhere in the combined output, and no output file. The
  // callers pass 2 for bad arguments, 3 for an unusable module and 1 for an import that ran but
  // failed.
  void ExpectRefused(const std::string& arguments, DWORD exitCode, const std::string& message) {
    SCOPED_TRACE(arguments);
    HostRun run = RunHost(arguments);
    EXPECT_EQ(run.exitCode, exitCode) << run.output;
    EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    EXPECT_FALSE(Exists(kOut));
  }
};

TEST_F(DaublyHost, RefusesBadArguments) {
  const std::string out = std::string(" ") + kOut;
  struct Case {
    std::string arguments, message;
  };
  // The first three command lines are incomplete, such as "doc.txt 10 10 8" without an output
  // path, and get the usage text. The others have every argument, so the refusal has to come from
  // the value itself.
  const Case cases[] = {
      {"", "usage: daubly-host"},
      {"doc.txt 10 10 8", "usage: daubly-host"},
      {"--plugin", "usage: daubly-host"},
      {"doc.txt ten 10 8" + out, "ROWS and COLUMNS must be numbers"},
      {"doc.txt 10 inf 8" + out, "ROWS and COLUMNS must be numbers"},
      {"doc.txt 10 10 8.5" + out, "DEPTH must be an integer"},
      {"doc.txt 10 10 99999999999" + out, "DEPTH must be an integer"},
      // 'File' holds at most 255 bytes: a longer path would name another file.
      {std::string(256, 'd') + " 10 10 8" + out, "longer than 255 bytes"},
  };
  for (const Case& c : cases) ExpectRefused(c.arguments, 2, c.message);
}

TEST_F(DaublyHost, RefusesModulesItCannotUse) {
  const std::string rest = std::string(" doc.txt 4 4 8 ") + kOut;
  struct Case {
    std::string plugin, message;
  };
  const Case cases[] = {
      {"no_such_module.dll", "cannot load no_such_module.dll"},
      {"HostSupport.dll", "carries no \"PIPL\" resource"},
      {"fake_wrong_kind.dll", "its kind is 'VRNF', not 'VRNA'"},
      {"fake_missing_entry.dll", "exports no NoSuchEntry"},
  };
  for (const Case& c : cases) ExpectRefused("--plugin " + c.plugin + rest, 3, c.message);
}

TEST_F(DaublyHost, HandsOverTheParametersAndWritesWhatWasDelivered) {
  // The stand-in's entry point is FakeImportEntry: only 'wx86' names it.
  HostRun run = RunHost(std::string("--plugin fake_import_module.dll abc.txt 3.9 2 16 ") + kOut);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("category **Hidden**"), std::string::npos) << run.output;

  // Rows 3.9 reach the module as 3; each pixel is (row, column, depth, 7).
  Bytes expected = Text("P7\nWIDTH 2\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  for (uint8_t r = 0; r < 3; ++r) {
    for (uint8_t c = 0; c < 2; ++c) expected.insert(expected.end(), {r, c, 16, 7});
  }
  EXPECT_EQ(ReadAll(kOut), expected);
}

TEST_F(DaublyHost, ReportsAFailedImportWithItsResult) {
  ExpectRefused(std::string("--plugin fake_import_module.dll fail 4 4 8 ") + kOut, 1,
                "Continue returned result -5000");
  // Here the module returns 0 without calling advanceStateProc, so the missing image is the one
  // sign of failure.
  ExpectRefused(std::string("--plugin fake_import_module.dll nothing 4 4 8 ") + kOut, 1,
                "reported success but delivered no image");
}

TEST_F(DaublyHost, ImportsWithThePlugin) {
  // Without --plugin the host has to find the real plug-in by itself.
  ExpectRefused(std::string("no-such-document.txt 8 8 8 ") + kOut, 1, "Continue returned result -30000");

  HostRun run = RunHost(std::string(DAUBLY_SOURCE_DIR) + "/tests/resources/one_stroke.txt 40 30 16 " + kOut);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  Bytes header = Text("P7\nWIDTH 30\nHEIGHT 40\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  Bytes file = ReadAll(kOut);
  // 40 rows x 30 columns x 4 channels x 2 bytes make 9600 bytes after the header. This is an
  // ASSERT because the header comparison and the loop below index the file by these sizes.
  ASSERT_EQ(file.size(), header.size() + 40 * 30 * 4 * 2);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + header.size()), header);
  // The stroke covers part of the picture: some pixels hold paint, and
  // the rest were delivered as the cleared, transparent black.
  size_t painted = 0, clear = 0;
  // Each step of 8 bytes is one pixel of four 16-bit samples; a single byte that is not 0 counts
  // it as painted.
  for (size_t at = header.size(); at < file.size(); at += 8) {
    bool any = false;
    for (size_t k = 0; k < 8; ++k) any = any || file[at + k] != 0;
    (any ? painted : clear) += 1;
  }
  EXPECT_GT(painted, 0u);
  EXPECT_GT(clear, 0u);
}

}  // namespace
