#pragma once
// What one turn of the default main loop costs, as a user feels it: the time from one
// poll's return to the next poll, which is what that iteration's handlers ran for. The
// time a sleeping thread waits to be woken does not count, so a busy machine stretches
// a turn only by what it takes from the turn itself.
#include <glib.h>

#include <algorithm>
#include <chrono>

namespace quorvel::test {

// Watches the default main context's turns while it lives; one watch at a time.
class TurnWatch {
 public:
  TurnWatch() : previous_(g_main_context_get_poll_func(nullptr)) {
    current_ = this;
    g_main_context_set_poll_func(nullptr, &TurnWatch::poll);
  }
  ~TurnWatch() {
    g_main_context_set_poll_func(nullptr, previous_);
    current_ = nullptr;
  }
  TurnWatch(const TurnWatch&) = delete;
  TurnWatch& operator=(const TurnWatch&) = delete;

  int count() const { return count_; }
  double longestMs() const { return longest_; }
  // All turns together: the main thread's share of the watched work.
  double busyMs() const { return busy_; }

 private:
  using Clock = std::chrono::steady_clock;
  static gint poll(GPollFD* fds, guint n, gint timeout) {
    TurnWatch* w = current_;
    if (w->polled_) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - w->back_).count();
      w->longest_ = std::max(w->longest_, ms);
      w->busy_ += ms;
      ++w->count_;
    }
    const gint r = w->previous_(fds, n, timeout);
    w->back_ = Clock::now();
    w->polled_ = true;
    return r;
  }
  static inline TurnWatch* current_ = nullptr;
  GPollFunc previous_;
  Clock::time_point back_;
  bool polled_ = false;
  int count_ = 0;
  double longest_ = 0, busy_ = 0;
};

// Runs the default main loop as the client does, blocking in its poll, until `done`
// holds or `timeoutMs` passed; a 5 ms timer wakes it to ask. (runMainLoopUntil sleeps
// between idle turns instead, which a turn's measure would count.)
template <class Done>
bool runBlockingUntil(Done done, unsigned timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return ok;
}

}  // namespace quorvel::test
