#pragma once
// A window that shows something of the account marks it in the account's session. When
// that session goes at a change of account, `end` runs once the change is made, so the
// window leaves nothing of the last account on screen for the next. From no account
// nothing is held: what was shown then is the next account's and stays.
#include <functional>
#include <utility>

#include "base/GLibPtr.h"
#include "core/AccountSlot.h"

namespace quorvel {

class AccountShown {
 public:
  AccountShown(AccountOwner& owner, std::function<void()> end)
      : end_(std::move(end)), slot_(&owner, Carry::toFirstAccount) {
    leaving_ = owner.leaving().connect(
        [this](const AccountChange& change) { ended_ = !change.last.empty() && slot_.get(); });
    // Ended after the change, not while the session goes: what ends it answers its own
    // caller, which may then ask the owner for the next session.
    changed_ = owner.changed().connect([this](const AccountChange&) {
      if (std::exchange(ended_, false)) end_();
    });
  }
  AccountShown(const AccountShown&) = delete;
  AccountShown& operator=(const AccountShown&) = delete;

  // Something of the account signed in now is shown.
  void shown() { slot_.get() = true; }

 private:
  std::function<void()> end_;
  AccountSlot<bool> slot_;
  bool ended_ = false;
  ScopedConnection leaving_;
  ScopedConnection changed_;
};

}  // namespace quorvel
