// The system calendar's connector module: every call into Evolution Data Server,
// libical and what they bring (camel, NSS), on the store thread of the EdsCalendarStore
// that loaded it (see platform/calendar/EdsApi.h).
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "platform/calendar/EdsApi.h"
#include "platform/calendar/IcsText.h"

namespace quorvel::eds {
namespace {

// The log sink installed through kApi's first entry. While it is null, moduleLog writes to stderr.
std::atomic<void (*)(const std::string&)> logger{nullptr};

void moduleLog(const std::string& line) {
  if (auto* log = logger.load()) log(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

using Clock = std::chrono::system_clock;

template <class T>
GObjectPtr<T> own(T* p) {
  return GObjectPtr<T>::adopt(p);
}

// A GError as the AppError the store's callers catch: `what` says in Chinese what
// failed; the service's own (English) words are logged.
[[noreturn]] void throwError(GError* error, const std::string& what) {
  // The AppError is built before g_clear_error, because its code is read from the GError; a null
  // GError gives code -1.
  AppError e(errors::kCalendarService, error ? error->code : -1, what);
  moduleLog(what + "（日历服务：" + (error && error->message ? error->message : "无说明") + "）");
  g_clear_error(&error);
  throw e;
}

// The registry's bus name. Its process may end (it crashes under load); a call then
// fails, and no one asks the bus to start it again unless this client does.
constexpr const char* kRegistryBusName = "org.gnome.evolution.dataserver.Sources5";

// Asks the bus to start the registry should it have ended, so that the next try (the
// caller's retry) reaches a registry; a running one is left as it is. Blocking.
void startRegistryAgain() {
  // Any failure here is ignored: without a session bus, or when the call fails, the caller's next
  // attempt simply fails again. StartServiceByName gets flags 0 and waits up to 25000 ms.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "StartServiceByName",
                                                g_variant_new("(su)", kRegistryBusName, 0u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
}

bool isTaskList(ESource* source) { return e_source_has_extension(source, E_SOURCE_EXTENSION_TASK_LIST); }

// mktime normalises out-of-range fields, and tm_isdst -1 lets it decide whether daylight saving
// applies to that local wall time.
std::optional<Clock::time_point> localTime(int y, int m, int d, int hh, int mm, int ss) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return Clock::from_time_t(t);
}

// A DTSTART/DTEND/… property as an instant: UTC, a TZID the calendar knows, or local
// wall time (floating times and dates).
std::optional<Clock::time_point> instantOf(ECalClient* client, ICalComponent* comp, ICalPropertyKind kind,
                                           bool* isDate = nullptr) {
  // Checks run in order: a date becomes local midnight, a UTC time maps directly, a TZID the
  // client resolves is applied, and anything else is read as local wall time. isDate is written
  // only once a usable value is found.
  auto prop = own(i_cal_component_get_first_property(comp, kind));
  if (!prop) return std::nullopt;
  auto value = own(i_cal_property_get_value(prop.get()));
  if (!value) return std::nullopt;
  ICalValueKind vk = i_cal_value_isa(value.get());
  if (vk != I_CAL_DATETIME_VALUE && vk != I_CAL_DATE_VALUE) return std::nullopt;
  auto tt = own(i_cal_value_get_datetime(value.get()));
  if (!tt || i_cal_time_is_null_time(tt.get())) return std::nullopt;
  bool date = i_cal_time_is_date(tt.get());
  if (isDate) *isDate = date;
  int y = i_cal_time_get_year(tt.get()), mo = i_cal_time_get_month(tt.get()), d = i_cal_time_get_day(tt.get());
  if (date) return localTime(y, mo, d, 0, 0, 0);
  if (i_cal_time_is_utc(tt.get())) return Clock::from_time_t(i_cal_time_as_timet(tt.get()));
  // The parameter text is freed on both paths: before the zoned return, and after the lookup fails
  // or no client was given.
  gchar* tzid = i_cal_property_get_parameter_as_string(prop.get(), "TZID");
  if (tzid && client) {
    ICalTimezone* zone = nullptr;
    if (e_cal_client_get_timezone_sync(client, tzid, &zone, nullptr, nullptr) && zone) {
      g_free(tzid);
      return Clock::from_time_t(i_cal_time_as_timet_with_zone(tt.get(), zone));
    }
  }
  g_free(tzid);
  return localTime(y, mo, d, i_cal_time_get_hour(tt.get()), i_cal_time_get_minute(tt.get()),
                   i_cal_time_get_second(tt.get()));
}

std::string textOr(const gchar* s) { return s ? s : ""; }

std::optional<std::string> urlOf(ICalComponent* comp) {
  auto prop = own(i_cal_component_get_first_property(comp, I_CAL_URL_PROPERTY));
  if (!prop) return std::nullopt;
  const gchar* url = i_cal_property_get_url(prop.get());
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

// Walks the VALARMs with libical's first/next iterator on comp. Each alarm whose trigger is a
// duration yields its length in seconds; a trigger of minus fifteen minutes gives -900.
std::vector<double> alarmOffsetsOf(ICalComponent* comp) {
  std::vector<double> out;
  for (auto alarm = own(i_cal_component_get_first_component(comp, I_CAL_VALARM_COMPONENT)); alarm;
       alarm = own(i_cal_component_get_next_component(comp, I_CAL_VALARM_COMPONENT))) {
    auto prop = own(i_cal_component_get_first_property(alarm.get(), I_CAL_TRIGGER_PROPERTY));
    if (!prop) continue;
    auto trigger = own(i_cal_property_get_trigger(prop.get()));
    if (!trigger) continue;
    auto when = own(i_cal_trigger_get_time(trigger.get()));
    if (when && !i_cal_time_is_null_time(when.get())) continue;  // an absolute time is no offset
    auto d = own(i_cal_trigger_get_duration(trigger.get()));
    if (d) out.push_back(static_cast<double>(i_cal_duration_as_int(d.get())));
  }
  return out;
}

// The id joins the calendar id and the component's UID. A missing DTSTART leaves the start at the
// clock's epoch, and whether the event is all-day comes from DTSTART alone.
CalendarEventItem eventOf(ECalClient* client, const std::string& calendarID, ICalComponent* comp) {
  CalendarEventItem e;
  e.id = SystemCalendarStore::itemID(calendarID, textOr(i_cal_component_get_uid(comp)));
  e.calendarId = calendarID;
  e.title = textOr(i_cal_component_get_summary(comp));
  e.location = textOr(i_cal_component_get_location(comp));
  e.notes = textOr(i_cal_component_get_description(comp));
  e.url = urlOf(comp);
  bool date = false;
  e.start = instantOf(client, comp, I_CAL_DTSTART_PROPERTY, &date).value_or(Clock::time_point{});
  e.allDay = date;
  // Example: a one-day all-day event whose DTEND is the next day's midnight ends at 23:59:59. A
  // date DTEND equal to DTSTART would fall one second before the start, so it is clamped to the
  // start. Without a DTEND the event is instantaneous.
  if (auto end = instantOf(client, comp, I_CAL_DTEND_PROPERTY)) {
    // A date end is exclusive; the model keeps the last instant inside the event.
    e.end = date ? std::max(*end - std::chrono::seconds(1), e.start) : *end;
  } else {
    e.end = e.start;
  }
  e.alarmOffsets = alarmOffsetsOf(comp);
  return e;
}

ReminderItem reminderOf(const std::string& calendarID, ICalComponent* comp) {
  ReminderItem r;
  r.id = SystemCalendarStore::itemID(calendarID, textOr(i_cal_component_get_uid(comp)));
  r.calendarId = calendarID;
  r.title = textOr(i_cal_component_get_summary(comp));
  r.notes = textOr(i_cal_component_get_description(comp));
  r.url = urlOf(comp);
  // Only the date part of DUE is kept; a due time of day is dropped.
  if (auto prop = own(i_cal_component_get_first_property(comp, I_CAL_DUE_PROPERTY))) {
    auto due = own(i_cal_property_get_due(prop.get()));
    if (due && !i_cal_time_is_null_time(due.get()))
      r.due = DueDay{i_cal_time_get_year(due.get()), i_cal_time_get_month(due.get()), i_cal_time_get_day(due.get())};
  }
  if (auto prop = own(i_cal_component_get_first_property(comp, I_CAL_PRIORITY_PROPERTY)))
    r.priority = i_cal_property_get_priority(prop.get());
  // Either STATUS:COMPLETED or any COMPLETED property marks the reminder done, but only the
  // COMPLETED property supplies a date. A status-only completion therefore leaves completionDate
  // empty, and saveReminder stamps one on the next save.
  auto completedProp = own(i_cal_component_get_first_property(comp, I_CAL_COMPLETED_PROPERTY));
  r.completed = i_cal_component_get_status(comp) == I_CAL_STATUS_COMPLETED || completedProp;
  if (completedProp) {
    auto at = own(i_cal_property_get_completed(completedProp.get()));
    if (at && !i_cal_time_is_null_time(at.get())) r.completionDate = Clock::from_time_t(i_cal_time_as_timet(at.get()));
  }
  return r;
}

// The returned component belongs to the caller.
ICalComponent* componentFrom(const std::string& ics) {
  ICalComponent* comp = i_cal_component_new_from_string(ics.c_str());
  if (!comp) throw AppError(errors::kAppleCal, -1, "日历条目无法写入（内容无效）");
  return comp;
}

// A null error never matches, and only the calendar client's error domain is compared.
bool isError(const GError* e, int code) { return e && e->domain == E_CAL_CLIENT_ERROR && e->code == code; }


// The state behind the opaque handle that connect returns. Calendar entries are held in a
// std::map, whose nodes never move on insertion, so each entry's address can serve as the view
// signals' user data until the entry is erased.
struct Backend {
  ESourceRegistry* registry = nullptr;
  std::vector<SignalHandler> registryHandlers;
  struct Calendar {
    ECalClient* client = nullptr;
    ECalClientView* view = nullptr;
    // Objects reported before the view's "complete" signal are the calendar's initial contents and
    // trigger nothing; only later changes call notify.
    bool viewComplete = false;
    Backend* owner = nullptr;
  };
  // Connected clients keyed by calendar (source) id, opened lazily by client() and closed by
  // drop() or the destructor.
  std::map<std::string, Calendar> open;
  // Called on the store thread when something changed; posts to the main thread.
  std::function<void()> notify;

  // Every calendar is closed before the registry goes, and the registry's handlers are cleared
  // before its reference is released.
  ~Backend() {
    for (auto& [id, c] : open) close(c);
    if (registry) {
      registryHandlers.clear();
      g_object_unref(registry);
    }
  }

  // Handlers are disconnected by matching the entry's address as user data, so nothing can reach
  // the entry once it is reset or erased.
  static void close(Calendar& c) {
    if (c.view) {
      g_signal_handlers_disconnect_matched(c.view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &c);
      e_cal_client_view_stop(c.view, nullptr);
      g_object_unref(c.view);
    }
    if (c.client) g_object_unref(c.client);
    c = {};
  }

  void changed() {
    if (notify) notify();
  }

  // The unary plus turns each capture-free lambda into a plain function pointer for G_CALLBACK,
  // with `this` passed as user data. Only calendar and task-list sources trigger changed().
  void watchRegistry() {
    auto cb = +[](ESourceRegistry*, ESource* source, gpointer self) {
      if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) || isTaskList(source))
        static_cast<Backend*>(self)->changed();
    };
    for (const char* sig : {"source-added", "source-removed", "source-changed"})
      registryHandlers.emplace_back(registry, g_signal_connect(registry, sig, G_CALLBACK(cb), this));
  }

  // Throws when the registry does not know the id, which is how an unknown calendar or source
  // surfaces to callers.
  GObjectPtr<ESource> source(const std::string& id) const {
    auto s = own(e_source_registry_ref_source(registry, id.c_str()));
    if (!s) throw AppError(errors::kAppleCal, -1, "日历不存在：" + id);
    return s;
  }

  // A cached client is returned as-is. Otherwise the source's task-list extension decides between
  // a task and an event client, and the map entry is created only after the connection succeeds.
  ECalClient* client(const std::string& calendarID) {
    if (auto it = open.find(calendarID); it != open.end()) return it->second.client;
    auto src = source(calendarID);
    ECalClientSourceType type = isTaskList(src.get()) ? E_CAL_CLIENT_SOURCE_TYPE_TASKS : E_CAL_CLIENT_SOURCE_TYPE_EVENTS;
    GError* error = nullptr;
    // (guint32)-1: do not wait for the backend to report itself online (a wait blocks).
    EClient* c = e_cal_client_connect_sync(src.get(), type, static_cast<guint32>(-1), nullptr, &error);
    if (!c) throwError(error, "无法连接日历「" + std::string(e_source_get_display_name(src.get())) + "」");
    Calendar& entry = open[calendarID];
    entry.client = E_CAL_CLIENT(c);
    // A live view reports what other applications change in this calendar.
    ECalClientView* view = nullptr;
    // The "#t" query matches every object. If no view is obtained, the client still works, but
    // other applications' changes to this calendar go unreported.
    if (e_cal_client_get_view_sync(entry.client, "#t", &view, nullptr, &error) && view) {
      entry.view = view;
      auto objects = +[](ECalClientView*, gpointer, gpointer data) {
        auto* cal = static_cast<Calendar*>(data);
        // Both checks are needed: owner is null until the view is wired up, and viewComplete
        // filters out the initial load.
        if (cal->viewComplete && cal->owner) cal->owner->changed();
      };
      auto complete = +[](ECalClientView*, const GError*, gpointer data) {
        static_cast<Calendar*>(data)->viewComplete = true;
      };
      g_signal_connect(view, "objects-added", G_CALLBACK(objects), &entry);
      g_signal_connect(view, "objects-modified", G_CALLBACK(objects), &entry);
      g_signal_connect(view, "objects-removed", G_CALLBACK(objects), &entry);
      g_signal_connect(view, "complete", G_CALLBACK(complete), &entry);
      entry.owner = this;
      // A view that fails to start stays attached and is only logged; the client is returned
      // either way.
      e_cal_client_view_start(view, &error);
      if (error) {
        moduleLog(std::string("日历实时视图未能启动：") + error->message);
        g_clear_error(&error);
      }
    } else {
      g_clear_error(&error);
    }
    return entry.client;
  }

  // Closing and erasing the entry means the next client() call for this id connects afresh.
  void drop(const std::string& calendarID) {
    if (auto it = open.find(calendarID); it != open.end()) {
      close(it->second);
      open.erase(it);
    }
  }

  // Each returned component is adopted into the result, so only the list cells are freed here. A
  // read failure throws.
  std::vector<GObjectPtr<ICalComponent>> objects(const std::string& calendarID, const std::string& sexp = "#t") {
    ECalClient* c = client(calendarID);
    GSList* list = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_list_sync(c, sexp.c_str(), &list, nullptr, &error)) throwError(error, "无法读取日历");
    std::vector<GObjectPtr<ICalComponent>> out;
    for (GSList* l = list; l; l = l->next) out.push_back(own(static_cast<ICalComponent*>(l->data)));
    g_slist_free(list);
    return out;
  }
};


Backend& of(void* b) { return *static_cast<Backend*>(b); }

const char* extensionOf(CalendarEntityType type) {
  return type == CalendarEntityType::reminder ? E_SOURCE_EXTENSION_TASK_LIST : E_SOURCE_EXTENSION_CALENDAR;
}

// Creating the registry can block and honours the cancellable. On failure the AppError carries the
// service's own message, or "未知错误" when there is none. The Backend is freed through kApi's third
// entry.
void* connect(GCancellable* cancellable) {
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(cancellable, &error);
  if (!registry) {
    AppError e(errors::kCalendarService, error ? error->code : -1,
               error && error->message ? error->message : "未知错误");
    g_clear_error(&error);
    throw e;
  }
  auto* b = new Backend;
  b->registry = registry;
  return b;
}

// Stores the callback before connecting the registry signals, so a signal can never find notify
// unset.
void watch(void* b, std::function<void()> changed) {
  of(b).notify = std::move(changed);
  of(b).watchRegistry();
}

// The listing is discarded; the answer is true whenever the backend holds a registry.
bool requestAccess(void* p, CalendarEntityType type) {
  Backend& b = of(p);
  GList* list = e_source_registry_list_sources(b.registry, extensionOf(type));
  g_list_free_full(list, g_object_unref);
  return b.registry != nullptr;
}

// The "local-stub" parent comes first when the registry has it. Every enabled collection with its
// calendar part enabled follows, each typed calDAV.
std::vector<CalendarSource> sources(void* p) {
  Backend& b = of(p);
  std::vector<CalendarSource> out;
  // The local parent, then accounts (collections) that hold calendars.
  if (auto local = own(e_source_registry_ref_source(b.registry, "local-stub")))
    out.push_back({"local-stub", textOr(e_source_get_display_name(local.get())), CalendarSourceType::local});
  GList* list = e_source_registry_list_enabled(b.registry, E_SOURCE_EXTENSION_COLLECTION);
  for (GList* l = list; l; l = l->next) {
    auto* s = E_SOURCE(l->data);
    auto* coll = static_cast<ESourceCollection*>(e_source_get_extension(s, E_SOURCE_EXTENSION_COLLECTION));
    if (!e_source_collection_get_calendar_enabled(coll)) continue;
    out.push_back({textOr(e_source_get_uid(s)), textOr(e_source_get_display_name(s)), CalendarSourceType::calDAV});
  }
  g_list_free_full(list, g_object_unref);
  return out;
}

// Answers with the parent of the default calendar or task list. A default with no parent, or an
// empty one, gives nothing.
std::optional<std::string> defaultSourceID(void* p, CalendarEntityType type) {
  Backend& b = of(p);
  auto def = own(type == CalendarEntityType::reminder ? e_source_registry_ref_default_task_list(b.registry)
                                                       : e_source_registry_ref_default_calendar(b.registry));
  if (!def) return std::nullopt;
  const gchar* parent = e_source_get_parent(def.get());
  if (!parent || !*parent) return std::nullopt;
  return std::string(parent);
}

// Only enabled sources of the entity type are listed. A calendar counts as writable unless its
// backend or parent belongs to contacts, weather or webcal.
std::vector<SystemCalendar> calendars(void* p, CalendarEntityType type) {
  Backend& b = of(p);
  const char* ext = extensionOf(type);
  std::vector<SystemCalendar> out;
  GList* list = e_source_registry_list_enabled(b.registry, ext);
  for (GList* l = list; l; l = l->next) {
    auto* s = E_SOURCE(l->data);
    auto* sel = static_cast<ESourceSelectable*>(e_source_get_extension(s, ext));
    gchar* color = e_source_selectable_dup_color(sel);
    std::string backendName = textOr(e_source_backend_get_backend_name(E_SOURCE_BACKEND(sel)));
    std::string parent = textOr(e_source_get_parent(s));
    SystemCalendar c;
    c.id = textOr(e_source_get_uid(s));
    c.title = textOr(e_source_get_display_name(s));
    c.colorHex = color ? color : "";
    g_free(color);
    // Birthdays, weather and web subscriptions cannot take our items.
    c.writable = backendName != "contacts" && backendName != "weather" && backendName != "webcal" &&
                 parent != "webcal-stub" && parent != "weather-stub" && parent != "contacts-stub";
    c.entityType = type;
    c.sourceId = parent;
    // The owner is the resource identity that createCalendar writes, read only where the source
    // carries the resource extension.
    if (e_source_has_extension(s, E_SOURCE_EXTENSION_RESOURCE)) {
      gchar* identity =
          e_source_resource_dup_identity(E_SOURCE_RESOURCE(e_source_get_extension(s, E_SOURCE_EXTENSION_RESOURCE)));
      c.owner = textOr(identity);
      g_free(identity);
    }
    out.push_back(std::move(c));
  }
  g_list_free_full(list, g_object_unref);
  return out;
}

// The parent is looked up first, so an unknown sourceID throws before anything is created. The uid
// comes from the caller.
SystemCalendar createCalendar(void* p, const std::string& uid, const std::string& title, const std::string& color,
                              CalendarEntityType type, const std::string& sourceID, const std::string& owner) {
  Backend& b = of(p);
  const char* ext = extensionOf(type);
  auto parent = b.source(sourceID);
  GError* error = nullptr;
  // A fresh UID every time: a removed source's data comes back when its UID is reused.
  auto scratch = own(e_source_new_with_uid(uid.c_str(), nullptr, &error));
  if (!scratch) throwError(error, "无法创建日历");
  e_source_set_display_name(scratch.get(), title.c_str());
  e_source_set_parent(scratch.get(), sourceID.c_str());
  auto* sel = static_cast<ESourceSelectable*>(e_source_get_extension(scratch.get(), ext));
  e_source_selectable_set_color(sel, color.c_str());
  e_source_selectable_set_selected(sel, TRUE);
  // The mark that lets a later start know the calendar as its own when its record
  // was lost (kept in the source's file with the source).
  if (!owner.empty())
    e_source_resource_set_identity(
        E_SOURCE_RESOURCE(e_source_get_extension(scratch.get(), E_SOURCE_EXTENSION_RESOURCE)), owner.c_str());
  // A parent that is a collection means an account, so the account's server creates the calendar.
  // Otherwise the source is a "local" backend committed straight to the registry.
  bool remote = e_source_has_extension(parent.get(), E_SOURCE_EXTENSION_COLLECTION);
  if (remote) {
    if (!e_source_remote_create_sync(parent.get(), scratch.get(), nullptr, &error)) throwError(error, "无法创建日历");
  } else {
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(sel), "local");
    if (!e_source_registry_commit_source_sync(b.registry, scratch.get(), nullptr, &error))
      throwError(error, "无法创建日历");
  }
  // The registry announces the new source on this thread's context.
  gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  // Waits up to five seconds, pumping this thread's main context, until the registry reports the
  // new uid. For a remote parent the loop ends after the first lookup.
  while (!own(e_source_registry_ref_source(b.registry, uid.c_str())) && g_get_monotonic_time() < until) {
    if (remote) break;  // the account names the calendar itself; found on the next listing
    g_main_context_iteration(g_main_context_get_thread_default(), FALSE);
    g_usleep(10000);
  }
  // The result is built from the arguments and is always writable, whether or not the registry
  // reported the source in time.
  return SystemCalendar{uid, title, color, true, type, sourceID, owner};
}

void removeCalendar(void* p, const std::string& calendarID) {
  Backend& b = of(p);
  auto src = b.source(calendarID);
  // The cached client and view are closed before the source goes away.
  b.drop(calendarID);
  GError* error = nullptr;
  // Sources that allow remote deletion are deleted on their server; all others are removed
  // locally.
  auto remove = [&error](ESource* source) {
    return e_source_get_remote_deletable(source) ? e_source_remote_delete_sync(source, nullptr, &error)
                                                 : e_source_remove_sync(source, nullptr, &error);
  };
  bool ok = remove(src.get());
  // Only a D-Bus error, meaning the registry process is gone, leads to the retry loop. Other
  // errors go straight to the throw below.
  if (!ok && error && error->domain == G_DBUS_ERROR) {
    // The registry ended and is started again: once this thread has heard it come back,
    // the source answers there, and the removal is asked again (for a few seconds).
    startRegistryAgain();
    const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!ok && error && error->domain == G_DBUS_ERROR && g_get_monotonic_time() < until) {
      g_clear_error(&error);
      // Each round pumps pending events for about 200 ms, sleeping 10 ms whenever none are ready,
      // then retries with a fresh reference to the source if the restarted registry knows it
      // again.
      const gint64 next = g_get_monotonic_time() + G_USEC_PER_SEC / 5;
      while (g_get_monotonic_time() < next) {
        if (!g_main_context_iteration(g_main_context_get_thread_default(), FALSE)) g_usleep(10000);
      }
      auto again = own(e_source_registry_ref_source(b.registry, calendarID.c_str()));
      ok = remove(again ? again.get() : src.get());
    }
  }
  // Once retries are spent, the registry is asked to start again so that a later call finds it,
  // and then the error is thrown.
  if (!ok) {
    startRegistryAgain();
    throwError(error, "无法删除日历");
  }
}

// The client is opened here so instantOf can resolve TZIDs against this calendar. Only VEVENT
// components are kept.
std::vector<CalendarEventItem> events(void* p, const std::string& calendarID) {
  Backend& b = of(p);
  std::vector<CalendarEventItem> out;
  ECalClient* c = b.client(calendarID);
  for (auto& comp : b.objects(calendarID))
    if (i_cal_component_isa(comp.get()) == I_CAL_VEVENT_COMPONENT) out.push_back(eventOf(c, calendarID, comp.get()));
  return out;
}

// Three cases give nothing rather than an error: an id without a calendar part, a calendar the
// registry does not know, and an item the calendar does not hold. Every other failure throws.
std::optional<CalendarEventItem> event(void* p, const std::string& eventID) {
  Backend& b = of(p);
  auto parts = SystemCalendarStore::splitItemID(eventID);
  if (!parts) return std::nullopt;
  if (!own(e_source_registry_ref_source(b.registry, parts->first.c_str()))) return std::nullopt;
  ECalClient* c = b.client(parts->first);
  ICalComponent* comp = nullptr;
  GError* error = nullptr;
  if (!e_cal_client_get_object_sync(c, parts->second.c_str(), nullptr, &comp, nullptr, &error)) {
    if (isError(error, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND)) {
      g_clear_error(&error);
      return std::nullopt;
    }
    throwError(error, "无法读取日历");
  }
  // Adopting the component releases it after eventOf has read it.
  auto owned = own(comp);
  return eventOf(c, parts->first, comp);
}

// Calendars are read in the order given, keeping VTODOs only. A failure in any of them throws, and
// the items already read are discarded.
std::vector<ReminderItem> reminders(void* p, const std::vector<std::string>& calendarIDs) {
  Backend& b = of(p);
  std::vector<ReminderItem> out;
  for (const auto& id : calendarIDs)
    for (auto& comp : b.objects(id))
      if (i_cal_component_isa(comp.get()) == I_CAL_VTODO_COMPONENT) out.push_back(reminderOf(id, comp.get()));
  return out;
}

// Runs in two passes. The batch is first collapsed into each id's final state, in order of first
// appearance; those states are then grouped per calendar into removals, creations and
// modifications.
void apply(void* p, const SystemCalendarStore::ChangeBatch& batch) {
  Backend* b = &of(p);
  // The final state of each item: its last save, or a removal.
  struct Final {
    std::string calendar, uid, ics;
    bool remove = false, isNew = false;
  };
  std::map<std::string, Final> finals;
  std::vector<std::string> order;
  // Ids without a calendar part are skipped. A later state replaces an earlier one, but the item
  // stays new unless it is removed. Example: a new save followed by another save is still created,
  // using the second text, while a new save followed by a removal becomes a removal.
  auto put = [&](const std::string& id, Final f) {
    auto parts = SystemCalendarStore::splitItemID(id);
    if (!parts) return;
    f.calendar = parts->first;
    f.uid = parts->second;
    auto [it, inserted] = finals.try_emplace(id, f);
    if (inserted) order.push_back(id);
    else {
      bool wasNew = it->second.isNew;
      it->second = f;
      it->second.isNew = f.isNew || (wasNew && !f.remove);
    }
  };
  for (const auto& c : batch) {
    // A move records the removal of the old id before the save under the new id.
    if (!c.previousID.empty()) put(c.previousID, Final{{}, {}, {}, true, false});
    switch (c.kind) {
      case SystemCalendarStore::Change::saveEvent: {
        auto uid = SystemCalendarStore::splitItemID(c.event.id)->second;
        // Times are written in UTC and all-day events as dates, so no zone has to be
        // registered with the calendar first.
        put(c.event.id, Final{{}, {}, IcsText::eventBlock(c.event, uid), false, c.isNew});
        break;
      }
      case SystemCalendarStore::Change::saveReminder: {
        auto uid = SystemCalendarStore::splitItemID(c.reminder.id)->second;
        put(c.reminder.id, Final{{}, {}, IcsText::todoBlock(c.reminder, uid), false, c.isNew});
        break;
      }
      case SystemCalendarStore::Change::removeEvent: put(c.id, Final{{}, {}, {}, true, false}); break;
    }
  }
  // Per calendar: one create call, one modify call, one remove call.
  std::map<std::string, std::vector<const Final*>> creates, modifies, removes;
  // Every id in order has an entry in finals. Buckets are keyed by calendar id, and within a
  // bucket items keep their first-appearance order.
  for (const auto& id : order) {
    const Final& f = finals[id];
    (f.remove ? removes : f.isNew ? creates : modifies)[f.calendar].push_back(&f);
  }
  // Prepending and then reversing keeps the items in order while building the list in linear time.
  auto components = [](const std::vector<const Final*>& items) {
    GSList* list = nullptr;
    for (const Final* f : items) list = g_slist_prepend(list, componentFrom(f->ics));
    return g_slist_reverse(list);
  };
  auto freeComponents = [](GSList* list) { g_slist_free_full(list, g_object_unref); };
  // Creates a single item. If its id already exists in the calendar, the item is written over with
  // a modify instead.
  auto createOne = [&](ECalClient* c, const Final* f) {
    GSList* one = components({f});
    GError* error = nullptr;
    bool ok = e_cal_client_create_objects_sync(c, one, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error);
    if (!ok && isError(error, E_CAL_CLIENT_ERROR_OBJECT_ID_ALREADY_EXISTS)) {
      g_clear_error(&error);
      ok = e_cal_client_modify_objects_sync(c, one, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
    }
    freeComponents(one);
    if (!ok) throwError(error, "无法写入日历");
  };
  // Removals run first for every calendar. Each id has no recurrence id, so with E_CAL_OBJ_MOD_ALL
  // the whole item goes.
  for (auto& [calendar, items] : removes) {
    ECalClient* c = b->client(calendar);
    GSList* ids = nullptr;
    for (const Final* f : items) ids = g_slist_prepend(ids, e_cal_component_id_new(f->uid.c_str(), nullptr));
    GError* error = nullptr;
    if (!e_cal_client_remove_objects_sync(c, ids, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, &error)) {
      // One missing item fails the call: remove the others one by one.
      g_clear_error(&error);
      for (GSList* l = ids; l; l = l->next) {
        // A one-cell list on the stack lets each id be removed alone without allocating.
        GSList one{l->data, nullptr};
        if (!e_cal_client_remove_objects_sync(c, &one, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, &error)) {
          bool missing = isError(error, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND);
          if (!missing) {
            // The ids are freed before throwing. Items that are already missing are skipped
            // instead.
            g_slist_free_full(ids, reinterpret_cast<GDestroyNotify>(e_cal_component_id_free));
            throwError(error, "无法删除日历条目");
          }
          g_clear_error(&error);
        }
      }
    }
    g_slist_free_full(ids, reinterpret_cast<GDestroyNotify>(e_cal_component_id_free));
  }
  for (auto& [calendar, items] : creates) {
    ECalClient* c = b->client(calendar);
    GSList* list = components(items);
    GError* error = nullptr;
    bool ok = e_cal_client_create_objects_sync(c, list, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error);
    freeComponents(list);
    // On any batch failure, each item is created alone through createOne, so existing ids become
    // modifies and a genuinely failing item throws its own error.
    if (!ok) {
      g_clear_error(&error);
      for (const Final* f : items) createOne(c, f);
    }
  }
  for (auto& [calendar, items] : modifies) {
    ECalClient* c = b->client(calendar);
    GSList* list = components(items);
    GError* error = nullptr;
    bool ok = e_cal_client_modify_objects_sync(c, list, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
    freeComponents(list);
    if (ok) continue;
    // Only a not-found failure is retried item by item; an item that is still not found is created
    // instead.
    if (!isError(error, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND)) throwError(error, "无法写入日历");
    g_clear_error(&error);
    // An item removed elsewhere meanwhile is written anew.
    for (const Final* f : items) {
      GSList* one = components({f});
      bool done = e_cal_client_modify_objects_sync(c, one, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
      freeComponents(one);
      if (done) continue;
      if (!isError(error, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND)) throwError(error, "无法写入日历");
      g_clear_error(&error);
      createOne(c, f);
    }
  }
}

// The entries follow the order of EdsApi's members. The first installs the logger, and the third
// frees the Backend that connect allocated.
const EdsApi kApi{
    [](void (*log)(const std::string&)) { logger.store(log); },
    connect,
    [](void* b) { delete static_cast<Backend*>(b); },
    watch,
    requestAccess,
    sources,
    defaultSourceID,
    calendars,
    createCalendar,
    removeCalendar,
    events,
    event,
    reminders,
    apply,
};

}  // namespace

// The exported, unmangled entry point of the module. It returns the address of the static table,
// which stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const EdsApi* quorvel_eds_api() { return &kApi; }

}  // namespace quorvel::eds
