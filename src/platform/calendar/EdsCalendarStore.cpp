/*
 * Runs every EDS call through a connector module, loaded once per file name, on a store thread of
 * its own, and hands the results to the main thread as awaited tasks. open() loads the module,
 * connects on the store thread and, after timeoutMs, has a main-thread timer cancel the attempt
 * and resolve the wait with a time-out failure. Each call copies the shared Backend into its job,
 * so the connection lives as long as a job needs it. Changes reported by the module and this
 * store's own writes are merged by a 150 ms timer into one emitChanged().
 */
#include "platform/calendar/EdsCalendarStore.h"

#include <map>
#include <optional>

#include "base/AppError.h"
#include "base/Async.h"
#include "base/ErrorDomains.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/LoadableModule.h"
#include "platform/calendar/EdsApi.h"

namespace quorvel {

namespace {

void logFromModule(const std::string& line) { logLine(tags::kCal, line, LogLevel::warning); }

struct LoadedConnector {
  const eds::EdsApi* api = nullptr;
  std::string error;
};

// Each module file once for the process's life; the sync opens its store on the main
// thread only.
const LoadedConnector& connector(const std::string& fileName) {
  // Failures are kept too, so a module that did not load is never tried again. References returned
  // stay valid because std::map nodes never move.
  static std::map<std::string, LoadedConnector> loaded;
  if (auto it = loaded.find(fileName); it != loaded.end()) return it->second;
  LoadedModule module = openProgramModule(fileName, "quorvel_eds_api");
  auto entry = reinterpret_cast<eds::EdsApiEntry>(module.entry);
  LoadedConnector c;
  // The logger is installed only on the first successful load. A file that loads but lacks the
  // entry gets a message naming it; otherwise the loader's own error is kept.
  if ((c.api = entry ? entry() : nullptr)) c.api->setLogger(&logFromModule);
  else c.error = entry ? fileName + " 缺少入口" : module.error;
  return loaded.emplace(fileName, std::move(c)).first->second;
}

}  // namespace

// The module's connection; lives and dies on the store thread.
struct EdsCalendarStore::Backend {
  const eds::EdsApi* api = nullptr;
  void* handle = nullptr;
  ~Backend() {
    // handle stays null when connect threw or returned nothing, so disconnect only ever runs on a
    // connection that was made.
    if (handle) api->disconnect(handle);
  }
};

EdsCalendarStore::EdsCalendarStore(std::shared_ptr<StoreThread> thread, std::shared_ptr<Backend> backend)
    : thread_(std::move(thread)), backend_(std::move(backend)) {
  // The module's callback runs on the store thread and only posts the guarded scheduleChanged to
  // the main thread, where the debounce timer lives.
  thread_->post([b = backend_, changed = scope_.guard([this] { scheduleChanged(); })] {
    b->api->watch(b->handle, [changed] { postToMain(changed); });
  });
}

EdsCalendarStore::~EdsCalendarStore() {
  // Ended first, so guarded change callbacks still posted from the store thread no longer reach
  // this object. The pending debounce timer is cancelled for the same reason.
  scope_.end();
  if (changedTimer_) cancelTimer(changedTimer_);
  // The EDS objects are released on their own thread, before it stops.
  thread_->post([b = std::move(backend_)]() mutable { b.reset(); });
}

void EdsCalendarStore::scheduleChanged() {
  // A view reports a burst (a commit of 500 events) in pieces: one signal for it.
  if (changedTimer_) return;
  // Example: signals at 0, 40 and 120 ms share one timer, so there is one emit at 150 ms. A signal
  // at 160 ms starts a new timer.
  changedTimer_ = postToMainAfter(150, [this] {
    changedTimer_ = 0;
    emitChanged();
  });
}

Task<std::unique_ptr<EdsCalendarStore>> EdsCalendarStore::open(unsigned timeoutMs, std::string moduleFile) {
  static constexpr const char* kNoAnswer = "未在规定时间内应答";
  // A cached failure makes every later open with the same file throw the same message without
  // reloading.
  const LoadedConnector& module = connector(moduleFile);
  if (!module.api) throw AppError(errors::kAppleCal, -1, "日历组件无法加载：" + module.error);
  auto thread = std::make_shared<StoreThread>("quorvel-cal-eds");
  auto backend = std::make_shared<Backend>();
  backend->api = module.api;
  auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  // Why there is no connection: the service's words, or no answer in time.
  struct Failure {
    AppError error;
    bool timedOut = false;
  };
  using Outcome = std::optional<Failure>;
  // Both the connect job and the timer call resolve. If connect hangs past timeoutMs, the timer
  // cancels the GCancellable and resolves with timedOut set.
  CallbackAwaiter<Outcome> connecting([thread, backend, cancellable, timeoutMs](CallbackAwaiter<Outcome>::Resolver resolve) {
    GCancellable* c = cancellable.get();
    // The extra reference covers the raw pointer used on the store thread and is dropped there
    // once connect returns.
    g_object_ref(c);
    // The job hands its thread reference on to the main thread, so the thread is never
    // released by itself.
    thread->post([t = thread, backend, c, resolve]() mutable {
      Outcome failed;
      try {
        backend->handle = backend->api->connect(c);
      } catch (const AppError& e) {
        failed = Failure{e};
      }
      // A connector that returns null without throwing still counts as a failure, so success
      // always means a live handle.
      if (!backend->handle && !failed) failed = Failure{AppError(errors::kCalendarService, -1, "未知错误")};
      g_object_unref(c);
      // The thread's last job reference is dropped on the main thread. The backend is sent back so
      // its release, and any disconnect, happens on the store thread.
      postToMain([thread = std::move(t), backend = std::move(backend), resolve, failed]() mutable {
        resolve(failed);
        // A late answer after the time-out: release it on its own thread.
        thread->post([b = std::move(backend)]() mutable { b.reset(); });
      });
    });
    postToMainAfter(timeoutMs, [resolve, cancellable] {
      g_cancellable_cancel(cancellable.get());
      resolve(Failure{AppError(errors::kCalendarService, -1, kNoAnswer), true});
    });
  });
  Outcome failed = co_await connecting;
  // Only a time-out keeps its text in the thrown error.
  if (failed) {
    std::string why = failed->error.message;
    if (!failed->timedOut) {
      // The service's own words go to the log only.
      logLine(tags::kCal, "日历服务未能连接（日历服务：" + why + "）", LogLevel::warning);
      why = "连接失败";
    }
    throw AppError(errors::kCalendarService, -1, "Evolution 数据服务不可用：" + why);
  }
  // The constructor is private, so make_unique cannot reach it.
  co_return std::unique_ptr<EdsCalendarStore>(new EdsCalendarStore(thread, backend));
}

Task<bool> EdsCalendarStore::requestAccess(CalendarEntityType type) {
  // The job holds its own copy of backend_, so the connection outlives the store for as long as
  // the job runs.
  auto b = backend_;
  auto running = thread_->run([b, type] { return b->api->requestAccess(b->handle, type); });
  co_return co_await running;
}

Task<std::vector<CalendarSource>> EdsCalendarStore::sources() {
  auto b = backend_;
  auto running = thread_->run([b] { return b->api->sources(b->handle); });
  co_return co_await running;
}

Task<std::optional<std::string>> EdsCalendarStore::defaultSourceID(CalendarEntityType type) {
  auto b = backend_;
  auto running = thread_->run([b, type] { return b->api->defaultSourceID(b->handle, type); });
  co_return co_await running;
}

Task<std::vector<SystemCalendar>> EdsCalendarStore::calendars(CalendarEntityType type) {
  auto b = backend_;
  auto running = thread_->run([b, type] { return b->api->calendars(b->handle, type); });
  co_return co_await running;
}

Task<SystemCalendar> EdsCalendarStore::createCalendar(const std::string& title, const std::string& color,
                                                      CalendarEntityType type, const std::string& sourceID,
                                                      const std::string& owner) {
  auto b = backend_;
  // freshUID() is evaluated on the main thread when the job is built.
  auto running = thread_->run([b, uid = freshUID(), title, color, type, sourceID, owner] {
    return b->api->createCalendar(b->handle, uid, title, color, type, sourceID, owner);
  });
  SystemCalendar created = co_await running;
  // Own writes go through the same debounced signal as outside changes.
  scheduleChanged();
  co_return created;
}

Task<void> EdsCalendarStore::removeCalendar(const std::string& calendarID) {
  auto b = backend_;
  auto running = thread_->run([b, calendarID] { b->api->removeCalendar(b->handle, calendarID); });
  co_await running;
  scheduleChanged();
}

Task<std::vector<CalendarEventItem>> EdsCalendarStore::events(const std::string& calendarID) {
  auto b = backend_;
  auto running = thread_->run([b, calendarID] { return b->api->events(b->handle, calendarID); });
  co_return co_await running;
}

Task<std::optional<CalendarEventItem>> EdsCalendarStore::event(const std::string& eventID) {
  auto b = backend_;
  auto running = thread_->run([b, eventID] { return b->api->event(b->handle, eventID); });
  co_return co_await running;
}

Task<std::vector<ReminderItem>> EdsCalendarStore::reminders(const std::vector<std::string>& calendarIDs) {
  auto b = backend_;
  auto running = thread_->run([b, calendarIDs] { return b->api->reminders(b->handle, calendarIDs); });
  co_return co_await running;
}

Task<SystemCalendarStore::ChangeBatch> EdsCalendarStore::apply(ChangeBatch batch) {
  auto b = backend_;
  // The batch is moved into the job and returned after apply, so the module's changes to it reach
  // the caller.
  auto running = thread_->run([b, held = std::move(batch)]() mutable {
    ChangeBatch batch = std::move(held);
    b->api->apply(b->handle, batch);
    return batch;
  });
  co_return co_await running;
}

}  // namespace quorvel
