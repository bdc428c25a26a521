#include "features/calendar/CalendarSyncRecords.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <future>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/ProcessHeap.h"
#include "features/calendar/CalendarSyncConfig.h"
#include "platform/UserDefaults.h"
#include "platform/calendar/StoreThread.h"
#include "platform/calendar/SyncRecordDb.h"

namespace quorvel {

namespace {
constexpr const char* kEventMapKey = "apple.cal.eventMap.v1";
constexpr const char* kEventHashKey = "apple.cal.eventHash.v1";
constexpr const char* kReminderMapKey = "apple.cal.reminderMap.v1";
constexpr const char* kWrittenBackKey = "apple.cal.writtenBack.v1";
constexpr const char* kOwnCalendarsKey = "apple.cal.ownCalendars.v1";

using StringMap = CalendarSyncRecords::StringMap;

// From the records' thread: the line is written on the main thread, in order.
void logLater(const std::string& message, LogLevel level = LogLevel::info) {
  postToMain([message, level] { logLine(tags::kCal, message, level); });
}

StringMap readMap(const nlohmann::json& v) {
  StringMap out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return {};
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

// The records an older client kept in the settings file, over `base`; false when the
// file holds none of them.
// The profile's id from its file, made and kept there the first time; an id that cannot
// be kept serves this launch (the calendars on record are still known as this profile's).
std::string loadProfileId(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    std::ifstream in(file);
    std::string id;
    std::getline(in, id);
    const bool plain = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
      return std::isalnum(c) || c == '-';
    });
    if (plain) return id;
  }
  std::string id = randomUUID();
  std::filesystem::create_directories(file.parent_path(), ec);
  if (!writeFileAtomically(file, id + "\n"))
    logLater("日历配置标识无法保存（" + file.string() + "），本次启动暂用临时标识", LogLevel::error);
  return id;
}

bool readSettings(const UserDefaults& d, SyncRecordSet& base) {
  bool any = false;
  if (auto v = d.object(kEventMapKey)) any = true, base.eventIDs = readMap(*v);
  if (auto v = d.object(kEventHashKey)) any = true, base.fingerprints = readMap(*v);
  if (auto v = d.object(kOwnCalendarsKey)) {
    any = true;
    base.ownCalendars.clear();
    if (v->is_array())
      for (const auto& x : *v)
        if (x.is_string()) base.ownCalendars.push_back(x.get<std::string>());
  }
  if (auto v = d.object(kWrittenBackKey)) {
    any = true;
    base.settled.clear();
    if (v->is_array())
      for (const auto& x : *v)
        if (x.is_number_integer()) base.settled.push_back(x.get<std::int64_t>());
  }
  if (auto v = d.object(kReminderMapKey)) any = true, base.legacyReminderMap = v->dump();
  if (auto v = d.object(CalendarSyncState::kLastAccountKey)) {
    any = true;
    if (v->is_string()) base.lastAccount = v->get<std::string>();
  }
  return any;
}
}  // namespace

struct CalendarSyncRecords::State {
  std::string profileId;
  std::vector<std::string> ownCalendars;
  std::optional<std::string> failure;  // the store is not in use
  // What the store held for an account, until the read ends on the main thread and it
  // passes into the session.
  Written read;
};

// Lives on the records' thread.
struct CalendarSyncRecords::Sink {
  std::unique_ptr<SyncRecordDb> db;
  // A write failed: the next change rewrites everything.
  std::atomic<bool> needsRewrite{false};
  // Why a write failed since confirmWritten last asked (the thread's only).
  std::optional<std::string> unsaved;
};

const std::vector<const char*>& CalendarSyncRecords::settingsKeys() {
  static const std::vector<const char*> keys{kEventMapKey,     kEventHashKey,     kOwnCalendarsKey,
                                             kWrittenBackKey,  kReminderMapKey,   CalendarSyncState::kLastAccountKey};
  return keys;
}

CalendarSyncRecords::CalendarSyncRecords(UserDefaults& defaults, AccountOwner* owner)
    : CalendarSyncRecords(defaults, SyncRecordDb::standardFile(), owner) {}

CalendarSyncRecords::CalendarSyncRecords(UserDefaults& defaults, std::filesystem::path storeFile, AccountOwner* owner)
    : defaults_(defaults),
      thread_(std::make_unique<StoreThread>("sync-records")),
      sink_(std::make_shared<Sink>()),
      state_(std::make_shared<State>()),
      setAside_(std::make_shared<sigc::signal<void(const std::string&)>>()),
      written_(owner, Carry::toFirstAccount) {
  if (owner) {
    // From no account, what was read or written meanwhile is the first account's: it
    // passes to its session with the slot.
    accountLeaving_ = owner->leaving().connect([this](const AccountChange& change) {
      if (change.last.empty()) return;
      // Its session takes what is held of the last account; the store's file is no
      // session's, and its rows of that account go here (once read, when still reading).
      forgetAccount();
    });
  }
  // Opened, moved and read on the thread: a large record set never stalls the window.
  // The main thread takes the records only once told they are read.
  auto read = scope_.guard([this] { finishLoad(); });
  thread_->post([read, sink = sink_, state = state_, &defaults, file = std::move(storeFile),
                 notice = std::weak_ptr(setAside_)] {
    struct Done {
      std::function<void()> read;
      ~Done() { postToMain(std::move(read)); }
    } done{read};
    state->profileId = loadProfileId(profileFile(file));
    auto adopt = [&](const SyncRecordSet& set) {
      state->ownCalendars = set.ownCalendars;
      Written& w = state->read;
      w.ids = std::make_shared<StringMap>(set.eventIDs);
      w.fingerprints = std::make_shared<StringMap>(set.fingerprints);
      w.settled = CalendarItems::SettledIDs(set.settled);
      w.lastAccount = set.lastAccount;
      w.legacyReminderMap = set.legacyReminderMap;
      w.rebuildEvents = set.rebuildEvents;
      w.rebuildSettled = set.rebuildSettled;
    };
    // What the sync's status line says, on the main thread.
    auto tell = [&](std::string text) {
      postToMain([notice, text = std::move(text)] {
        if (auto signal = notice.lock()) signal->emit(text);
      });
    };
    auto fallBack = [&](const std::string& why) {
      SyncRecordSet kept;
      readSettings(defaults, kept);
      adopt(kept);
      state->failure = why;
      sink->db.reset();
      logLater(why + "；同步记录仍保存在设置文件中", LogLevel::error);
    };
    try {
      sink->db = std::make_unique<SyncRecordDb>(file);
    } catch (const AppError& e) {
      fallBack(e.message);
      return;
    }
    SyncRecordSet set;
    try {
      set = sink->db->load();
    } catch (const AppError& e) {
      if (e.code != SyncRecordDb::kDamaged) {
        fallBack(e.message);
        return;
      }
      // Kept as it is for whoever looks into it; the sync goes on with a new store and
      // finds its records again without removing anything.
      try {
        sink->db.reset();
        auto kept = SyncRecordDb::setAside(file);
        sink->db = std::make_unique<SyncRecordDb>(file);
        set.rebuildEvents = set.rebuildSettled = true;
        sink->db->setRebuild(true, true);
        logLater("同步记录库无法完整读取（" + e.message + "），已另存为 " + kept.string() +
                     " 并新建记录库；下次同步将与日历逐项比对重建记录，不删除任何日程或日历",
                 LogLevel::error);
        tell("同步记录无法完整读取，已另存为 " + kept.filename().string() +
             "；下次同步将与日历逐项比对重建记录（不删除任何日程）");
      } catch (const AppError& aside) {
        fallBack(e.message + "；" + aside.message);
        // Unreadable all the same: found again by the next run of this launch.
        state->read.rebuildEvents = state->read.rebuildSettled = true;
        tell("同步记录无法完整读取，也无法另存（记录暂存于设置文件）；下次同步将与日历逐项比对重建记录（不删除任何日程）");
        return;
      }
    }
    try {
      if (readSettings(defaults, set)) {
        sink->db->replaceAll(set);
        // Only once they are stored do the records leave the settings file.
        for (const char* key : settingsKeys()) defaults.remove(key);
        logLater("同步记录已从设置文件移入 " + file.string() + "（" + std::to_string(set.eventIDs.size()) + " 个日程）");
      }
      adopt(set);
    } catch (const AppError& e) {
      fallBack(e.message);
    }
  });
}

CalendarSyncRecords::~CalendarSyncRecords() {
  // Changes made before the read ended are written all the same; nobody waiting is
  // woken any more.
  waiters_.clear();
  if (!loaded_) flush();
  // The thread runs what is queued before it stops.
  thread_.reset();
}

CalendarSyncRecords::State& CalendarSyncRecords::ready() const {
  if (!loaded_) throw AppError(errors::kAppleCal, kNotLoaded, "同步记录尚在读取，请稍后再试");
  return *state_;
}

CalendarSyncRecords::Written& CalendarSyncRecords::written() const {
  ready();
  return written_.get();
}

SyncRecordSet CalendarSyncRecords::snapshot() const {
  const Written& w = written();
  return {*w.ids,        *w.fingerprints,     ready().ownCalendars, w.settled.ids(),
          w.lastAccount, w.legacyReminderMap, w.rebuildEvents,      w.rebuildSettled};
}

bool CalendarSyncRecords::deferUntilLoaded(std::function<void()> change) {
  if (loaded_) return false;
  deferred_.push_back(std::move(change));
  return true;
}

void CalendarSyncRecords::finishLoad() {
  if (loaded_) return;
  loaded_ = true;
  // Into the session signed in now; the changes since (an account change among them)
  // follow in order.
  written_.get() = std::move(state_->read);
  for (auto& change : std::exchange(deferred_, {})) change();
  // Each once, in the order they came; one may add another, which then goes on too.
  while (!waiters_.empty()) {
    auto wake = std::move(waiters_.front());
    waiters_.erase(waiters_.begin());
    wake();
  }
}

Task<void> CalendarSyncRecords::whenLoaded() const {
  if (loaded_) co_return;
  CallbackAwaiter<bool> waiting([this](CallbackAwaiter<bool>::Resolver resolve) {
    waiters_.push_back([resolve] { resolve(true); });
  });
  co_await waiting;
}

void CalendarSyncRecords::flush() {
  auto waitForThread = [this] {
    std::promise<void> done;
    auto finished = done.get_future();
    thread_->post([&done] { done.set_value(); });
    finished.wait();
  };
  // The read ended before the thread ran this: its records are taken at once, and the
  // changes kept for then are written before the second wait.
  waitForThread();
  finishLoad();
  waitForThread();
}

Task<void> CalendarSyncRecords::confirmWritten() {
  auto loading = whenLoaded();
  co_await loading;
  std::optional<std::string> failed;
  if (ready().failure) {
    // Kept in the settings file: its writes are the settings'.
    if (auto f = defaults_.saveFailure().get()) failed = f->cause;
  } else {
    auto asking = thread_->run([sink = sink_] { return std::exchange(sink->unsaved, std::nullopt); });
    failed = co_await asking;
  }
  if (failed) throw AppError(errors::kFile, 0, "同步记录未能保存（" + *failed + "），本次同步未完成，下次同步时重新写入");
}

std::optional<std::string> CalendarSyncRecords::storeFailure() const { return ready().failure; }

void CalendarSyncRecords::writeSettings() const {
  const Written& w = written();
  defaults_.set(kEventMapKey, nlohmann::json(*w.ids));
  defaults_.set(kEventHashKey, nlohmann::json(*w.fingerprints));
  defaults_.set(kOwnCalendarsKey, nlohmann::json(state_->ownCalendars));
  defaults_.set(kWrittenBackKey, nlohmann::json(w.settled.ids()));
  if (!w.lastAccount.empty()) defaults_.set(CalendarSyncState::kLastAccountKey, w.lastAccount);
  if (w.legacyReminderMap.empty()) defaults_.remove(kReminderMapKey);
}

void CalendarSyncRecords::write(std::function<void(Sink&)> job) {
  State& s = ready();
  if (s.failure) {
    writeSettings();
    return;
  }
  if (sink_->needsRewrite.exchange(false)) {
    job = [set = snapshot()](Sink& sink) { sink.db->replaceAll(set); };
  }
  thread_->post([sink = sink_, job = std::move(job)] {
    try {
      job(*sink);
    } catch (const AppError& e) {
      sink->needsRewrite = true;
      sink->unsaved = e.message;
      logLater("同步记录写入失败：" + e.message + "（下次变更时重写）", LogLevel::error);
    }
  });
}

const StringMap& CalendarSyncRecords::eventIDs() const { return *written().ids; }

const StringMap& CalendarSyncRecords::eventFingerprints() const { return *written().fingerprints; }

std::shared_ptr<const StringMap> CalendarSyncRecords::heldEventIDs() const { return written().ids; }

std::shared_ptr<const StringMap> CalendarSyncRecords::heldEventFingerprints() const { return written().fingerprints; }

void CalendarSyncRecords::storeEvents(StringMap ids, StringMap fingerprints) {
  if (!loaded_) {
    deferUntilLoaded([this, ids = std::move(ids), fingerprints = std::move(fingerprints)]() mutable {
      storeEvents(std::move(ids), std::move(fingerprints));
    });
    return;
  }
  Written& s = written();
  auto beforeIDs = s.ids, beforeFps = s.fingerprints;
  // Made non-const: emptied a slice at a time when released (base/ProcessHeap.h).
  std::shared_ptr<const StringMap> afterIDs = std::make_shared<StringMap>(std::move(ids));
  std::shared_ptr<const StringMap> afterFps = std::make_shared<StringMap>(std::move(fingerprints));
  s.ids = afterIDs;
  s.fingerprints = afterFps;
  // A whole run's items: what a rebuild was to find is found.
  bool rebuilt = std::exchange(s.rebuildEvents, false);
  // Compared and written on the thread: only what changed is written.
  write([beforeIDs, beforeFps, afterIDs, afterFps, rebuilt, settledToo = s.rebuildSettled](Sink& sink) mutable {
    std::vector<SyncRecordDb::EventRow> upserts;
    std::vector<std::string> removals;
    eventChanges(*beforeIDs, *beforeFps, *afterIDs, *afterFps, upserts, removals);
    // The main thread made the maps: they go back to be freed there.
    releaseOnMainLoop(std::move(beforeIDs), std::move(beforeFps), std::move(afterIDs), std::move(afterFps));
    sink.db->writeEvents(upserts, removals);
    if (rebuilt) sink.db->setRebuild(false, settledToo);
  });
}

const std::vector<std::string>& CalendarSyncRecords::ownCalendars() const { return ready().ownCalendars; }

void CalendarSyncRecords::setOwnCalendars(const std::vector<std::string>& ids) {
  if (deferUntilLoaded([this, ids] { setOwnCalendars(ids); })) return;
  ready().ownCalendars = ids;
  write([ids](Sink& sink) { sink.db->setOwnCalendars(ids); });
}

Task<void> CalendarSyncRecords::storeOwnCalendars(std::vector<std::string> ids) {
  auto loading = whenLoaded();
  co_await loading;
  State& s = ready();
  s.ownCalendars = ids;
  if (s.failure) {
    writeSettings();
    co_return;
  }
  std::function<void(Sink&)> job = [ids](Sink& sink) { sink.db->setOwnCalendars(ids); };
  if (sink_->needsRewrite.exchange(false)) job = [set = snapshot()](Sink& sink) { sink.db->replaceAll(set); };
  auto running = thread_->run([sink = sink_, job = std::move(job)]() -> std::optional<std::string> {
    try {
      job(*sink);
      return std::nullopt;
    } catch (const AppError& e) {
      sink->needsRewrite = true;
      return e.message;
    }
  });
  std::optional<std::string> failed = co_await running;
  if (!failed) co_return;
  logLine(tags::kCal, "同步记录写入失败：" + *failed + "（本客户端创建的日历未能记下，同步暂停）", LogLevel::error);
  throw AppError(errors::kFile, 0, "无法记下本客户端创建的日历（" + *failed + "）");
}

CalendarItems::SettledIDs CalendarSyncRecords::settledIDs() const { return written().settled; }

void CalendarSyncRecords::storeSettled(const CalendarItems::SettledIDs& settled,
                                       const std::vector<ReminderItem>& reminders) {
  if (deferUntilLoaded([this, settled, reminders] { storeSettled(settled, reminders); })) return;
  std::vector<std::int64_t> completed;
  for (const auto& r : reminders)
    if (r.completed)
      if (auto id = CalendarItems::extractLogID(r.notes)) completed.push_back(*id);
  auto kept = settled.trimmed(completed);
  Written& s = written();
  s.settled = CalendarItems::SettledIDs(kept);
  bool rebuilt = std::exchange(s.rebuildSettled, false);
  write([kept = std::move(kept), rebuilt, eventsToo = s.rebuildEvents](Sink& sink) {
    sink.db->setSettled(kept);
    if (rebuilt) sink.db->setRebuild(eventsToo, false);
  });
}

bool CalendarSyncRecords::rebuildingEvents() const { return written().rebuildEvents; }

bool CalendarSyncRecords::rebuildingSettled() const { return written().rebuildSettled; }

std::string CalendarSyncRecords::lastSyncedAccount() const { return written().lastAccount; }

void CalendarSyncRecords::rememberSyncedAccount(const std::string& key) {
  if (!CalendarSyncState::isAccount(key)) return;
  if (deferUntilLoaded([this, key] { rememberSyncedAccount(key); })) return;
  Written& w = written();
  if (w.lastAccount == key && !ready().failure) return;
  w.lastAccount = key;
  write([key](Sink& sink) { sink.db->setLastAccount(key); });
}

std::filesystem::path CalendarSyncRecords::profileFile(const std::filesystem::path& storeFile) {
  return storeFile.parent_path() / "calendar-profile-id";
}

std::string CalendarSyncRecords::profileId() const { return ready().profileId; }

void CalendarSyncRecords::forgetAccount() {
  // An account change while the store is read: what it holds goes once read.
  if (deferUntilLoaded([this] { forgetAccount(); })) return;
  Written& w = written();
  dropItems(w);
  w.lastAccount.clear();
  if (ready().failure) {
    for (const char* key : {kEventMapKey, kEventHashKey, kReminderMapKey, kWrittenBackKey,
                            CalendarSyncState::kLastAccountKey})
      defaults_.remove(key);
    return;
  }
  write([](Sink& sink) {
    if (!sink.db->forgetAccount()) logLater("同步记录库的日志文件未能清空（上一账号的记录已删除）", LogLevel::warning);
  });
}

void CalendarSyncRecords::dropItems(Written& w) {
  w.ids = std::make_shared<StringMap>();
  w.fingerprints = std::make_shared<StringMap>();
  w.settled = {};
  w.legacyReminderMap.clear();
  // The calendars went with them: nothing is left to find again.
  w.rebuildEvents = w.rebuildSettled = false;
}

void CalendarSyncRecords::forgetWrittenItems() {
  if (deferUntilLoaded([this] { forgetWrittenItems(); })) return;
  dropItems(written());
  if (ready().failure) {
    for (const char* key : {kEventMapKey, kEventHashKey, kReminderMapKey, kWrittenBackKey}) defaults_.remove(key);
    return;
  }
  write([](Sink& sink) {
    sink.db->replaceEvents({}, {});
    sink.db->setSettled({});
    sink.db->setLegacyReminderMap("");
    sink.db->setRebuild(false, false);
    if (!sink.db->checkpoint()) logLater("同步记录库的日志文件未能清空（已清空的记录已删除）", LogLevel::warning);
  });
}

}  // namespace quorvel
