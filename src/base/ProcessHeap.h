#pragma once
// What the main thread allocates, it frees, a little per turn.
//
// The C library keeps one heap for the main thread. A block of it freed on any thread
// goes to that heap's unsorted list, and the main thread's next allocation sorts the
// whole list (a cache miss per block): a worker freeing a finished sync's lists, or
// the store's thread a committed batch, made one main-loop turn of 15–30 ms at a busy
// firm's size. Freed here instead, a slice per turn, each turn sorts only its slice.
// Blocks made on other threads may be freed anywhere (releaseOnWorker).
#include <chrono>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/MainQueue.h"
#include "base/TimeSlice.h"

namespace quorvel {

// Called once at start, before any thread: no fast bins, so a freed block joins its
// neighbours at once (fewer blocks on the list to sort).
void keepWorkerFreesOffTheMainLoop();

namespace heap_detail {
template <class T>
struct IsSharedConst : std::false_type {};
template <class T>
struct IsSharedConst<std::shared_ptr<const T>> : std::true_type {};

// Frees part of `c`; true once nothing of it is left.
template <class C>
bool releaseSome(C& c, TimeSlice& slice) {
  if constexpr (IsSharedConst<C>::value) {
    // Shared: emptied here only when this is its last owner. (The values handed here
    // are made non-const and shared as const, so emptying them is allowed.)
    if (c && c.use_count() == 1) {
      using Value = std::remove_const_t<typename C::element_type>;
      if (!releaseSome(const_cast<Value&>(*c), slice)) return false;
    }
    c.reset();
    return true;
  } else if constexpr (requires { c.pop_back(); }) {
    for (int n = 0; !c.empty(); ++n) {
      if (n % 64 == 63 && slice.spent()) return false;
      c.pop_back();
    }
    C().swap(c);
    return true;
  } else if constexpr (requires { c.erase(c.begin()); }) {
    for (int n = 0; !c.empty(); ++n) {
      if (n % 64 == 63 && slice.spent()) return false;
      c.erase(c.begin());
    }
    C().swap(c);
    return true;
  } else {
    c = C();
    return true;
  }
}

template <class Held>
void releaseStep(std::shared_ptr<Held> held) {
  TimeSlice slice(std::chrono::milliseconds(1));
  const bool done = std::apply([&](auto&... part) { return (releaseSome(part, slice) && ...); }, *held);
  // Below drawing: a window keeps drawing its frames while a large release goes on.
  if (!done) postToMainBelowDrawing([held = std::move(held)]() mutable { releaseStep(std::move(held)); });
}
}  // namespace heap_detail

// Takes large containers the main thread filled (vectors, deques, maps, sets, and
// shared const ones whose last owner this is) and frees them on the main loop, about a
// millisecond per turn. Safe from any thread.
template <class... T>
void releaseOnMainLoop(T&&... big) {
  auto held = std::make_shared<std::tuple<std::decay_t<T>...>>(std::forward<T>(big)...);
  postToMainBelowDrawing([held = std::move(held)]() mutable { heap_detail::releaseStep(std::move(held)); });
}

}  // namespace quorvel
