// Long loops on the main thread share each turn's budget: a loop resumed in a turn that
// another loop has already spent gives the turn back after a least step of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <utility>

#include "base/MainQueue.h"
#include "base/Task.h"
#include "base/TimeSlice.h"

using namespace quorvel;

namespace {
using Clock = std::chrono::steady_clock;

void busyFor(std::chrono::microseconds d) {
  const auto until = Clock::now() + d;
  while (Clock::now() < until) {
  }
}

struct Turns {
  // Per turn (by its start), the steps each loop made in it and whether it ended there.
  std::map<Clock::time_point, std::map<int, int>> steps;
  std::map<Clock::time_point, std::map<int, bool>> ended;
  std::map<Clock::time_point, int> first;  // the loop that stepped first in each turn
  int finished = 0;
};

Task<void> longLoop(Turns& turns, int which, int count) {
  TimeSlice slice;
  for (int i = 0; i < count; ++i) {
    busyFor(std::chrono::microseconds(200));
    const auto turn = currentTurnStart().value_or(Clock::time_point{});
    ++turns.steps[turn][which];
    if (!turns.first.count(turn)) turns.first[turn] = which;
    if (i + 1 == count) turns.ended[turn][which] = true;
    if (slice.spent()) co_await nextTurn();
  }
  ++turns.finished;
}
}  // namespace

TEST(TimeSlice, LoopsResumedInOneTurnShareItsBudgetAndEachStillGoesOn) {
  markMainThread();
  Turns turns;
  TaskScope scope;
  // Both start on the same turn, each with about four budgets of work.
  postToMain([&] {
    scope.spawn(longLoop(turns, 0, 120));
    scope.spawn(longLoop(turns, 1, 120));
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return turns.finished == 2; }, 60000));

  int shared = 0;
  for (const auto& [turn, counts] : turns.steps) {
    if (counts.size() < 2) continue;
    // The loop that ran second in the turn, unless the first ended there.
    const int first = turns.first.at(turn), second = 1 - first;
    if (turns.ended[turn][first]) continue;
    ++shared;
    // Half a millisecond of its own at 0.2 ms a step, and the step that found it spent;
    // a busy machine only makes the clock run faster against the steps.
    EXPECT_LE(counts.at(second), 4) << "the second loop ran a slice of its own in a spent turn";
    EXPECT_GE(counts.at(second), 1) << "every loop goes on each turn it is resumed in";
  }
  EXPECT_GT(shared, 0) << "the two loops never met in one turn";
}
