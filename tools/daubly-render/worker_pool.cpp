#include "tools/daubly-render/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "tools/daubly-render/interrupt.h"

namespace daubly_render {
namespace {

struct Worker {
  size_t task = 0;
  pid_t pid = -1;
  int reportFd = -1;    // read end of the progress pipe; -1 once it reached its end
  std::string pending;  // a report not yet complete
  std::map<int, std::string> temps;  // the temporary files it holds, by slot
  int result = -1;      // the exit status it reported, -1 until then
  bool exited = false;
  int waitStatus = 0;
};

struct TaskProgress {
  uint64_t done = 0, total = 0;
};

// A worker's exit status counts only as the status it reported last; any
// other end fails its document.
ExitStatus StatusFromWait(const RenderTask& task, const Worker& worker) {
  const int waitStatus = worker.waitStatus;
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    if (code == worker.result) {
      switch (code) {
        case exitOk: case exitImportFailed: case exitUsage: case exitCannotOpen:
        case exitNoResources: case exitCannotWrite: case exitNoPlugin: case exitNoEncoder:
        case exitCancelled:
          return ExitStatus(code);
        default: break;
      }
    }
    ReportError(task.document, "worker exited with status " + std::to_string(code) +
                                   (worker.result < 0 ? " without reporting a result" : ""));
    return exitImportFailed;
  }
  if (WIFSIGNALED(waitStatus)) {
    const int signo = WTERMSIG(waitStatus);
    if (signo == SIGINT || signo == SIGTERM || CancelRequested()) return exitCancelled;
    ReportError(task.document, std::string("worker ended by signal ") + strsignal(signo));
  }
  return exitImportFailed;
}

// Starts a worker for one task; false if the process could not be made.
bool Launch(const std::string& executable, const RenderOptions& options, const RenderTask& task,
            size_t index, Worker* worker) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // The worker's end must survive exec; it gets a plain duplicate.
  const int childEnd = ::fcntl(fds[1], F_DUPFD, 3);
  if (childEnd < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  RenderOptions forWorker = options;
  forWorker.format = task.format;
  const std::vector<std::string> args = WorkerArguments(forWorker, task.document, task.output, childEnd);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::fflush(nullptr);
  // The parent's handlers only count a signal. The worker takes the default
  // action until it installs its own, also for a signal that reaches it
  // before that: signals wait, blocked, until the child has dropped the
  // parent's handlers. One that the caller ignores stays ignored.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto reset = [](int signo) {
      struct sigaction current;
      if (::sigaction(signo, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
        ::signal(signo, SIG_DFL);
    };
    reset(SIGINT);
    reset(SIGTERM);
    for (const int signo : kFatalSignals) reset(signo);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::execv(executable.c_str(), argv.data());
    std::fprintf(stderr, "daubly-render: cannot start a worker: %s\n", std::strerror(errno));
    ::_exit(exitImportFailed);
  }
  const int forkErrno = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = forkErrno;
  ::close(childEnd);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return false;
  }
  worker->task = index;
  worker->pid = pid;
  worker->reportFd = fds[0];
  return true;
}

// Reads what the worker reported: lines "done total" and "result status",
// and "temp slot length:path" followed by a newline (a path may hold one),
// an empty path when the slot is free again. True if anything came.
bool ReadReports(Worker& worker, TaskProgress& progress) {
  char buffer[512];
  const ssize_t n = ::read(worker.reportFd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return false;
  if (n <= 0) {
    ::close(worker.reportFd);
    worker.reportFd = -1;
    return false;
  }
  std::string& pending = worker.pending;
  pending.append(buffer, size_t(n));
  for (;;) {
    if (pending.compare(0, 5, "temp ") == 0) {
      int slot = 0, start = -1;
      size_t length = 0;
      if (std::sscanf(pending.c_str(), "temp %d %zu:%n", &slot, &length, &start) != 2 || start < 0 ||
          pending.size() < size_t(start) + length + 1)
        break;  // not all here yet
      if (length == 0) worker.temps.erase(slot);
      else worker.temps[slot] = pending.substr(size_t(start), length);
      pending.erase(0, size_t(start) + length + 1);
      continue;
    }
    const size_t line = pending.find('\n');
    if (line == std::string::npos) break;
    unsigned long long done = 0, total = 0;
    int status = 0;
    if (std::sscanf(pending.c_str(), "result %d", &status) == 1) {
      worker.result = status;
    } else if (std::sscanf(pending.c_str(), "%llu %llu", &done, &total) == 2) {
      progress.done = done;
      if (total) progress.total = total;
    }
    pending.erase(0, line + 1);
  }
  return true;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 1;
}

}  // namespace

std::vector<ExitStatus> RunWorkers(const std::string& executable, const RenderOptions& options,
                                   const std::vector<RenderTask>& tasks, ProgressBar& bar) {
  std::vector<TaskProgress> progress(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) progress[i].total = FileSize(tasks[i].document);
  std::vector<ExitStatus> status(tasks.size(), exitOk);
  std::vector<Worker> running;
  size_t next = 0, finished = 0;
  int forwarded = 0;  // signals passed on so far
  bool reported = false;  // the bar appears with the first report

  auto showProgress = [&] {
    uint64_t done = 0, total = 0;
    for (const TaskProgress& p : progress) {
      done += p.done < p.total ? p.done : p.total;
      total += p.total;
    }
    bar.SetLabel(std::to_string(finished) + "/" + std::to_string(tasks.size()));
    bar.Update(done, total);
  };

  while (finished < tasks.size()) {
    if (CancelRequested()) {
      // Each signal once more, so that a second interrupt stops the workers
      // at once as it stops a single render.
      if (const int taken = SignalsTaken(); taken > forwarded) {
        const int signo = FatalSignalTaken() ? FatalSignalTaken() : SIGTERM;
        for (const Worker& w : running) ::kill(w.pid, signo);
        forwarded = taken;
      }
      for (; next < tasks.size(); ++next, ++finished) status[next] = exitCancelled;
    }
    while (next < tasks.size() && int(running.size()) < options.jobs) {
      Worker w;
      if (!Launch(executable, options, tasks[next], next, &w)) {
        ReportError(tasks[next].document, std::string("cannot start a worker: ") + std::strerror(errno));
        status[next] = exitImportFailed;
        ++finished;
      } else {
        running.push_back(std::move(w));
      }
      ++next;
    }
    if (running.empty()) continue;

    std::vector<pollfd> fds;
    for (const Worker& w : running)
      if (w.reportFd >= 0) fds.push_back({w.reportFd, POLLIN, 0});
    // A short timeout: a worker whose pipe closed is reaped on the next turn,
    // and an interrupt (which poll does not restart after) is seen at once.
    ::poll(fds.data(), fds.size(), 100);
    for (Worker& w : running) {
      if (w.reportFd >= 0) {
        pollfd p{w.reportFd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && ReadReports(w, progress[w.task])) reported = true;
      }
      if (w.reportFd < 0 && !w.exited && ::waitpid(w.pid, &w.waitStatus, 0) == w.pid) w.exited = true;
    }
    for (auto it = running.begin(); it != running.end();) {
      if (!it->exited) {
        ++it;
        continue;
      }
      status[it->task] = StatusFromWait(tasks[it->task], *it);
      for (const auto& [slot, path] : it->temps) ::unlink(path.c_str());
      progress[it->task].done = progress[it->task].total;
      ++finished;
      reported = true;
      it = running.erase(it);
    }
    if (reported) showProgress();
  }

  return status;
}

namespace {

int parentFd = -1;

void WriteLine(int fd, const std::string& line) {
  for (size_t at = 0; at < line.size();) {
    const ssize_t n = ::write(fd, line.data() + at, line.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody is listening; the render itself goes on
    at += size_t(n);
  }
}

void ReportTempFile(int slot, const char* path) {
  const std::string name = path ? path : "";
  WriteLine(parentFd, "temp " + std::to_string(slot) + " " + std::to_string(name.size()) + ":" + name + "\n");
}

}  // namespace

void ReportToParent(int fd) {
  ::signal(SIGPIPE, SIG_IGN);  // a parent gone away must not kill the render
  parentFd = fd;
  SetPendingTempObserver(ReportTempFile);
}

void ReportProgress(int fd, uint32_t done, uint32_t total) {
  WriteLine(fd, std::to_string(done) + " " + std::to_string(total) + "\n");
}

void ReportResult(int fd, int status) { WriteLine(fd, "result " + std::to_string(status) + "\n"); }

}  // namespace daubly_render
