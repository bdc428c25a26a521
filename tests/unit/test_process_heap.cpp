// Large containers the main thread filled go back to it to be freed, a slice per turn
// of its loop, from whichever thread hands them over; a shared one only by its last
// owner.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestChains.h"
#include "base/MainQueue.h"
#include "base/ProcessHeap.h"
#include "base/Task.h"

#include <glib.h>

using namespace quorvel;
using quorvel::test::spawn;

namespace {
struct Freed {
  int count = 0, offMain = 0;
  std::set<std::chrono::steady_clock::time_point> turns;
};

// An item with a heap block of its own, noting where and in which turn it was freed.
struct Tracked {
  Freed* freed = nullptr;
  std::string text = std::string(40, 'x');
  explicit Tracked(Freed* f = nullptr) : freed(f) {}
  Tracked(Tracked&& o) noexcept : freed(std::exchange(o.freed, nullptr)), text(std::move(o.text)) {}
  Tracked& operator=(Tracked&& o) noexcept {
    freed = std::exchange(o.freed, nullptr);
    text = std::move(o.text);
    return *this;
  }
  ~Tracked() {
    if (!freed) return;
    ++freed->count;
    if (!isMainThread()) ++freed->offMain;
    if (auto turn = currentTurnStart()) freed->turns.insert(*turn);
  }
};
}  // namespace

TEST(ReleaseOnMainLoop, WhatAnotherThreadHandsOverIsFreedOnTheMainThreadOverSeveralTurns) {
  Freed freed;
  constexpr int kList = 200000, kMap = 50000, kQueue = 20000;
  std::vector<Tracked> list;
  list.reserve(kList);
  for (int i = 0; i < kList; ++i) list.emplace_back(&freed);
  std::map<int, Tracked> map;
  for (int i = 0; i < kMap; ++i) map.emplace(i, Tracked(&freed));
  std::deque<Tracked> queue;
  for (int i = 0; i < kQueue; ++i) queue.emplace_back(&freed);

  // As the store's thread hands back a committed batch.
  std::thread other([&] { releaseOnMainLoop(std::move(list), std::move(map), std::move(queue)); });
  other.join();
  EXPECT_EQ(freed.count, 0) << "nothing is freed on the thread that hands it over";

  ASSERT_TRUE(runMainLoopUntil([&] { return freed.count == kList + kMap + kQueue; }, 120000)) << freed.count;
  EXPECT_EQ(freed.offMain, 0);
  // A quarter of a million blocks are more than one slice of a turn.
  EXPECT_GT(freed.turns.size(), 1u);
}

TEST(ReleaseOnMainLoop, ASharedListIsFreedOnlyByItsLastOwner) {
  Freed freed;
  std::shared_ptr<const std::vector<Tracked>> kept = [&] {
    auto made = std::make_shared<std::vector<Tracked>>();
    for (int i = 0; i < 5000; ++i) made->emplace_back(&freed);
    return made;
  }();

  releaseOnMainLoop(std::shared_ptr<const std::vector<Tracked>>(kept));
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_EQ(freed.count, 0) << "another owner still reads it";
  ASSERT_EQ(kept->size(), 5000u);

  releaseOnMainLoop(std::move(kept));
  ASSERT_TRUE(runMainLoopUntil([&] { return freed.count == 5000; }, 60000)) << freed.count;
  EXPECT_EQ(freed.offMain, 0);
}

namespace {
// A frame due at GDK's drawing priority (G_PRIORITY_HIGH_IDLE + 20), as the frame clock
// asks for one: notes how far `progress` had come when it was served.
struct FrameTick {
  std::optional<int> servedAt;
  std::function<int()> progress;
  guint source = 0;
  explicit FrameTick(std::function<int()> p) : progress(std::move(p)) {
    source = g_timeout_add_full(G_PRIORITY_HIGH_IDLE + 20, 0, serve, this, nullptr);
  }
  FrameTick(const FrameTick&) = delete;
  ~FrameTick() {
    if (source) g_source_remove(source);
  }
  static gboolean serve(gpointer data) {
    auto* self = static_cast<FrameTick*>(data);
    self->servedAt = self->progress();
    self->source = 0;
    return G_SOURCE_REMOVE;
  }
};
}  // namespace

// A frame that comes due while a large release goes on is drawn before the release
// ends: the release yields below drawing, not above it.
TEST(ReleaseOnMainLoop, AFrameDueDuringALargeReleaseIsDrawnBeforeItEnds) {
  Freed freed;
  constexpr int kList = 400000;
  std::vector<Tracked> list;
  list.reserve(kList);
  for (int i = 0; i < kList; ++i) list.emplace_back(&freed);
  releaseOnMainLoop(std::move(list));
  // The release has begun: its first slice ran.
  ASSERT_TRUE(runMainLoopUntil([&] { return freed.count > 0; }, 60000));
  ASSERT_LT(freed.count, kList) << "more than one slice";
  FrameTick frame([&] { return freed.count; });
  ASSERT_TRUE(runMainLoopUntil([&] { return freed.count == kList; }, 120000)) << freed.count;
  ASSERT_TRUE(frame.servedAt);
  EXPECT_LT(*frame.servedAt, kList) << "the frame waited for the whole release";
}

// The same for a chain that yields turn after turn.
TEST(NextTurn, AFrameDueWhileAChainYieldsIsDrawnBeforeTheChainEnds) {
  constexpr int kTurns = 2000;
  int turns = 0;
  std::optional<FrameTick> frame;
  bool done = false;
  spawn([](int& turns, std::optional<FrameTick>& frame, bool& done) -> Task<void> {
    for (; turns < kTurns; ++turns) {
      if (turns == 1) frame.emplace([&turns] { return turns; });
      co_await nextTurn();
    }
    done = true;
  }(turns, frame, done));
  ASSERT_TRUE(runMainLoopUntil([&] { return done; }, 120000));
  ASSERT_TRUE(frame && frame->servedAt);
  EXPECT_LT(*frame->servedAt, kTurns) << "the frame waited for the whole chain";
}
