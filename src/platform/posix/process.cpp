/*
 * Starts child processes and follows them to their end. Spawn builds the child's streams, signal
 * state, arguments and environment and returns a ChildProcess that owns the pid and the parent's
 * pipe ends. The exit status is collected from the kernel once and kept in status_, which the
 * waiting methods share and answer from afterwards. own_group_ decides whether signals go to the
 * child's whole group or to the child alone. Destroying or overwriting an object whose child still
 * runs kills and reaps that child.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stop_token>

#include "platform/env.h"
#include "platform/posix/stop_event.h"
#include "util/strings.h"

// The program must declare this itself; Spawn passes it on when the options carry no environment.
extern char** environ;

namespace veldrin::platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // Folders can have execute permission too, hence the test for a regular file. stat() follows
  // links, so a link to a program qualifies.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Null for a signal without a word here; ExitStatus::Text then prints the number.
const char* SignalName(int sig) {
  switch (sig) {
    case SIGKILL:
      return "killed";
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    case SIGSEGV:
      return "segmentation fault";
    case SIGABRT:
      return "aborted";
    default:
      return nullptr;
  }
}

// Sets either the code or the signal: exit(3) gives code 3, a kill by SIGKILL gives signal 9.
// Stopped children do not show up, because the waitpid calls here do not ask for them.
ExitStatus FromWaitStatus(int status) {
  ExitStatus out;
  if (WIFEXITED(status)) {
    out.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.signal = WTERMSIG(status);
  }
  return out;
}

// Both ends close on exec; the child's end is put in place by dup2, which clears that flag.
util::Status MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return util::Fail(util::ErrnoError("create pipe", errno));
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
  return {};
}

// Ties the C object to a scope, so that each early return in Spawn frees it. Copying is barred
// because two copies would destroy the same state.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttr {
 public:
  SpawnAttr() { ::posix_spawnattr_init(&attr_); }
  ~SpawnAttr() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The descriptor becomes readable when the process exits. On a kernel without this call the result
// is -1, and WaitCopying falls back to timed checks.
int PidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

// A name with a slash is a path and skips $PATH; otherwise the first folder in $PATH holding an
// executable file of that name wins.
util::Result<std::string> LookPath(const std::string& name) {
  if (name.empty()) return util::FailKind(util::ErrorKind::kInvalidArgument, "empty program name");
  if (name.find('/') != std::string::npos) {
    if (IsExecutableFile(name)) return name;
    return util::FailKind(util::ErrorKind::kNotFound, "{}: no executable file", name);
  }
  for (const std::string& dir : util::Split(GetEnv("PATH"), ':')) {
    // Only absolute entries: an empty or relative entry would run whatever the working folder
    // holds under that name.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = dir;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return util::FailKind(util::ErrorKind::kNotFound, "{}: executable file not found in $PATH", name);
}

// Signal 9 gives "signal: killed", signal 13 gives "signal: 13", and code 2 gives "exit status 2".
// A signal takes precedence over the code.
std::string ExitStatus::Text() const {
  if (signal != 0) {
    const char* word = SignalName(signal);
    return word != nullptr ? std::string("signal: ") + word : "signal: " + std::to_string(signal);
  }
  return "exit status " + std::to_string(code);
}

util::Result<ChildProcess> ChildProcess::Spawn(const SpawnOptions& options) {
  std::string program = options.program;
  // Only bare names are looked up. A relative path with a slash goes on as it is and is resolved
  // in the child after the change to working_dir.
  if (program.find('/') == std::string::npos) {
    VELDRIN_TRY_ASSIGN(program, LookPath(program));
  }

  ChildProcess child;
  // These close when Spawn returns. If the parent kept the write end of an output pipe, reading
  // that pipe would never reach its end.
  UniqueFd child_ends[3];
  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  UniqueFd* parent_ends[3] = {&child.stdin_, &child.stdout_, &child.stderr_};
  SpawnActions actions;
  // The index doubles as the child's descriptor number: 0 is stdin, 1 stdout, 2 stderr. A mode
  // that is neither kPipe nor kNull adds no action, so the child inherits that stream.
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::kPipe) {
      // The child reads stdin but writes the other two, so the ends swap roles: for 0 the parent
      // keeps the write end, for 1 and 2 the read end.
      VELDRIN_TRY(i == 0 ? MakePipe(child_ends[i], *parent_ends[i])
                         : MakePipe(*parent_ends[i], child_ends[i]));
      ::posix_spawn_file_actions_adddup2(actions.get(), child_ends[i].Get(), i);
    } else if (modes[i] == Stdio::kNull) {
      ::posix_spawn_file_actions_addopen(actions.get(), i, "/dev/null",
                                         i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!options.working_dir.empty()) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir.c_str());
  }
  // A descriptor opened without close-on-exec (by a library, or a listening socket) must not
  // reach a program the client starts: the child keeps its three streams only.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  SpawnAttr attr;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  // The signal mask also survives exec; an empty one keeps signals blocked in this thread from
  // being blocked in the child.
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(attr.get(), &none);
  // Ignored signals survive exec; the child starts with every disposition at its default.
  ::posix_spawnattr_setsigdefault(attr.get(), &all);
  // A session leader also leads its own group; asking for the group as well would fail.
  if (options.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(attr.get(), 0);
  }
  ::posix_spawnattr_setflags(attr.get(), flags);

  // argv[0] is the name as the caller gave it, not the path LookPath found.
  std::vector<std::string> argv_storage{options.program};
  argv_storage.insert(argv_storage.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  argv.reserve(argv_storage.size() + 1);
  // The pointers refer into argv_storage, which must not grow after this and must live until
  // posix_spawn returns.
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  char** env = environ;
  // A given environment replaces the inherited one entirely; nothing is merged, and an empty list
  // starts the child with no variables.
  if (options.env) {
    env_storage = *options.env;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), env);
  // posix_spawn returns the error number rather than setting errno, so `rc` is what must be
  // reported.
  if (rc != 0) return util::Fail(util::ErrnoError("start " + program, rc));
  child.pid_ = static_cast<int>(pid);
  // In both cases the child leads its group, so the group's id equals pid_ and -pid_ addresses the
  // whole group.
  child.own_group_ = options.new_process_group || options.new_session;
  return child;
}

ChildProcess::~ChildProcess() {
  // Killing alone would leave a zombie; ReapNow blocks until the kernel hands over the status.
  if (Running()) {
    KillGroup();
    ReapNow();
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      own_group_(other.own_group_),
      status_(other.status_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
  // The moved-from object must forget the child, as only one object may kill or reap it; its Wait
  // then fails with "no child process".
  other.pid_ = -1;
  other.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this == &other) return *this;
  // The pid is about to be overwritten, after which nothing could reap the old child.
  if (Running()) {
    KillGroup();
    ReapNow();
  }
  pid_ = other.pid_;
  own_group_ = other.own_group_;
  status_ = other.status_;
  stdin_ = std::move(other.stdin_);
  stdout_ = std::move(other.stdout_);
  stderr_ = std::move(other.stderr_);
  other.pid_ = -1;
  other.status_.reset();
  return *this;
}

void ChildProcess::ReapNow() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      // Without a status from the kernel a default one is recorded, so that later calls do not
      // wait for this pid again.
      status_ = ExitStatus{};
      return;
    }
  }
  status_ = FromWaitStatus(status);
}

util::Result<ExitStatus> ChildProcess::Wait() {
  if (pid_ <= 0) return util::Failf("wait: no child process");
  // A child can be reaped only once, and its pid may be reused afterwards, so repeated calls
  // answer from the stored status.
  if (!status_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return util::Fail(util::ErrnoError("wait for child", errno));
    }
    status_ = FromWaitStatus(status);
  }
  return *status_;
}

util::Result<std::optional<ExitStatus>> ChildProcess::TryWait() {
  if (pid_ <= 0) return util::Failf("wait: no child process");
  if (!status_) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0) {
      if (errno != EINTR) return util::Fail(util::ErrnoError("wait for child", errno));
    }
    // With WNOHANG, 0 means the child is still running, which is reported as an empty optional and
    // not as an error.
    if (r == 0) return std::optional<ExitStatus>();
    status_ = FromWaitStatus(status);
  }
  return std::optional<ExitStatus>(*status_);
}

// Feeds output to the callbacks on the calling thread and returns once the child is reaped and
// both pipes have ended. A descendant that keeps a pipe open therefore prolongs the wait past the
// child's own exit. stdin_ is left alone.
util::Result<ExitStatus> ChildProcess::WaitCopying(
    const util::Context& ctx, const std::function<void(std::string_view)>& on_stdout,
    const std::function<void(std::string_view)>& on_stderr) {
  if (pid_ <= 0) return util::Failf("wait: no child process");
  const StopEvent wake(ctx.Token());
  if (!wake.fd()) return util::Fail(util::ErrnoError("create event", errno));
  const int wake_fd = wake.fd().Get();
  // No pidfd for a child already reaped: its pid may by now name another process.
  UniqueFd exit_fd(status_ ? -1 : PidfdOpen(pid_));

  auto cancel = [&]() -> util::Result<ExitStatus> {
    util::Status err = ctx.Err(std::chrono::steady_clock::now());
    // Members of the group may outlive the leader and still hold the pipes: the whole group goes.
    if (own_group_) ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    if (Running()) {
      KillGroup();
      ReapNow();
    }
    stdout_.Reset();
    stderr_.Reset();
    return util::Fail(err.error());
  };

  char buf[16384];
  while (true) {
    // Tested before the finished case, so a cancelled or expired context wins even when the child
    // has just completed.
    if (!ctx.Err(std::chrono::steady_clock::now())) return cancel();
    if (!stdout_ && !stderr_ && status_) return *status_;

    pollfd fds[4];
    int n = 0;
    // Positions in `fds` shift as pipes close, and -1 marks an absent one. With stdout ended, the
    // wake descriptor is 0, stderr 1 and the pidfd 2.
    int out_i = -1, err_i = -1, exit_i = -1;
    fds[n++] = {wake_fd, POLLIN, 0};
    if (stdout_) {
      out_i = n;
      fds[n++] = {stdout_.Get(), POLLIN, 0};
    }
    if (stderr_) {
      err_i = n;
      fds[n++] = {stderr_.Get(), POLLIN, 0};
    }
    if (exit_fd && !status_) {
      exit_i = n;
      fds[n++] = {exit_fd.Get(), POLLIN, 0};
    }
    int timeout_ms = -1;
    if (!exit_fd && !status_ && !stdout_ && !stderr_) timeout_ms = 50;  // no pidfd: poll the child
    if (ctx.Deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *ctx.Deadline() - std::chrono::steady_clock::now());
      // Rounding up avoids spinning on a fraction of a millisecond, and the floor of 0 keeps a
      // passed deadline from turning into a negative, endless timeout.
      const int left_ms = static_cast<int>(std::max<int64_t>(0, left.count()));
      timeout_ms = timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(n), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return util::Fail(util::ErrnoError("wait for child output", errno));
    }
    for (int idx : {out_i, err_i}) {
      // A hang-up can arrive with data still in the pipe, so it leads to a read too; the end is
      // taken from read() returning 0.
      if (idx < 0 || (fds[idx].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      UniqueFd& pipe = idx == out_i ? stdout_ : stderr_;
      const ssize_t got = ::read(pipe.Get(), buf, sizeof(buf));
      if (got < 0 && errno == EINTR) continue;
      // Read errors other than EINTR also end this stream, without failing the wait.
      if (got <= 0) {
        pipe.Reset();
        continue;
      }
      const auto& sink = idx == out_i ? on_stdout : on_stderr;
      // Without a callback the output is still drained, or the child could block on a full pipe.
      if (sink) sink(std::string_view(buf, static_cast<size_t>(got)));
    }
    // A readable pidfd means the child has exited, so the waitpid below does not block. Without a
    // pidfd the child is asked only after both pipes have ended, and with WNOHANG, as it may run
    // on.
    if (!status_ && (exit_i >= 0 ? (fds[exit_i].revents & POLLIN) != 0 : !stdout_ && !stderr_)) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, exit_i >= 0 ? 0 : WNOHANG);
      if (r == pid_) status_ = FromWaitStatus(status);
      if (r < 0 && errno != EINTR) return util::Fail(util::ErrnoError("wait for child", errno));
    }
  }
}

util::Status ChildProcess::InterruptGroup() {
  if (!Running()) return util::Failf("interrupt: process has exited");
  // A child without its own group shares this process's group, so only the child itself is
  // signalled.
  const pid_t target = own_group_ ? -static_cast<pid_t>(pid_) : static_cast<pid_t>(pid_);
  if (::kill(target, SIGINT) != 0)
    return util::Fail(util::ErrnoError("interrupt process group", errno));
  return {};
}

// Hits the child alone even if it leads a group; KillGroup also reaches its descendants in that
// group.
util::Status ChildProcess::Kill() {
  if (!Running()) return util::Failf("kill: process has exited");
  if (::kill(static_cast<pid_t>(pid_), SIGKILL) != 0) {
    return util::Fail(util::ErrnoError("kill process", errno));
  }
  return {};
}

util::Status ChildProcess::KillGroup() {
  if (!Running()) return {};
  const pid_t target = own_group_ ? -static_cast<pid_t>(pid_) : static_cast<pid_t>(pid_);
  // If signalling the group fails, the child itself is still tried, and an error is returned only
  // when both attempts fail.
  if (::kill(target, SIGKILL) != 0 && ::kill(static_cast<pid_t>(pid_), SIGKILL) != 0) {
    return util::Fail(util::ErrnoError("kill process", errno));
  }
  return {};
}

}  // namespace veldrin::platform
