// Large containers the main thread filled go back to it to be freed, a slice per turn
// of its loop, from whichever thread hands them over; a shared one only by its last
// owner.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/MainQueue.h"
#include "base/ProcessHeap.h"

using namespace quorvel;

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
