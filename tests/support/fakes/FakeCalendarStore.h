#pragma once
// An in-memory system calendar store: the same contract as the EDS and SQLite stores,
// answered at once. Tests also change it "from another application".
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "platform/calendar/SystemCalendarStore.h"

namespace quorvel::test {

class FakeCalendarStore : public SystemCalendarStore {
 public:
  std::vector<CalendarSource> sourceList{{"local", "本机", CalendarSourceType::local}};
  std::optional<std::string> defaultSource{"local"};
  bool grantAccess = true;
  int commits = 0;
  int eventLookups = 0;
  // The next commit fails with this text (nothing of its batch is applied).
  std::optional<std::string> failNextCommit;
  // The same with an error as the calendar service or a library raises it.
  std::optional<AppError> failNextCommitWith;
  // The next commit that saves a reminder applies its batch, then waits until
  // resumeCommit(): the writer stands between its commit and its records.
  bool pauseAfterReminderCommit = false;
  bool commitPaused() const { return static_cast<bool>(resumeCommit_); }
  // Removals that still work before the calendar service fails (its registry ended):
  // every later removal fails until this is -1 again. -1: removals never fail.
  int removalsUntilFailure = -1;
  // Removals that are made, and then fail as if the service ended before answering.
  int removalsFailingAfterwards = 0;
  // The next read of reminders takes the lists as they are, then waits until
  // resumeRead() before it answers.
  bool pauseNextReminderRead = false;
  bool readPaused() const { return static_cast<bool>(resumeRead_); }
  void resumeCommit() {
    if (auto resume = std::exchange(resumeCommit_, {})) resume();
  }
  void resumeRead() {
    if (auto resume = std::exchange(resumeRead_, {})) resume();
  }

  CalendarBackend backend() const override { return CalendarBackend::memory; }
  std::string backendDescription() const override { return "内存日历（测试）"; }

  Task<bool> requestAccess(CalendarEntityType) override { co_return grantAccess; }
  Task<std::vector<CalendarSource>> sources() override { co_return sourceList; }
  Task<std::optional<std::string>> defaultSourceID(CalendarEntityType) override { co_return defaultSource; }
  Task<std::vector<SystemCalendar>> calendars(CalendarEntityType type) override {
    std::vector<SystemCalendar> out;
    for (const auto& c : calendarList)
      if (c.entityType == type) out.push_back(c);
    co_return out;
  }
  Task<SystemCalendar> createCalendar(const std::string& title, const std::string& color, CalendarEntityType type,
                                      const std::string& sourceID, const std::string& owner = {}) override {
    bool known = std::any_of(sourceList.begin(), sourceList.end(), [&](auto& s) { return s.id == sourceID; });
    if (!known) throw AppError("AppleCal", 3, "系统中没有可写入的日历账户");
    SystemCalendar c{freshUID(), title, color, true, type, sourceID, owner};
    calendarList.push_back(c);
    emitChanged();
    co_return c;
  }
  Task<void> removeCalendar(const std::string& id) override {
    if (removalsUntilFailure == 0) throw AppError("AppleCal", 5, "日历服务已断开连接");
    if (removalsUntilFailure > 0) --removalsUntilFailure;
    auto it = std::find_if(calendarList.begin(), calendarList.end(), [&](auto& c) { return c.id == id; });
    if (it == calendarList.end()) throw AppError("File", -1, "日历不存在");
    calendarList.erase(it);
    std::erase_if(eventMap, [&](auto& kv) { return kv.second.calendarId == id; });
    std::erase_if(reminderMap, [&](auto& kv) { return kv.second.calendarId == id; });
    emitChanged();
    if (removalsFailingAfterwards > 0) {
      --removalsFailingAfterwards;
      throw AppError("AppleCal", 5, "日历服务已断开连接");
    }
    co_return;
  }
  Task<std::vector<CalendarEventItem>> events(const std::string& calendarID) override {
    std::vector<CalendarEventItem> out;
    for (const auto& id : order)
      if (auto it = eventMap.find(id); it != eventMap.end() && it->second.calendarId == calendarID)
        out.push_back(it->second);
    co_return out;
  }
  Task<std::optional<CalendarEventItem>> event(const std::string& eventID) override {
    ++eventLookups;
    auto it = eventMap.find(eventID);
    if (it == eventMap.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<std::vector<ReminderItem>> reminders(const std::vector<std::string>& calendarIDs) override {
    std::vector<ReminderItem> out;
    for (const auto& cal : calendarIDs)
      for (const auto& id : order)
        if (auto it = reminderMap.find(id); it != reminderMap.end() && it->second.calendarId == cal)
          out.push_back(it->second);
    if (std::exchange(pauseNextReminderRead, false)) {
      CallbackAwaiter<bool> resumed([this](CallbackAwaiter<bool>::Resolver resolve) {
        resumeRead_ = [resolve] { resolve(true); };
      });
      co_await resumed;
    }
    co_return out;
  }

  // A calendar of the user (not the sync's).
  SystemCalendar addUserCalendar(const std::string& title, CalendarEntityType type, bool writable = true) {
    SystemCalendar c{freshUID(), title, "#336699", writable, type, sourceList.front().id};
    calendarList.push_back(c);
    return c;
  }
  std::vector<CalendarEventItem> eventsIn(const std::string& calendarTitle) const {
    std::vector<CalendarEventItem> out;
    for (const auto& c : calendarList)
      if (c.title == calendarTitle && c.entityType == CalendarEntityType::event)
        for (const auto& id : order)
          if (auto it = eventMap.find(id); it != eventMap.end() && it->second.calendarId == c.id) out.push_back(it->second);
    return out;
  }

  // Another application ticks a reminder off.
  void completeExternally(const std::string& reminderID) {
    auto& r = reminderMap.at(reminderID);
    r.completed = true;
    r.completionDate = std::chrono::system_clock::now();
    emitChanged();
  }

  std::vector<SystemCalendar> calendarList;
  std::map<std::string, CalendarEventItem> eventMap;
  std::map<std::string, ReminderItem> reminderMap;
  std::vector<std::string> order;  // insertion order of item ids

 protected:
  friend class SharedCalendarStore;
  Task<ChangeBatch> apply(ChangeBatch batch) override {
    if (auto failure = std::exchange(failNextCommit, std::nullopt)) throw AppError("File", -1, *failure);
    if (auto failure = std::exchange(failNextCommitWith, std::nullopt)) throw *failure;
    auto known = [&](const std::string& cal) {
      return std::any_of(calendarList.begin(), calendarList.end(), [&](auto& c) { return c.id == cal; });
    };
    for (const auto& c : batch) {
      if ((c.kind == Change::saveEvent && !known(c.event.calendarId)) ||
          (c.kind == Change::saveReminder && !known(c.reminder.calendarId)))
        throw AppError("File", -1, "日历不存在");
    }
    for (const auto& c : batch) {
      if (!c.previousID.empty()) eventMap.erase(c.previousID), reminderMap.erase(c.previousID);
      switch (c.kind) {
        case Change::saveEvent: put(eventMap, c.event.id, c.event); break;
        case Change::saveReminder: put(reminderMap, c.reminder.id, c.reminder); break;
        case Change::removeEvent: eventMap.erase(c.id); break;
      }
    }
    ++commits;
    bool reminders = std::any_of(batch.begin(), batch.end(), [](auto& c) { return c.kind == Change::saveReminder; });
    if (reminders && std::exchange(pauseAfterReminderCommit, false)) {
      CallbackAwaiter<bool> resumed([this](CallbackAwaiter<bool>::Resolver resolve) {
        resumeCommit_ = [resolve] { resolve(true); };
      });
      co_await resumed;
    }
    co_return batch;
  }

 private:
  std::set<std::string> seen_;
  std::function<void()> resumeCommit_;
  std::function<void()> resumeRead_;
  template <class M, class V>
  void put(M& map, const std::string& id, const V& v) {
    if (seen_.insert(id).second) order.push_back(id);
    map[id] = v;
  }
};

// One in-memory store as a second client sees it (another profile of the client
// writing into the same desktop calendar): every call goes to `shared`.
class SharedCalendarStore : public SystemCalendarStore {
 public:
  explicit SharedCalendarStore(FakeCalendarStore& shared) : shared_(shared) {}
  CalendarBackend backend() const override { return shared_.backend(); }
  std::string backendDescription() const override { return shared_.backendDescription(); }
  Task<bool> requestAccess(CalendarEntityType t) override { return shared_.requestAccess(t); }
  Task<std::vector<CalendarSource>> sources() override { return shared_.sources(); }
  Task<std::optional<std::string>> defaultSourceID(CalendarEntityType t) override { return shared_.defaultSourceID(t); }
  Task<std::vector<SystemCalendar>> calendars(CalendarEntityType t) override { return shared_.calendars(t); }
  Task<SystemCalendar> createCalendar(const std::string& title, const std::string& color, CalendarEntityType type,
                                      const std::string& sourceID, const std::string& owner = {}) override {
    return shared_.createCalendar(title, color, type, sourceID, owner);
  }
  Task<void> removeCalendar(const std::string& id) override { return shared_.removeCalendar(id); }
  Task<std::vector<CalendarEventItem>> events(const std::string& id) override { return shared_.events(id); }
  Task<std::optional<CalendarEventItem>> event(const std::string& id) override { return shared_.event(id); }
  Task<std::vector<ReminderItem>> reminders(const std::vector<std::string>& ids) override {
    return shared_.reminders(ids);
  }

 protected:
  Task<ChangeBatch> apply(ChangeBatch batch) override { return shared_.apply(std::move(batch)); }

 private:
  FakeCalendarStore& shared_;
};

}  // namespace quorvel::test
