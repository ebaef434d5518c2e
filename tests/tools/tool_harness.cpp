/*
 * Starts programs for the tests, collects their output and exit state, and supplies scratch
 * directories, file helpers and generated documents. Run does the work for ordinary processes, and
 * the shell and permission variants only build a command line for it. RunToolOnTerminal has its
 * own loop because it needs a pseudo-terminal and a callback during the run. Both loops read until
 * the output ends, then wait for the child and pass its wait status to Decode.
 */
#include "tests/tools/tool_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tool_test {
namespace fs = std::filesystem;

std::string RenderTool() { return DAUBLY_RENDER_PATH; }
std::string ExampleGenerator() { return MAKE_EXAMPLES_PATH; }
std::string SourceDir() { return DAUBLY_SOURCE_DIR; }

namespace {

// The result points into program and args, so both must outlive it and stay unchanged. The closing
// null marks the end for exec; the casts are there because its interface takes non-const pointers.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The meaning of status depends on exited: an exit code if true, the signal number if false.
void Decode(int waitStatus, Exit* exit) {
  if (WIFEXITED(waitStatus)) {
    exit->exited = true;
    exit->status = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    exit->exited = false;
    exit->status = WTERMSIG(waitStatus);
  }
}

}  // namespace

Exit Run(const std::string& program, const std::vector<std::string>& args, const std::string& directory) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is empty, so a program that reads it gets end of file instead of waiting for
  // the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child drops the read ends it inherited; only the parent reads.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> argv = Argv(program, args);
  pid_t pid;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write ends are closed next. If they stayed open, the reads below would never see
  // end of file and the loop would hang.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  Exit exit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&exit.out, &exit.err};
  int open = 2;
  // Both pipes are drained together: reading one to its end first could deadlock once the child
  // fills the other and blocks.
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe is ignored while the other goes
        // on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Decode(status, &exit);
  return exit;
}

// Root ignores file permissions, which would defeat tests that rely on them. As root, the program
// is therefore started through setpriv without the two capabilities behind that; other users run
// it directly.
Exit RunWithoutPermissionOverride(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& directory) {
  if (::geteuid() != 0) return Run(program, args, directory);
  const std::string drop = "-dac_override,-dac_read_search";
  std::vector<std::string> command{"--inh-caps=" + drop, "--bounding-set=" + drop, program};
  command.insert(command.end(), args.begin(), args.end());
  return Run("/usr/bin/setpriv", command, directory);
}

Exit RunShell(const std::string& script, const std::string& directory) {
  std::string quoted = "'";
  // Inside single quotes only the quote itself needs care: it closes the string, adds an escaped
  // quote and reopens it, so a'b becomes 'a'\''b'.
  for (char c : RenderTool()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return Run("/bin/sh", {"-c", "TOOL=" + quoted + "\n" + script}, directory);
}

Exit RunToolOnTerminal(const std::vector<std::string>& args, const std::string& directory,
                       const std::function<void(const std::string&, int)>& onOutput) {
  const std::string program = RenderTool();
  std::vector<char*> argv = Argv(program, args);
  // A fixed window of 100 columns keeps output that depends on the width the same everywhere.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    // _exit leaves the forked copy without running the test program's exit handlers. Codes 120 and
    // 121 tell a failed chdir from a failed exec.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(120);
    ::execv(program.c_str(), argv.data());
    ::_exit(121);
  }
  Exit exit;
  for (;;) {
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child has closed its side
    // A terminal merges both output streams, so all text lands in err and out stays empty.
    exit.err.append(buffer, size_t(n));
    // The child has not been waited for yet, so pid still belongs to it and may be signalled.
    if (onOutput) onOutput(exit.err, pid);
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Decode(status, &exit);
  return exit;
}

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/daubly-render-test.XXXXXX";
  // mkdtemp replaces the X characters in place, so the string must be writable; it then holds the
  // real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code, a failed removal is ignored instead of throwing out of a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::ListOf(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare with a fixed list. A directory that
  // does not exist gives an empty one.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as empty; callers that need to tell the difference use Exists
// or a listing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string LargeDocument(int strokes) {
  std::string doc = "c 40 90 200\nd 60\no 0.7\n";
  char line[64];
  for (int i = 0; i < strokes; ++i) {
    // The remainders keep x within 40 to 729 and y within 40 to 979, and the result is the same on
    // every run. Stroke 1 starts at 77 93 and goes through 107 133 to 87 183.
    const int x = 40 + (i * 37) % 690, y = 40 + (i * 53) % 940;
    std::snprintf(line, sizeof line, "f %d %d\np %d %d\np %d %d\ns 2\n", x, y, x + 30, y + 40,
                  x + 10, y + 90);
    doc += line;
  }
  return doc;
}

}  // namespace tool_test
