#pragma once
// A test's or a benchmark's own chains: the program's code has no start without an
// owner, these are owned by the test program and run to their end while it lives.
#include <utility>

#include "base/Task.h"

namespace quorvel::test {

template <class T>
void spawn(Task<T>&& t) {
  static TaskScope testChains;
  testChains.spawn(std::move(t));
}

}  // namespace quorvel::test
