#pragma once
// What one object keeps of the account, kept in the account's session: each object has
// a slot of its own there (two never share one), and the slot goes with the session at
// a change without its object doing anything.
#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/GLibPtr.h"
#include "base/Task.h"
#include "core/AccountOwner.h"
#include "core/AccountSession.h"

namespace quorvel {

// What a slot kept while no account was known (in the session of key ""): it goes with
// that session like anything else kept there (`none`), or it is the first account's and
// passes to its session within the change (`toFirstAccount`). Nothing passes from one
// account to another, nor from an account back to no account.
enum class Carry { none, toFirstAccount };

template <class T>
class AccountSlot {
 public:
  // No owner: a session of the slot's own, of no account, for as long as the slot lives.
  explicit AccountSlot(AccountOwner* owner) : owner_(owner) { start(); }
  AccountSlot(AccountOwner* owner, Carry carry)
    requires std::movable<T>
      : owner_(owner), carry_(carry) {
    start();
  }
  ~AccountSlot() {
    // Alive, the session last used is the owner's current one (and the owner is there).
    if (used_) session().template part<Slots>().of.erase(this);
  }
  AccountSlot(const AccountSlot&) = delete;
  AccountSlot& operator=(const AccountSlot&) = delete;

  AccountSession& session() const { return owner_ ? owner_->session() : *own_; }
  // The value in the account's session, made empty on its first use there. While a
  // carried value is on its way (from leaving() till the slot hears changed()), that one:
  // whoever reads or writes the slot meanwhile, in either session, never sees it go.
  T& get() const {
    if (passing_) return *passing_;
    return stored();
  }
  // A slot made before its owner existed: from now on it is in `owner`'s sessions, and
  // what it kept in its own passes to the current one.
  void follow(AccountOwner& owner) {
    T kept = std::move(get());
    if (owner_) session().template part<Slots>().of.erase(this);
    own_.reset();
    owner_ = &owner;
    watch(owner);
    get() = std::move(kept);
  }

 private:
  struct Slots {
    std::map<const AccountSlot*, T> of;
  };
  T& stored() const {
    AccountSession& s = session();
    used_ = s.token();
    return s.template part<Slots>().of[this];
  }
  void start() {
    if (owner_) watch(*owner_);
    else own_ = std::make_unique<AccountSession>(std::string());
  }
  // The value leaves the session of no account as the change begins and is put in the
  // next one when the slot hears changed(); get() serves it in between.
  void watch(AccountOwner& owner) {
    // Only a movable value can be asked to carry (the constructor says so).
    if constexpr (std::movable<T>) {
      if (carry_ != Carry::toFirstAccount) return;
      leaving_ = owner.leaving().connect([this](const AccountChange& c) {
        passing_.reset();
        if (c.last.empty()) passing_ = std::move(stored());
      });
      changed_ = owner.changed().connect([this](const AccountChange&) {
        if (auto carried = std::exchange(passing_, std::nullopt)) stored() = std::move(*carried);
      });
    }
  }

  AccountOwner* owner_;
  Carry carry_ = Carry::none;
  std::unique_ptr<AccountSession> own_;
  mutable OwnerToken used_;
  mutable std::optional<T> passing_;
  ScopedConnection leaving_;
  ScopedConnection changed_;
};

// An observable field (as Published) whose value lives in the account's session: the
// field keeps nothing of an account. At a change its observers are told, and read the
// next session's value, empty until it is set there; from no account its value passes
// to the first account unseen, so observers never see it go and come back within the
// change. A reference got from it is good until the next change.
template <class T, class Owner>
class SessionPublished {
  friend Owner;

 public:
  explicit SessionPublished(AccountOwner& owner) : slot_(&owner, Carry::toFirstAccount) { observe(owner); }
  // Of no account until it follows an owner (one made before the owner exists).
  SessionPublished() : slot_(nullptr, Carry::toFirstAccount) {}
  SessionPublished(const SessionPublished&) = delete;
  SessionPublished& operator=(const SessionPublished&) = delete;

  const T& get() const { return slot_.get(); }
  operator const T&() const { return get(); }
  const T* operator->() const { return &get(); }
  sigc::signal<void()>& changed() const { return changed_; }

 private:
  // From now on the value lives in `owner`'s sessions; what it held passes to the current one.
  void follow(AccountOwner& owner) {
    slot_.follow(owner);
    observe(owner);
  }
  void observe(AccountOwner& owner) {
    // From no account the value passes on: nothing to tell.
    accountLeaving_ = owner.leaving().connect(
        [this](const AccountChange& c) { held_ = !c.last.empty() && holds(get()); });
    accountChanged_ = owner.changed().connect([this](const AccountChange&) {
      // Told only when the last session held something: an empty field stays quiet.
      if (std::exchange(held_, false)) changed_.emit();
    });
  }
  void set(T v) {
    slot_.get() = std::move(v);
    changed_.emit();
  }
  void setIfChanged(const T& v) {
    if (!(get() == v)) set(v);
  }

  static bool holds(const T& v) {
    if constexpr (requires { v.empty(); }) return !v.empty();
    else return !(v == T{});
  }

  AccountSlot<T> slot_;
  mutable sigc::signal<void()> changed_;
  bool held_ = false;
  ScopedConnection accountLeaving_;
  ScopedConnection accountChanged_;
};

}  // namespace quorvel
