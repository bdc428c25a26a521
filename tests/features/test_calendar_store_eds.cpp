// The system calendar store over Evolution Data Server, inside the private session
// bus of the display wrapper: the registry and the calendar factory start there by
// D-Bus activation.
#include <gtest/gtest.h>
#include <libecal/libecal.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>

#include "TestEnv.h"
#include "CalendarStoreContract.h"
#include "CalendarSyncFixture.h"
#include "SqliteDamage.h"
#include "platform/calendar/SyncRecordDb.h"
#include "features/calendar/CalendarItems.h"
#include "features/calendar/ICSParser.h"
#include "platform/calendar/SqliteCalendarStore.h"
#include "base/AppError.h"
#include "base/Log.h"
#include "platform/calendar/CalendarStoreFactory.h"
#include "platform/calendar/EdsCalendarStore.h"

namespace quorvel::test {
namespace {

// EDS services started by activation inherit the bus's environment: no desktop
// settings daemon and no GVfs in a test session.
void prepareEdsEnvironment() {
  static bool done = false;
  if (done) return;
  done = true;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_TRUE(bus) << (error ? error->message : "");
  GVariantBuilder env;
  g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&env, "{ss}", "GSETTINGS_BACKEND", "memory");
  g_variant_builder_add(&env, "{ss}", "GIO_USE_VFS", "local");
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                g_variant_new("(a{ss})", &env), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                nullptr, &error);
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  g_object_unref(bus);
}

std::unique_ptr<SystemCalendarStore> makeEds() {
  prepareEdsEnvironment();
  // The first start of the services on a fresh bus takes a few seconds.
  return await(EdsCalendarStore::open(30000), 40000);
}

INSTANTIATE_TEST_SUITE_P(Eds, CalendarStoreContract, ::testing::Values(StoreMaker{"Eds", makeEds}), storeMakerName);

// A second EDS client, as the desktop's task application is: it ticks a reminder off.
void completeInAnotherClient(const std::string& listID, const std::string& uid) {
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  ASSERT_TRUE(registry) << (error ? error->message : "");
  ESource* source = e_source_registry_ref_source(registry, listID.c_str());
  ASSERT_TRUE(source);
  EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, static_cast<guint32>(-1),
                                              nullptr, &error);
  ASSERT_TRUE(client) << (error ? error->message : "");
  ICalComponent* comp = nullptr;
  ASSERT_TRUE(e_cal_client_get_object_sync(E_CAL_CLIENT(client), uid.c_str(), nullptr, &comp, nullptr, &error));
  i_cal_component_set_status(comp, I_CAL_STATUS_COMPLETED);
  ICalTime* now = i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone());
  i_cal_component_take_property(comp, i_cal_property_new_completed(now));
  g_object_unref(now);
  EXPECT_TRUE(e_cal_client_modify_object_sync(E_CAL_CLIENT(client), comp, E_CAL_OBJ_MOD_ALL,
                                              E_CAL_OPERATION_FLAG_NONE, nullptr, &error))
      << (error ? error->message : "");
  g_clear_error(&error);
  g_object_unref(comp);
  g_object_unref(client);
  g_object_unref(source);
  g_object_unref(registry);
}

TEST(EdsCalendarStore, AReminderCompletedByAnotherClientIsSignalledWithinFiveSeconds) {
  auto store = makeEds();
  auto sources = await(store->sources());
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources.front().type, CalendarSourceType::local);
  auto list = await(store->createCalendar("墨衡台待办", "#7C3AED", CalendarEntityType::reminder, sources.front().id));
  ReminderItem r;
  r.calendarId = list.id;
  r.title = "提交证据";
  r.notes = "[quorvel:log:8401]";
  r.due = DueDay{2026, 3, 18};
  r.priority = 1;
  r.id = store->saveReminder(r);
  int changed = 0;
  auto c = store->changed().connect([&] { ++changed; });
  await(store->commit());
  // Our own write comes back through the live view as well; let it settle.
  runMainLoopUntil([&] { return changed >= 2; }, 3000);
  runMainLoopUntil([] { return false; }, 300);

  changed = 0;
  completeInAnotherClient(list.id, SystemCalendarStore::splitItemID(r.id)->second);
  EXPECT_TRUE(waitUntil([&] { return changed > 0; }, 5000));
  auto read = await(store->reminders({list.id}));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].completed);
  EXPECT_TRUE(read[0].completionDate);
  c.disconnect();
}

// The events of a calendar as a second EDS client (the desktop's calendar) reads them.
std::vector<std::string> summariesInAnotherClient(const std::string& calendarID) {
  std::vector<std::string> out;
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  EXPECT_TRUE(registry);
  if (!registry) return out;
  ESource* source = e_source_registry_ref_source(registry, calendarID.c_str());
  EClient* client = source ? e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                                       nullptr, &error)
                           : nullptr;
  GSList* comps = nullptr;
  if (client && e_cal_client_get_object_list_as_comps_sync(E_CAL_CLIENT(client), "#t", &comps, nullptr, &error))
    for (GSList* l = comps; l; l = l->next) {
      auto* text = e_cal_component_get_summary(E_CAL_COMPONENT(l->data));
      if (text) out.push_back(e_cal_component_text_get_value(text)), e_cal_component_text_free(text);
    }
  e_client_util_free_object_slist(comps);
  g_clear_error(&error);
  if (client) g_object_unref(client);
  if (source) g_object_unref(source);
  g_object_unref(registry);
  return out;
}

class EdsCalendarSyncTest : public CalendarSyncRunTest {
 public:
  EdsCalendarSyncTest() : CalendarSyncRunTest(makeEds()) {}
};

TEST_F(EdsCalendarSyncTest, TheFeedReachesTheDesktopCalendarAndACompletionReachesTheServiceOnce) {
  sync->setTiming({8000, 1800, 60000});
  run(true);
  ASSERT_EQ(sync->statusText.get().rfind("日历 ", 0), 0u) << sync->statusText.get();
  auto calendars = await(slot->store()->calendars(CalendarEntityType::event));
  auto hearing = std::find_if(calendars.begin(), calendars.end(),
                              [](auto& c) { return c.title == CalendarItems::kHearingCalendar; });
  ASSERT_NE(hearing, calendars.end());
  auto summaries = summariesInAnotherClient(hearing->id);
  EXPECT_EQ(summaries.size(), 3u);
  EXPECT_NE(std::find(summaries.begin(), summaries.end(), "开庭：张三诉李四合同纠纷"), summaries.end());

  // Unchanged feed: 304 and no write.
  run(false);
  EXPECT_EQ(sync->statusText.get().rfind("已是最新（无变更）", 0), 0u);

  // The desktop's task application ticks deadline 6201 off.
  sync->startObservingStore();
  drainMainLoop();
  auto lists = await(slot->store()->calendars(CalendarEntityType::reminder));
  auto list = std::find_if(lists.begin(), lists.end(), [](auto& c) { return c.title == CalendarItems::kReminderList; });
  ASSERT_NE(list, lists.end());
  auto reminders = await(slot->store()->reminders({list->id}));
  auto it = std::find_if(reminders.begin(), reminders.end(),
                         [](auto& r) { return CalendarItems::extractLogID(r.notes) == 6201; });
  ASSERT_NE(it, reminders.end());
  completeInAnotherClient(list->id, SystemCalendarStore::splitItemID(it->id)->second);
  ASSERT_TRUE(service.waitForRequest("/api/mark_todo_done/6201", scaledWait(5000)));
  EXPECT_TRUE(waitUntil([&] { return sync->writeBackCount.get() == 1; }, 5000));
  // Its own change coming back through the live view posts nothing a second time.
  runMainLoopUntil([] { return false; }, 2500);
  EXPECT_EQ(service.requestsTo("/api/mark_todo_done/6201").size(), 1u);
  EXPECT_EQ(sync->writeBackCount.get(), 1);
  await(sync->clearAllSyncedData(true));
}

// The record of the calendars the sync made cannot be written (the disk is full): the
// sync says so and stops before any item goes into them; once the record can be
// written the next run takes the calendars it made, and there is one set.
TEST_F(EdsCalendarSyncTest, ARecordOfItsCalendarsThatCannotBeWrittenStopsTheSyncAndIsSaid) {
  records->flush();
  const auto file = SyncRecordDb::standardFile();
  sqliteExec(file, "CREATE TRIGGER full BEFORE INSERT ON own_calendars BEGIN SELECT RAISE(ABORT, 'database or disk "
                   "is full'); END;");
  run(true);
  EXPECT_EQ(sync->statusText.get().rfind("同步暂停：无法记下本客户端创建的日历", 0), 0u) << sync->statusText.get();
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步记录写入失败："), 1);
  auto hearings = [&] {
    std::vector<SystemCalendar> out;
    for (const auto& c : await(slot->store()->calendars(CalendarEntityType::event)))
      if (c.title == CalendarItems::kHearingCalendar) out.push_back(c);
    return out;
  };
  ASSERT_EQ(hearings().size(), 1u);
  EXPECT_TRUE(summariesInAnotherClient(hearings()[0].id).empty()) << "items went into an unrecorded calendar";

  sqliteExec(file, "DROP TRIGGER full;");
  run(true);
  ASSERT_EQ(sync->statusText.get().rfind("日历 ", 0), 0u) << sync->statusText.get();
  auto now = hearings();
  ASSERT_EQ(now.size(), 1u) << "a second set of calendars was made";
  EXPECT_EQ(summariesInAnotherClient(now[0].id).size(), 3u);
  const auto& own = records->ownCalendars();
  EXPECT_NE(std::find(own.begin(), own.end(), now[0].id), own.end());
  await(sync->clearAllSyncedData(true));
}

// A first user's calendars that an earlier client of this profile made before it knew
// the account (marked for none, on the profile's record): the next user's run removes
// them, and the desktop's calendar shows one set with that user's hearings only.
TEST_F(EdsCalendarSyncTest, AnotherUserSeesNoneOfTheHearingsMadeBeforeTheAccountWasKnown) {
  SystemCalendarStore* s = slot->store();
  auto sources = await(s->sources());
  ASSERT_FALSE(sources.empty());
  const SystemCalendar earlier = await(s->createCalendar(CalendarItems::kHearingCalendar, "#2563EB",
                                                         CalendarEntityType::event, sources.front().id,
                                                         CalendarSyncState::kCalendarMarkPrefix));
  records->setOwnCalendars({earlier.id});
  CalendarEventItem first;
  first.calendarId = earlier.id;
  first.title = "开庭：张律师的案件";
  first.start = localDay(1) + std::chrono::hours(9);
  first.end = first.start + std::chrono::hours(1);
  s->saveEvent(first);
  await(s->commit());

  signIn(kAccountB);
  run(true);
  ASSERT_EQ(sync->statusText.get().rfind("日历 ", 0), 0u) << sync->statusText.get();
  std::vector<SystemCalendar> hearings;
  for (const auto& c : await(s->calendars(CalendarEntityType::event)))
    if (c.title == CalendarItems::kHearingCalendar) hearings.push_back(c);
  ASSERT_EQ(hearings.size(), 1u) << "the first user's calendar stayed beside the new one";
  EXPECT_EQ(hearings[0].owner, CalendarSyncState::calendarMark(records->profileId(), "澄川律师事务所:李律师"));
  auto summaries = summariesInAnotherClient(hearings[0].id);
  EXPECT_EQ(summaries.size(), 3u);
  EXPECT_EQ(std::find(summaries.begin(), summaries.end(), first.title), summaries.end());
  await(sync->clearAllSyncedData(true));
}

// How many calendars and task lists the calendar service holds marked for `account`, as
// another client of it (the desktop's calendar) lists them.
class MarkedSources {
 public:
  MarkedSources() {
    GError* error = nullptr;
    registry_ = e_source_registry_new_sync(nullptr, &error);
    EXPECT_TRUE(registry_) << (error ? error->message : "");
    g_clear_error(&error);
  }
  ~MarkedSources() {
    if (registry_) g_object_unref(registry_);
  }
  int count(const std::string& account) const {
    if (!registry_) return -1;
    const std::string tail = ":" + account;
    int n = 0;
    GList* sources = e_source_registry_list_sources(registry_, E_SOURCE_EXTENSION_RESOURCE);
    for (GList* l = sources; l; l = l->next) {
      auto* source = E_SOURCE(l->data);
      if (!e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) &&
          !e_source_has_extension(source, E_SOURCE_EXTENSION_TASK_LIST))
        continue;
      auto* resource = E_SOURCE_RESOURCE(e_source_get_extension(source, E_SOURCE_EXTENSION_RESOURCE));
      const char* identity = e_source_resource_get_identity(resource);
      std::string mark = identity ? identity : "";
      if (CalendarSyncState::isClientMark(mark) && mark.size() >= tail.size() &&
          mark.compare(mark.size() - tail.size(), tail.size(), tail) == 0)
        ++n;
    }
    g_list_free_full(sources, g_object_unref);
    return n;
  }

 private:
  ESourceRegistry* registry_ = nullptr;
};

// The next account signs in: the last one's calendars leave the desktop's calendar at
// once, as the calendar service itself lists them, and the next one's follow.
TEST_F(EdsCalendarSyncTest, AnAccountChangeRemovesTheLastAccountsCalendarsFromTheDesktopAtOnce) {
  run(true);
  ASSERT_EQ(sync->statusText.get().rfind("日历 ", 0), 0u) << sync->statusText.get();
  MarkedSources desktop;
  const std::string a = "墨衡律师事务所:张律师", b = "澄川律师事务所:李律师";
  ASSERT_TRUE(waitUntil([&] { return desktop.count(a) == 4; }, 10000)) << desktop.count(a);

  signIn(kAccountB);
  EXPECT_TRUE(waitUntil([&] { return desktop.count(a) == 0; }, 20000)) << desktop.count(a);
  ASSERT_TRUE(waitUntil([&] { return desktop.count(b) == 4 && !sync->isSyncing.get(); }, 30000))
      << desktop.count(b) << " " << sync->statusText.get();
  EXPECT_EQ(desktop.count(a), 0);
  EXPECT_EQ(sync->statusText.get().rfind("日历 ", 0), 0u) << sync->statusText.get();
  await(sync->clearAllSyncedData(true));
}

// EDS took the sync's calendars but their record never reached the disk (it was full):
// the next start knows them by the mark they carry for this client and account and
// makes no second set; the user's own calendar of the same title and another
// account's start are left to themselves.
constexpr const char* kRegistryName = "org.gnome.evolution.dataserver.Sources5";

// The registry's bus name has a process behind it.
bool registryRuns() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kRegistryName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// Ends the registry process that owns its bus name, as a crash would.
void killRegistry() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.gnome.evolution.dataserver.Sources5"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  g_object_unref(bus);
  ASSERT_TRUE(reply);
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  ASSERT_GT(pid, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([] { return !registryRuns(); }, 10000)) << "the registry outlived its end";
}

// The registry ended while the last account's calendars were being removed: the removal
// starts it again and, once this client has heard it come back, removes the calendar
// there, at once. Nothing else in the session asks for the registry.
TEST(EdsCalendarStore, ARemovalThatMetAnEndedRegistryIsMadeOnceItComesBack) {
  auto store = makeEds();
  auto sources = await(store->sources());
  ASSERT_FALSE(sources.empty());
  auto cal = await(store->createCalendar("墨衡台开庭", "#2563EB", CalendarEntityType::event, sources.front().id));
  killRegistry();
  EXPECT_NO_THROW(await(store->removeCalendar(cal.id)));
  auto left = await(store->calendars(CalendarEntityType::event));
  EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const SystemCalendar& c) { return c.id == cal.id; }));
}

// The registry ends just as the next account signs in: the last account's calendars are
// gone from the desktop, as a client that asks the service afresh lists them, and the
// next account's are written.
TEST_F(EdsCalendarSyncTest, AnEndedRegistryIsNotTakenForCalendarsRemovedAtAnAccountChange) {
  sync->setTiming({50, 150, 60000, 200});
  run(true);
  ASSERT_EQ(sync->statusText.get().rfind("日历 ", 0), 0u) << sync->statusText.get();
  const std::string a = "墨衡律师事务所:张律师", b = "澄川律师事务所:李律师";
  {
    MarkedSources desktop;
    ASSERT_TRUE(waitUntil([&] { return desktop.count(a) == 4; }, 10000)) << desktop.count(a);
  }
  // A run ends in one of these lines; the next account's is awaited by its own.
  auto runsEnded = [&] {
    return countContaining(lines, "[Quorvel][CAL] 同步完成") + countContaining(lines, "[Quorvel][CAL] 同步失败");
  };
  auto ended = runsEnded();
  killRegistry();
  signIn(kAccountB);
  // The registry started again sometimes ends once more on its own (its warnings say
  // so) while the next account's calendars are made: the sync says it failed, and the
  // user's 立即同步 writes them. Each look asks a registry client made afresh, which
  // lists what the service holds.
  bool written = false;
  for (int attempt = 0; attempt < 3 && !written; ++attempt) {
    if (attempt > 0) {
      ended = runsEnded();
      run(true);
    }
    ASSERT_TRUE(waitUntil([&] { return !sync->isSyncing.get() && runsEnded() > ended; }, 60000))
        << sync->statusText.get();
    MarkedSources desktop;
    written = waitUntil([&] { return desktop.count(b) == 4; }, 10000);
  }
  EXPECT_TRUE(written) << sync->statusText.get();
  runMainLoopUntil([] { return false; }, 1000);
  MarkedSources desktop;
  EXPECT_EQ(desktop.count(a), 0);
  EXPECT_EQ(desktop.count(b), 4);
  await(sync->clearAllSyncedData(true));
}

TEST(EdsCalendarStore, CalendarsWhoseRecordWasLostAreKnownByTheirMarkAndNotMadeTwice) {
  TempHome home;
  UserDefaults defaults{home.configHome() / "Quorvel" / "defaults.json"};
  CalendarStoreSlot slot;
  slot.setStore(makeEds());
  SystemCalendarStore* s = slot.store();
  ASSERT_NE(s, nullptr);
  AppleCalendarSync::Config c;
  c.includeRoutinesInCalendar = true;
  c.foldBusyDeadlines = false;
  const auto items = CalendarItems::prepare(ICSParser::parse(generatedCalendarFeed(6)), c);
  auto sources = await(s->sources());
  auto local = std::find_if(sources.begin(), sources.end(),
                            [](auto& src) { return src.type == CalendarSourceType::local; });
  ASSERT_NE(local, sources.end());
  const SystemCalendar users =
      await(s->createCalendar(CalendarItems::kHearingCalendar, "#336699", CalendarEntityType::event, local->id));
  auto titles = [&] {
    std::map<std::string, int> n;
    for (const auto& cal : await(s->calendars(CalendarEntityType::event))) ++n[cal.title];
    return n;
  };
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };

  std::vector<std::string> made;
  std::map<std::string, int> first;
  {
    CalendarSyncRecords records(defaults, home.root() / "first-start.db");
    records.rememberSyncedAccount("101:alice");
    CalendarWriter writer(slot, records);
    EXPECT_EQ(await(writer.applyEventsToCalendar(items), 60000), 6);
    made = sorted(records.ownCalendars());
    first = titles();
  }
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(std::count(made.begin(), made.end(), users.id), 0) << "the user's calendar was taken";
  EXPECT_EQ(first[CalendarItems::kHearingCalendar], 2);

  // The next start, its record of them lost.
  CalendarSyncRecords records(defaults, home.root() / "next-start.db");
  records.rememberSyncedAccount("101:alice");
  CalendarWriter writer(slot, records);
  await(writer.applyEventsToCalendar(items), 60000);
  EXPECT_EQ(titles(), first) << "a second set of calendars was made";
  EXPECT_EQ(sorted(records.ownCalendars()), made);
  EXPECT_TRUE(await(s->events(users.id)).empty()) << "the user's calendar took the sync's items";

  // Another account's start does not take them for its own.
  CalendarSyncRecords other(defaults, home.root() / "other-account.db");
  other.rememberSyncedAccount("101:bob");
  CalendarWriter otherWriter(slot, other);
  await(otherWriter.applyEventsToCalendar(items), 60000);
  for (const auto& id : other.ownCalendars()) EXPECT_EQ(std::count(made.begin(), made.end(), id), 0);

  await(otherWriter.clearAllSyncedData());
  await(writer.clearAllSyncedData());
  await(s->removeCalendar(users.id));
}

// 2,000 feed events written from scratch, then again with 1 % changed: the figures go to
// the test's output; the second pass must rewrite exactly the changed events.
void benchmarkSync(const char* name, std::unique_ptr<SystemCalendarStore> store) {
  TempHome home;
  UserDefaults defaults{home.configHome() / "Quorvel" / "defaults.json"};
  CalendarStoreSlot slot;
  CalendarSyncRecords records(defaults);
  records.rememberSyncedAccount("101:alice");
  CalendarWriter sync(slot, records);
  auto* s = store.get();
  slot.setStore(std::move(store));
  AppleCalendarSync::Config c;
  c.includeRoutinesInCalendar = true;
  c.foldBusyDeadlines = false;
  auto items = CalendarItems::prepare(ICSParser::parse(generatedCalendarFeed(2000)), c);
  ASSERT_EQ(items.size(), 2000u);
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  auto t0 = Clock::now();
  EXPECT_EQ(await(sync.applyEventsToCalendar(items), 300000), 2000);
  auto t1 = Clock::now();
  for (int i = 0; i < 2000; i += 100) items[i].summary += "（改期）";
  int changes = 0;
  auto counting = s->changed().connect([&] { ++changes; });
  EXPECT_EQ(await(sync.applyEventsToCalendar(items), 300000), 2000);
  auto t2 = Clock::now();
  counting.disconnect();
  EXPECT_GE(changes, 1);
  auto calendars = await(s->calendars(CalendarEntityType::event));
  size_t total = 0, rewritten = 0;
  for (const auto& cal : calendars)
    for (const auto& e : await(s->events(cal.id))) {
      ++total;
      if (e.title.find("（改期）") != std::string::npos) ++rewritten;
    }
  EXPECT_EQ(total, 2000u);
  EXPECT_EQ(rewritten, 20u);
  std::cout << "[bench] " << name << ": 2000 events from scratch " << ms(t1 - t0) << " ms, re-sync with 1 % changed "
            << ms(t2 - t1) << " ms\n";
  await(sync.clearAllSyncedData());
}

TEST(CalendarSyncBenchmark, TwoThousandEventsEachBackend) {
  benchmarkSync("in-memory", std::make_unique<FakeCalendarStore>());
  TempHome sqliteHome;
  benchmarkSync("SQLite", std::make_unique<SqliteCalendarStore>(sqliteHome.dataHome() / "Quorvel"));
  benchmarkSync("EDS", makeEds());
}

// The store the factory opens with `options`, and what it logged meanwhile.
std::unique_ptr<SystemCalendarStore> openLogged(const CalendarStoreOptions& options, std::vector<std::string>& lines,
                                                unsigned ms) {
  ScopedLogSink sink([&](const std::string& l) { lines.push_back(l); });
  return await(openSystemCalendarStore(options), ms);
}

TEST(CalendarStoreFactory, ChoosesEdsWhenItAnswersAndLogsTheBackend) {
  prepareEdsEnvironment();
  std::vector<std::string> lines;
  CalendarStoreOptions options;
  options.edsTimeoutMs = 30000;
  auto store = openLogged(options, lines, 40000);
  EXPECT_EQ(store->backend(), CalendarBackend::eds);
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 日历存储：Evolution 数据服务"), 1);
}

TEST(CalendarStoreFactory, FallsBackToTheSqliteStoreWhenEdsIsMute) {
  std::vector<std::string> lines;
  CalendarStoreOptions options;
  options.edsTimeoutMs = 1;  // no registry answers that fast
  auto store = openLogged(options, lines, 10000);
  EXPECT_EQ(store->backend(), CalendarBackend::sqlite);
  // Its own time-out ended the wait, not an answer of the registry, however late.
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 日历存储：本地日历存储"), 1);
  EXPECT_EQ(countContaining(lines, "（Evolution 数据服务不可用：未在规定时间内应答）"), 1);
}

// A registry that refuses at once (no session bus to reach it on): the service's own
// words go to the log only, the store's failure says in Chinese what failed, and the
// sync goes on with the SQLite store.
TEST(CalendarStoreFactory, FallsBackToTheSqliteStoreWhenEdsRefusesAndLogsTheServicesWords) {
  TempHome home;
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string kept = bus ? bus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.root() / "no-bus").string()).c_str(), 1);
  std::vector<std::string> lines;
  CalendarStoreOptions options;
  options.edsTimeoutMs = 30000;
  auto store = openLogged(options, lines, 40000);
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->backend(), CalendarBackend::sqlite);
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 日历服务未能连接（日历服务："), 1);
  EXPECT_EQ(countContaining(lines, "（Evolution 数据服务不可用：连接失败）"), 1);
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 日历存储：本地日历存储"), 1);
}

// The connector module is loaded when the store is first opened; one that cannot be
// loaded leaves the sync on the SQLite store, and the log says why in Chinese.
TEST(CalendarStoreFactory, FallsBackToTheSqliteStoreAndSaysSoWhenTheConnectorCannotBeLoaded) {
  std::vector<std::string> lines;
  CalendarStoreOptions options;
  options.edsModule = "libquorvel-no-such-connector.so";
  auto store = openLogged(options, lines, 10000);
  EXPECT_EQ(store->backend(), CalendarBackend::sqlite);
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 日历存储：本地日历存储"), 1);
  EXPECT_EQ(countContaining(lines, "（日历组件无法加载：找不到 libquorvel-no-such-connector.so）"), 1);
}

}  // namespace
}  // namespace quorvel::test
