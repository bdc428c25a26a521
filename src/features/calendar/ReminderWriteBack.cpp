#include "features/calendar/ReminderWriteBack.h"

#include <optional>
#include <string>

#include "base/AppError.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/TimeSlice.h"
#include "base/WorkerPool.h"
#include "core/AuditLog.h"
#include "core/BrowserModel.h"
#include "core/ServiceReads.h"
#include "features/calendar/CalendarItems.h"
#include "features/calendar/CalendarStoreSlot.h"
#include "features/calendar/CalendarSyncRecords.h"

namespace quorvel {

// Shared with the holds: a hold may outlive this object in a chain being ended.
struct ReminderWriteBack::RunHold::Gate {
  int runs = 0;
  std::vector<std::function<void()>> runEnded;
};

ReminderWriteBack::RunHold& ReminderWriteBack::RunHold::operator=(RunHold&& o) noexcept {
  if (this != &o) {
    release();
    gate_ = std::move(o.gate_);
  }
  return *this;
}

void ReminderWriteBack::RunHold::release() {
  auto gate = std::exchange(gate_, {}).lock();
  if (!gate || --gate->runs > 0) return;
  // Woken on a later turn: the run's chain may be ending right now.
  postToMain([wake = std::exchange(gate->runEnded, {})] {
    for (const auto& w : wake) w();
  });
}

ReminderWriteBack::ReminderWriteBack(CalendarStoreSlot& store, CalendarSyncRecords& records, BrowserModel& browser)
    : slot_(store), records_(records), browser_(browser), gate_(std::make_shared<RunHold::Gate>()) {}

ReminderWriteBack::~ReminderWriteBack() = default;

Task<void> ReminderWriteBack::checkCompletedRemindersAndWriteBack(std::function<bool()> stillWanted) {
  return scope_.bind(checkImpl(false, std::move(stillWanted)));
}

Task<void> ReminderWriteBack::checkDuringRun() { return scope_.bind(checkImpl(true, {})); }

Task<ReminderWriteBack::RunHold> ReminderWriteBack::holdForRun() { return scope_.bind(holdForRunImpl()); }

Task<ReminderWriteBack::RunHold> ReminderWriteBack::holdForRunImpl() {
  ++gate_->runs;
  RunHold hold(gate_);
  auto ending = checksEnded();
  co_await ending;
  co_return hold;
}

Task<void> ReminderWriteBack::checksEnded() {
  while (running_) {
    CallbackAwaiter<bool> ended([this](CallbackAwaiter<bool>::Resolver resolve) {
      waiters_.push_back([resolve] { resolve(true); });
    });
    co_await ended;
  }
}

Task<void> ReminderWriteBack::checkImpl(bool duringRun, std::function<bool()> stillWanted) {
  auto wanted = [&] { return !stillWanted || stillWanted(); };
  // A run that holds the write-back goes first: its reminders and settled ids are
  // written from one snapshot, and a reminder it completes is settled before any check
  // can see it completed.
  while (!duringRun && gate_->runs > 0) {
    CallbackAwaiter<bool> runEnded([this](CallbackAwaiter<bool>::Resolver resolve) {
      gate_->runEnded.push_back([resolve] { resolve(true); });
    });
    co_await runEnded;
  }
  if (!wanted()) co_return;
  if (running_) {
    // One check at a time: this request makes one more pass and waits for it.
    again_ = true;
    CallbackAwaiter<bool> waiting([this](CallbackAwaiter<bool>::Resolver resolve) {
      waiters_.push_back([resolve] { resolve(true); });
    });
    co_await waiting;
    co_return;
  }
  running_ = true;
  do {
    again_ = false;
    try {
      auto checking = writeBackOnce(stillWanted);
      co_await checking;
    } catch (...) {
      logLine(tags::kCal, "双向回写检查失败：" + describe(std::current_exception()));
    }
  } while (again_ && wanted());
  running_ = false;
  for (auto& wake : std::exchange(waiters_, {})) wake();
}

Task<void> ReminderWriteBack::writeBackOnce(const std::function<bool()>& stillWanted) {
  namespace CI = CalendarItems;
  // Only the account whose reminders these are may mark them done, and only while its
  // session lives: a check that goes on after a change posts nothing on the next
  // account's behalf and settles nothing in its records.
  AccountOwner& owner = browser_.accountOwner();
  const std::string key = owner.signedIn().value_or("");
  const OwnerToken session = owner.session().token();
  auto ours = [&owner, &key, &session] { return session && owner.isCurrent(key); };
  auto loading = records_.whenLoaded();
  co_await loading;
  // Still the account it began for, and the one the records were synced for.
  if (key.empty() || !ours() || !owner.isCurrent(records_.lastSyncedAccount())) co_return;
  // Which completions are already settled is known again only after a run's rebuild.
  if (records_.rebuildingSettled()) {
    logLine(tags::kCal, "同步记录重建前暂不回写提醒事项完成状态");
    co_return;
  }
  auto opening = slot_.ensureStore();
  SystemCalendarStore* s = co_await opening;
  if (!s) co_return;
  auto listing = s->calendars(CalendarEntityType::reminder);
  auto lists = co_await listing;
  std::optional<std::string> listID;
  const std::string title = CI::shownTitle(CI::kReminderList, records_.demoProfile());
  const std::string mark = CalendarSyncState::calendarMark(records_.profileId(), key);
  for (const auto& c : lists)
    if (c.title == title && c.owner == mark) {
      listID = c.id;
      break;
    }
  if (!listID) co_return;
  const std::vector<std::string> ids{*listID};  // named: outlives the store's coroutine
  auto fetching = s->reminders(ids);
  auto reminders = co_await fetching;
  auto settled = records_.settledIDs();
  std::vector<std::int64_t> posted;
  TimeSlice slice;
  for (const auto& r : reminders) {
    if (slice.spent()) {
      co_await nextTurn();
    }
    if (!r.completed) continue;
    auto id = CI::extractLogID(r.notes);
    if (!id || settled.contains(*id)) continue;
    if ((stillWanted && !stillWanted()) || !ours()) break;
    auto posting = browser_.requests().postForm("/api/mark_todo_done/" + std::to_string(*id), {});
    auto result = co_await posting;
    if (!result.ok) continue;
    settled.add(*id);
    posted.push_back(*id);
    writeBackCount.set(writeBackCount.get() + 1);
    browser_.audit().record("reminder-writeback-done", "log:" + std::to_string(*id));
    logLine(tags::kCal, "双向回写完成：log_id=" + std::to_string(*id));
  }
  if (!posted.empty() && ours()) {
    // Merged into what is stored now: a run may have settled ids meanwhile.
    auto current = records_.settledIDs();
    for (auto id : posted) current.add(id);
    records_.storeSettled(current, reminders);
    browser_.reads().refreshBadges();
    wroteBack_.emit(posted.size());
  }
  // A busy firm's list is freed on the pool, not on the main thread.
  releaseOnWorker(&browser_.reads().workers(), std::move(reminders), std::move(settled));
}

}  // namespace quorvel
