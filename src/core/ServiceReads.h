#pragma once
// Reads of the service through the active tab's page: JSON reads, the node cache,
// the badge counts and the deadline lists. Results land in the account's state.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <exception>
#include <string>
#include <vector>

#include "base/GLibPtr.h"
#include "base/Task.h"
#include "core/PageReads.h"
#include "core/WebPage.h"

namespace quorvel {

class AccountSession;

class AccountState;
class BrowserModel;
class BrowserTab;
class Clock;
class UserDefaults;

class ServiceReads {
 public:
  // `tabs` gives the active page, `defaults` the service's address; large replies are
  // decoded on `workers`, the node cache ages by `clock`. All must outlive the reads
  // object.
  ServiceReads(BrowserModel& tabs, AccountState& account, const UserDefaults& defaults, WorkerPool& workers,
               const Clock& clock);
  ServiceReads(const ServiceReads&) = delete;
  ServiceReads& operator=(const ServiceReads&) = delete;

  // The body of a service path, read in the active page of the service.
  Task<std::string> fetchJSON(const std::string& path);
  // The same for a listing that grows with the firm's data, under limits().listingMaxBytes.
  Task<std::string> fetchListing(const std::string& path);
  // "/api/desktop/nodes" (a listing), answered from the account's cache while it is
  // under 30 s old.
  Task<std::string> fetchNodesCached(bool force);
  static constexpr const char* kNodesPath = "/api/desktop/nodes";
  // How many reads of `path` fetchJSON and fetchListing have sent to the service so far.
  long long readsMade(const std::string& path) const;
  // The deadline lists into the account; `completion` runs before they are published.
  void fetchDeadlines(std::function<void()> completion = {});
  // The badge counts into the account (also every minute and when a tab is activated);
  // only a finished page of the service is read.
  void refreshBadges();
  // What bounds the reads started from now on (tests shorten them).
  PageReads::Limits& limits() { return limits_; }
  // Where large replies are decoded; the workspace's services send their work there too.
  WorkerPool& workers() const { return workers_; }

 private:
  // A read of `path` in the active page of the service; throws when the account was
  // signed out while it ran (its reply is the old account's).
  Task<std::string> fetchOf(std::string path, PageReads::Limits limits);
  // The active tab's page is still being made or loaded.
  bool activeTabComingUp() const;
  // `page` is gone (torn down) and the active tab shows another.
  bool pageWasRemade(const WebPage& page) const;
  // The active tab's next finished page of the service (not `gone`), or nothing after a
  // while.
  Task<std::shared_ptr<WebPage>> remadeServicePage(std::shared_ptr<WebPage> gone);
  static constexpr unsigned kRemadePageWaitMs = 30000;
  // No sign-out since `epoch` was read, and none under way.
  bool sameSignIn(unsigned long epoch) const;
  void throwIfSignedOutSince(unsigned long epoch) const;
  // fetchNodesCached, bound to this object's scope.
  Task<std::string> fetchNodesImpl(bool force);
  // One read of the nodes at a time: whoever asks while it runs gets its outcome. It
  // runs in this object's scope, so no asker's end cuts it short for the others.
  struct NodesOutcome {
    std::string text;
    std::exception_ptr error;
  };
  struct NodesRead {
    unsigned long epoch = 0;
    // The account's session it began in: its reply is kept there only.
    AccountSession* session = nullptr;
    OwnerToken sessionAlive;
    bool forced = false;
    std::vector<std::function<void(NodesOutcome)>> waiting;
  };
  // The read under way of a session's account.
  struct NodesReading {
    std::shared_ptr<NodesRead> read;
  };
  Task<void> readNodes(std::shared_ptr<NodesRead> read);
  Task<void> readBadges(std::shared_ptr<WebPage> page, std::shared_ptr<BrowserTab> tab);
  Task<void> readDeadlines(std::shared_ptr<WebPage> page, std::function<void()> completion);
  // The active tab's live page when it shows a page of the service.
  std::shared_ptr<WebPage> activeServicePage(bool requireURL) const;

  BrowserModel& tabs_;
  AccountState& account_;
  const UserDefaults& defaults_;
  WorkerPool& workers_;
  const Clock& clock_;
  PageReads::Limits limits_;
  std::map<std::string, long long> readsMade_;
  SourceId badgeTimer_;
  ScopedConnection activated_;
  // Deferred steps run only while this object exists.
  TaskScope scope_;
};

}  // namespace quorvel
