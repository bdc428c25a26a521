#pragma once
// Long loops on the main thread give the loop a turn once their slice is spent:
//
//   TimeSlice slice;
//   for (…) { …; if (slice.spent()) co_await nextTurn(); }
//
// so input and redraws are never held up longer than about one slice. Every slice
// resumed in one turn of the main loop draws on that turn's one budget: loops resumed
// side by side in the same turn do not add their slices up, and each still makes a
// little progress each turn.
#include <chrono>

#include "base/MainQueue.h"

namespace quorvel {

class TimeSlice {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TimeSlice(std::chrono::milliseconds budget = std::chrono::milliseconds(6))
      : budget_(budget), start_(Clock::now()) {}
  // True once this turn's budget is spent (after a least step of this loop's own), or
  // this slice's budget where turns are not noted; a new slice begins when it resumes.
  bool spent() {
    auto now = Clock::now();
    if (yielded_) {
      yielded_ = false;
      start_ = now;
    }
    // A loop resumed by another wait in a later turn starts its slice with that turn.
    const auto turn = currentTurnStart();
    const auto from = turn && *turn > start_ ? *turn : start_;
    const auto own = now - from;
    const bool over = own >= budget_ || (turn && own >= kLeastStep && now - *turn >= budget_);
    yielded_ = over;
    return over;
  }

 private:
  static constexpr std::chrono::microseconds kLeastStep{500};
  std::chrono::milliseconds budget_;
  Clock::time_point start_;
  bool yielded_ = false;
};

}  // namespace quorvel
