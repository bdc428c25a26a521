#include "core/AccountOwner.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/Log.h"
#include "base/LogTags.h"
#include "core/BadgeCounts.h"
#include "platform/UserDefaults.h"

namespace quorvel {

std::optional<std::string> accountKey(const BadgeCounts& badges) {
  if (!badges.loaded || badges.loginRequired || badges.user.empty()) return std::nullopt;
  return badges.firm + ":" + badges.user;
}

struct AccountOwner::Registration::Registry {
  struct Entry {
    unsigned long id;
    AccountHolder holder;
  };
  std::vector<Entry> entries;
  unsigned long nextID = 1;
};

AccountOwner::Registration& AccountOwner::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    reset();
    registry_ = std::exchange(o.registry_, {});
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

AccountOwner::Registration::~Registration() { reset(); }

void AccountOwner::Registration::reset() {
  if (auto r = registry_.lock()) std::erase_if(r->entries, [&](const Registry::Entry& e) { return e.id == id_; });
  registry_.reset();
  id_ = 0;
}

AccountOwner::AccountOwner(UserDefaults& defaults, SessionMaker makeSession)
    : defaults_(defaults), makeSession_(std::move(makeSession)), registry_(std::make_shared<Registration::Registry>()) {
  known_ = defaults_.string(kKnownAccountKey).value_or("");
  session_ = makeSession_ ? makeSession_(known_, true) : std::make_unique<AccountSession>(known_);
}

AccountOwner::~AccountOwner() = default;

void AccountOwner::endSessions() {
  makeSession_ = {};
  session_.reset();
  session_ = std::make_unique<AccountSession>(known_);
}

AccountOwner::Registration AccountOwner::registerHolder(AccountHolder holder) {
  const unsigned long id = registry_->nextID++;
  registry_->entries.push_back({id, std::move(holder)});
  return Registration(registry_, id);
}

std::vector<std::string> AccountOwner::holderNames() const {
  std::vector<std::string> names;
  for (auto& e : registry_->entries) names.push_back(e.holder.name);
  return names;
}

std::vector<std::string> AccountOwner::heldNames() const {
  std::vector<std::string> names;
  for (auto& e : registry_->entries)
    if (e.holder.isEmpty && !e.holder.isEmpty()) names.push_back(e.holder.name);
  return names;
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
    if (!known_.empty()) clearHolders();
    remember(next);
    const AccountChange made = *changing_;
    changed_.emit(made);
    changing_.reset();
    auto queued = std::exchange(queued_, std::nullopt);
    if (queued && queued->next == known_) now = std::move(queued->now);
    if (!queued || queued->next == known_) {
      current.set(std::move(now));
      return;
    }
    next = std::move(queued->next);
    now = std::move(queued->now);
  }
}

void AccountOwner::clearHolders() {
  // By id: a holder may leave (a window closing) or join while the others are emptied.
  std::vector<unsigned long> ids;
  for (auto& e : registry_->entries) ids.push_back(e.id);
  for (unsigned long id : ids) {
    auto& entries = registry_->entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
    if (it == entries.end() || !it->holder.clear) continue;
    const std::function<void()> clear = it->holder.clear;
    const std::string name = it->holder.name;
    try {
      clear();
    } catch (const std::exception& ex) {
      logLine(tags::kAccount, "清除「" + name + "」失败：" + ex.what(), LogLevel::warning);
    }
  }
}

void AccountOwner::remember(const std::string& key) {
  known_ = key;
  defaults_.set(kKnownAccountKey, key);
}

}  // namespace quorvel
