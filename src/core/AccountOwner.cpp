/*
 * Keeps the known account key, saved in user defaults, and one AccountSession for it. Every report
 * goes through signedInAs, signedOut or forget: one that matches the known account only publishes
 * its phase, and any other runs change(). change() emits leaving, replaces the session, saves the
 * key, emits changed, then publishes. Reports made during those signals are queued and replayed by
 * its loop.
 */
#include "core/AccountOwner.h"

#include <utility>

#include "base/Log.h"
#include "base/LogTags.h"
#include "core/BadgeCounts.h"
#include "platform/UserDefaults.h"

namespace quorvel {

std::optional<std::string> accountKey(const BadgeCounts& badges) {
  // The firm may be empty, giving ":user"; only a missing user gives no key.
  if (!badges.loaded || badges.loginRequired || badges.user.empty()) return std::nullopt;
  return badges.firm + ":" + badges.user;
}

AccountOwner::AccountOwner(UserDefaults& defaults, SessionMaker makeSession)
    : defaults_(defaults), makeSession_(std::move(makeSession)) {
  known_ = defaults_.string(kKnownAccountKey).value_or("");
  // atStart is true only here, for the account saved when the client last ran.
  session_ = makeSession_ ? makeSession_(known_, true) : std::make_unique<AccountSession>(known_);
}

AccountOwner::~AccountOwner() = default;

void AccountOwner::endSessions() {
  makeSession_ = {};
  session_.reset();
  session_ = std::make_unique<AccountSession>(known_);
}

std::optional<std::string> AccountOwner::signedIn() const {
  if (changing_) return changing_->next.empty() ? std::nullopt : std::optional(changing_->next);
  if (current->phase != AccountNow::Phase::signedIn || current->key.empty()) return std::nullopt;
  return current->key;
}

bool AccountOwner::isCurrent(const std::string& key) const {
  auto now = signedIn();
  return now && *now == key;
}

bool AccountOwner::isAnother(const std::string& key) const {
  auto now = signedIn();
  // An empty key and ":" name no account, so they never count as another.
  return now && !key.empty() && key != ":" && key != *now;
}

void AccountOwner::signedInAs(const std::string& key) {
  if (key.empty()) return;
  if (key == known_) return publish({AccountNow::Phase::signedIn, key});
  change(key, {AccountNow::Phase::signedIn, key});
}

bool AccountOwner::signedOut() {
  if (known_.empty()) {
    publish({AccountNow::Phase::signedOut, {}});
    return false;
  }
  change({}, {AccountNow::Phase::signedOut, {}});
  return true;
}

bool AccountOwner::forget() {
  if (known_.empty()) {
    publish({AccountNow::Phase::asking, {}});
    return false;
  }
  change({}, {AccountNow::Phase::asking, {}});
  return true;
}

void AccountOwner::publish(AccountNow now) {
  // During a change, what it publishes at its end.
  if (changing_) queued_ = Queued{known_, std::move(now)};
  else current.setIfChanged(now);
}

void AccountOwner::change(std::string next, AccountNow now) {
  if (changing_) {
    // Learned from what the change set off: a change of its own, once this one is over.
    queued_ = Queued{std::move(next), std::move(now)};
    return;
  }
  for (;;) {
    changing_ = AccountChange{known_, next};
    leaving_.emit(*changing_);
    // The last account's session goes before the next one's is made.
    session_.reset();
    session_ = makeSession_ ? makeSession_(next, false) : std::make_unique<AccountSession>(next);
    if (!known_.empty())
      logLine(tags::kAccount, std::string("账号已变更：上一账号 → ") + (next.empty() ? "（无）" : "新账号") +
                                  "，清除上一账号的数据");
    remember(next);
    const AccountChange made = *changing_;
    changed_.emit(made);
    changing_.reset();
    auto queued = std::exchange(queued_, std::nullopt);
    // Example: a change to B whose changed() handler reports B again queues next B. known_ is B by
    // now, so that phase replaces now and the loop ends. A queued C instead loops into a change
    // from B to C.
    if (queued && queued->next == known_) now = std::move(queued->now);
    if (!queued || queued->next == known_) {
      // set, not setIfChanged: observers are told even when the phase is unchanged.
      current.set(std::move(now));
      return;
    }
    next = std::move(queued->next);
    now = std::move(queued->now);
  }
}

void AccountOwner::remember(const std::string& key) {
  known_ = key;
  // Saved, so the next start's constructor begins with this account's session.
  defaults_.set(kKnownAccountKey, key);
}

}  // namespace quorvel
