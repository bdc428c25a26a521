/*
 * Holds the desktop calendar's published state and drives it. servicesOver binds the feed and the
 * workspace into Services, and the constructor fills each missing service with a default, so later
 * code calls them without checking. Each refresh takes a new generation number and writes its
 * result only while no later refresh or account change has taken a newer one. A failed fetch can
 * fall back to events built from the deadline lists. markDone posts to the service and drops the
 * done events locally, and showToast clears its text after a delay unless a newer text has
 * replaced it.
 */
#include "features/calendar/DesktopCalendarModel.h"

#include "features/calendar/CalendarFailureText.h"

#include <cassert>
#include <ctime>

#include "base/AppError.h"
#include "base/Clock.h"
#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/AppConfig.h"
#include "core/AuditLog.h"
#include "core/BrowserModel.h"
#include "features/calendar/DesktopCalendarRules.h"
#include "features/calendar/CalendarFeedSource.h"
#include "features/calendar/ServiceClock.h"

namespace quorvel {

namespace {
// 180 seconds between silent refreshes; the toast below stays 2.6 seconds.
constexpr unsigned kAutoRefreshMs = 180'000;
constexpr unsigned kToastMs = 2'600;
}  // namespace

namespace {
// Formats the instant on the machine's clock, e.g. "14:05"; that is five characters plus the
// terminator, so eight bytes are enough.
std::string localHourMinute(Clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}
}  // namespace

// Every lambda captures feed or browser by reference, so both must outlive the model holding these
// services; after is not set here and gets the main-loop default in the constructor.
DesktopCalendarModel::Services DesktopCalendarModel::servicesOver(CalendarFeedSource& feed, BrowserModel& browser) {
  Services s;
  s.fetchLiveEvents = [&feed](bool force) { return feed.fetchLiveEvents(force); };
  s.deadlines = [&browser] { return browser.account().deadlines.get(); };
  s.postForm = [&browser](std::string path) -> Task<FormResult> {
    auto result = browser.requests().postForm(path, {});
    co_return co_await result;
  };
  s.refreshBadges = [&browser] { browser.reads().refreshBadges(); };
  s.audit = [&browser](const std::string& action, const std::string& rel) { browser.audit().record(action, rel); };
  s.serverURL = [&browser] { return AppConfig::serverURL(browser.defaults()); };
  s.now = [&browser] { return browser.clock().now(); };
  s.accountChanged = &browser.accountOwner().changed();
  s.forgetFeed = [&feed] { feed.forgetFeedCache(); };
  return s;
}

DesktopCalendarModel::DesktopCalendarModel(CalendarFeedSource& feed, BrowserModel& browser)
    : DesktopCalendarModel(servicesOver(feed, browser)) {}

DesktopCalendarModel::DesktopCalendarModel(Services services) : services_(std::move(services)) {
  // fetchLiveEvents is the only service with no default.
  assert(services_.fetchLiveEvents);
  if (!services_.deadlines) services_.deadlines = [] { return Deadlines{}; };
  // Without a workspace a mark-done always fails with a kNoPage error, so markDone shows its
  // failure toast.
  if (!services_.postForm)
    services_.postForm = [](std::string) -> Task<FormResult> {
      co_return FormResult{false, -1, "没有工作区", AppError(errors::kQuorvel, errors::kNoPage, "没有工作区")};
    };
  if (!services_.refreshBadges) services_.refreshBadges = [] {};
  if (!services_.audit) services_.audit = [](const std::string&, const std::string&) {};
  if (!services_.serverURL) services_.serverURL = [] { return std::string(AppConfig::kDefaultServerURL); };
  if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
  if (!services_.after)
    services_.after = [](unsigned ms, std::function<void()> fn) { postToMainAfter(ms, std::move(fn)); };
  // The handler forgets only when the change had a previous account; a change whose last is empty
  // clears nothing.
  if (services_.accountChanged)
    accountChanged_ = ScopedConnection(services_.accountChanged->connect([this](const AccountChange& c) {
      if (!c.last.empty()) forgetAccount();
    }));
}

// loading is not touched: a non-silent refresh still in flight keeps loadingOwner_ and clears
// loading itself when it ends.
void DesktopCalendarModel::forgetAccount() {
  ++generation_;  // a refresh under way writes nothing
  if (services_.forgetFeed) services_.forgetFeed();
  events.setIfChanged({});
  error.setIfChanged(std::nullopt);
  updatedAtText.setIfChanged("");
}

DesktopCalendarModel::~DesktopCalendarModel() {
  // The scope ends before the timer is cancelled, so refreshes and toasts waiting on this model
  // stop with it.
  scope_.end();
  if (timer_) cancelTimer(timer_);
}

void DesktopCalendarModel::startAutoRefresh() {
  // The old timer is cancelled first, so restarting never leaves two running; each tick spawns a
  // silent refresh (no loading shown, feed address not rediscovered).
  if (timer_) cancelTimer(timer_);
  timer_ = startRepeatingTimer(kAutoRefreshMs, scope_.guard([this] {
    scope_.spawn(refresh(true));
    return true;
  }));
}

Task<void> DesktopCalendarModel::refresh(bool silent) { return scope_.bind(refreshImpl(silent)); }

Task<void> DesktopCalendarModel::refreshImpl(bool silent) {
  // Example: a non-silent refresh takes gen 1 and owns loading; a silent one then takes gen 2.
  // When gen 1 ends it writes nothing, since 1 ≠ 2, but still clears loading; gen 2 writes the
  // events.
  const unsigned long gen = ++generation_;
  if (!silent) {
    loading.set(true);
    loadingOwner_ = gen;
  }
  // Unchanged values are not published again: a view observing them redraws only
  // what a refresh really changed.
  error.setIfChanged(std::nullopt);
  std::vector<ICSEvent> fetched;
  std::optional<AppError> failed;
  try {
    auto fetch = services_.fetchLiveEvents(!silent);
    fetched = co_await fetch;
  } catch (...) {
    // asAppError turns any thrown value into an AppError so it can be published.
    failed = asAppError(std::current_exception());
  }
  if (gen == generation_) {
    if (!failed) {
      sortForDesktopDisplay(fetched);
      // An equal list is not published again.
      if (!(events.get() == fetched)) events.set(std::move(fetched));
      // When this machine last read the feed: the machine's clock, as the to-do sheet says it.
      updatedAtText.setIfChanged(localHourMinute(services_.now()));
    } else {
      auto fallback = fallbackFromDeadlines();
      // The fallback appears only when the view would otherwise stay empty; events from an earlier
      // good fetch are left in place.
      if (!fallback.empty() && events->empty()) events.set(std::move(fallback));
      logLine(tags::kCal, "桌面日历刷新失败：" + calendarFailureLog(*failed));
      error.setIfChanged(std::move(failed));
    }
  }
  if (loadingOwner_ == gen) {
    loadingOwner_ = 0;
    loading.set(false);
  }
}

std::vector<ICSEvent> DesktopCalendarModel::fallbackFromDeadlines() const {
  return desktopFallbackEvents(services_.deadlines(), services_.serverURL(), services_.now());
}

Task<void> DesktopCalendarModel::markDone(ICSEvent event) { return scope_.bind(markDoneImpl(std::move(event))); }

Task<void> DesktopCalendarModel::markDoneImpl(ICSEvent event) {
  auto id = event.logID();
  // Events without a log id cannot be marked, so nothing is posted.
  if (!id) co_return;
  auto post = services_.postForm("/api/mark_todo_done/" + std::to_string(*id));
  FormResult result = co_await post;
  if (result.ok) {
    // Drops every event with the same log id without refetching; events with no log id stay, since
    // an empty optional never equals an engaged one.
    std::vector<ICSEvent> kept;
    for (auto& e : events.get())
      if (e.logID() != id) kept.push_back(e);
    events.set(std::move(kept));
    services_.refreshBadges();
    showToast("已标记完成并同步系统");
    services_.audit("desktop-calendar-done", "log:" + std::to_string(*id));
  } else {
    showToast("标记失败，请确认账号登录状态");
  }
}

void DesktopCalendarModel::showToast(const std::string& text) {
  toastText.set(text);
  // Example: "A" shown at 0 ms and "B" at 1000 ms; A's timer fires at 2600 ms, finds "B" and
  // leaves it, and B's timer clears it at 3600 ms.
  services_.after(kToastMs, scope_.guard([this, text] {
    if (toastText.get() == text) toastText.set("");
  }));
}

}  // namespace quorvel
