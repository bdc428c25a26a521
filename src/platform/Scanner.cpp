/*
 * Runs SANE's scanimage to list devices and scan single pages, and publishes finished files under
 * names that never replace an existing file. Detection runs scanimage -L in the scanner's task
 * scope, parses the listing and sets state, and a generation counter drops the result of a
 * detection that a newer one has overtaken. A scan sends the child's standard output straight into
 * an mkstemp temporary in dir. It reads standard error in a separate task for progress and the
 * failure reason, waits for exit, and then moves the temporary to a free stem-based name with
 * publishUnique.
 */
#include "platform/Scanner.h"

#include "platform/ChildEnvironment.h"

#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/AppError.h"
#include "base/Async.h"
#include "base/ErrorDomains.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/FileOps.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace ScanFiles {

// Converts the time point to whole seconds since the epoch and formats it in local time. If GLib
// cannot build the date, a fixed stamp of the same shape is returned.
std::string timeStamp(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  GDateTime* dt = g_date_time_new_from_unix_local(secs);
  if (!dt) return "00000000-000000";
  gchar* s = g_date_time_format(dt, "%Y%m%d-%H%M%S");
  std::string out = s ? s : "";
  g_free(s);
  g_date_time_unref(dt);
  return out;
}

fs::path publishUnique(const fs::path& from, const fs::path& dir, const std::string& stem, const std::string& ext) {
  // Tries stem+ext, then stem-2+ext, up to stem-9999+ext. moveNoReplace returns 0 or an errno, and
  // only EEXIST moves on to the next number. For example, with a.png and a-2.png present, the
  // third try lands on a-3.png.
  for (int n = 1; n < 10000; ++n) {
    fs::path target = dir / (n == 1 ? stem + ext : stem + "-" + std::to_string(n) + ext);
    int err = FileOps::moveNoReplace(from, target);
    if (err == 0) return target;
    // Any error other than EEXIST stops the search at once and is thrown with that errno.
    if (err != EEXIST) throw AppError(errors::kFile, err, "无法保存 " + target.filename().string() + "：" + FileOps::errorText(err));
  }
  // All 9999 names are taken, which is reported as EEXIST.
  throw AppError(errors::kFile, EEXIST, "无法为 " + stem + ext + " 找到空闲的文件名");
}

fs::path writeUnique(const fs::path& dir, const std::string& stem, const std::string& ext, const std::string& bytes) {
  // The temporary is made inside dir, so the later move stays within one folder. mkstemp rewrites
  // the XXXXXX in tmpl, which afterwards holds the real path.
  std::string tmpl = (dir / ".scan-XXXXXX").string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    int err = errno;
    throw AppError(errors::kFile, err, "无法在 " + dir.string() + " 写入文件：" + FileOps::errorText(err));
  }
  int err = 0;
  // err stops the loop at the first hard failure, while EINTR only retries the same offset.
  for (size_t off = 0; off < bytes.size() && !err;) {
    ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    off += static_cast<size_t>(w);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  // close runs even after a failure, but its error is kept only if nothing failed before it.
  if (::close(fd) != 0 && !err) err = errno;
  // mkstemp creates the file with mode 0600, which is widened to 0644 before publishing.
  if (!err) ::chmod(tmpl.c_str(), 0644);
  if (err) {
    ::unlink(tmpl.c_str());
    throw AppError(errors::kFile, err, "写入 " + stem + ext + " 失败：" + FileOps::errorText(err));
  }
  // If publishing throws, the temporary is removed and the same exception continues.
  try {
    return publishUnique(tmpl, dir, stem, ext);
  } catch (...) {
    ::unlink(tmpl.c_str());
    throw;
  }
}

}  // namespace ScanFiles

namespace {

// Shared between scan and readStderr. text collects all error output, and scan clears progress
// once the process ends, so later chunks report nothing.
struct StderrState {
  std::string text;
  std::function<void(double)> progress;
};

// Reads scanimage's error output until it ends: progress reports and the reason of a
// failure.
Task<void> readStderr(GObjectPtr<GInputStream> stream, std::shared_ptr<StderrState> state) {
  // Each read takes up to 4096 bytes. A failed read, a null chunk or an empty chunk (end of
  // stream) ends the task.
  for (;;) {
    GBytes* chunk = nullptr;
    try {
      auto read = asyncCall<GBytes*>(
          [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            g_input_stream_read_bytes_async(stream.get(), 4096, G_PRIORITY_DEFAULT, c, cb, data);
          },
          [](GObject* src, GAsyncResult* res, GError** error) {
            return g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, error);
          });
      chunk = co_await read;
    } catch (const AppError&) {
      co_return;
    }
    if (!chunk) co_return;
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(chunk, &n));
    if (n == 0) {
      g_bytes_unref(chunk);
      co_return;
    }
    state->text.append(data, n);
    g_bytes_unref(chunk);
    // Progress is parsed again from the whole text after each chunk, so a report split across two
    // chunks is seen once the rest arrives. A negative value means no report has been found yet.
    double p = Scanner::lastProgress(state->text);
    if (p >= 0 && state->progress) state->progress(p);
  }
}

// The last non-empty line of a tool's error output, for the status text.
std::string lastLine(const std::string& text) {
  // Both \n and \r end a line, and lines starting with "Progress:" are never chosen. For example,
  // "error x\nProgress: 50%\n" gives "error x".
  std::string line, cur;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      if (!cur.empty() && cur.rfind("Progress:", 0) != 0) line = cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty() && cur.rfind("Progress:", 0) != 0) line = cur;
  return line;
}

}  // namespace

std::vector<Scanner::Device> Scanner::parseDeviceList(const std::string& text) {
  std::vector<Device> out;
  size_t pos = 0;
  // pos jumps past each newline, so a last line without a trailing newline is still read.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string open = "device `";
    if (line.rfind(open, 0) != 0) continue;
    // For "device `x:1' is a y model", name is the text between the backquote and "' is a".
    // description starts 7 characters after close, the length of "' is a ". The min keeps substr
    // in range when a line ends right after "is a".
    size_t close = line.find("' is a", open.size());
    if (close == std::string::npos) continue;
    Device d;
    d.name = line.substr(open.size(), close - open.size());
    d.description = line.substr(std::min(line.size(), close + 7));
    if (!d.name.empty()) out.push_back(std::move(d));
  }
  return out;
}

double Scanner::lastProgress(const std::string& text) {
  // The last report wins. Parsing starts after the 10 characters of "Progress: ",
  // locale-independently, and needs '%' directly after the number; for example, "Progress: 12.5%"
  // gives 12.5. The value is clamped to 0–100.
  size_t at = text.rfind("Progress: ");
  if (at == std::string::npos) return -1;
  const char* start = text.c_str() + at + 10;
  char* end = nullptr;
  double v = g_ascii_strtod(start, &end);
  if (end == start || !end || *end != '%') return -1;
  return std::clamp(v, 0.0, 100.0);
}

void Scanner::detect(bool refresh) {
  // Without refresh, detection runs only from the unknown state, so repeated calls keep the first
  // result.
  if (!refresh && state.get() != State::unknown) return;
  scope_.spawn(runDetection());
}

Task<void> Scanner::runDetection() {
  // Each detection takes a new generation. After an await, a mismatch with detection_ means a
  // later detection started, so this one leaves devices_ and state alone.
  const int generation = ++detection_;
  state.set(State::detecting);
  std::string out;
  std::vector<std::string> argv;
  argv.push_back(program_);
  argv.push_back("-L");
  try {
    CommandRun run =
        co_await runForOutput(std::move(argv), G_SUBPROCESS_FLAGS_STDERR_SILENCE, environment_, detectionLimitMs_);
    // A stopped run is only logged, and whatever output it produced is still parsed below.
    if (run.stopped)
      logLine(tags::kScan, "scanimage -L 在 " + std::to_string(detectionLimitMs_ / 1000) + " 秒内没有结束，已停止",
              LogLevel::warning);
    if (run.notStarted) {
      logLine(tags::kScan, "没有可用的 scanimage（" + run.notStarted->message + "）");
      if (generation != detection_) co_return;
      devices_.clear();
      state.set(State::noTool);
      co_return;
    }
    out = std::move(run.out);
  } catch (const AppError& e) {
    logLine(tags::kScan, "scanimage -L 失败：" + e.message, LogLevel::warning);
  }
  if (generation != detection_) co_return;
  devices_ = parseDeviceList(out);
  logLine(tags::kScan, "检测到 " + std::to_string(devices_.size()) + " 台扫描仪");
  state.set(devices_.empty() ? State::noDevice : State::ready);
}

Task<fs::path> Scanner::scan(fs::path dir, std::string stem, std::function<void(double)> progress,
                             GCancellable* cancellableArg) {
  // Retained so the cancellable stays alive for the whole coroutine, whatever the caller does with
  // its own reference.
  auto cancellable = GObjectPtr<GCancellable>::retain(cancellableArg);
  std::error_code ec;
  // Errors creating dir are ignored here, and mkstemp then reports any problem with the folder.
  fs::create_directories(dir, ec);
  std::string tmpl = (dir / ".scan-XXXXXX").string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    int err = errno;
    throw AppError(errors::kFile, err, "无法在 " + dir.string() + " 创建扫描文件：" + FileOps::errorText(err));
  }
  ::fchmod(fd, 0644);
  const fs::path tmp = tmpl;

  std::vector<std::string> args = {program_};
  // Only the first detected device is named with -d. Without a list, scanimage picks its own
  // default.
  if (!devices_.empty()) args.insert(args.end(), {"-d", devices_.front().name});
  args.insert(args.end(), {"--format=png", "--progress"});
  std::vector<const gchar*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  auto launcher = childLauncher(G_SUBPROCESS_FLAGS_STDERR_PIPE, environment_);
  // The launcher takes fd and hands it to the child as standard output.
  g_subprocess_launcher_take_stdout_fd(launcher.get(), fd);  // the page goes straight into the file
  GErrorPtr error;
  auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out()));
  launcher.reset();  // closes our copy of the file's descriptor
  if (!process) {
    ::unlink(tmp.c_str());
    throw AppError(errors::kScan, -1, "无法启动扫描程序：" + error.message());
  }
  logLine(tags::kScan, "开始扫描：" + (devices_.empty() ? std::string("默认设备") : devices_.front().name));

  auto errState = std::make_shared<StderrState>();
  errState->progress = std::move(progress);
  // Standard error is read in the scanner's scope, alongside the wait below. The shared errState
  // keeps text and progress alive for both.
  scope_.spawn(readStderr(GObjectPtr<GInputStream>::retain(g_subprocess_get_stderr_pipe(process.get())), errState));

  try {
    auto waitExit = asyncCall<bool>(
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) { g_subprocess_wait_async(process.get(), c, cb, data); },
        [](GObject* src, GAsyncResult* res, GError** err) { return bool(g_subprocess_wait_finish(G_SUBPROCESS(src), res, err)); },
        cancellable.get());
    co_await waitExit;
  } catch (const AppError&) {
    // progress is cleared first, so no report follows the cancellation. The child is then killed
    // and the temporary removed before rethrowing.
    errState->progress = nullptr;
    g_subprocess_force_exit(process.get());
    ::unlink(tmp.c_str());
    logLine(tags::kScan, "扫描已取消");
    throw;
  }
  errState->progress = nullptr;
  // Success needs a normal exit with status 0 and a non-empty temporary. Otherwise the file is
  // removed and an error is thrown, with the last non-progress line of standard error as the
  // reason when there is one.
  const bool ok = g_subprocess_get_if_exited(process.get()) && g_subprocess_get_exit_status(process.get()) == 0;
  struct stat st {};
  const bool hasPage = ::stat(tmp.c_str(), &st) == 0 && st.st_size > 0;
  if (!ok || !hasPage) {
    ::unlink(tmp.c_str());
    std::string why = lastLine(errState->text);
    if (why.empty()) why = ok ? "没有收到图像" : "扫描程序异常退出";
    logLine(tags::kScan, "扫描失败：" + why, LogLevel::warning);
    // The code is 0 when the tool exited 0 but left no page, and the exit status otherwise.
    throw AppError(errors::kScan, ok ? 0 : g_subprocess_get_exit_status(process.get()), "扫描失败：" + why);
  }
  try {
    // Uses the same numbered naming as writeUnique. On failure the temporary is removed and the
    // exception continues.
    co_return ScanFiles::publishUnique(tmp, dir, stem, ".png");
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
}

}  // namespace quorvel
