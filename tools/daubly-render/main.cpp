// daubly-render: renders Daubly documents to images through the Daubly
// Acquire plug-in, driving it exactly as a host application does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <set>

#include "platform/host/plugin_loader.h"
#include "tools/daubly-render/atomic_file.h"
#include "tools/daubly-render/check_mode.h"
#include "tools/daubly-render/exit_status.h"
#include "tools/daubly-render/interrupt.h"
#include "tools/daubly-render/options.h"
#include "tools/daubly-render/platform_libraries.h"
#include "tools/daubly-render/progress_bar.h"
#include "tools/daubly-render/render_document.h"
#include "tools/daubly-render/replay_command.h"
#include "tools/daubly-render/size_limits.h"
#include "tools/daubly-render/worker_pool.h"

namespace fs = std::filesystem;
using namespace daubly_render;

namespace {

constexpr const char* kPluginName = "DaublyAcquire.so";

std::string Executable() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

// --plugin, or the plug-in beside the tool (a build tree), or where an
// installation puts it (bin/ and lib/daubly/ side by side).
std::string FindPlugin(const RenderOptions& options, const std::string& executable) {
  if (!options.plugin.empty()) return options.plugin;
  const fs::path dir = fs::path(executable).parent_path();
  for (const fs::path& candidate : {dir / kPluginName, dir / ".." / "lib" / "daubly" / kPluginName}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
  }
  return std::string();
}

const char* Extension(OutputFormat format) {
  switch (format) {
    case OutputFormat::png: return ".png";
    case OutputFormat::tiff: return ".tiff";
    case OutputFormat::pam: return ".pam";
    case OutputFormat::svg: return ".svg";
  }
  return ".png";
}

fs::path DefaultOutputName(const std::string& document, OutputFormat format) {
  fs::path stem = fs::path(document).stem();
  if (stem.empty()) stem = fs::path(document).filename();
  return stem.string() + Extension(format);
}

bool IsDirectoryTarget(const std::string& output) {
  std::error_code ec;
  if (output.empty() || output == kStandardStream) return false;
  return output.back() == '/' || fs::is_directory(output, ec);
}

// The documents named in FILE: one a line (a carriage return before the line
// feed is dropped), or NUL-terminated with -0; empty names are skipped.
bool ReadFilesFrom(const RenderOptions& options, std::vector<std::string>* documents) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (options.filesFrom != kStandardStream) {
    file.open(options.filesFrom, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "daubly-render: %s: cannot read the list: %s\n", options.filesFrom.c_str(),
                   std::strerror(errno));
      return false;
    }
    in = &file;
  }
  const char separator = options.nulSeparated ? '\0' : '\n';
  std::string name;
  errno = 0;
  while (std::getline(*in, name, separator)) {
    if (!options.nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) documents->push_back(name);
  }
  if (in->bad()) {
    std::fprintf(stderr, "daubly-render: %s: cannot read the list: %s\n", options.filesFrom.c_str(),
                 errno != 0 ? std::strerror(errno) : "read error");
    return false;
  }
  return true;
}

// A path with its links and dots resolved, as far as it exists.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(ResolveLinks(path), ec);
  return ec ? fs::absolute(path, ec).lexically_normal().string() : resolved.string();
}

// An output that is one of the documents would destroy it: the same file
// (device and inode), or the same path once links are resolved.
int RefuseOverwritingADocument(const std::vector<RenderTask>& tasks) {
  std::map<std::pair<dev_t, ino_t>, const std::string*> byFile;
  std::map<std::string, const std::string*> byPath;
  static const std::string standardInput = "standard input";
  for (const RenderTask& task : tasks) {
    struct stat st;
    if (task.document == kStandardStream) {
      // Standard input redirected from a file is that file.
      if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode))
        byFile.emplace(std::make_pair(st.st_dev, st.st_ino), &standardInput);
      continue;
    }
    if (::stat(task.document.c_str(), &st) == 0) byFile.emplace(std::make_pair(st.st_dev, st.st_ino), &task.document);
    byPath.emplace(Resolved(task.document), &task.document);
  }
  for (const RenderTask& task : tasks) {
    // A stream is written, never replaced; a directory is refused later.
    if (ClassifyOutput(task.output, nullptr) == OutputKind::stream) continue;
    const std::string* document = nullptr;
    struct stat st;
    if (::stat(task.output.c_str(), &st) == 0) {
      const auto it = byFile.find({st.st_dev, st.st_ino});
      if (it != byFile.end()) document = it->second;
    }
    if (!document) {
      const auto it = byPath.find(Resolved(task.output));
      if (it != byPath.end()) document = it->second;
    }
    if (document)
      return UsageError("the output " + task.output + " is the document " + *document +
                        " itself; writing it would destroy the document (choose another -o)");
  }
  return exitOk;
}

// The folders that making `dir` creates, deepest first.
std::vector<std::string> MissingFolders(const std::string& dir) {
  std::vector<std::string> missing;
  std::error_code ec;
  for (fs::path p = fs::path(dir).lexically_normal(); !p.empty() && !fs::exists(p, ec);
       p = p.parent_path()) {
    if (p.filename().empty()) {  // "out/" normalised keeps the slash
      if (p == p.parent_path()) break;
      continue;
    }
    missing.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  return missing;
}

struct Plan {
  std::vector<RenderTask> tasks;
  bool batch = false;                  // several documents, or a list
  std::vector<std::string> createdDirs;  // deepest first
};

// Where each document goes, and in which format; a usage error, a size that
// cannot be rendered or an unmakeable directory ends the run before anything
// is rendered.
int PlanTasks(const RenderOptions& options, Plan* plan) {
  std::vector<std::string> documents = options.documents;
  if (!options.filesFrom.empty() && !ReadFilesFrom(options, &documents)) return exitCannotOpen;
  size_t fromStdin = 0;
  for (const std::string& document : documents) fromStdin += document == kStandardStream;
  plan->batch = documents.size() > 1 || !options.filesFrom.empty();
  if (fromStdin > 0 && (plan->batch || options.filesFrom == kStandardStream))
    return UsageError("standard input ('-') can only be read as the one document of a run");
  if (plan->batch && options.output == kStandardStream)
    return UsageError("standard output takes one image; several documents need a directory (-o DIR)");

  const bool pipe = fromStdin > 0 && options.output.empty();  // a filter: stdin to stdout
  const std::string outputName = pipe ? kStandardStream : options.output;
  // A worker's output is the file its parent chose, whatever is there.
  const bool worker = options.reportFd >= 0;
  const bool intoDirectory =
      plan->batch || outputName.empty() || (!worker && IsDirectoryTarget(outputName));
  if (pipe && ::isatty(STDOUT_FILENO))
    return UsageError("not writing an image to a terminal; redirect standard output or use -o");

  OutputFormat format = OutputFormat::png;
  if (options.format) {
    format = *options.format;
  } else if (!intoDirectory && outputName != kStandardStream) {
    const auto fromName = FormatFromPath(outputName);
    if (!fromName)
      return UsageError("cannot tell the format of '" + outputName +
                        "' from its extension; use --format png|tiff|pam|svg");
    format = *fromName;
  }

  if (const auto tooLarge = SizeTooLarge(options.rows, options.columns, options.depth, format)) {
    std::fprintf(stderr, "daubly-render: %s\n", tooLarge->c_str());
    return exitNoResources;
  }

  std::set<std::string> seen;
  for (const std::string& document : documents) {
    RenderTask task;
    task.document = document;
    task.format = format;
    task.output = intoDirectory ? (fs::path(outputName.empty() ? "." : outputName) /
                                   DefaultOutputName(document, format))
                                      .lexically_normal()
                                      .string()
                                : outputName;
    if (!seen.insert(task.output).second)
      return UsageError("two documents would both be written to '" + task.output + "'");
    plan->tasks.push_back(std::move(task));
  }
  if (const int status = RefuseOverwritingADocument(plan->tasks); status != exitOk) return status;

  if (intoDirectory && !outputName.empty()) {
    std::error_code ec;
    if (fs::exists(outputName, ec) && !fs::is_directory(outputName, ec)) {
      std::fprintf(stderr, "daubly-render: %s: not a directory (several documents need one)\n",
                   outputName.c_str());
      return exitCannotWrite;
    }
    plan->createdDirs = MissingFolders(outputName);
    fs::create_directories(outputName, ec);
    if (ec) {
      std::fprintf(stderr, "daubly-render: %s: cannot create the directory: %s\n",
                   outputName.c_str(), ec.message().c_str());
      return exitCannotWrite;
    }
  }
  return exitOk;
}

// A cancelled run takes back the folders it made for its outputs, as far as
// they are still empty.
void RemoveCreatedFolders(const Plan& plan) {
  for (const std::string& dir : plan.createdDirs)
    if (::rmdir(dir.c_str()) != 0) break;
}

// A worker: one document, progress to the pipe its parent gave it.
ProgressSink PipeSink(int fd) {
  return [fd](uint32_t done, uint32_t total) { ReportProgress(fd, done, total); };
}

// Standard input copied into a file of no name, which the plug-in opens by
// its descriptor's path: the plug-in reads a file whose size it knows, and
// nothing is left behind however the run ends.
bool SpoolStandardInput(RenderTask* task, int* spool) {
  *spool = AnonymousFile();
  if (*spool < 0) {
    ReportError("standard input", std::string("cannot make a temporary file: ") + std::strerror(errno));
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    // Waits in steps, so that an interrupt cancels a read that would block
    // (a terminal, a slow pipe) and is not restarted with it.
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (::poll(&ready, 1, 100) == 0 || CancelRequested()) {
      if (CancelRequested()) {
        ReportError("standard input", "cancelled");
        return false;
      }
      continue;
    }
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ReportError("standard input", std::string("cannot read: ") + std::strerror(errno));
      return false;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = ::write(*spool, buffer + at, size_t(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ReportError("standard input", std::string("cannot keep a copy: ") + std::strerror(errno));
        return false;
      }
      at += w;
    }
  }
  task->source = "/proc/self/fd/" + std::to_string(*spool);
  return true;
}

int RunBatch(const std::string& executable, const RenderOptions& options, const Plan& plan,
             ProgressBar& bar) {
  if (executable.empty()) {
    std::fprintf(stderr, "daubly-render: cannot find its own executable to start workers\n");
    return exitImportFailed;
  }
  DeferSignals();
  const std::vector<ExitStatus> statuses = RunWorkers(executable, options, plan.tasks, bar);
  bar.Clear();
  ExitStatus overall = exitOk;
  size_t wrote = 0, failed = 0;
  for (ExitStatus s : statuses) {
    overall = CombineStatus(overall, s);
    wrote += s == exitOk;
    failed += s != exitOk && s != exitCancelled;
  }
  if (!options.quiet)
    std::fprintf(stderr, "daubly-render: wrote %zu of %zu; %zu failed\n", wrote, statuses.size(), failed);
  if (CancelRequested()) RemoveCreatedFolders(plan);
  if (const int signo = FatalSignalTaken()) EndBySignal(signo);
  return overall;
}

// A worker's pipe to its parent, which hears its exit status last.
int parentFd = -1;

int Run(int argc, char** argv) {
  ParseResult parsed = ParseCommandLine(argc, argv);
  if (!parsed.run) return parsed.exitStatus;
  if (parsed.options.reportFd >= 0) {
    parentFd = parsed.options.reportFd;
    ReportToParent(parentFd);
  }
  InstallInterruptHandlers();
  RenderOptions& options = parsed.options;
  std::vector<std::string> checked;
  Plan plan;
  if (options.check) {
    checked = options.documents;
    if (!options.filesFrom.empty() && !ReadFilesFrom(options, &checked)) return exitCannotOpen;
    const long stdinNamed = std::count(checked.begin(), checked.end(), kStandardStream);
    if (stdinNamed > (options.filesFrom == kStandardStream ? 0 : 1))
      return UsageError("standard input ('-') can only be read once, as one of the documents");
  } else if (const int status = PlanTasks(options, &plan); status != exitOk) {
    return status;
  }

  const std::string executable = Executable();
  const std::string pluginPath = FindPlugin(options, executable);
  if (pluginPath.empty()) {
    std::fprintf(stderr,
                 "daubly-render: cannot find the plug-in %s beside the tool or in ../lib/daubly/; "
                 "use --plugin PATH\n",
                 kPluginName);
    RemoveCreatedFolders(plan);
    return exitNoPlugin;
  }
  options.plugin = pluginPath;

  const bool worker = options.reportFd >= 0;
  ProgressBar bar(!worker && !options.quiet && ::isatty(STDERR_FILENO));

  if (plan.batch) return RunBatch(executable, options, plan, bar);
  if (plan.tasks.empty() && !options.check) return exitOk;

  host::LoadedPlugin plugin = host::LoadPlugin(pluginPath);
  std::string error;
  if (!plugin) error = plugin.error;
  else if (!BindPlatformLibraries(plugin.module, &error)) plugin.Unload();
  if (!plugin) {
    ReportError(pluginPath, "cannot load the plug-in: " + error);
    RemoveCreatedFolders(plan);
    return exitNoPlugin;
  }
  // --check reads with the tool's own readers, on the plug-in's libraries.
  if (options.check) return CheckDocuments(checked, options.quiet);
  // So do partial renders and time-lapses; a time-lapse writes a still image
  // only when one is named.
  if (options.replay.Active()) {
    if (!options.replay.timelapse.empty()) {
      RenderTask video = plan.tasks[0];
      video.output = options.replay.timelapse;
      if (const int status = RefuseOverwritingADocument({video}); status != exitOk) return status;
    }
    const bool still = !options.replay.MakesFrames() || !options.output.empty();
    return RunReplay(options, still ? &plan.tasks[0] : nullptr, bar);
  }

  RenderTask& task = plan.tasks[0];
  int spool = -1;
  if (task.document == kStandardStream && !SpoolStandardInput(&task, &spool))
    return CancelRequested() ? exitCancelled : exitCannotOpen;

  ProgressSink sink;
  if (worker) {
    sink = PipeSink(options.reportFd);
  } else if (bar.Enabled()) {
    bar.SetLabel(task.document == kStandardStream ? "standard input"
                                                  : fs::path(task.document).filename().string());
    sink = [&bar](uint32_t done, uint32_t total) { bar.Update(done, total); };
  }
  const ExitStatus status = RenderDocument(plugin, options, task, sink);
  if (spool >= 0) ::close(spool);
  bar.Clear();
  if (status == exitCancelled) RemoveCreatedFolders(plan);
  if (status == exitOk && bar.Enabled())
    std::fprintf(stderr, "daubly-render: wrote %s\n", daubly_render::OutputName(task.output).c_str());
  return status;
}

// A standard descriptor that the caller closed is held by a descriptor that
// can neither read nor write, so that it stays closed for I/O and no file
// the tool opens takes its number (a message to standard error would land in
// the output file).
void HoldClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_PATH | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      ::dup3(held, fd, O_CLOEXEC);
      ::close(held);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  int status;
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "daubly-render: out of memory\n");
    status = exitNoResources;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daubly-render: %s\n", e.what());
    status = exitImportFailed;
  }
  if (parentFd >= 0) ReportResult(parentFd, status);
  return status;
}
