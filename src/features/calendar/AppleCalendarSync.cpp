#include "features/calendar/AppleCalendarSync.h"

#include "features/calendar/CalendarFailureText.h"

#include <algorithm>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/WorkerPool.h"
#include "core/AccountState.h"
#include "core/AuditLog.h"
#include "core/BrowserModel.h"
#include "core/ServiceReads.h"
#include "features/calendar/CalendarFeedSource.h"
#include "features/calendar/CalendarItems.h"
#include "features/calendar/CalendarStoreSlot.h"
#include "features/calendar/CalendarSyncRecords.h"
#include "features/calendar/CalendarWriter.h"
#include "features/calendar/ICSParser.h"
#include "features/calendar/ReminderWriteBack.h"

namespace quorvel {

AppleCalendarSync::AppleCalendarSync(UserDefaults& defaults, BrowserModel& browser, CalendarStoreSlot& store,
                                     CalendarSyncRecords& records, CalendarFeedSource& feed, CalendarWriter& writer,
                                     ReminderWriteBack& writeBack)
    : config(Config::load(defaults)),
      writeBackCount(writeBack.writeBackCount),
      storeDescription(store.description),
      defaults_(defaults),
      browser_(browser),
      slot_(store),
      records_(records),
      feed_(feed),
      writer_(writer),
      writeBack_(writeBack) {
  statusText.set(CalendarSyncState::initialStatus(config->enabled));
  wroteBack_ = writeBack.signalWroteBack().connect([this](std::size_t count) {
    statusText.set("已回写 " + std::to_string(count) + " 条提醒事项完成状态");
  });
  recordsSetAside_ = records.signalSetAside().connect([this](const std::string& notice) { statusText.set(notice); });
  // The calendars follow the one owner of the signed-in account. A run for the last
  // account ends with its session (it asks it before each write), and the records of
  // what was written go with that session; the last account's calendars in the
  // desktop's store are this sync's to remove, which it owes from the change on, until a
  // pass finds none left, before anything of the next account is written. From no
  // account nothing was written.
  auto& owner = browser.accountOwner();
  accountChanged_ = ScopedConnection(owner.changed().connect([this](const AccountChange& change) {
    if (!change.last.empty() && mayTouchStore()) cleanupPending_ = true;
    scope_.spawn(followAccount(change.next, change.last));
  }));
}

AppleCalendarSync::~AppleCalendarSync() = default;

void AppleCalendarSync::updateConfig(const Config& c) {
  config.set(c);
  c.save(defaults_);
}

void AppleCalendarSync::showTransientState(const Config& c, const std::string& status) {
  config.set(c);
  statusText.set(status);
}

bool AppleCalendarSync::diagnosticMode() const { return browser_.mode() == AppMode::diagnostic; }

Task<bool> AppleCalendarSync::requestPermissions() { return scope_.bind(requestPermissionsImpl()); }

Task<bool> AppleCalendarSync::requestPermissionsImpl() {
  auto ensuring = slot_.ensureStore();
  SystemCalendarStore* s = co_await ensuring;
  bool calendar = false, reminders = true;
  if (s) {
    auto asking = s->requestAccess(CalendarEntityType::event);
    calendar = co_await asking;
    if (config->syncReminders) {
      auto askingReminders = s->requestAccess(CalendarEntityType::reminder);
      reminders = co_await askingReminders;
    }
  } else {
    reminders = !config->syncReminders;
  }
  logLine(tags::kCal, "权限结果 calendar=" + std::to_string(calendar ? 1 : 0) +
                          " reminders=" + std::to_string(reminders ? 1 : 0));
  co_return calendar;
}

void AppleCalendarSync::updateTimestamp(const std::string& note) {
  auto s = CalendarSyncState::stamp(note, browser_.clock().now());
  lastSyncedAt.set(s.time);
  statusText.set(s.status);
}

// ---- Starting runs -------------------------------------------------------------------

void AppleCalendarSync::startIfEnabled() {
  if (diagnosticMode()) return;
  // Automated runs of the client open no system store of their own.
  if (browser_.mode() == AppMode::test) return;
  // The store is opened at start so the backend in use is known (and logged) early.
  // The slot's own opening: it finishes for whoever waits on the slot.
  scope_.spawn(slot_.ensureStore());
  if (!config->enabled) return;
  startObservingStore();
  scheduleTimer();
  initialSync_ = SourceId(postToMainAfter(timing_.initialSyncMs, [this] {
    initialSync_.forget();
    if (didInitialSync_) return;
    didInitialSync_ = true;
    scope_.spawn(syncNow(false));
  }));
}

void AppleCalendarSync::syncAfterPageLoadedIfNeeded() {
  if (diagnosticMode() || !config->enabled || didInitialSync_ || isSyncing.get()) return;
  didInitialSync_ = true;
  scope_.spawn(syncNow(false));
}

void AppleCalendarSync::scheduleTimer() {
  timer_.reset();
  unsigned ms = static_cast<unsigned>(config->timerSeconds() / 60) * timing_.timerMsPerMinute;
  timer_ = SourceId(startRepeatingTimer(ms, [this] {
    scope_.spawn(syncNow(false));
    return true;
  }));
}

void AppleCalendarSync::startObservingStore() {
  if (observing_) return;
  observing_ = true;
  scope_.spawn([](AppleCalendarSync* self) -> Task<void> {
    auto opening = self->slot_.ensureStore();
    SystemCalendarStore* s = co_await opening;
    if (!s || !self->observing_) co_return;
    self->storeObserver_ = ScopedConnection(s->changed().connect([self] { self->scheduleWriteBackCheck(); }));
  }(this));
}

bool AppleCalendarSync::writeBackWanted() const {
  return config->enabled && config->syncReminders && config->twoWayWriteBack;
}

void AppleCalendarSync::scheduleWriteBackCheck() {
  // Also during a run: a reminder ticked off meanwhile is checked after it. The check
  // itself waits for a run going on when it is due.
  if (!writeBackWanted()) return;
  debounce_ = SourceId(postToMainAfter(timing_.writeBackDebounceMs, [this] {
    debounce_.forget();
    if (!writeBackWanted()) return;
    // Asked again when the check is due: it may wait for a run, and the switch may go off.
    scope_.spawn(writeBack_.checkCompletedRemindersAndWriteBack(
        [this, alive = scope_.token()] { return alive && writeBackWanted(); }));
  }));
}

void AppleCalendarSync::setEnabled(bool on) {
  auto c = config.get();
  c.enabled = on;
  updateConfig(c);
  if (!on) {
    ++switchedOff_;  // a run under way, forced or not, writes nothing more
    timer_.reset();
    storeObserver_ = ScopedConnection();
    observing_ = false;
    statusText.set("已暂停自动同步（已写入的日历事件仍保留）");
    return;
  }
  scope_.spawn([](AppleCalendarSync* self) -> Task<void> {
    auto asking = self->requestPermissions();
    bool granted = co_await asking;
    if (!granted) {
      auto off = self->config.get();
      off.enabled = false;
      self->updateConfig(off);
      self->statusText.set("未获得日历/提醒事项权限：本机日历服务没有响应，请确认日历服务可用后再开启");
      co_return;
    }
    self->startObservingStore();
    self->scheduleTimer();
    auto running = self->syncNow(true);
    co_await running;
  }(this));
}

// ---- One run ----------------------------------------------------------------------

Task<void> AppleCalendarSync::syncNow(bool force) { return scope_.bind(syncNowImpl(force)); }

Task<void> AppleCalendarSync::syncNowImpl(bool force) {
  if (diagnosticMode() || isSyncing.get()) co_return;
  if (!config->enabled && !force) co_return;
  // Busy before the permission answer: a second run meanwhile is dropped.
  isSyncing.set(true);
  // The run makes its own check: a check due meanwhile waits for its end, and one in
  // progress ends first.
  debounce_.reset();
  RunTicket ticket{force, switchedOff_, browser_.accountOwner().session().token()};
  bool leftBehind = false;  // stopped by an account change
  ReminderWriteBack::RunHold hold;  // dropped after the run's end is published
  try {
    auto loading = records_.whenLoaded();
    co_await loading;
    auto holding = writeBack_.holdForRun();
    hold = co_await holding;
    auto running = runSync(ticket);
    co_await running;
  } catch (...) {
    AppError error = asAppError(std::current_exception());
    if (CalendarWriter::isStopped(error)) {
      // Said by the switch, or by the clean-up of the account that was left.
      leftBehind = !ticket.session;
      logLine(tags::kCal, leftBehind ? "同步已停止：登录账号已变化，未再写入上一账号的日历"
                                     : "同步已停止：自动同步已关闭，未再写入本机日历");
    } else {
      statusText.set("同步暂停：" + calendarFailureText(error));
      logLine(tags::kCal, "同步失败：" + calendarFailureLog(error));
    }
  }
  isSyncing.set(false);
  // What it had in flight when the account changed may have landed after the clean-up.
  if (leftBehind && mayTouchStore()) scope_.spawn(clearThenFollow());
}

bool AppleCalendarSync::switchStillOn(const RunTicket& ticket) const {
  return ticket.switchedOff == switchedOff_ && (ticket.force || config->enabled);
}

bool AppleCalendarSync::mayGoOn(const RunTicket& ticket) const {
  return switchStillOn(ticket) && ticket.session;
}

// A run may come before the badge counts name the account (a start, the first sign-in):
// nothing is written into the system calendar until they do, however long that takes,
// for every calendar the client makes carries the account it is for. Ends false when
// the sync was switched off meanwhile (a forced run too). The run is for the account
// learned here: only leaving that one stops it.
Task<bool> AppleCalendarSync::waitForAccount(RunTicket& ticket) {
  constexpr unsigned kStepMs = 100;
  std::string shown;
  while (!CalendarSyncState::isAccount(feed_.currentAccountKey())) {
    if (!switchStillOn(ticket)) co_return false;
    std::string why = browser_.account().badges->loginRequired
                          ? "等待登录：登录墨衡台后开始同步日历（登录前不写入本机日历）"
                          : "正在确认登录账号：确认后开始同步日历（确认前不写入本机日历）";
    if (why != shown) {
      if (shown.empty()) logLine(tags::kCal, "登录账号尚未确认，确认前不写入本机日历");
      statusText.set(why);
      shown = why;
    }
    co_await sleepFor(kStepMs);
  }
  ticket.session = browser_.accountOwner().session().token();
  co_return switchStillOn(ticket);
}

Task<bool> AppleCalendarSync::waitForPage(RunTicket& ticket) {
  // The feed's address is read in the account's page: after a change its first page
  // names its address before its document is the service's, and a page still loading
  // has none to read in yet. Bounded: a page that never comes is read all the same, and
  // its failure said. A change meanwhile ends the wait; the run then stops.
  constexpr unsigned kStepMs = 100;
  const unsigned steps = std::max(timing_.pageWaitMs / kStepMs, 1u);
  auto up = [this] { return browser_.accountPageIsReady() && !browser_.activeLoading().get(); };
  for (unsigned i = 0; i < steps && !up() && ticket.session; ++i) {
    if (!switchStillOn(ticket)) co_return false;
    co_await sleepFor(kStepMs);
  }
  if (ticket.session && !up())
    logLine(tags::kCal, "登录账号的页面 " + std::to_string((timing_.pageWaitMs + 999) / 1000) + " 秒内未打开，不再等待",
            LogLevel::warning);
  co_return switchStillOn(ticket);
}

// ---- The account ------------------------------------------------------------------

bool AppleCalendarSync::mayTouchStore() const {
  if (diagnosticMode()) return false;
  return browser_.mode() != AppMode::test || slot_.store() != nullptr;
}

Task<void> AppleCalendarSync::followAccount(std::string next, std::string last) {
  if (!mayTouchStore()) co_return;
  if (!last.empty()) leftAccount_ = last;
  auto clearing = clearOtherAccounts(next, last);
  int left = co_await clearing;
  if (left == 0) syncFollowedAccount();
}

void AppleCalendarSync::syncFollowedAccount() {
  if (diagnosticMode() || !config->enabled || !CalendarSyncState::isAccount(browser_.accountOwner().known())) return;
  // The next account's first page load runs it again, should its page not answer yet.
  didInitialSync_ = false;
  if (isSyncing.get()) return;
  // The new account's counts may come a turn later: the run waits for them.
  scope_.spawn(syncNow(false));
}

Task<void> AppleCalendarSync::clearThenFollow() {
  auto clearing = clearOtherAccounts(browser_.accountOwner().known());
  if (co_await clearing == 0) syncFollowedAccount();
}

void AppleCalendarSync::retryClearingOldAccount() {
  cleanupRetry_.reset();
  cleanupAttempts_ = 0;
  scope_.spawn(clearThenFollow());
}

void AppleCalendarSync::scheduleCleanupRetry() {
  unsigned delay = timing_.cleanupRetryMs;
  for (int i = 0; i < cleanupAttempts_ && delay < 60000; ++i) delay *= 2;
  delay = std::min(delay, 60000u);
  ++cleanupAttempts_;
  cleanupRetry_ = SourceId(postToMainAfter(delay, [this] {
    cleanupRetry_.forget();
    scope_.spawn(clearThenFollow());
  }));
}

Task<int> AppleCalendarSync::clearOtherAccounts(std::string account, std::string left) {
  // What was written, and for whom, is known once the records are read.
  auto loading = records_.whenLoaded();
  co_await loading;
  while (clearing_) {
    CallbackAwaiter<bool> waiting([this](CallbackAwaiter<bool>::Resolver resolve) {
      clearWaiters_.push_back([resolve] { resolve(true); });
    });
    co_await waiting;
  }
  clearing_ = true;
  // Also when the pass throws or its scope ends: the next one may go.
  struct Done {
    AppleCalendarSync* self;
    ~Done() {
      self->clearing_ = false;
      for (auto& wake : std::exchange(self->clearWaiters_, {})) wake();
    }
  } done{this};
  auto once = clearOtherAccountsOnce(account, left);
  co_return co_await once;
}

Task<int> AppleCalendarSync::clearOtherAccountsOnce(std::string account, std::string left) {
  // The account left at a change; else the one the records were written for.
  const std::string last = left.empty() ? records_.lastSyncedAccount() : left;
  const bool switched = CalendarSyncState::isAccount(last) && last != account;
  // Calendars on record with no account: a clean-up that a restart cut short.
  const bool unfinished = records_.lastSyncedAccount().empty() && !records_.ownCalendars().empty();
  const bool pending = switched || unfinished || cleanupPending_ || oldAccountCalendarsLeft.get();
  std::optional<std::string> failure;
  int others = -1;
  // What is left of a clean-up owed is every calendar the client made, whichever
  // account it is marked for: the records of what they hold went with the last clear,
  // so one that survived it would take every item a second time if it were written into.
  int remaining = -1;
  try {
    auto counting = writer_.otherAccountsCalendars(account);
    others = co_await counting;
    if (pending) {
      auto listing = writer_.calendarsLeft();
      remaining = co_await listing;
    } else {
      remaining = others;
    }
  } catch (...) {
    // Nothing known to be left behind: the run says why it stopped.
    if (!pending) throw;
    failure = calendarFailureText(std::current_exception());
  }
  if (remaining == 0 && !pending) co_return 0;
  if (!failure && remaining > 0) {
    if (switched)
      logLine(tags::kCal, CalendarSyncState::isAccount(account)
                              ? "检测到账号切换（" + last + " → " + account + "），自动清理旧日历事件"
                              : "已退出登录（" + last + "），清理其日历事件");
    // Signed out, no account is the current one: the sign-out's line already names the
    // account whose calendars go.
    if (others > 0 && CalendarSyncState::isAccount(account))
      logLine(tags::kCal, "发现 " + std::to_string(others) + " 个不属于当前账号（" + account +
                              "）的墨衡台日历，清理后按当前账号重新写入");
    else if (others > 0 && !switched)
      logLine(tags::kCal, "发现 " + std::to_string(others) + " 个墨衡台日历，当前未登录，全部清理");
    auto clearing = writer_.clearAllSyncedData();
    CalendarWriter::Cleared cleared = co_await clearing;
    feed_.dropETag();
    syncedEventsCount.set(0);
    syncedRemindersCount.set(0);
    // What was written for the account goes with its calendars, from the records' file too.
    records_.forgetAccount();
    // Named: the account whose calendars went, whoever is signed in now.
    const std::string whose = CalendarSyncState::isAccount(last) ? last : leftAccount_;
    browser_.audit().record("apple-calendar-cleared", "-", {{"calendars", cleared.removed}, {"account", whose}});
    logLine(tags::kCal, "已清空同步数据（移除 " + std::to_string(cleared.removed) + " 个专属日历）");
    if (cleared.failure) failure = cleared.failure;
    // Gone only once the calendar service, asked again, lists none of them.
    try {
      auto verifying = writer_.calendarsLeft();
      remaining = co_await verifying;
    } catch (...) {
      remaining = -1;
      if (!failure) failure = calendarFailureText(std::current_exception());
    }
  }
  if (remaining == 0) {
    cleanupRetry_.reset();
    cleanupAttempts_ = 0;
    cleanupPending_ = false;
    if (oldAccountCalendarsLeft.get()) {
      oldAccountCalendarsLeft.set(false);
      statusText.set("旧账号的日历已清除");
      logLine(tags::kCal, "旧账号的日历已清除");
    }
    co_return 0;
  }
  const std::string state = remaining > 0 ? "还有 " + std::to_string(remaining) + " 个" : "未能确认已清除";
  const std::string text =
      "旧账号的日历尚未清除…" + state + (failure ? "（" + *failure + "）" : "") + "，稍后自动重试";
  logLine(tags::kCal, text, LogLevel::warning);
  oldAccountCalendarsLeft.set(true);
  statusText.set(text);
  scheduleCleanupRetry();
  co_return remaining;
}

Task<void> AppleCalendarSync::runSync(RunTicket& ticket) {
  if (ticket.force) {
    auto asking = requestPermissions();
    bool granted = co_await asking;
    if (!granted) {
      statusText.set("缺少本机日历写入权限：本机日历服务没有响应，请稍后重试");
      co_return;
    }
  }
  auto waiting = waitForAccount(ticket);
  if (!co_await waiting) co_return;
  const std::string account = feed_.currentAccountKey();
  // Asked before each write: another account signed in meanwhile, or the switch went off.
  auto mayWrite = [this, ticket, account] { return mayGoOn(ticket) && feed_.currentAccountKey() == account; };
  auto goOn = [&mayWrite] {
    if (!mayWrite()) throw CalendarWriter::stopped();
  };
  // Before anything is written back or fetched: after a change of signed-in account the
  // last one's calendars go first, and so do calendars this profile made for another
  // account or before the account was known; nothing is written while one is left.
  auto clearing = clearOtherAccounts(account);
  if (co_await clearing != 0) co_return;
  auto pageUp = waitForPage(ticket);
  if (!co_await pageUp) co_return;
  goOn();
  records_.rememberSyncedAccount(account);

  if (config->syncReminders && config->twoWayWriteBack) {
    auto writingBack = writeBack_.checkDuringRun();
    co_await writingBack;
  }

  auto fetching = feed_.fetchForSync(ticket.force);
  CalendarFeedSource::SyncReply reply = co_await fetching;
  goOn();
  if (reply.notModified) {
    updateTimestamp("已是最新（无变更）");
    co_return;
  }

  // Parsed, prepared and fingerprinted on the worker pool: a feed of a busy firm's
  // year takes seconds of work.
  struct Parsed {
    int raw = 0;
    CalendarWriter::PreparedItems items;
    std::vector<ICSEvent> reminders;
    int digests = 0;
  };
  const Config settings = config.get();
  auto parsing = onWorker(browser_.reads().workers(), [held = std::move(reply.body), settings]() mutable {
    const std::string body = std::move(held);  // freed here, not on the main thread
    Parsed p;
    auto events = ICSParser::parse(body);
    p.raw = static_cast<int>(events.size());
    p.items = CalendarWriter::prepareItems(CalendarItems::prepare(events, settings, &p.digests));
    if (settings.syncReminders) p.reminders = CalendarWriter::wantedReminders(events);
    return p;
  });
  Parsed parsed = co_await parsing;
  // Another account signed in meanwhile: its feed goes into its own calendars, next run.
  goOn();
  const int digests = parsed.digests;
  const int raw = parsed.raw;
  WorkerPool* pool = &browser_.reads().workers();
  const bool rebuilding = records_.rebuildingEvents();
  auto applying = writer_.applyPrepared(std::move(parsed.items), pool, mayWrite);
  int written = co_await applying;
  goOn();
  syncedEventsCount.set(written);

  int reminders = 0;
  // Only with the reminders worked out above: an empty list would complete every reminder.
  if (settings.syncReminders && config->syncReminders) {
    auto applyingReminders = writer_.applyReminders(std::move(parsed.reminders), pool, mayWrite);
    reminders = co_await applyingReminders;
    goOn();
  }
  syncedRemindersCount.set(reminders);
  // Said done only once the records of what was written are stored; until then the
  // feed's tag is not kept, so the next run writes (and records) the whole feed.
  auto confirming = records_.confirmWritten();
  co_await confirming;
  // And only when no calendar of another account is left beside the ones written.
  auto verifying = writer_.otherAccountsCalendars(account);
  int others = co_await verifying;
  goOn();
  if (others != 0) {
    auto again = clearOtherAccounts(account);
    co_await again;
    co_return;
  }
  feed_.keepETag(reply);

  std::string foldNote = (config->foldBusyDeadlines && !config->hearingsOnlyInCalendar && digests > 0) ? "（已智能折叠）" : "";
  std::string rebuildNote = rebuilding ? "（已与日历逐项比对重建同步记录）" : "";
  updateTimestamp("日历 " + std::to_string(written) + " 条" + foldNote + " · 提醒 " + std::to_string(reminders) + " 条" +
                  rebuildNote);
  browser_.audit().record("apple-calendar-sync", "-", {{"events", written}, {"raw_events", raw}, {"reminders", reminders}});
  logLine(tags::kCal, "同步完成：日历 " + std::to_string(written) + " 条（原始 " + std::to_string(raw) + " 条），提醒 " +
                          std::to_string(reminders) + " 条");
}

// ---- Clean-up -----------------------------------------------------------------------

Task<void> AppleCalendarSync::clearAllSyncedData(bool silent) { return scope_.bind(clearAllSyncedDataImpl(silent)); }

Task<void> AppleCalendarSync::clearAllSyncedDataImpl(bool silent) {
  auto loading = records_.whenLoaded();
  co_await loading;
  const std::string account = records_.lastSyncedAccount();
  auto clearing = writer_.clearAllSyncedData();
  CalendarWriter::Cleared cleared = co_await clearing;
  feed_.dropETag();
  syncedEventsCount.set(0);
  syncedRemindersCount.set(0);
  if (cleared.failed > 0) {
    std::string text = "有 " + std::to_string(cleared.failed) + " 个墨衡台日历未能移除（" +
                       cleared.failure.value_or("原因不明") + "），请稍后再试";
    logLine(tags::kCal, text, LogLevel::warning);
    if (!silent) statusText.set(text);
  } else if (!silent) {
    statusText.set("已清空全部墨衡台同步日历与提醒（共移除 " + std::to_string(cleared.removed) + " 个专属日历）");
  }
  // Named: the account whose calendars went, whoever is signed in now.
  browser_.audit().record("apple-calendar-cleared", "-", {{"calendars", cleared.removed}, {"account", account}});
  logLine(tags::kCal, "已清空同步数据（移除 " + std::to_string(cleared.removed) + " 个专属日历）");
}

}  // namespace quorvel
