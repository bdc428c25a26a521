#pragma once
// The calendar-sync service: keeps the system calendar and reminders in step with the
// service's calendar feed. This facade holds the settings and the observable state,
// and decides when a run happens (launch, first page load, timer, the switch, "立即同步")
// and what one run does; its parts do the work: the feed source (discovery, fetch,
// entity tag), the calendar writer (calendars, events, reminders, clean-up) and the
// reminder write-back, all over the one store slot. Confined to the main thread.
//
// Used by the settings card (state, switch, sync now), the launch sequence
// (startIfEnabled), the page-load trigger (syncAfterPageLoadedIfNeeded), the menu
// command and the menu-bar panel (syncNow, isSyncing, config->enabled).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/GLibPtr.h"
#include "base/Published.h"
#include "base/Task.h"
#include "core/AccountOwner.h"
#include "features/calendar/CalendarSyncConfig.h"

namespace quorvel {

class BrowserModel;
class CalendarFeedSource;
class CalendarStoreSlot;
class CalendarSyncRecords;
class CalendarWriter;
class ReminderWriteBack;
class UserDefaults;

class AppleCalendarSync {
 public:
  using Config = CalendarSyncConfig;

  AppleCalendarSync(UserDefaults& defaults, BrowserModel& browser, CalendarStoreSlot& store,
                    CalendarSyncRecords& records, CalendarFeedSource& feed, CalendarWriter& writer,
                    ReminderWriteBack& writeBack);
  ~AppleCalendarSync();
  AppleCalendarSync(const AppleCalendarSync&) = delete;
  AppleCalendarSync& operator=(const AppleCalendarSync&) = delete;

  // Published state.
  Published<Config, AppleCalendarSync> config;
  Published<bool, AppleCalendarSync> isSyncing{false};
  Published<std::string, AppleCalendarSync> statusText;
  Published<std::string, AppleCalendarSync> lastSyncedAt;
  Published<int, AppleCalendarSync> syncedEventsCount{0};
  Published<int, AppleCalendarSync> syncedRemindersCount{0};
  // The last account's calendars are not all gone yet (the calendar service failed or
  // did not answer): the status says so, the settings offer 重试, the clean-up is
  // retried by itself, and nothing of the next account is written meanwhile.
  Published<bool, AppleCalendarSync> oldAccountCalendarsLeft{false};
  // Counted by the write-back; the store in use, told by the store slot.
  Published<int, ReminderWriteBack>& writeBackCount;
  Published<std::string, CalendarStoreSlot>& storeDescription;

  // Publishes new settings and stores them under "apple.calendar.sync.config.v1".
  void updateConfig(const Config& c);
  // Publishes settings and a status line for a moment without storing or acting on
  // them (the view renders' sample state, then what was there before).
  void showTransientState(const Config& c, const std::string& status);

  // Launch hook: opens the store (so its backend is logged early); with the sync on,
  // the store observation, the timer and the initial run after 8 s (unless a finished
  // page load came first). Nothing in diagnostic mode.
  void startIfEnabled();
  // Page-load hook: makes the initial run when it has not happened yet.
  void syncAfterPageLoadedIfNeeded();
  // One run. force: also while switched off, asks for access, rediscovers the feed and
  // sends no entity tag. A run requested during a run is dropped.
  Task<void> syncNow(bool force);
  // The main switch (stored); on: access, observation, timer and a forced run.
  void setEnabled(bool on);
  // (Re)starts the repeating timer of max(intervalMinutes, 1) minutes.
  void scheduleTimer();
  // Every change of the store schedules a write-back check.
  void startObservingStore();
  // One write-back check 1.8 s after the last store change (sync, reminders and
  // write-back on when scheduled and when due); a run in progress ends first.
  void scheduleWriteBackCheck();
  // Removes the calendars the sync created with its records; the next run fetches the
  // whole feed. silent: the status line stays.
  Task<void> clearAllSyncedData(bool silent);

  // "重试": the clean-up of the last account's calendars, now.
  void retryClearingOldAccount();

  // Asks the store for calendar access and, with syncReminders on, reminder access;
  // logs "[Quorvel][CAL] 权限结果 calendar=%d reminders=%d"; returns the calendar answer.
  Task<bool> requestPermissions();
  // note + " · " + HH:mm:ss into statusText, the time into lastSyncedAt.
  void updateTimestamp(const std::string& note);

  // Delays (tests shorten them).
  struct Timing {
    unsigned initialSyncMs = 8000;
    unsigned writeBackDebounceMs = 1800;
    unsigned timerMsPerMinute = 60000;
    // The first retry of a failed clean-up; each later one waits twice as long, up to
    // a minute.
    unsigned cleanupRetryMs = 5000;
    // How long a run waits for the signed-in account's page to come up.
    unsigned pageWaitMs = 60000;
  };
  void setTiming(Timing t) { timing_ = t; }

  // Runs a chain of the sync's work that a window started (立即同步, 清除): it goes on
  // when the window closes and ends with the sync.
  template <class T>
  void spawn(Task<T>&& t) {
    scope_.spawn(std::move(t));
  }

 private:
  bool diagnosticMode() const;
  bool writeBackWanted() const;
  // The public entries above, bound to this object's scope.
  Task<void> syncNowImpl(bool force);
  Task<void> clearAllSyncedDataImpl(bool silent);
  Task<bool> requestPermissionsImpl();
  // An account change, as the account owner announces it: the last account's calendars
  // go at once (removed, asked for again, removed again until none is left); then, with
  // the sync on, the new account's run follows. A run for the last account stops at its
  // next write: its session is gone.
  Task<void> followAccount(std::string next, std::string last);
  // A clean-up pass for the account known; with nothing left, its run.
  Task<void> clearThenFollow();
  // Whether the account change may reach the store: not in diagnostic runs, nor in the
  // client's own automated runs that opened none.
  bool mayTouchStore() const;
  // Removes every calendar of this profile when one of them is not marked for
  // `account` (another account's, or none's) or `left` names the account just left,
  // with the records of what was written, and lists them again: the number of other
  // accounts' calendars still there (-1: the store could not say). Until it is 0 the
  // status says so and a retry is scheduled. One clean-up at a time: a later one waits
  // for the one under way.
  Task<int> clearOtherAccounts(std::string account, std::string left = {});
  Task<int> clearOtherAccountsOnce(std::string account, std::string left);
  void scheduleCleanupRetry();
  // After a clean-up that left nothing: the new account's run, with the sync on.
  void syncFollowedAccount();
  // Whether a run started with these values may still write: the sync was not switched
  // off since, and the session of the account it is for still lives.
  struct RunTicket {
    bool force = false;
    unsigned long switchedOff = 0;
    OwnerToken session;
  };
  bool mayGoOn(const RunTicket& ticket) const;
  bool switchStillOn(const RunTicket& ticket) const;
  // Takes the session of the account once it is known.
  Task<bool> waitForAccount(RunTicket& ticket);
  // Until the signed-in account's page has come up in the active tab (bounded), or its
  // session ended; false when the sync was switched off.
  Task<bool> waitForPage(RunTicket& ticket);
  Task<void> runSync(RunTicket& ticket);

  UserDefaults& defaults_;
  BrowserModel& browser_;
  CalendarStoreSlot& slot_;
  CalendarSyncRecords& records_;
  CalendarFeedSource& feed_;
  CalendarWriter& writer_;
  ReminderWriteBack& writeBack_;

  bool didInitialSync_ = false;
  Timing timing_;
  SourceId timer_;
  SourceId initialSync_;
  SourceId debounce_;
  ScopedConnection storeObserver_;
  ScopedConnection wroteBack_;
  ScopedConnection recordsSetAside_;
  bool observing_ = false;
  // Counts the times the sync was switched off: a run compares it with that of its start
  // before each write.
  unsigned long switchedOff_ = 0;
  bool clearing_ = false;
  std::vector<std::function<void()>> clearWaiters_;
  int cleanupAttempts_ = 0;
  SourceId cleanupRetry_;
  // From an account change until a clean-up found none of the last account's calendars.
  bool cleanupPending_ = false;
  // The account whose calendars are being cleared (named in the audit log).
  std::string leftAccount_;
  ScopedConnection accountChanged_;
  // Runs started here end with it; runs handed to callers ask it after each wait.
  TaskScope scope_;
};

}  // namespace quorvel
