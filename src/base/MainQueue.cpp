#include "base/MainQueue.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace quorvel {
namespace {
std::thread::id& mainThreadId() {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}

gboolean runOnce(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}
void destroyFn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean runRepeating(gpointer data) {
  auto* fn = static_cast<std::function<bool()>*>(data);
  return (*fn)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}
void destroyRepeating(gpointer data) { delete static_cast<std::function<bool()>*>(data); }
}  // namespace

namespace {
// GDK's frame clock paints at G_PRIORITY_HIGH_IDLE + 20; this is just below it, still
// above the toolkit's own idle work.
constexpr int kBelowDrawingPriority = G_PRIORITY_HIGH_IDLE + 30;

void postAt(int priority, std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  GSource* src = g_idle_source_new();
  g_source_set_priority(src, priority);
  g_source_set_callback(src, runOnce, heap, destroyFn);
  g_source_attach(src, nullptr);
  g_source_unref(src);
}
}  // namespace

void postToMain(std::function<void()> fn) { postAt(G_PRIORITY_DEFAULT, std::move(fn)); }

namespace {
// A window that never stops drawing (an animation on a slow machine) would starve work
// below its drawing for good: past this wait it runs at the default priority.
constexpr unsigned kBelowDrawingMaxWaitMs = 50;

struct BelowDrawing {
  std::function<void()> fn;
  GSource* idle = nullptr;
  GSource* timer = nullptr;
  ~BelowDrawing() {
    g_source_unref(idle);
    g_source_unref(timer);
  }
};

// The first of the two sources to fire ends both and runs the work.
gboolean runBelowDrawing(gpointer data) {
  auto& state = **static_cast<std::shared_ptr<BelowDrawing>*>(data);
  if (!state.fn) return G_SOURCE_REMOVE;
  auto fn = std::exchange(state.fn, nullptr);
  g_source_destroy(state.idle);
  g_source_destroy(state.timer);
  fn();
  return G_SOURCE_REMOVE;
}
void releaseBelowDrawing(gpointer data) { delete static_cast<std::shared_ptr<BelowDrawing>*>(data); }
}  // namespace

void postToMainBelowDrawing(std::function<void()> fn) {
  auto state = std::make_shared<BelowDrawing>();
  state->fn = std::move(fn);
  state->idle = g_idle_source_new();
  g_source_set_priority(state->idle, kBelowDrawingPriority);
  state->timer = g_timeout_source_new(kBelowDrawingMaxWaitMs);
  g_source_set_priority(state->timer, G_PRIORITY_DEFAULT);
  // Each source holds the state until it is destroyed.
  g_source_set_callback(state->idle, runBelowDrawing, new std::shared_ptr<BelowDrawing>(state), releaseBelowDrawing);
  g_source_set_callback(state->timer, runBelowDrawing, new std::shared_ptr<BelowDrawing>(state), releaseBelowDrawing);
  g_source_attach(state->idle, nullptr);
  g_source_attach(state->timer, nullptr);
}

unsigned postToMainAfter(unsigned ms, std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, runOnce, heap, destroyFn);
}

unsigned startRepeatingTimer(unsigned ms, std::function<bool()> fn) {
  auto* heap = new std::function<bool()>(std::move(fn));
  return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, runRepeating, heap, destroyRepeating);
}

void cancelTimer(unsigned sourceId) {
  if (sourceId != 0) g_source_remove(sourceId);
}

bool isMainThread() { return std::this_thread::get_id() == mainThreadId(); }
namespace {
// Written and read by the thread that runs the default main context.
GPollFunc previousPoll = nullptr;
std::optional<std::chrono::steady_clock::time_point> turnStart;

gint notingPoll(GPollFD* fds, guint n, gint timeout) {
  const gint r = previousPoll(fds, n, timeout);
  turnStart = std::chrono::steady_clock::now();
  return r;
}
}  // namespace

void markMainThread() {
  mainThreadId() = std::this_thread::get_id();
  // Long loops share one budget per turn through this (TimeSlice).
  if (!previousPoll) {
    previousPoll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, notingPoll);
  }
}

std::optional<std::chrono::steady_clock::time_point> currentTurnStart() {
  if (!previousPoll || !isMainThread()) return std::nullopt;
  return turnStart;
}

bool runMainLoopUntil(const std::function<bool()>& pred, unsigned timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  GMainContext* ctx = g_main_context_default();
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    if (!g_main_context_iteration(ctx, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void drainMainLoop() {
  GMainContext* ctx = g_main_context_default();
  for (int i = 0; i < 1000 && g_main_context_iteration(ctx, FALSE); ++i) {
  }
}

}  // namespace quorvel
