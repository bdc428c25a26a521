#include "features/calendar/CalendarWriter.h"

#include "features/calendar/CalendarFailureText.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/ProcessHeap.h"
#include "base/TimeSlice.h"
#include "base/WorkerPool.h"
#include "features/calendar/CalendarStoreSlot.h"
#include "features/calendar/CalendarSyncConfig.h"
#include "features/calendar/CalendarSyncRecords.h"

namespace quorvel {

namespace {
namespace CI = CalendarItems;

std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

DueDay dueDayOf(std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

AppError noWritableCalendar() {
  return AppError(errors::kAppleCal, errors::kNoWritableCalendar, "系统中没有可写入的日历账户");
}

// The event a feed item is written as (without its identifier).
CalendarEventItem eventFor(const ICSEvent& item, const std::string& calendarID) {
  CalendarEventItem e;
  e.calendarId = calendarID;
  e.title = item.summary;
  e.allDay = item.isAllDay;
  e.start = item.startDate;
  e.end = item.endDate;
  e.location = item.location;  // an empty feed location clears the old one
  e.url = item.deepLinkURL();
  e.notes = CI::eventNotes(item);
  e.alarmOffsets = item.alarmOffsets;
  return e;
}

// What an event is recognised by when the records of it are lost.
std::string recognitionKey(const std::string& calendarID, const std::string& title,
                           std::chrono::system_clock::time_point start, bool allDay) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count();
  constexpr char kApart = '\x1f';  // in no title or identifier
  return calendarID + kApart + title + kApart + std::to_string(seconds) + kApart + (allDay ? '1' : '0');
}
}  // namespace

AppError CalendarWriter::stopped() {
  return AppError(errors::kAppleCal, kStopped, "同步已停止，未再写入本机日历");
}

bool CalendarWriter::isStopped(const AppError& e) { return e.domain == errors::kAppleCal && e.code == kStopped; }

CalendarWriter::CalendarWriter(CalendarStoreSlot& store, CalendarSyncRecords& records)
    : slot_(store), records_(records) {}

CalendarWriter::~CalendarWriter() = default;

// ---- Dedicated calendars ------------------------------------------------------------

Task<std::optional<std::string>> CalendarWriter::bestSource(SystemCalendarStore& store, CalendarEntityType type) {
  auto listing = store.sources();
  auto sources = co_await listing;
  // The demonstration's calendars stay on this machine, out of the user's own accounts.
  if (records_.demoProfile())
    for (const auto& s : sources)
      if (s.type == CalendarSourceType::local) co_return s.id;
  for (const auto& s : sources)
    if (s.type == CalendarSourceType::calDAV && lowerAscii(s.title).find("icloud") != std::string::npos) co_return s.id;
  for (const auto& s : sources)
    if (s.type == CalendarSourceType::calDAV) co_return s.id;
  for (const auto& s : sources)
    if (s.type == CalendarSourceType::local) co_return s.id;
  auto asking = store.defaultSourceID(type);
  co_return co_await asking;
}

Task<SystemCalendar> CalendarWriter::ensureCalendar(std::string title, CI::Rgb color, CalendarEntityType type,
                                                    WriteGate gate) {
  if (gate && !gate()) throw stopped();
  // Every calendar the client makes names its account; under no known account nothing
  // is made or written.
  const std::string account = records_.lastSyncedAccount();
  if (!CalendarSyncState::isAccount(account))
    throw AppError(errors::kAppleCal, errors::kNoWritableCalendar, "登录账号尚未确认，未写入本机日历");
  auto opening = slot_.ensureStore();
  SystemCalendarStore* s = co_await opening;
  // Gone meanwhile: the caller, gone with it, uses nothing.
  if (!s) throw noWritableCalendar();
  auto listing = s->calendars(type);
  auto calendars = co_await listing;
  auto own = records_.ownCalendars();
  // Only a calendar marked for this profile and account is taken: one whose record was
  // lost (a full disk) is still known at the next start, while another profile's or
  // account's calendars and the user's own of the same title are left alone.
  const std::string mark = CalendarSyncState::calendarMark(records_.profileId(), account);
  const std::string shown = CI::shownTitle(title, records_.demoProfile());
  for (const auto& c : calendars) {
    if (c.title != shown || !c.writable || c.owner != mark) continue;
    if (std::find(own.begin(), own.end(), c.id) == own.end()) {
      own.push_back(c.id);
      auto storing = records_.storeOwnCalendars(own);
      co_await storing;
    }
    co_return c;
  }
  auto choosing = bestSource(*s, type);
  auto source = co_await choosing;
  if (!source) throw noWritableCalendar();
  // Named: the store's coroutine keeps references to its arguments.
  const std::string hex = colorHex(color.red, color.green, color.blue);
  const std::string sourceID = *source;
  if (gate && !gate()) throw stopped();
  auto creating = s->createCalendar(shown, hex, type, sourceID, mark);
  SystemCalendar made = co_await creating;
  own = records_.ownCalendars();
  own.push_back(made.id);
  auto storing = records_.storeOwnCalendars(own);
  co_await storing;
  std::string sourceTitle = *source;
  auto listingSources = s->sources();
  auto sources = co_await listingSources;
  for (const auto& src : sources)
    if (src.id == *source) sourceTitle = src.title;
  logLine(tags::kCal, "创建专属日历「" + shown + "」（源：" + sourceTitle + "）");
  co_return made;
}

// ---- Calendar items -----------------------------------------------------------------

CalendarWriter::PreparedItems CalendarWriter::prepareItems(const std::vector<ICSEvent>& items) {
  PreparedItems p;
  p.count = items.size();
  p.unique = CI::lastPerUID(items);
  p.fingerprints.reserve(p.unique.size());
  for (const auto& item : p.unique) p.fingerprints.push_back(item.contentFingerprint());
  return p;
}

CalendarWriter::Rebuilt CalendarWriter::rebuildRecords(const PreparedItems& prepared,
                                                       const std::map<std::string, std::string>& calendarOf,
                                                       const std::vector<std::vector<CalendarEventItem>>& present,
                                                       const StringMap& knownIDs, const StringMap& knownFingerprints) {
  Rebuilt out{knownIDs, knownFingerprints, 0};
  std::unordered_set<std::string> claimed;
  for (const auto& [uid, id] : knownIDs) claimed.insert(id);
  // Unclaimed events by what they are recognised by, in the calendar's order.
  std::unordered_map<std::string, std::deque<const CalendarEventItem*>> candidates;
  for (const auto& calendar : present)
    for (const auto& e : calendar)
      if (!claimed.count(e.id)) candidates[recognitionKey(e.calendarId, e.title, e.start, e.allDay)].push_back(&e);
  for (size_t i = 0; i < prepared.unique.size(); ++i) {
    const ICSEvent& item = prepared.unique[i];
    if (knownIDs.count(item.uid)) continue;
    auto calendar = calendarOf.find(CI::calendarTitleFor(item.kind()));
    if (calendar == calendarOf.end()) continue;
    auto found = candidates.find(recognitionKey(calendar->second, item.summary, item.startDate, item.isAllDay));
    if (found == candidates.end() || found->second.empty()) continue;
    const CalendarEventItem& event = *found->second.front();
    found->second.pop_front();
    out.ids[item.uid] = event.id;
    ++out.found;
    // Left as it is when it reads as the item would be written; otherwise rewritten.
    CalendarEventItem same = event;
    same.id.clear();
    if (same == eventFor(item, calendar->second)) out.fingerprints[item.uid] = prepared.fingerprints[i];
    else out.fingerprints.erase(item.uid);
  }
  return out;
}

Task<int> CalendarWriter::applyEventsToCalendar(std::vector<ICSEvent> items) {
  auto applying = applyPrepared(prepareItems(items));
  co_return co_await applying;
}

Task<int> CalendarWriter::applyPrepared(PreparedItems prepared, WorkerPool* workers, WriteGate gate) {
  return scope_.bind(applyPreparedImpl(std::move(prepared), workers, std::move(gate)));
}

Task<int> CalendarWriter::applyPreparedImpl(PreparedItems prepared, WorkerPool* workers, WriteGate gate) {
  auto loading = records_.whenLoaded();
  co_await loading;
  std::map<std::string, std::string> calendarOf;
  for (auto [title, color] : {std::pair{CI::kHearingCalendar, CI::hearingColor()},
                              std::pair{CI::kDeadlineCalendar, CI::deadlineColor()},
                              std::pair{CI::kOverdueCalendar, CI::overdueColor()}}) {
    auto ensuring = ensureCalendar(title, color, CalendarEntityType::event, gate);
    calendarOf[title] = (co_await ensuring).id;
  }
  SystemCalendarStore* s = slot_.store();
  // Held, not copied: the records are replaced, never changed in place.
  auto heldIDs = records_.heldEventIDs();
  auto heldHashes = records_.heldEventFingerprints();
  const bool rebuilding = records_.rebuildingEvents();
  CalendarSyncRecords::StringMap newEvents, newHashes;
  TimeSlice slice;
  std::unordered_set<std::string> present;
  std::unordered_set<std::string> seen;
  try {
    // What the dedicated calendars hold now (one read per calendar).
    std::vector<std::vector<CalendarEventItem>> held;  // kept while rebuilding, per calendar
    for (const auto& [title, id] : calendarOf) {
      auto reading = s->events(id);
      auto events = co_await reading;
      present.reserve(present.size() + events.size());
      for (const auto& e : events) {
        present.insert(e.id);
        if (slice.spent()) {
          co_await nextTurn();
        }
      }
      if (rebuilding) held.push_back(std::move(events));
      else releaseOnWorker(workers, std::move(events));
    }
    if (rebuilding) {
      // The records were lost: the items find their events among those the calendars
      // hold; the rest are written anew and no event is removed on the records' account.
      auto rebuild = [calendarOf, ids = heldIDs, fps = heldHashes](PreparedItems p,
                                                                  std::vector<std::vector<CalendarEventItem>> events) {
        auto r = rebuildRecords(p, calendarOf, events, *ids, *fps);
        return std::pair{std::move(r), std::move(p)};
      };
      std::pair<Rebuilt, PreparedItems> done;
      if (workers) {
        auto matching = onWorker(*workers, [rebuild, p = std::move(prepared), events = std::move(held)]() mutable {
          return rebuild(std::move(p), std::move(events));
        });
        done = co_await matching;
      } else {
        done = rebuild(std::move(prepared), std::move(held));
      }
      prepared = std::move(done.second);
      // Made non-const: emptied a slice at a time when released.
      heldIDs = std::make_shared<StringMap>(std::move(done.first.ids));
      heldHashes = std::make_shared<StringMap>(std::move(done.first.fingerprints));
      logLine(tags::kCal, "重建同步记录：" + std::to_string(done.first.found) + " 个日程在日历中找到，其余 " +
                              std::to_string(prepared.unique.size() - done.first.found) + " 个写入");
    }
    const StringMap& eventMap = *heldIDs;
    const StringMap& hashMap = *heldHashes;
    seen.reserve(prepared.unique.size());
    bool changed = false;
    for (size_t i = 0; i < prepared.unique.size(); ++i) {
      if (slice.spent()) {
        co_await nextTurn();
      }
      const ICSEvent& item = prepared.unique[i];
      const std::string& fingerprint = prepared.fingerprints[i];
      seen.insert(item.uid);
      auto mapped = eventMap.find(item.uid);
      bool found = false;
      if (mapped != eventMap.end()) {
        found = present.count(mapped->second) > 0;
        if (!found) {
          auto finding = s->event(mapped->second);
          found = (co_await finding).has_value();
        }
      }
      auto hash = hashMap.find(item.uid);
      if (found && hash != hashMap.end() && hash->second == fingerprint) {
        newEvents.emplace(item.uid, mapped->second);
        newHashes[item.uid] = fingerprint;
        continue;
      }

      CalendarEventItem e = eventFor(item, calendarOf[CI::calendarTitleFor(item.kind())]);
      if (found) e.id = mapped->second;
      std::string id = s->saveEvent(e);  // the store always names a saved event
      newEvents[item.uid] = id;
      newHashes[item.uid] = fingerprint;
      changed = true;
    }
    for (const auto& [uid, id] : eventMap) {
      if (seen.count(uid)) continue;
      if (slice.spent()) {
        co_await nextTurn();
      }
      bool stillThere = present.count(id) > 0;
      if (!stillThere) {
        auto finding = s->event(id);
        stillThere = (co_await finding).has_value();
      }
      if (stillThere) {
        s->removeEvent(id);
        changed = true;
      }
    }
    if (changed) {
      if (gate && !gate()) throw stopped();
      auto committing = s->commit();
      co_await committing;
    }
  } catch (...) {
    // Nothing of a failed apply may reach the store with a later commit.
    s->reset();
    throw;
  }
  // Stopped while the batch was under way: the records are another account's now.
  if (gate && !gate()) throw stopped();
  records_.storeEvents(std::move(newEvents), std::move(newHashes));
  const int count = static_cast<int>(prepared.count);
  // Made on the pool, freed there; made here, freed here a slice per turn.
  releaseOnWorker(workers, std::move(prepared));
  releaseOnMainLoop(std::move(present), std::move(seen), std::move(heldIDs), std::move(heldHashes));
  co_return count;
}

// ---- Reminders ----------------------------------------------------------------------

std::vector<ICSEvent> CalendarWriter::wantedReminders(const std::vector<ICSEvent>& events) {
  std::vector<ICSEvent> wanted;
  for (auto& e : CI::lastPerUID(events))
    if (CI::wantsReminder(e)) wanted.push_back(std::move(e));
  return wanted;
}

Task<int> CalendarWriter::applyEventsToReminders(std::vector<ICSEvent> events) {
  auto applying = applyReminders(wantedReminders(events));
  co_return co_await applying;
}

Task<int> CalendarWriter::applyReminders(std::vector<ICSEvent> wanted, WorkerPool* workers, WriteGate gate) {
  return scope_.bind(applyRemindersImpl(std::move(wanted), workers, std::move(gate)));
}

Task<int> CalendarWriter::applyRemindersImpl(std::vector<ICSEvent> wanted, WorkerPool* workers, WriteGate gate) {
  auto loading = records_.whenLoaded();
  co_await loading;
  SystemCalendar list;
  try {
    auto ensuring = ensureCalendar(CI::kReminderList, CI::reminderColor(), CalendarEntityType::reminder, gate);
    list = co_await ensuring;
  } catch (const AppError& e) {
    if (isStopped(e)) throw;
    co_return 0;
  } catch (...) {
    co_return 0;
  }

  SystemCalendarStore* s = slot_.store();
  std::vector<ReminderItem> fetched;
  try {
    const std::vector<std::string> lists{list.id};  // named: outlives the store's coroutine
    auto reading = s->reminders(lists);
    fetched = co_await reading;
  } catch (...) {
    co_return static_cast<int>(wanted.size());
  }
  TimeSlice slice;
  std::map<std::int64_t, ReminderItem> existing;
  for (auto& r : fetched) {
    if (auto id = CI::extractLogID(r.notes)) existing[*id] = std::move(r);
    if (slice.spent()) {
      co_await nextTurn();
    }
  }

  auto settled = records_.settledIDs();
  if (records_.rebuildingSettled()) {
    // The settled ids were lost: a reminder completed before may be one the client
    // completed itself, so it counts as settled and is never posted as the user's.
    int counted = 0;
    for (const auto& [id, r] : existing) {
      if (slice.spent()) {
        co_await nextTurn();
      }
      if (r.completed && !settled.contains(id)) settled.add(id), ++counted;
    }
    logLine(tags::kCal, "重建同步记录：" + std::to_string(counted) + " 条已完成的提醒事项视为已处理，不回写");
  }
  std::unordered_set<std::int64_t> inFeed;
  inFeed.reserve(wanted.size());  // grown in one step, not rehashed within a turn
  bool changed = false;
  for (const auto& e : wanted) {
    if (slice.spent()) {
      co_await nextTurn();
    }
    std::int64_t id = *e.logID();
    inFeed.insert(id);
    if (settled.contains(id)) continue;
    auto it = existing.find(id);
    ReminderItem r = it != existing.end() ? it->second : ReminderItem{};
    if (r.completed) continue;
    r.calendarId = list.id;
    r.title = e.summary;
    r.notes = CI::reminderNotes(e, id);
    r.url = e.deepLinkURL();
    r.due = dueDayOf(e.startDate);
    r.priority = e.kind() == ICSEvent::Kind::deadline ? 1 : 5;
    s->saveReminder(r);
    changed = true;
  }
  for (auto& [id, r] : existing) {
    if (slice.spent()) {
      co_await nextTurn();
    }
    if (inFeed.count(id) || r.completed) continue;
    r.completed = true;
    s->saveReminder(r);
    settled.add(id);
    changed = true;
  }
  if (changed) {
    if (gate && !gate()) {
      s->reset();
      throw stopped();
    }
    try {
      auto committing = s->commit();
      co_await committing;
    } catch (...) {
      s->reset();
      logLine(tags::kCal, "提醒事项写入失败：" + describe(std::current_exception()));
    }
  }
  if (gate && !gate()) throw stopped();
  // Ids the client completed itself count as completed reminders still present.
  std::vector<ReminderItem> after;
  after.reserve(existing.size());
  for (auto& [id, r] : existing) {
    if (slice.spent()) {
      co_await nextTurn();
    }
    if (!inFeed.count(id)) r.completed = true;
    after.push_back(std::move(r));
  }
  records_.storeSettled(settled, after);
  const int count = static_cast<int>(wanted.size());
  releaseOnWorker(workers, std::move(wanted), std::move(fetched));
  releaseOnMainLoop(std::move(existing), std::move(after), std::move(inFeed));
  co_return count;
}

// ---- Clean-up -----------------------------------------------------------------------

Task<CalendarWriter::Cleared> CalendarWriter::clearAllSyncedData() { return scope_.bind(clearAllSyncedDataImpl()); }

Task<std::vector<SystemCalendar>> CalendarWriter::clientCalendars(SystemCalendarStore& s) {
  auto loading = records_.whenLoaded();
  co_await loading;
  auto own = records_.ownCalendars();
  const std::string profile = records_.profileId();
  // In our own store (in this profile's data folder) every calendar is the client's;
  // elsewhere those carrying this profile's mark and those on its record (their mark
  // may be an older client's, which names no profile). Another profile's calendars, and
  // an older client's not on this profile's record, are never taken for ours.
  const bool allOurs = s.backend() == CalendarBackend::sqlite;
  std::set<std::string> eventTitles, listTitles;
  for (bool demo : {false, true}) {
    for (const char* t : {CI::kHearingCalendar, CI::kDeadlineCalendar, CI::kOverdueCalendar})
      eventTitles.insert(CI::shownTitle(t, demo));
    listTitles.insert(CI::shownTitle(CI::kReminderList, demo));
  }
  std::vector<SystemCalendar> out;
  for (auto type : {CalendarEntityType::event, CalendarEntityType::reminder}) {
    auto listing = s.calendars(type);
    auto calendars = co_await listing;
    for (auto& c : calendars) {
      bool titled = (type == CalendarEntityType::event ? eventTitles : listTitles).count(c.title) > 0;
      bool ours = allOurs || CalendarSyncState::markedProfile(c.owner) == profile ||
                  std::find(own.begin(), own.end(), c.id) != own.end();
      if (titled && ours) out.push_back(std::move(c));
    }
  }
  co_return out;
}

Task<int> CalendarWriter::otherAccountsCalendars(std::string account) {
  return scope_.bind([](CalendarWriter* self, std::string account) -> Task<int> {
    auto opening = self->slot_.ensureStore();
    SystemCalendarStore* s = co_await opening;
    if (!s) co_return 0;
    auto listing = self->clientCalendars(*s);
    auto calendars = co_await listing;
    const std::string mark = CalendarSyncState::calendarMark(self->records_.profileId(), account);
    co_return static_cast<int>(std::count_if(calendars.begin(), calendars.end(), [&](const auto& c) { return c.owner != mark; }));
  }(this, std::move(account)));
}

Task<int> CalendarWriter::calendarsLeft() {
  return scope_.bind([](CalendarWriter* self) -> Task<int> {
    auto opening = self->slot_.ensureStore();
    SystemCalendarStore* s = co_await opening;
    if (!s) co_return 0;
    auto listing = self->clientCalendars(*s);
    auto calendars = co_await listing;
    co_return static_cast<int>(calendars.size());
  }(this));
}

Task<bool> CalendarWriter::stillListed(SystemCalendarStore& s, const SystemCalendar& calendar) {
  try {
    auto listing = s.calendars(calendar.entityType);
    auto calendars = co_await listing;
    co_return std::any_of(calendars.begin(), calendars.end(), [&](const auto& c) { return c.id == calendar.id; });
  } catch (...) {
    // Not proven gone.
    co_return true;
  }
}

Task<CalendarWriter::Cleared> CalendarWriter::clearAllSyncedDataImpl() {
  auto loading = records_.whenLoaded();
  co_await loading;
  auto opening = slot_.ensureStore();
  SystemCalendarStore* s = co_await opening;
  Cleared cleared;
  auto own = records_.ownCalendars();
  if (s) {
    s->reset();
    std::vector<SystemCalendar> calendars;
    try {
      auto listing = clientCalendars(*s);
      calendars = co_await listing;
    } catch (...) {
      cleared.failure = calendarFailureText(std::current_exception());
      cleared.failed = std::max(1, static_cast<int>(own.size()));
    }
    for (const auto& c : calendars) {
      std::exception_ptr failed;
      try {
        auto removing = s->removeCalendar(c.id);
        co_await removing;
      } catch (...) {
        failed = std::current_exception();
      }
      // The calendar service may end (and start again) after the removal was made but
      // before it answered: what it lists afterwards decides.
      if (failed) {
        auto asking = stillListed(*s, c);
        if (!co_await asking) {
          // The service's own words were logged as it answered; its advice to retry is not
          // repeated for a calendar that is gone.
          logLine(tags::kCal, "移除日历「" + c.title + "」时日历服务报错，再次查询已不存在，视为已移除");
          failed = nullptr;
        }
      }
      if (!failed) {
        ++cleared.removed;
        std::erase(own, c.id);
        continue;
      }
      // Kept on record: the next clean-up removes it.
      ++cleared.failed;
      if (!cleared.failure) cleared.failure = calendarFailureText(failed);
      logLine(tags::kCal, "移除日历「" + c.title + "」失败：" + calendarFailureLog(asAppError(failed)), LogLevel::warning);
    }
  }
  records_.setOwnCalendars(own);
  records_.forgetWrittenItems();
  co_return cleared;
}

}  // namespace quorvel
