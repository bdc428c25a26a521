/*
 * Starts external programs with chosen environment variables set on top of the inherited ones.
 * childLauncher and childLaunchContext apply them to GLib launchers. runForOutput and
 * runForOutputNow run a program and return its standard output, which is written into an unnamed
 * memory file and read back from the start, up to kOutputCap. runForOutput waits asynchronously on
 * the main loop, and a Stopper tied to the coroutine kills the program at its time limit or when
 * the wait is abandoned. runForOutputNow blocks the calling thread, polling the child every 20 ms
 * until its limit and then killing it with SIGKILL.
 */
#include "platform/ChildEnvironment.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/Async.h"
#include "base/ErrorDomains.h"
#include "base/GLibPtr.h"

namespace quorvel {

GObjectPtr<GSubprocessLauncher> childLauncher(GSubprocessFlags flags, const ChildEnvironment& restored) {
  auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(flags));
  // TRUE overwrites any inherited value of the same name.
  for (const auto& [name, value] : restored) g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
  return launcher;
}

GObjectPtr<GAppLaunchContext> childLaunchContext(const ChildEnvironment& restored) {
  auto context = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
  for (const auto& [name, value] : restored) g_app_launch_context_setenv(context.get(), name.c_str(), value.c_str());
  return context;
}

namespace {
// That is 4 << 20 = 4194304 bytes (4 MiB). Output beyond it is dropped without notice.
constexpr size_t kOutputCap = 4u << 20;

// Closes the descriptor with its owner.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) close(fd);
  }
};

std::string readFromStart(int fd) {
  std::string out;
  // The child wrote through a descriptor that shares this file position, so reading must start
  // from offset 0, not from where the writes ended.
  if (lseek(fd, 0, SEEK_SET) != 0) return out;
  char buffer[16384];
  while (out.size() < kOutputCap) {
    // Each read asks for no more than the room left under the cap.
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, kOutputCap - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}
// An unnamed file for a program's output, closed with its owner.
int outputFile() { return memfd_create("quorvel-command-output", MFD_CLOEXEC); }
}  // namespace

namespace {
// Stops a program at its time limit, or when the run that waits for it is dropped.
struct Stopper {
  GSubprocess* process;
  bool ended = false;
  bool stopped = false;
  guint timer = 0;
  // A negative limit is clamped to 0, so the program is stopped at the next main-loop iteration.
  // Copying is deleted because the timer keeps `this`.
  Stopper(GSubprocess* p, int afterMs) : process(p) {
    timer = g_timeout_add(static_cast<guint>(std::max(afterMs, 0)), &Stopper::onTimer, this);
  }
  Stopper(const Stopper&) = delete;
  Stopper& operator=(const Stopper&) = delete;
  ~Stopper() {
    if (timer) g_source_remove(timer);
    // If the coroutine is destroyed while still waiting, the destructor kills the program.
    if (!ended) g_subprocess_force_exit(process);
  }
  static gboolean onTimer(gpointer data) {
    auto* self = static_cast<Stopper*>(data);
    self->timer = 0;
    self->stopped = true;
    g_subprocess_force_exit(self->process);
    return G_SOURCE_REMOVE;
  }
};
}  // namespace

Task<CommandRun> runForOutput(std::vector<std::string> argv, GSubprocessFlags flags, ChildEnvironment restored,
                              int stopAfterMs) {
  CommandRun run;
  OwnedFd output(outputFile());
  if (output.fd < 0) {
    run.notStarted = AppError(errors::kFile, errno, std::string("无法准备输出文件：") + g_strerror(errno));
    co_return run;
  }
  // The launcher takes this duplicate and closes it, while `output` stays open so the result can
  // be read back.
  const int childEnd = dup(output.fd);
  if (childEnd < 0) {
    run.notStarted = AppError(errors::kFile, errno, std::string("无法准备输出文件：") + g_strerror(errno));
    co_return run;
  }
  auto launcher = childLauncher(flags, restored);
  g_subprocess_launcher_take_stdout_fd(launcher.get(), childEnd);  // the launcher closes it
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GErrorPtr error;
  auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawnv(launcher.get(), args.data(), error.out()));
  // Dropping the launcher releases its copy of the child's descriptor right after the spawn.
  launcher.reset();
  if (!process) {
    run.notStarted = toAppError(error.get(), "未知错误");
    co_return run;
  }
  Stopper stopper(process.get(), stopAfterMs);
  auto ended = asyncCall<bool>(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) { g_subprocess_wait_async(process.get(), c, cb, data); },
      [](GObject* src, GAsyncResult* res, GError** err) { return bool(g_subprocess_wait_finish(G_SUBPROCESS(src), res, err)); });
  co_await ended;
  // This must be set before `stopper` goes out of scope, so the destructor does not force-exit a
  // program that has already ended.
  stopper.ended = true;
  run.stopped = stopper.stopped;
  // A program stopped by the timer never counts as success, even if it managed to exit with 0.
  run.exitedZero = !run.stopped && g_subprocess_get_if_exited(process.get()) && g_subprocess_get_exit_status(process.get()) == 0;
  // The output is read even after a failure or a stop, so callers still see what the program
  // printed.
  run.out = readFromStart(output.fd);
  co_return run;
}

std::optional<std::string> runForOutputNow(const std::vector<std::string>& argv, const ChildEnvironment& restored,
                                           int stopAfterMs, GError** error) {
  OwnedFd output(outputFile());
  if (output.fd < 0) {
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "%s", g_strerror(errno));
    return std::nullopt;
  }
  std::vector<char*> args;
  // g_spawn needs mutable char pointers, so it is given pointers into this local copy.
  std::vector<std::string> owned = argv;
  for (auto& a : owned) args.push_back(a.data());
  args.push_back(nullptr);
  gchar** env = g_get_environ();
  for (const auto& [name, value] : restored) env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  GPid pid = 0;
  const bool started = g_spawn_async_with_fds(
      nullptr, args.data(), env,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL |
                               G_SPAWN_DO_NOT_REAP_CHILD),
      nullptr, nullptr, &pid, -1, output.fd, -1, error);
  g_strfreev(env);
  if (!started) return std::nullopt;
  int status = 0;
  bool ended = false;
  // The loop polls every 20 ms, so 10000 ms allows up to 500 polls. An interrupted waitpid still
  // uses up its 20 ms, and any other waitpid error ends the polling as if time had run out.
  for (int waited = 0; waited < stopAfterMs; waited += 20) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) {
      ended = got == pid;
      break;
    }
    g_usleep(20 * 1000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    // The killed child is reaped with a blocking wait, retried while interrupted.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The limit is reported in whole seconds: 10000 ms is shown as 10, and anything under 1000 ms
    // as 0.
    g_set_error(error, G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, "%d 秒内没有结束", stopAfterMs / 1000);
    g_spawn_close_pid(pid);
    return std::nullopt;
  }
  g_spawn_close_pid(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The code is the exit status, or -1 when the program died by a signal.
    g_set_error(error, G_SPAWN_EXIT_ERROR, WIFEXITED(status) ? WEXITSTATUS(status) : -1, "%s", "以失败状态结束");
    return std::nullopt;
  }
  return readFromStart(output.fd);
}

}  // namespace quorvel
