#include "core/AccountState.h"

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/Clock.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/Text.h"
#include "core/AuditLog.h"
#include "platform/UserDefaults.h"

namespace quorvel {
AccountState::AccountState(AccountOwner& owner, UserDefaults& defaults, AuditLog& audit, const Clock& clock)
    : owner_(owner), defaults_(defaults), audit_(audit), clock_(clock) {
  // Kept for the known account: another one empties them before it is shown.
  recents.set(RecentStore::load(defaults_));
  // From no account to one, nothing was held and the reads under way are the new one's.
  ownerChanged_ = owner_.changed().connect([this](const AccountChange& c) {
    if (c.last.empty()) return;
    // The fields went with the last account's session; the recents' file is its too.
    RecentStore::save(defaults_, {});
    // To another account, its counts replace the launcher badge's right after.
    leaveAccount(/*clearDock=*/c.next.empty(), /*keepPageEntries=*/false);
  });
}

void AccountState::setNavItems(const std::vector<NavItem>& items) {
  if (!accepting()) return;
  if (!items.empty()) shown();
  navItems.setIfChanged(items);
}

void AccountState::applyBadges(const std::string& text) {
  if (auto parsed = parseBadgeReply(text)) {
    publishBadges(*parsed);
  } else if (looksLikeLoginPage(text)) {
    markLoginRequired();
  } else {
    logLine(tags::kBadge, "无法识别的回复：" + clippedText(text, 120), LogLevel::warning);
    failBadgeRefresh("服务器回复无法识别");
  }
}

void AccountState::publishBadges(const BadgeCounts& c) {
  if (!accepting()) return;
  // The name is the service's text: only its head is logged.
  logLine(tags::kBadge, "超期=" + std::to_string(c.overdue) + " 今日=" + std::to_string(c.today) +
                            " 3天内=" + std::to_string(c.soon) + " 待核实=" + std::to_string(c.verify) +
                            " 开庭=" + std::to_string(c.hearings) + " 用户=" + clippedText(c.user, 40));
  // Published on a later turn of the main loop, as every reply is.
  postToMain(scope_.guard([this, c, epoch = epoch_] {
    if (epoch != epoch_ || !accepting()) return;  // a sign-out came first
    // Another account than the known one: the last one's goes before these counts show.
    if (auto key = accountKey(c)) owner_.signedInAs(*key);
    else if (c.loginRequired) owner_.signedOut();
    shown();
    badgeFailure.setIfChanged(std::nullopt);
    badges.set(c);
    notifyCounts_.emit(c);
  }));
}

void AccountState::failBadgeRefresh(const std::string& reason) {
  badgeFailure.set("刷新失败：" + reason);
}

void AccountState::failDeadlineRefreshLater(const std::string& reason) {
  postToMain(scope_.guard([this, reason] { deadlineFailure.set("刷新失败：" + reason); }));
}

void AccountState::markLoginRequired() {
  // Signed out by the service: the last account's name and counts would stand beside
  // "未登录" for whoever uses the machine next.
  BadgeCounts signedOut;
  signedOut.loaded = true;
  signedOut.loginRequired = true;
  forgetAccount(signedOut, AccountNow::Phase::signedOut);
}

void AccountState::clearDockBadgeLater() {
  postToMain(scope_.guard([this] { clearDockBadge_.emit(); }));
}

void AccountState::publishDeadlinesLater(Deadlines d) {
  // Moved through: a busy firm's lists are megabytes.
  if (!accepting()) return;
  postToMain([alive = scope_.token(), this, epoch = epoch_, d = std::move(d)]() mutable {
    if (!alive.alive() || epoch != epoch_ || !accepting()) return;
    shown();
    deadlineFailure.setIfChanged(std::nullopt);
    deadlines.set(std::move(d));
#ifdef __GLIBC__
    // The read's reply text, parser state and the lists it replaced are freed by now;
    // their pages go back to the system instead of staying with the allocator.
    malloc_trim(0);
#endif
  });
}

void AccountState::markForbidden(const std::string& rawPath) {
  if (!accepting()) return;
  std::string path = trimmed(rawPath, kSpacesAndTabs);
  if (path.empty() || forbiddenPaths->count(path)) return;
  auto fp = forbiddenPaths.get();
  fp.insert(path);
  forbiddenPaths.set(fp);
  auto items = navItems.get();
  size_t before = items.size();
  std::erase_if(items, [&](const NavItem& n) { return n.path == path; });
  size_t removed = before - items.size();
  if (removed > 0) navItems.set(items);
  audit_.record("nav-forbidden", path, {{"removed", removed}});
  logLine(tags::kNav, "权限不足，已从侧栏移除：" + path + "（剩 " + std::to_string(items.size()) + " 项）");
}

void AccountState::rememberProceeding(long long id, const std::string& title) {
  if (!accepting()) return;
  shown();
  auto list = withVisit(recents.get(), id, title);
  recents.set(list);
  RecentStore::save(defaults_, list);
}

void AccountState::cacheNodes(const std::string& bytes, AccountSession& session) {
  if (!accepting()) return;
  shown();
  session.part<NodeList>() = {bytes, clock_.now()};
}

std::vector<NavItem> AccountState::visibleNavItems() const {
  std::vector<NavItem> out;
  for (auto& item : navItems.get())
    if (!forbiddenPaths->count(item.path)) out.push_back(item);
  return out;
}

void AccountState::beginSignOut() {
  ++signingOut_;
  forgetAccount(BadgeCounts{}, AccountNow::Phase::signedOut);
}

void AccountState::endSignOut() {
  // Reads started while the old page still answered end under the old epoch.
  ++epoch_;
  if (signingOut_ > 0) --signingOut_;
}

void AccountState::forgetAccount(const BadgeCounts& left, AccountNow::Phase phase) {
  // The owner ends the account's session (these fields' values with it) when one was known;
  // with none known this state still forgets whatever it showed.
  const bool changed = phase == AccountNow::Phase::asking ? owner_.forget() : owner_.signedOut();
  // Without an account known, a sign-in page keeps the page's own sidebar entries (and
  // what it refused) for the page to announce anew.
  if (!changed) leaveAccount(true, left.loginRequired);
  // The sign-in page stands in for a failed count. Shown by the service's sign-in page,
  // why the lists failed stays said; a sign-out of the client's own starts afresh.
  badgeFailure.setIfChanged(std::nullopt);
  if (!left.loginRequired) deadlineFailure.setIfChanged(std::nullopt);
  badges.setIfChanged(left);
}

void AccountState::leaveAccount(bool clearDock, bool keepPageEntries) {
  const bool wasShown = !forgotten_;
  forgotten_ = true;
  ++epoch_;
  // Emptied already by the owner at an account change; by hand when none was known.
  if (!deadlines->empty()) deadlines.set(Deadlines{});
  if (!keepPageEntries) {
    navItems.setIfChanged({});
    forbiddenPaths.setIfChanged({});
  }
  if (wasShown || !recents->empty()) {
    recents.setIfChanged({});
    RecentStore::save(defaults_, {});
  }
  // A sign-out with no account known keeps the session (of none): what it read goes.
  owner_.session().part<NodeList>() = {};
  badgeFailure.setIfChanged(std::nullopt);
  if (clearDock) clearDockBadgeLater();
  if (wasShown) signedOut_.emit();
}

}  // namespace quorvel
