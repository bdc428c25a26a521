// Tab session and idle hibernation of the workspace model.
#include <algorithm>

#include "core/AuditLog.h"
#include "core/BrowserModel.h"
#include "base/AppError.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "platform/UserDefaults.h"

namespace quorvel {
namespace {
constexpr const char* kSessionKey = "session.tabs.v1";
constexpr const char* kActiveKey = "session.tabs.v1.active";
// Each account's tab set, kept when another account came: {"firm:user": {"tabs": […], "active": n}}.
constexpr const char* kAccountSessionsKey = "session.tabs.v1.accounts";
constexpr auto kIdleLimit = std::chrono::seconds(1200);
constexpr unsigned kLoadTimeoutSeconds = 60;

// The tabs kept for an account, without the service's sign-in page: it is no page of
// the account, and brought back with it, it would sign the account out again (and a
// sign-in page that signs in by itself would bring it back, without end). `active`
// follows its tab, or the one before it.
nlohmann::json withoutSignInPages(const nlohmann::json& list, int& active) {
  nlohmann::json kept = nlohmann::json::array();
  int keptActive = 0;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    auto url = Url::parse(list[static_cast<size_t>(i)].value("url", std::string()));
    const bool signIn = url && url->decodedPath().rfind("/login", 0) == 0;
    if (!signIn) kept.push_back(list[static_cast<size_t>(i)]);
    if (i == active) keptActive = std::max(0, static_cast<int>(kept.size()) - 1);
  }
  active = keptActive;
  return kept;
}
}  // namespace

void BrowserModel::saveSession() {
  if (mode_ == AppMode::diagnostic) return;
  int active = 0;
  nlohmann::json list = sessionEntries(active);
  defaults_.set(kSessionKey, list);
  defaults_.set(kActiveKey, active);
  // The user's tabs are always kept for the next start; only a set no unconfirmed page
  // is in may become the account's own.
  if (!unconfirmedPage_) confirmedTabs_ = {{"tabs", list}, {"active", active}};
}

nlohmann::json BrowserModel::sessionEntries(int& active) const {
  nlohmann::json list = nlohmann::json::array();
  const std::optional<std::string> activeID = activeID_.get();
  int tooLong = 0;
  active = 0;
  for (auto& t : tabs_.get()) {
    std::string url;
    if (t->intendedURL) {
      url = t->intendedURL->toString();  // a load not finished or failed: the user's page, not the view's
    } else if (auto* page = t->webView(); page && page->currentURL() && page->currentURL()->rfind("about:", 0) != 0) {
      url = *page->currentURL();
    }
    if (url.empty() && t->hibernatedURL) url = t->hibernatedURL->toString();
    // An overlong address is not kept: it would swell the settings read at every start.
    if (url.size() > kMaxLinkBytes) {
      ++tooLong;
      continue;
    }
    if (activeID && t->id() == *activeID) active = static_cast<int>(list.size());
    auto kept = unconfirmedTitles_.find(t->id());
    list.push_back({{"url", url}, {"title", kept != unconfirmedTitles_.end() ? kept->second : t->title.get()}});
  }
  if (tooLong > 0)
    logLine(tags::kSession, "跳过 " + std::to_string(tooLong) + " 个地址过长（超过 " + std::to_string(kMaxLinkBytes) +
                                " 字节）的标签，不存入会话",
            LogLevel::warning);
  return list;
}

void BrowserModel::saveSessionSoon() {
  if (sessionSaveTimer_) return;  // the save already waiting writes the latest state
  const auto now = clock_.now();
  const auto since = lastSoonSave_ ? now - *lastSoonSave_ : std::chrono::system_clock::duration::max();
  if (since >= kSessionSavePause || since < std::chrono::system_clock::duration::zero()) {
    lastSoonSave_ = now;
    saveSession();
    return;
  }
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kSessionSavePause - since);
  std::weak_ptr<BrowserModel> weak = weak_from_this();
  sessionSaveTimer_ = SourceId(postToMainAfter(static_cast<unsigned>(wait.count()) + 1, [weak] {
    auto m = weak.lock();
    if (!m) return;
    m->sessionSaveTimer_.forget();  // a one-shot source, ended by now
    m->lastSoonSave_ = m->clock_.now();
    m->saveSession();
  }));
}

bool BrowserModel::restoreSession() {
  auto stored = defaults_.object(kSessionKey);
  if (!stored || !stored->is_array()) return false;
  return restoreTabs(*stored, defaults_.integer(kActiveKey).value_or(0));
}

bool BrowserModel::restoreTabs(const nlohmann::json& stored, long long index) {

  std::vector<std::shared_ptr<BrowserTab>> restored;
  int skippedMalformed = 0, skippedTooLong = 0;
  const Url home = AppConfig::homeURL(defaults_);
  for (const auto& entry : stored) {
    // An entry of the wrong shape is skipped on its own; the others still restore.
    bool wellFormed = entry.is_object();
    if (wellFormed)
      for (auto it = entry.begin(); it != entry.end(); ++it)
        if (!it.value().is_string()) wellFormed = false;
    if (!wellFormed) {
      ++skippedMalformed;
      continue;
    }
    auto urlIt = entry.find("url");
    if (urlIt == entry.end()) continue;
    if (urlIt->get_ref<const std::string&>().size() > kMaxLinkBytes) {
      ++skippedTooLong;
      continue;
    }
    auto url = Url::parse(urlIt->get<std::string>());
    if (!url || url->host.empty()) continue;
    // Another site's page is never reopened at start: it would load in a tab of ours or
    // be handed to the system browser. A subdomain's page comes back as an ordinary page.
    if (!mayShowInServiceTab(*url, home)) {
      // Its origin only (an IPv6 host in brackets): the page's path and query stay out.
      Url origin{url->scheme, {}, url->host, url->port, {}, std::nullopt, std::nullopt};
      logLine(tags::kSession, "跳过不属于服务器的标签记录：" + origin.toString(), LogLevel::warning);
      continue;
    }
    auto titleIt = entry.find("title");
    auto tab = makeTab(titleIt == entry.end() ? "标签" : titleIt->get<std::string>());
    tab->hibernatedURL = *url;
    tab->showAddress(*url, home);
    restored.push_back(tab);
  }
  if (skippedMalformed > 0)
    logLine(tags::kSession, "跳过 " + std::to_string(skippedMalformed) + " 个格式不对的标签记录");
  if (skippedTooLong > 0)
    logLine(tags::kSession, "跳过 " + std::to_string(skippedTooLong) + " 个地址过长（超过 " +
                                std::to_string(kMaxLinkBytes) + " 字节）的标签记录",
            LogLevel::warning);
  if (restored.empty()) return false;

  setTabs(restored, {TabRowsChange::reset});
  index = std::clamp<long long>(index, 0, static_cast<long long>(restored.size()) - 1);
  auto active = restored[static_cast<size_t>(index)];
  activeID_.set(active->id());
  wake(active);
  syncActiveState();
  logLine(tags::kSession, "恢复 " + std::to_string(restored.size()) + " 个标签，激活「" + active->title.get() + "」");

  nlohmann::json extra = {{"tabs", restored.size()},
                          {"active", active->title.get()},
                          {"url", active->hibernatedURL ? active->hibernatedURL->toString() : std::string()}};
  postToMain([weak = weak_from_this(), extra] {
    if (auto self = weak.lock()) self->audit_.record("session-restore", "-", extra);
  });
  return true;
}

void BrowserModel::leaveAccountTabs() {
  const std::optional<AccountChange>& change = owner_.changing();
  const std::string last = change ? change->last : std::string();
  const std::string next = change ? change->next : std::string();
  const bool keep = mode_ != AppMode::diagnostic;
  auto sessions = defaults_.object(kAccountSessionsKey).value_or(nlohmann::json::object());
  if (!sessions.is_object()) sessions = nlohmann::json::object();
  // The next account's own tabs, kept when it last left.
  std::optional<nlohmann::json> own;
  if (auto it = sessions.find(next); keep && !next.empty() && it != sessions.end()) {
    if (it->is_object() && it->contains("tabs") && (*it)["tabs"].is_array()) own = *it;
    sessions.erase(it);
  }
  // From no account the tabs hold nothing of one: the page the user signed in on stays
  // (made again on the account's web data) unless the account has tabs of its own.
  if (last.empty() && !own) {
    if (auto active = activeTab(); active && !active->webView()) wake(active);
    return;
  }
  // The last account gets its own tabs back when it signs in again: as they were last
  // recorded when a page since may be the next account's.
  if (!last.empty() && keep) {
    int active = 0;
    nlohmann::json list;
    if (unconfirmedPage_) {
      list = confirmedTabs_.value("tabs", nlohmann::json::array());
      active = confirmedTabs_.value("active", 0);
    } else {
      list = sessionEntries(active);
    }
    list = withoutSignInPages(list, active);
    sessions[last] = {{"tabs", list}, {"active", active}};
  }
  unconfirmedPage_ = false;
  if (keep) defaults_.set(kAccountSessionsKey, sessions);
  // Every tab leaves its page and its history.
  const size_t closed = tabs_->size();
  for (auto& t : tabs_.get()) t->teardownWebView();
  setTabs({}, {TabRowsChange::reset});
  activeID_.set(std::nullopt);
  if (!last.empty()) logLine(tags::kSession, "账号已变更：关闭上一账号的 " + std::to_string(closed) + " 个标签及其历史");
  if (forgettingService_) return;  // the new service's start tab follows
  if (own) {
    const auto stored = own->value("active", nlohmann::json(0));
    int active = stored.is_number_integer() ? static_cast<int>(std::clamp<long long>(stored.get<long long>(), 0, 1 << 20)) : 0;
    // Kept by an older client, the set may still hold a sign-in page.
    const nlohmann::json tabs = withoutSignInPages((*own)["tabs"], active);
    if (restoreTabs(tabs, active)) {
      saveSession();
      return;
    }
  }
  if (!next.empty()) {
    newTab("/dashboard", "个人工作台");
  } else if (account_.signingOut()) {
    // The sign-in page is loaded once the web data are gone; till then the tab shows nothing.
    auto tab = makeTab("个人工作台");
    tab->attach(makePage(tab));
    tab->showPath("/login");
    setTabs({tab}, {TabRowsChange::reset});
    activeID_.set(tab->id());
    syncActiveState();
    saveSession();
  } else {
    newTab("/login", "登录");
  }
}

void BrowserModel::forgetService() {
  forgettingService_ = true;
  account_.clear();
  forgettingService_ = false;
  // Each account's kept tabs were pages of the old service.
  defaults_.remove(kAccountSessionsKey);
  const size_t closed = tabs_->size();
  for (auto& t : tabs_.get()) t->teardownWebView();
  setTabs({}, {TabRowsChange::reset});
  activeID_.set(std::nullopt);
  logLine(tags::kSession, "服务器已更换：清除上一服务器的最近卷宗与目录缓存，关闭 " + std::to_string(closed) + " 个标签");
  // Cookies are not kept apart by port: another port of the same host would get the old
  // service's sign-in with its first request.
  scope_.spawn(clearWebDataThenOpenDashboard());
}

Task<void> BrowserModel::clearWebDataThenOpenDashboard() {
  std::weak_ptr<BrowserModel> weak = weak_from_this();
  if (webStore_) {
    try {
      co_await webStore_->clearWebData();
    } catch (const AppError& e) {
      logLine(tags::kSession, "清除上一服务器的网页数据失败：" + e.message, LogLevel::warning);
    }
  }
  if (auto m = weak.lock()) m->newTab("/dashboard", "个人工作台");
}

void BrowserModel::wake(const std::shared_ptr<BrowserTab>& tabRef) {
  std::shared_ptr<BrowserTab> tab = tabRef;
  if (!tab || tab->webView()) return;
  tab->attach(makePage(tab));
  if (tab->hibernatedURL) {
    tab->showAddress(*tab->hibernatedURL, AppConfig::homeURL(defaults_));
    if (auto* page = tab->webView()) page->loadURL(*tab->hibernatedURL, kLoadTimeoutSeconds);
  }
  changed_.emit();
  logLine(tags::kHibernate, "唤醒「" + tab->title.get() + "」→ " +
                           (tab->hibernatedURL ? tab->hibernatedURL->toString() : std::string("-")));
}

bool BrowserModel::hibernate(const std::shared_ptr<BrowserTab>& tabRef) {
  std::shared_ptr<BrowserTab> tab = tabRef;
  if (!tab || !tab->webView()) return false;
  tab->teardownWebView();
  syncActiveState();
  changed_.emit();
  logLine(tags::kHibernate, "休眠「" + tab->title.get() + "」已释放，剩 " + std::to_string(liveTabCount()) + " 个活跃");
  return true;
}

void BrowserModel::hibernateIdleTabs() {
  if (tabs_->size() < 2) return;
  auto now = clock_.now();
  for (auto& t : tabs_.get()) {
    if (activeID_.get() && t->id() == *activeID_.get()) continue;
    if (!t->webView()) continue;
    if (now - t->lastActive > kIdleLimit) hibernate(t);
  }
}

int BrowserModel::hibernateOthers() {
  int count = 0;
  for (auto& t : tabs_.get()) {
    if (activeID_.get() && t->id() == *activeID_.get()) continue;
    if (!t->webView()) continue;
    if (hibernate(t)) ++count;
  }
  return count;
}

}  // namespace quorvel
