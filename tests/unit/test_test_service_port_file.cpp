// The stand-alone test service with a port file: the demo keeps one address per
// profile, so a restored tab session still finds the service after a restart.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "TestService.h"
#include "base/MainQueue.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// One run of the executable: its first stdout line, then SIGTERM and its exit status.
class ServiceProcess {
 public:
  // Starts the executable with only stdout piped, then reads one line and runs the main loop until
  // the read callback fires or the wait gives up. If the process cannot start, the test gets a
  // failure and proc_ stays null, which the other members check before using it.
  explicit ServiceProcess(const std::vector<std::string>& args, const std::string& exe = QUORVEL_TEST_SERVICE_EXE) {
    std::vector<const char*> argv{exe.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    // g_subprocess_newv needs a null-terminated argv; the c_str pointers stay valid because args
    // and exe outlive this call.
    argv.push_back(nullptr);
    GError* error = nullptr;
    proc_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!proc_) {
      ADD_FAILURE() << (error ? error->message : "cannot start the service");
      g_clear_error(&error);
      return;
    }
    out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc_));
    // The callback receives this object through the last argument and marks lineDone_ even when no
    // line came back, so a process that exits without printing ends the wait at once.
    g_data_input_stream_read_line_async(
        out_, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* s, GAsyncResult* res, gpointer data) {
          auto* self = static_cast<ServiceProcess*>(data);
          // Gives null at end of stream or on error; then line_ stays empty, which firstLine()
          // reports as "nothing came".
          char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(s), res, nullptr, nullptr);
          if (line) self->line_ = line;
          g_free(line);
          self->lineDone_ = true;
        },
        this);
    // A service that hangs before printing leaves line_ empty once this wait ends, and port() then
    // returns 0.
    runMainLoopUntil([&] { return lineDone_; }, 10000);
  }

  // Stops a process that is still running before dropping the references, so an assertion that
  // leaves a scope early does not leave a service holding its port for the next test.
  ~ServiceProcess() {
    if (proc_ && !exited_) stop();
    if (out_) g_object_unref(out_);
    if (proc_) g_object_unref(proc_);
  }

  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Empty when nothing came (the process failed or hung).
  const std::string& firstLine() const { return line_; }

  // The port of the address it printed ("http://127.0.0.1:PORT", "dav://127.0.0.1:PORT/zm").
  unsigned port() const {
    const std::string host = "://127.0.0.1:";
    const size_t at = line_.find(host);
    if (at == std::string::npos) return 0;
    return static_cast<unsigned>(std::stoul(line_.substr(at + host.size())));
  }

  // The exit status; -1 when it did not end by itself in time.
  int stop() {
    // An already ended process returns its recorded status without being signalled again.
    if (!proc_ || exited_) return exitStatus();
    g_subprocess_send_signal(proc_, SIGTERM);
    return waitExit();
  }

  int waitExit() {
    if (!proc_) return -1;
    // The wait callback writes true straight into exited_ through its address; the flag changes
    // only while the main loop runs.
    if (!exited_) {
      g_subprocess_wait_async(
          proc_, nullptr, [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; },
          &exited_);
      if (!runMainLoopUntil([&] { return exited_; }, 10000)) {
        // When the wait times out, the process is killed and given a shorter wait, and -1 is
        // returned whatever happened.
        g_subprocess_force_exit(proc_);
        runMainLoopUntil([&] { return exited_; }, 5000);
        return -1;
      }
    }
    return exitStatus();
  }

 private:
  int exitStatus() const {
    // A process that was ended by a signal, such as the forced kill, did not exit by itself and
    // reports -1.
    return g_subprocess_get_if_exited(proc_) ? g_subprocess_get_exit_status(proc_) : -1;
  }

  GSubprocess* proc_ = nullptr;
  GDataInputStream* out_ = nullptr;
  std::string line_;
  bool lineDone_ = false;
  bool exited_ = false;
};

std::optional<std::string> readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable or missing file gives nullopt, which never equals an expected string, so a
  // missing file cannot pass as an empty one.
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Sends one GET through a fresh session and returns only the HTTP status; the body is read and
// discarded. When no response arrives, the status stays 0.
unsigned statusOf(const std::string& url) {
  SoupSession* s = soup_session_new();
  SoupMessage* msg = soup_message_new("GET", url.c_str());
  bool done = false;
  soup_session_send_and_read_async(
      s, msg, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        if (GBytes* b = soup_session_send_and_read_finish(SOUP_SESSION(src), res, nullptr)) g_bytes_unref(b);
        *static_cast<bool*>(data) = true;
      },
      &done);
  runMainLoopUntil([&] { return done; }, 10000);
  unsigned status = soup_message_get_status(msg);
  g_object_unref(msg);
  g_object_unref(s);
  return status;
}

class TestServicePortFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    markMainThread();
    // Each test gets its own new folder, so the port file starts absent and no state carries over
    // between tests.
    char* made = g_dir_make_tmp("quorvel-port-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    dir = made;
    g_free(made);
    portFile = dir / "service-port";
  }
  void TearDown() override {
    // Runs pending main-loop work before the folder is removed; the error_code overload keeps a
    // failed removal from throwing out of TearDown.
    drainMainLoop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Demo mode with the port file in this test's folder; every run in a test shares the same file.
  std::vector<std::string> args() const { return {"--demo", "--port-file", portFile.string()}; }

  // Only the port file is left in its folder: no temporary file stays behind.
  void expectOnlyThePortFile() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Any leftover file, such as a temporary copy from a write, makes the listing longer than the
    // single expected name.
    EXPECT_EQ(names, std::vector<std::string>{"service-port"});
  }

  fs::path dir;
  fs::path portFile;
};

TEST_F(TestServicePortFileTest, SecondStartComesBackOnTheSameAddress) {
  std::string firstUrl;
  {
    // Scoped so the first service is stopped and its port released before the second one starts.
    ServiceProcess first(args());
    ASSERT_NE(first.port(), 0u) << first.firstLine();
    firstUrl = first.firstLine();
    // The file holds just the decimal port and one newline.
    EXPECT_EQ(readText(portFile), std::to_string(first.port()) + "\n");
    EXPECT_EQ(statusOf(firstUrl + "/login?manual=1"), 200u);
    EXPECT_EQ(first.stop(), 0);
  }
  expectOnlyThePortFile();

  ServiceProcess second(args());
  EXPECT_EQ(second.firstLine(), firstUrl);
  EXPECT_EQ(statusOf(second.firstLine() + "/login?manual=1"), 200u);
  EXPECT_EQ(readText(portFile), std::to_string(second.port()) + "\n");
  EXPECT_EQ(second.stop(), 0);
}

TEST_F(TestServicePortFileTest, TakenPortFallsBackToAFreeOneAndRewritesTheFile) {
  TestService holder;  // keeps the saved port busy
  holder.start();
  // The file names a port that holder already occupies, so the service cannot bind it.
  writeFile(portFile, std::to_string(holder.port()) + "\n");

  ServiceProcess moved(args());
  ASSERT_NE(moved.port(), 0u) << moved.firstLine();
  EXPECT_NE(moved.port(), holder.port());
  EXPECT_EQ(readText(portFile), std::to_string(moved.port()) + "\n");
  EXPECT_EQ(statusOf(moved.firstLine() + "/login?manual=1"), 200u);
  expectOnlyThePortFile();
  EXPECT_EQ(moved.stop(), 0);
  holder.stop();

  // The rewritten file is what the next start binds.
  ServiceProcess next(args());
  // The port written by the moved run is free again after holder.stop(), so this run binds it.
  EXPECT_EQ(next.port(), moved.port());
}

TEST_F(TestServicePortFileTest, UnusableContentIsReplacedWithTheBoundPort) {
  // Each round writes unusable text, from empty and malformed to out of range, and checks that the
  // file ends up holding the port actually bound.
  for (const char* content : {"", "\n", "abc", "0", "65536", "99999999999", "12ab", "-80", "80 81", "\xff\xfe"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(content)));
    writeFile(portFile, content);
    ServiceProcess p(args());
    ASSERT_NE(p.port(), 0u) << p.firstLine();
    EXPECT_EQ(readText(portFile), std::to_string(p.port()) + "\n");
    EXPECT_EQ(p.stop(), 0);
  }
  expectOnlyThePortFile();
}

TEST_F(TestServicePortFileTest, BadArgumentsAreRefusedWithoutTouchingTheFile) {
  // Each set of arguments must be refused with exit status 2 and no printed address, and the port
  // file must never be created.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", "0", "--port-file", portFile.string()},
                                              std::vector<std::string>{"--port-file="},
                                              std::vector<std::string>{"--port-file"}}) {
    ServiceProcess p(bad);
    EXPECT_EQ(p.firstLine(), "");
    EXPECT_EQ(p.waitExit(), 2);
  }
  EXPECT_FALSE(fs::exists(portFile));
}

// The demo's share keeps its port the same way: after a restart the client's saved
// share address and its mount name the running share, not a dead one.
TEST_F(TestServicePortFileTest, TheDemoShareComesBackOnItsPortOrMovesWhenItIsTaken) {
  if (!fs::exists("/usr/sbin/lighttpd") && !fs::exists("/usr/bin/lighttpd")) GTEST_SKIP() << "lighttpd is not installed";
  // The share executable is expected beside the test service executable.
  const std::string share = (fs::path(QUORVEL_TEST_SERVICE_EXE).parent_path() / "quorvel-demo-webdav").string();
  const std::vector<std::string> shareArgs{"--port-file", portFile.string()};
  unsigned first = 0;
  {
    ServiceProcess dav(shareArgs, share);
    first = dav.port();
    ASSERT_NE(first, 0u) << dav.firstLine();
    EXPECT_EQ(dav.firstLine(), "dav://127.0.0.1:" + std::to_string(first) + "/zm");
    EXPECT_EQ(readText(portFile), std::to_string(first) + "\n");
    EXPECT_EQ(dav.stop(), 0);
  }
  {
    ServiceProcess again(shareArgs, share);
    EXPECT_EQ(again.port(), first) << again.firstLine();
    EXPECT_EQ(again.stop(), 0);
  }
  // Taken meanwhile: another port, written for the next run.
  TestService holder;
  // Occupies the port the share used twice, forcing the next start onto another one.
  holder.start(first);
  ServiceProcess moved(shareArgs, share);
  ASSERT_NE(moved.port(), 0u) << moved.firstLine();
  EXPECT_NE(moved.port(), first);
  EXPECT_EQ(readText(portFile), std::to_string(moved.port()) + "\n");
  EXPECT_EQ(moved.stop(), 0);
  expectOnlyThePortFile();
}

}  // namespace
}  // namespace quorvel::test
