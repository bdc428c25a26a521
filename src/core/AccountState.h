#pragma once
// What the workspace knows about the signed-in account: badge counts and the
// sign-in state, the sidebar entries and the pages it may not open, the deadline
// lists, the recently visited proceedings and the cached node list. Only this unit
// changes them; the workspace model exposes them for reading and observing.
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/GLibPtr.h"
#include "base/Published.h"
#include "base/Task.h"
#include "core/AccountOwner.h"
#include "core/AccountSlot.h"
#include "core/BadgeCounts.h"
#include "core/NavItem.h"
#include "core/Recents.h"
#include "core/Todo.h"

namespace quorvel {

class AuditLog;
class Clock;
class UserDefaults;

class AccountState {
  // First: the fields kept in its sessions are made with it.
  AccountOwner& owner_;

 public:
  // The recents are kept in `defaults`; forbidden pages are recorded in `audit`; the
  // node cache is stamped with `clock`'s time. Each field lives in `owner`'s session,
  // and who is signed in is learned through it.
  AccountState(AccountOwner& owner, UserDefaults& defaults, AuditLog& audit, const Clock& clock);
  AccountState(const AccountState&) = delete;
  AccountState& operator=(const AccountState&) = delete;

  // What the account's replies brought, kept in its session: at a change they read as
  // the next account's, empty until its replies come.
  SessionPublished<std::vector<NavItem>, AccountState> navItems{owner_};
  SessionPublished<std::set<std::string>, AccountState> forbiddenPaths{owner_};
  SessionPublished<std::vector<RecentItem>, AccountState> recents{owner_};
  SessionPublished<BadgeCounts, AccountState> badges{owner_};
  SessionPublished<Deadlines, AccountState> deadlines{owner_};
  // Why the last refresh of the badges, or of the deadline lists, failed ("服务器返回
  // 500"); nothing while it did not. The counts and lists keep the last good reply
  // meanwhile: they are stale until a refresh succeeds.
  Published<std::optional<std::string>, AccountState> badgeFailure;
  Published<std::optional<std::string>, AccountState> deadlineFailure;

  // The account's last reply of "/api/desktop/nodes" and when it came, kept in its
  // session: nothing after signing out, and none of another account's.
  struct NodeList {
    std::optional<std::string> bytes;
    std::chrono::system_clock::time_point at{};
  };
  const std::optional<std::string>& cachedNodes() const { return owner_.session().part<NodeList>().bytes; }
  std::chrono::system_clock::time_point cachedNodesAt() const { return owner_.session().part<NodeList>().at; }

  // The launcher badge is to be cleared (sign-in required, signed out), on a later turn.
  sigc::signal<void()>& clearDockBadge() { return clearDockBadge_; }
  // The account was left (logout, the service's sign-in page, or a reply naming another
  // account): models outside this state that keep what they showed of it forget it now.
  // Emitted after this state forgot its own fields.
  sigc::signal<void()>& signedOut() { return signedOut_; }
  // Changes at every account change: a read started under another value belongs to an earlier
  // sign-in, and its reply is dropped.
  unsigned long epoch() const { return epoch_; }
  // Between beginSignOut and endSignOut (while the web data are cleared) the old page
  // still answers: nothing it brings is taken.
  bool signingOut() const { return signingOut_ > 0; }
  // New counts were published (the notifier announces them).
  sigc::signal<void(const BadgeCounts&)>& notifyCounts() { return notifyCounts_; }

  // The sidebar entries the service's page announced.
  void setNavItems(const std::vector<NavItem>& items);
  // A badge reply text: counts, or the sign-in page (sign-in required), or a failed
  // refresh (any other text: the counts stay).
  void applyBadges(const std::string& text);
  // The counts of a badge reply, published on a later turn; a reply naming another
  // account than the known one is an account change, made before they are published.
  void publishBadges(const BadgeCounts& counts);
  // A badge refresh failed: the counts stay and are marked stale.
  void failBadgeRefresh(const std::string& reason);
  // A deadline refresh failed, published on a later turn: the lists stay and are marked stale.
  void failDeadlineRefreshLater(const std::string& reason);
  // The service showed its sign-in page: the account is signed out, so everything of it
  // goes (as at a logout); the badges say sign-in required.
  void markLoginRequired();
  void markForbidden(const std::string& path);
  // The deadline lists, published on a later turn of the main loop (no longer stale).
  void publishDeadlinesLater(Deadlines d);
  void rememberProceeding(long long id, const std::string& title);
  // A reply read in `session`, kept there (nothing once that session has gone).
  void cacheNodes(const std::string& bytes, AccountSession& session);
  void cacheNodes(const std::string& bytes) { cacheNodes(bytes, owner_.session()); }
  std::vector<NavItem> visibleNavItems() const;
  // Signing out, the one place it is decided with markLoginRequired: everything of the
  // account is forgotten at once, and nothing the old sign-in's page or reads bring is
  // taken until endSignOut (called once its web data are gone).
  void beginSignOut();
  void endSignOut();
  // The same at once, with no page left to answer (the service's address changed); the
  // account is to be asked for anew.
  void clear() { forgetAccount(BadgeCounts{}, AccountNow::Phase::asking); }

 private:
  void clearDockBadgeLater();
  // Leaves the account through the owner (the badges become `left`; a sign-in page keeps
  // why the lists failed).
  void forgetAccount(const BadgeCounts& left, AccountNow::Phase phase);
  // The account was left: its fields are forgotten, the replies of earlier reads dropped,
  // and signedOut() told when an account was shown; the launcher badge is cleared when
  // `clearDock`, the sidebar entries and refused pages kept when `keepPageEntries`.
  void leaveAccount(bool clearDock, bool keepPageEntries);
  // Something of an account came in (it is shown until the next sign-out).
  bool accepting() const { return signingOut_ == 0; }
  void shown() { forgotten_ = false; }

  sigc::signal<void()> clearDockBadge_;
  sigc::signal<void(const BadgeCounts&)> notifyCounts_;
  sigc::signal<void()> signedOut_;
  unsigned long epoch_ = 0;
  int signingOut_ = 0;  // sign-outs begun and not ended
  // Nothing of an account is held (after a sign-out, until something comes in).
  bool forgotten_ = false;
  UserDefaults& defaults_;
  AuditLog& audit_;
  const Clock& clock_;
  ScopedConnection ownerChanged_;
  // Deferred steps run only while this state exists.
  TaskScope scope_;
};

}  // namespace quorvel
