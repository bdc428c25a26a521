// The asynchronous building blocks and the owners of C objects: GIO calls awaited
// with their errors, cancellation by the owner, the bounded worker pool, and
// sources, handlers and connections that end with their owner.
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/AppError.h"
#include "base/Async.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/WorkerPool.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

Task<std::string> readFile(std::string path, GCancellable* cancellable) {
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  auto load = asyncCall<std::string>(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) { g_file_load_contents_async(file, c, cb, data); },
      [](GObject* src, GAsyncResult* res, GError** error) {
        char* bytes = nullptr;
        gsize size = 0;
        if (!g_file_load_contents_finish(G_FILE(src), res, &bytes, &size, nullptr, error)) return std::string();
        std::string out(bytes, size);
        g_free(bytes);
        return out;
      },
      cancellable);
  co_return co_await load;
}

// Waits for bytes on a pipe that never delivers any.
Task<gssize> readNothing(GInputStream* in, GCancellable* cancellable, char* buffer) {
  auto read = asyncCall<gssize>(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        g_input_stream_read_async(in, buffer, 1, G_PRIORITY_DEFAULT, c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        return g_input_stream_read_finish(G_INPUT_STREAM(src), res, error);
      },
      cancellable);
  co_return co_await read;
}

// Reads back a UTF-8 file and then a missing one: the value arrives as written, and a GIO failure
// keeps its domain, code and a non-empty message.
TEST(AsyncCall, ValuesArriveAndGErrorsBecomeAppErrors) {
  TempHome home;
  auto file = home.root() / "note.txt";
  writeFile(file, "卷宗 1");
  // runToEnd drives the task to completion and hands back an outcome in which either `value` or
  // `error` is set, as the two halves of this test show.
  auto ok = runToEnd(readFile(file.string(), nullptr));
  ASSERT_TRUE(ok->value);
  EXPECT_EQ(*ok->value, "卷宗 1");

  auto missing = runToEnd(readFile((home.root() / "none.txt").string(), nullptr));
  ASSERT_TRUE(missing->error);
  // The domain is compared as text through g_quark_to_string, so the converted error holds the
  // domain's name rather than the quark number.
  EXPECT_EQ(missing->error->domain, g_quark_to_string(G_IO_ERROR));
  EXPECT_EQ(missing->error->code, G_IO_ERROR_NOT_FOUND);
  EXPECT_FALSE(missing->error->message.empty());
}

// The write end of the pipe stays open and is never written, so the one-byte read cannot finish by
// itself; only the owner's cancellation can end it.
TEST(AsyncCall, AnOwnerGoingAwayCancelsItsWorkInFlight) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // TRUE makes the stream close fds[0] when it is finalized; fds[1] is closed by hand at the end
  // of the test.
  auto in = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(fds[0], TRUE));
  char buffer[1];
  // The Cancellable sits in a unique_ptr because destroying it, not calling cancel(), is what this
  // test checks.
  auto owner = std::make_unique<Cancellable>();
  auto out = std::make_shared<Outcome<gssize>>();
  // spawn starts the coroutine without awaiting it; collectOutcome writes into the shared Outcome,
  // so `out` can be read by the test after the coroutine is gone.
  spawn(collectOutcome(readNothing(in, owner->get(), buffer), out));
  // The predicate is always false, so the main loop runs for the full 50 ms, long enough for the
  // read to start and show it is still pending.
  runMainLoopUntil([] { return false; }, 50);
  EXPECT_FALSE(out->done);  // nothing to read: still waiting
  // Destroying the owner is expected to cancel its GCancellable, which makes the pending read
  // finish with G_IO_ERROR_CANCELLED.
  owner.reset();
  ASSERT_TRUE(waitUntil([&] { return out->done; }, 2000));
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code, G_IO_ERROR_CANCELLED);
  ::close(fds[1]);
}

// An operation that ignores cancellation and reports only when told to (as a script
// awaiting a promise that never settles in a page that lives on).
struct DeafOperation {
  // Filled in by awaitDeaf's start lambda; reply() must not run before that, since it passes these
  // to g_task_new.
  GAsyncReadyCallback callback = nullptr;
  gpointer data = nullptr;
  void reply(int value) {
    // A GTask with no source object and no cancellable, so its result is delivered whatever state
    // the caller's cancellable is in.
    auto* t = g_task_new(nullptr, nullptr, callback, data);
    g_task_return_int(t, value);
    // Drops only the reference g_task_new gave this function.
    g_object_unref(t);
  }
};

// The start lambda ignores the cancellable and only records the callback and data in `op`, so the
// operation never ends on its own; `onCancel` decides whether cancellation resumes the awaiter at
// once or waits for op.reply().
Task<int> awaitDeaf(DeafOperation& op, GCancellable* cancellable, OnCancel onCancel) {
  auto call = asyncCall<int>(
      [&](GCancellable*, GAsyncReadyCallback cb, gpointer data) {
        op.callback = cb;
        op.data = data;
      },
      [](GObject*, GAsyncResult* res, GError** error) {
        // g_task_propagate_int returns a gssize, narrowed here to int; on failure it returns -1
        // with `error` set.
        return static_cast<int>(g_task_propagate_int(G_TASK(res), error));
      },
      cancellable, onCancel);
  co_return co_await call;
}

TEST(AsyncCall, ACallThatResumesOnCancelEndsAtOnceAndDropsItsLateReply) {
  // Covers both orders: the owner cancelled before the call is spawned, and cancelled while the
  // call is already waiting.
  for (bool cancelledBefore : {false, true}) {
    SCOPED_TRACE(cancelledBefore ? "cancelled before the call" : "cancelled while it waits");
    DeafOperation op;
    auto owner = std::make_unique<Cancellable>();
    if (cancelledBefore) owner->cancel();
    auto out = std::make_shared<Outcome<int>>();
    spawn(collectOutcome(awaitDeaf(op, owner->get(), OnCancel::resumeAtOnce), out));
    EXPECT_FALSE(out->done);  // never inside the call itself
    if (!cancelledBefore) {
      runMainLoopUntil([] { return false; }, 30);
      EXPECT_FALSE(out->done);
      // Destroying the owner cancels it, but the test expects the call to end on a later main-loop
      // turn, not inside the reset.
      owner.reset();
      EXPECT_FALSE(out->done);  // on a later turn
    }
    ASSERT_TRUE(waitUntil([&] { return out->done; }, 2000));
    ASSERT_TRUE(out->error);
    EXPECT_EQ(out->error->code, G_IO_ERROR_CANCELLED);
    op.reply(7);  // the reply that comes after all changes nothing
    // Gives any late callback 30 ms to run; `value` staying empty shows the reply after
    // cancellation was dropped.
    runMainLoopUntil([] { return false; }, 30);
    EXPECT_FALSE(out->value);
  }
  // Without it, the call waits for the operation's own reply.
  DeafOperation op;
  // With OnCancel::waitForReply the cancel below does not end the call; only op.reply(7) does, and
  // its 7 arrives as the value even though the owner was already cancelled.
  Cancellable owner;
  auto out = std::make_shared<Outcome<int>>();
  spawn(collectOutcome(awaitDeaf(op, owner.get(), OnCancel::waitForReply), out));
  owner.cancel();
  runMainLoopUntil([] { return false; }, 50);
  EXPECT_FALSE(out->done);
  op.reply(7);
  ASSERT_TRUE(waitUntil([&] { return out->done; }, 2000));
  ASSERT_TRUE(out->value);
  EXPECT_EQ(*out->value, 7);
}

TEST(WorkerPool, RunsEveryJobWithNoMoreThreadsThanItHas) {
  // Two threads and twelve jobs: every job must run, and the recorded peak of jobs running at once
  // must never exceed two.
  WorkerPool pool(2);
  std::atomic<int> running{0}, most{0}, done{0};
  for (int i = 0; i < 12; ++i)
    pool.submit([&] {
      // `running` counts jobs inside this lambda right now; `now` is the count including this one.
      int now = ++running;
      int seen = most.load();
      // Raises `most` to `now` only if it is larger; on failure compare_exchange_weak reloads
      // `seen`, so with now=2 and seen=1 it stores 2, while if another thread already stored 2,
      // `seen` becomes 2 and the loop stops.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // The 5 ms pause makes jobs overlap, so a pool that ran more than two at once would push
      // `most` above 2.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --running;
      ++done;
    });
  // A 5 s deadline bounds the polling, so a lost job fails the EXPECT below instead of hanging the
  // test.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (done < 12 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(done.load(), 12);
  EXPECT_LE(most.load(), 2);
}

Task<std::thread::id> threadOfBackgroundWork(WorkerPool& pool) {
  // onWorker runs the lambda on a pool thread and the task resumes with its result; the thread id
  // shows that the work left the calling thread.
  auto work = onWorker(pool, [] { return std::this_thread::get_id(); });
  co_return co_await work;
}

Task<int> failingBackgroundWork(WorkerPool& pool) {
  // An AppError thrown on the worker reaches the awaiting task as its error, with its code 9
  // preserved.
  auto work = onWorker(pool, []() -> int { throw AppError("Quorvel", 9, "后台失败"); });
  co_return co_await work;
}

TEST(WorkerPool, BackgroundWorkLeavesTheMainThreadAndComesBackWithItsErrors) {
  WorkerPool pool(1);
  auto where = runToEnd(threadOfBackgroundWork(pool));
  ASSERT_TRUE(where->value);
  EXPECT_NE(*where->value, std::this_thread::get_id());
  auto failed = runToEnd(failingBackgroundWork(pool));
  ASSERT_TRUE(failed->error);
  EXPECT_EQ(failed->error->code, 9);

  // A plain job that throws is said in the log; the process and the pool go on.
  std::vector<std::string> lines;
  // The sink is reset at the end of this block so that no later log line is pushed into `lines`
  // after it goes out of scope.
  setLogSink([&](const std::string& l) { lines.push_back(l); });
  // A job submitted directly, with no task awaiting it, is expected to show its exception as
  // exactly one TASK log line carrying the exception's message.
  pool.submit([] { throw std::runtime_error("磁盘已拔出"); });
  EXPECT_TRUE(waitUntil([&] { return countContaining(lines, "[Quorvel][TASK] 后台任务失败：磁盘已拔出") == 1; }, 5000));
  setLogSink({});
  where = runToEnd(threadOfBackgroundWork(pool));
  EXPECT_TRUE(where->value);
}

TEST(Owners, SourcesHandlersAndConnectionsEndWithTheirOwner) {
  int fired = 0;
  {
    // SourceId holds the id returned by g_timeout_add; the 1 ms timeout returns G_SOURCE_CONTINUE,
    // so only the owner's destruction at the end of this block stops it.
    SourceId timer(g_timeout_add(
        1, +[](gpointer n) -> gboolean { ++*static_cast<int*>(n); return G_SOURCE_CONTINUE; }, &fired));
    runMainLoopUntil([&] { return fired > 0; }, 1000);
  }
  int before = fired;
  // After the owner is gone, 30 more ms of main loop must add no firings.
  runMainLoopUntil([] { return false; }, 30);
  EXPECT_GT(before, 0);
  EXPECT_EQ(fired, before);  // removed with its owner

  int notified = 0;
  auto object = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  {
    // SignalHandler keeps the object and handler id and disconnects at the end of the block, so
    // the cancel below reaches no handler and `notified` stays 0.
    SignalHandler h(object.get(), g_signal_connect(object.get(), "cancelled",
                                                   G_CALLBACK(+[](GCancellable*, gpointer n) { ++*static_cast<int*>(n); }),
                                                   &notified));
  }
  g_cancellable_cancel(object);
  EXPECT_EQ(notified, 0);

  // A handler whose object is already gone is simply forgotten.
  auto gone = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  // connected() follows the object's lifetime: once `gone` drops the only reference it reports
  // false, and disconnect() is still called to show it is accepted on a handler whose object has
  // gone.
  SignalHandler late(gone.get(), g_signal_connect(gone.get(), "cancelled", G_CALLBACK(+[] {}), nullptr));
  EXPECT_TRUE(late.connected());
  gone.reset();
  EXPECT_FALSE(late.connected());
  late.disconnect();

  sigc::signal<void()> signal;
  int calls = 0;
  {
    // ScopedConnection ends the sigc connection when it leaves scope, so only the first emit is
    // counted.
    ScopedConnection c = signal.connect([&] { ++calls; });
    signal.emit();
  }
  signal.emit();
  EXPECT_EQ(calls, 1);
}

// Every failure reaches the user and the log as one Chinese text, whatever was thrown.
TEST(Describe, AnyFailureBecomesTheTextShownAndLogged) {
  // Runs `raise` and passes whatever it threw to describe(); the sentinel text makes a lambda that
  // fails to throw show up as a mismatch.
  auto thrown = [](auto&& raise) {
    try {
      raise();
    } catch (...) {
      return describe(std::current_exception());
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(thrown([] { throw AppError("Http", 7, "无法连接到服务器"); }), "无法连接到服务器");
  EXPECT_EQ(thrown([] { throw std::runtime_error("磁盘已满"); }), "磁盘已满");
  // A thrown value that is not an exception object maps to the same fallback text as an empty
  // message or a null exception_ptr.
  EXPECT_EQ(thrown([] { throw 42; }), "未知错误");
  // Nothing to say is never shown as an empty text.
  EXPECT_EQ(thrown([] { throw AppError("Http", 7, ""); }), "未知错误");
  EXPECT_EQ(thrown([] { throw std::runtime_error(""); }), "未知错误");
  EXPECT_EQ(describe(nullptr), "未知错误");
  // A GError turned into an AppError keeps the library's message.
  GErrorPtr error;
  // out() hands g_set_error_literal the GError** to fill; GErrorPtr owns the result, and
  // toAppError's AppError keeps its message.
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "没有这个文件");
  EXPECT_EQ(describe(std::make_exception_ptr(toAppError(error.get()))), "没有这个文件");
}

}  // namespace
