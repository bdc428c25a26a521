#pragma once
// Writes the feed into the system store: the three dedicated calendars and the
// reminder list of the account on record (found by their mark or created in the best
// account source; nothing is written while no account is on record), the calendar items
// with their alarms (rewriting only changed ones, removing those that left), the open
// to-dos as reminders, and the clean-up of everything the sync created. Main thread;
// long loops give the main loop a turn every few milliseconds.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "base/Task.h"
#include "features/calendar/CalendarItems.h"
#include "features/calendar/ICSEvent.h"
#include "platform/calendar/SystemCalendarStore.h"

namespace quorvel {

class CalendarStoreSlot;
class CalendarSyncRecords;
class WorkerPool;

class CalendarWriter {
 public:
  // The items as the calendar receives them: one per UID with its fingerprint, worked
  // out off the main thread (prepareItems is safe on any thread).
  struct PreparedItems {
    std::size_t count = 0;  // the items given, repeated UIDs included
    std::vector<ICSEvent> unique;
    std::vector<std::string> fingerprints;  // of `unique`, in order
  };
  static PreparedItems prepareItems(const std::vector<ICSEvent>& items);

  // The item maps found again after their records were lost (safe on any thread), from
  // what each dedicated calendar holds (`present`, calendarOf: title → id): each item
  // the known maps lack takes an event of its calendar with its title, start and
  // all-day flag that nothing else took; it keeps its fingerprint only when the event
  // reads exactly as the item would be written (otherwise it is rewritten in place).
  using StringMap = std::map<std::string, std::string>;
  struct Rebuilt {
    StringMap ids;
    StringMap fingerprints;
    std::size_t found = 0;  // items that took an event
  };
  static Rebuilt rebuildRecords(const PreparedItems& prepared, const std::map<std::string, std::string>& calendarOf,
                                const std::vector<std::vector<CalendarEventItem>>& present, const StringMap& knownIDs,
                                const StringMap& knownFingerprints);

  // Asked right before each write into the store (a calendar made, a batch committed):
  // false stops the write, which then throws stopped() with nothing of it queued.
  // Unset: always go on.
  using WriteGate = std::function<bool()>;
  // AppleCal kStopped: a run stopped before writing (the account changed, or the sync
  // was switched off).
  static constexpr int kStopped = 4;
  static AppError stopped();
  static bool isStopped(const AppError& e);

  CalendarWriter(CalendarStoreSlot& store, CalendarSyncRecords& records);
  ~CalendarWriter();
  CalendarWriter(const CalendarWriter&) = delete;
  CalendarWriter& operator=(const CalendarWriter&) = delete;

  // The prepared items into the dedicated calendars, all or nothing (a failure leaves
  // the store and the records as they were and is thrown). Returns the number of items.
  Task<int> applyEventsToCalendar(std::vector<ICSEvent> items);
  // With `workers`, what a large run leaves behind is freed there.
  Task<int> applyPrepared(PreparedItems prepared, WorkerPool* workers = nullptr, WriteGate gate = {});
  // Open deadlines and routines of the raw feed into "墨衡台 · 待办"; items that left
  // the feed are completed and settled. Throws only the cancellation when this writer
  // goes meanwhile, and stopped() when the gate says no; returns the number that qualify.
  Task<int> applyEventsToReminders(std::vector<ICSEvent> events);
  // The same from the events that want a reminder (wantedReminders, safe on any thread).
  static std::vector<ICSEvent> wantedReminders(const std::vector<ICSEvent>& events);
  Task<int> applyReminders(std::vector<ICSEvent> wanted, WorkerPool* workers = nullptr, WriteGate gate = {});
  // Removes the calendars this profile's sync created, with the item maps and the
  // settled ids. A calendar the store would not remove stays on record and is counted,
  // with the store's reason; so is a store that could not list them.
  struct Cleared {
    int removed = 0;
    int failed = 0;
    std::optional<std::string> failure;  // the first reason, as the store gave it
  };
  Task<Cleared> clearAllSyncedData();
  // How many of the calendars this profile's sync created are not marked for `account`
  // (made for another account, or before the account was known), as the store lists
  // them now. Throws AppError when the store cannot list them.
  Task<int> otherAccountsCalendars(std::string account);
  // How many of the calendars this profile's sync created the store lists now, of any
  // account. Throws AppError when the store cannot list them.
  Task<int> calendarsLeft();

 private:
  // The public entries above, bound to this writer's scope.
  Task<int> applyPreparedImpl(PreparedItems prepared, WorkerPool* workers, WriteGate gate);
  Task<int> applyRemindersImpl(std::vector<ICSEvent> wanted, WorkerPool* workers, WriteGate gate);
  Task<Cleared> clearAllSyncedDataImpl();
  Task<SystemCalendar> ensureCalendar(std::string title, CalendarItems::Rgb color, CalendarEntityType type,
                                      WriteGate gate);
  // The dedicated calendars and reminder lists this profile made, of any account: those
  // carrying its mark and those on its record (older clients marked no profile). In the
  // client's own store, every calendar.
  Task<std::vector<SystemCalendar>> clientCalendars(SystemCalendarStore& store);
  // Whether the store still lists `calendar`; a store that cannot say counts as yes.
  Task<bool> stillListed(SystemCalendarStore& store, const SystemCalendar& calendar);
  Task<std::optional<std::string>> bestSource(SystemCalendarStore& store, CalendarEntityType type);

  CalendarStoreSlot& slot_;
  CalendarSyncRecords& records_;
  // Its runs are the callers' chains: they ask it after each wait and go on only
  // while this exists.
  TaskScope scope_;
};

}  // namespace quorvel
