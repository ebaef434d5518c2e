// daubly-render: renders Daubly documents to images through the Daubly
// Acquire plug-in, driving it exactly as a host application does.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>

#include "platform/host/plugin_loader.h"
#include "tools/daubly-render/check_mode.h"
#include "tools/daubly-render/exit_status.h"
#include "tools/daubly-render/interrupt.h"
#include "tools/daubly-render/options.h"
#include "tools/daubly-render/progress_bar.h"
#include "tools/daubly-render/render_document.h"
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

fs::path OutputName(const std::string& document, OutputFormat format) {
  fs::path stem = fs::path(document).stem();
  if (stem.empty()) stem = fs::path(document).filename();
  return stem.string() + Extension(format);
}

bool IsDirectoryTarget(const std::string& output) {
  std::error_code ec;
  return !output.empty() && (output.back() == '/' || fs::is_directory(output, ec));
}

// Where each document goes, and in which format; a usage error or an
// unmakeable directory ends the run before anything is rendered.
int PlanTasks(const RenderOptions& options, std::vector<RenderTask>* tasks) {
  const bool several = options.documents.size() > 1;
  const bool intoDirectory = several || options.output.empty() || IsDirectoryTarget(options.output);

  OutputFormat format = OutputFormat::png;
  if (options.format) {
    format = *options.format;
  } else if (!intoDirectory) {
    const auto fromName = FormatFromPath(options.output);
    if (!fromName)
      return UsageError("cannot tell the format of '" + options.output +
                        "' from its extension; use --format png|tiff|pam|svg");
    format = *fromName;
  }

  std::set<std::string> seen;
  for (const std::string& document : options.documents) {
    RenderTask task;
    task.document = document;
    task.format = format;
    task.output = intoDirectory ? (fs::path(options.output.empty() ? "." : options.output) /
                                   OutputName(document, format))
                                      .lexically_normal()
                                      .string()
                                : options.output;
    if (!seen.insert(task.output).second)
      return UsageError("two documents would both be written to '" + task.output + "'");
    tasks->push_back(std::move(task));
  }

  if (intoDirectory && !options.output.empty()) {
    std::error_code ec;
    if (fs::exists(options.output, ec) && !fs::is_directory(options.output, ec)) {
      std::fprintf(stderr, "daubly-render: %s: not a directory (several documents need one)\n",
                   options.output.c_str());
      return exitCannotWrite;
    }
    fs::create_directories(options.output, ec);
    if (ec) {
      std::fprintf(stderr, "daubly-render: %s: cannot create the directory: %s\n",
                   options.output.c_str(), ec.message().c_str());
      return exitCannotWrite;
    }
  }
  return exitOk;
}

// A worker: one document, progress to the pipe its parent gave it.
ProgressSink PipeSink(int fd) {
  ::signal(SIGPIPE, SIG_IGN);  // a parent gone away must not kill the render
  return [fd](uint32_t done, uint32_t total) {
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%u %u\n", done, total);
    if (::write(fd, line, size_t(n)) < 0 && errno != EINTR) {
      // Nobody is listening; the render itself goes on.
    }
  };
}

int Run(int argc, char** argv) {
  ParseResult parsed = ParseCommandLine(argc, argv);
  if (!parsed.run) return parsed.exitStatus;
  InstallInterruptHandlers();
  RenderOptions& options = parsed.options;
  if (options.check) return CheckDocuments(options.documents, options.quiet);

  std::vector<RenderTask> tasks;
  if (const int status = PlanTasks(options, &tasks); status != exitOk) return status;

  const std::string executable = Executable();
  const std::string pluginPath = FindPlugin(options, executable);
  if (pluginPath.empty()) {
    std::fprintf(stderr,
                 "daubly-render: cannot find the plug-in %s beside the tool or in ../lib/daubly/; "
                 "use --plugin PATH\n",
                 kPluginName);
    return exitNoPlugin;
  }
  options.plugin = pluginPath;

  const bool worker = options.reportFd >= 0;
  ProgressBar bar(!worker && !options.quiet && ::isatty(STDERR_FILENO));

  if (tasks.size() > 1) {
    if (executable.empty()) {
      std::fprintf(stderr, "daubly-render: cannot find its own executable to start workers\n");
      return exitImportFailed;
    }
    const ExitStatus status = RunWorkers(executable, options, tasks, bar);
    bar.Clear();
    if (status == exitOk && bar.Enabled())
      std::fprintf(stderr, "daubly-render: wrote %zu files into %s\n", tasks.size(),
                   options.output.empty() ? "." : options.output.c_str());
    return status;
  }

  host::LoadedPlugin plugin = host::LoadPlugin(pluginPath);
  if (!plugin) {
    ReportError(pluginPath, "cannot load the plug-in: " + plugin.error);
    return exitNoPlugin;
  }

  ProgressSink sink;
  if (worker) {
    sink = PipeSink(options.reportFd);
  } else if (bar.Enabled()) {
    bar.SetLabel(fs::path(tasks[0].document).filename().string());
    sink = [&bar](uint32_t done, uint32_t total) { bar.Update(done, total); };
  }
  const ExitStatus status = RenderDocument(plugin, options, tasks[0], sink);
  bar.Clear();
  if (status == exitOk && bar.Enabled())
    std::fprintf(stderr, "daubly-render: wrote %s\n", tasks[0].output.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "daubly-render: out of memory\n");
    return exitNoResources;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daubly-render: %s\n", e.what());
    return exitImportFailed;
  }
}
