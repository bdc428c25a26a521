#pragma once
// Puts the firm's contracts, clients and the recently opened proceedings into our
// search index, which the desktop's search reads through the search provider.
// Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/GLibPtr.h"
#include "base/Published.h"
#include "base/Task.h"
#include "core/AccountOwner.h"
#include "core/AccountSlot.h"
#include "core/BrowserModel.h"
#include "core/Recents.h"
#include "platform/SearchIndexStore.h"
#include "platform/UserDefaults.h"

namespace quorvel {

class Clock;
class WorkerPool;

// What one run indexes: the nodes reply and the recent proceedings.
struct SpotlightSource {
  std::function<Task<std::string>()> fetchNodes;  // the raw reply; throws when it cannot be read
  std::function<std::vector<RecentItem>()> recents;
  bool diagnostic = false;  // "--selftest" / "--livetest": the index is never touched
  WorkerPool* workers = nullptr;  // where a large reply is decoded (none: on this thread)
  std::string account;  // whose items these are ("firm:user"; empty: none known)
};

class SpotlightIndexer {
 public:
  static constexpr const char* kEnabledKey = "spotlight.index.enabled.v1";
  // The account whose items the index holds: set before they are written, removed once
  // a clearing has deleted them.
  static constexpr const char* kAccountKey = "spotlight.index.account.v1";

  // Where the index the search provider serves is kept: in the data folder.
  static std::filesystem::path storeFile();

  // Indexes into `index`; the switch is kept in `defaults`, the last run's time read
  // from `clock`. Both must outlive the indexer.
  SpotlightIndexer(std::shared_ptr<SearchIndex> index, UserDefaults& defaults, const Clock& clock);
  SpotlightIndexer(const SpotlightIndexer&) = delete;
  SpotlightIndexer& operator=(const SpotlightIndexer&) = delete;

  Published<bool, SpotlightIndexer> enabled{true};
  Published<int, SpotlightIndexer> indexedCount{0};
  Published<std::string, SpotlightIndexer> lastIndexedAt;  // "HH:mm" of the last successful run

  // Reads the model's nodes (a copy younger than 30 s is reused) and recents and
  // replaces the index's items. Failures are logged.
  Task<void> indexNow(std::shared_ptr<BrowserModel> browser);
  // Runs `source` in the session of the account known, unless that session's index was
  // built already (the account became known before the launch's run came). The indexer
  // follows `owner` (followAccount), or the run is made without it (a diagnostic run).
  void indexForAccount(AccountOwner& owner, SpotlightSource source);
  Task<void> indexNow(SpotlightSource source);
  // What a run indexes of this workspace: its signed-in account's nodes, read once its
  // active page has come up (bounded), and recents.
  static SpotlightSource sourceOf(const std::shared_ptr<BrowserModel>& browser);

  // The index follows the signed-in account: emptied at each change, built for the next
  // account as soon as it is known (`source` gives its run; nothing: none); items a
  // crash left of an account that is no longer the known one go at once. What a run
  // keeps in memory lives in the session of the account it began under: a run of the
  // last account writes nothing after the change. `owner` must outlive the following.
  void followAccount(AccountOwner& owner, std::function<std::optional<SpotlightSource>()> source);
  // The owner is about to go (the services end).
  void stopFollowingAccount();

  void setEnabled(bool on);
  // Removes every item of the domain (without waiting) and forgets the last run.
  void clearIndex();

  // The model that switching indexing on indexes at once.
  void setWorkspace(std::function<std::shared_ptr<BrowserModel>()> workspace) { workspace_ = std::move(workspace); }
  // Runs a chain of the indexer's work that a window started: it goes on when the
  // window closes and ends with the indexer.
  template <class T>
  void spawn(Task<T>&& t) {
    scope_.spawn(std::move(t));
  }

 private:
  // indexNow, bound to this indexer's scope.
  Task<void> indexImpl(SpotlightSource source);
  // Runs `source` as the index of `session`'s account: it goes with that session.
  void indexInSession(AccountSession& session, SpotlightSource source);
  // What the index does in one account's session (in a session of its own while it
  // follows no account).
  struct SessionBuild {
    bool begun = false;  // the session's own run was made
    // Bumped by every run as it starts and by clearing: a run that was overtaken (a
    // later run, a clearing) neither indexes nor publishes, so the index ends as the
    // latest run or clearing left it.
    unsigned generation = 0;
    // Ends with the session: a run that began in it asks before every write.
    TaskScope life;
  };
  // The build of the session now.
  SessionBuild& build() { return build_->get(); }
  std::shared_ptr<SearchIndex> index_;
  UserDefaults& defaults_;
  const Clock& clock_;
  std::function<std::shared_ptr<BrowserModel>()> workspace_;
  std::unique_ptr<AccountSlot<SessionBuild>> build_ = std::make_unique<AccountSlot<SessionBuild>>(nullptr);
  std::function<std::optional<SpotlightSource>()> accountSource_;
  // The account changed to, until it is published as signed in.
  std::string awaitedAccount_;
  ScopedConnection accountLeaving_;
  ScopedConnection accountChanged_;
  ScopedConnection accountNow_;
  // A run is the caller's chain and ends for it: it asks the scope after each wait and
  // goes on only while the indexer exists.
  TaskScope scope_;
};

}  // namespace quorvel
