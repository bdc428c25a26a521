#pragma once
// Completed reminders of the sync's list marked done on the service: each completed,
// tagged, unsettled reminder is posted to "/api/mark_todo_done/<id>" once, and only
// for the account whose reminders they are. A sync run writes the same settled list:
// while a run holds the write-back (holdForRun), other checks wait for its end, so the
// two never write it from different snapshots. Main thread only.
#include <sigc++/sigc++.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/Published.h"
#include "base/Task.h"

namespace quorvel {

class BrowserModel;
class CalendarStoreSlot;
class CalendarSyncRecords;

class ReminderWriteBack {
 public:
  ReminderWriteBack(CalendarStoreSlot& store, CalendarSyncRecords& records, BrowserModel& browser);
  ~ReminderWriteBack();
  ReminderWriteBack(const ReminderWriteBack&) = delete;
  ReminderWriteBack& operator=(const ReminderWriteBack&) = delete;

  // Completed reminders written back since launch.
  Published<int, ReminderWriteBack> writeBackCount{0};
  // After a check that wrote back at least one reminder, with their number.
  sigc::signal<void(std::size_t)>& signalWroteBack() { return wroteBack_; }

  // One check of the list. Checks never overlap: a request during a check makes one
  // more check after it, and waits for that. While a sync run holds the write-back, the
  // check waits for the run's end first (asked when the check is due, not when it was
  // requested). `stillWanted`, when given, is asked when the check is due and before
  // each post: a check due after write-back was switched off posts nothing.
  Task<void> checkCompletedRemindersAndWriteBack(std::function<bool()> stillWanted = {});

  // A sync run's claim, from holdForRun until it is dropped (also when the run's chain
  // ends with its owner).
  class RunHold {
   public:
    RunHold() = default;
    RunHold(RunHold&& o) noexcept : gate_(std::move(o.gate_)) {}
    RunHold& operator=(RunHold&& o) noexcept;
    RunHold(const RunHold&) = delete;
    ~RunHold() { release(); }

   private:
    friend class ReminderWriteBack;
    struct Gate;
    explicit RunHold(std::weak_ptr<Gate> gate) : gate_(std::move(gate)) {}
    void release();
    std::weak_ptr<Gate> gate_;
  };
  // Claims the write-back for a sync run: checks asked for from now on wait for the
  // hold's end; resolves once a check in progress ended.
  Task<RunHold> holdForRun();
  // The run's own check, made while it holds the write-back.
  Task<void> checkDuringRun();

 private:
  // The checks above, bound to this object's scope.
  Task<void> checkImpl(bool duringRun, std::function<bool()> stillWanted);
  Task<RunHold> holdForRunImpl();
  Task<void> writeBackOnce(const std::function<bool()>& stillWanted);
  // Resolves once no check is in progress.
  Task<void> checksEnded();

  CalendarStoreSlot& slot_;
  CalendarSyncRecords& records_;
  BrowserModel& browser_;
  sigc::signal<void(std::size_t)> wroteBack_;
  bool running_ = false;
  bool again_ = false;
  std::vector<std::function<void()>> waiters_;
  std::shared_ptr<RunHold::Gate> gate_;
  // Its runs are the callers' chains: they ask it after each wait and go on only
  // while this exists.
  TaskScope scope_;
};

}  // namespace quorvel
