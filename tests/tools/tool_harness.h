// Running daubly-render as a user would: as a child process, with or without
// a terminal, in a scratch directory of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tool_test {

// The tool and the example generator as built beside the tests.
std::string RenderTool();
std::string ExampleGenerator();
std::string SourceDir();

struct Exit {
  bool exited = false;  // false: ended by a signal
  int status = -1;      // exit status, or the signal number
  std::string out, err;
};

// Runs the program with `args`, standard input from /dev/null, and collects
// its standard output and error (pipes, so neither is a terminal).
Exit Run(const std::string& program, const std::vector<std::string>& args,
         const std::string& directory = "");
inline Exit RunTool(const std::vector<std::string>& args, const std::string& directory = "") {
  return Run(RenderTool(), args, directory);
}

// Runs the program as Run does, subject to file permissions as an ordinary
// user is: as root, without the capabilities that override them.
Exit RunWithoutPermissionOverride(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& directory);

// Runs a /bin/sh script (pipes and redirections); "$TOOL" in it is the tool.
Exit RunShell(const std::string& script, const std::string& directory = "");

// Runs the tool with a pseudo-terminal as standard output and error.
// onOutput sees everything printed so far, each time more arrives, and gets
// the child's pid to signal it; the combined output ends up in Exit::err.
Exit RunToolOnTerminal(const std::vector<std::string>& args, const std::string& directory,
                       const std::function<void(const std::string& sofar, int pid)>& onOutput);

// A directory that is removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries, sorted.
  std::vector<std::string> List() const { return ListOf(path_); }
  static std::vector<std::string> ListOf(const std::string& directory);

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// A text document of `strokes` strokes of large brushes with simulation
// steps between them: long enough to render that a test can interrupt it.
std::string LargeDocument(int strokes);

}  // namespace tool_test
