#pragma once
// What one object keeps of the account, kept in the account's session: each object has
// a slot of its own there (two never share one), and the slot goes with the session at
// a change without its object doing anything.
#include <map>
#include <memory>
#include <string>

#include "base/Task.h"
#include "core/AccountOwner.h"
#include "core/AccountSession.h"

namespace quorvel {

template <class T>
class AccountSlot {
 public:
  // No owner: a session of the slot's own, of no account, for as long as the slot lives.
  explicit AccountSlot(AccountOwner* owner) : owner_(owner) {
    if (!owner_) own_ = std::make_unique<AccountSession>(std::string());
  }
  ~AccountSlot() {
    // Alive, the session last used is the owner's current one (and the owner is there).
    if (used_) session().template part<Slots>().of.erase(this);
  }
  AccountSlot(const AccountSlot&) = delete;
  AccountSlot& operator=(const AccountSlot&) = delete;

  AccountSession& session() const { return owner_ ? owner_->session() : *own_; }
  // The value in the account's session, made empty on its first use there.
  T& get() const {
    AccountSession& s = session();
    used_ = s.token();
    return s.template part<Slots>().of[this];
  }

 private:
  struct Slots {
    std::map<const AccountSlot*, T> of;
  };
  AccountOwner* owner_;
  std::unique_ptr<AccountSession> own_;
  mutable OwnerToken used_;
};

}  // namespace quorvel
