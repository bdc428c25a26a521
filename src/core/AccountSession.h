#pragma once
// Everything of one account: made when the account is known (or for no account), and
// destroyed at its change before the next one is made. What the account's replies bring
// is kept in its parts and its pending work runs in its scope, so none of it can reach
// the next account: it goes with the session, whether or not its user remembers it.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Task.h"

namespace quorvel {

class AccountSession {
 public:
  // `key`: "firm:user", empty for no account.
  explicit AccountSession(std::string key);
  virtual ~AccountSession();
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

  const std::string& key() const { return key_; }
  // Runs the account's pending work (replies, timers): it ends before any part goes, so
  // a reply that arrives after the change finds nothing to write into.
  template <class T>
  void spawn(Task<T>&& t) {
    work_.spawn(std::move(t));
  }
  // True while this session lives: work that ran outside it asks before it writes.
  OwnerToken token() const { return work_.token(); }

  // The account's part of kind T, made on first use (from the account's key when T has a
  // constructor taking one). Parts go in the reverse order of their making.
  template <class T>
  T& part() {
    if (T* found = find<T>()) return *found;
    std::shared_ptr<T> made;
    if constexpr (!std::is_aggregate_v<T> && std::is_constructible_v<T, const std::string&>)
      made = std::make_shared<T>(key_);
    else made = std::make_shared<T>();
    T& ref = *made;
    parts_.push_back({kindOf<T>(), std::move(made)});
    return ref;
  }
  std::size_t partCount() const { return parts_.size(); }

 private:
  template <class T>
  T* find() const {
    for (auto& p : parts_)
      if (p.kind == kindOf<T>()) return static_cast<T*>(p.part.get());
    return nullptr;
  }
  template <class T>
  static const void* kindOf() {
    static char tag;
    return &tag;
  }
  struct Part {
    const void* kind;
    std::shared_ptr<void> part;
  };
  std::string key_;
  std::vector<Part> parts_;
  // Last, so ended first.
  TaskScope work_;
};

}  // namespace quorvel
