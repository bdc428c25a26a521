// The calendar sync's records in their own store: the move out of a settings file
// written by the client that kept them there, the store's round trip, a store that
// cannot be used or read whole, the settings file's size, and the settled ids' look-ups.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

#include "LegacySyncSettings.h"
#include "MainLoopTurns.h"
#include "SqliteDamage.h"
#include "TestChains.h"
#include "TestEnv.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "core/AccountOwner.h"
#include "features/calendar/CalendarItems.h"
#include "features/calendar/CalendarSyncRecords.h"
#include "platform/UserDefaults.h"
#include "platform/calendar/SyncRecordDb.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvel::test::spawn;
using StringMap = CalendarSyncRecords::StringMap;

class SyncRecordsTest : public ::testing::Test {
 protected:
  test::TempHome home;
  fs::path settingsFile = home.configHome() / "Quorvel" / "legacy.json";
  fs::path storeFile = SyncRecordDb::standardFile();
  std::vector<std::string> lines;

  void SetUp() override { setLogSink([this](const std::string& l) { lines.push_back(l); }); }
  void TearDown() override { setLogSink({}); }

  void writeSettings(const std::string& text) {
    fs::create_directories(settingsFile.parent_path());
    std::ofstream(settingsFile) << text;
  }
  json settingsOnDisk() {
    std::ifstream in(settingsFile);
    return json::parse(in);
  }
  bool logged(const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  static void expectFixtureRecords(const CalendarSyncRecords& r) {
    EXPECT_EQ(r.eventIDs(), (StringMap{{"deadline-101@quorvel", "EV-1"}, {"hearing-7@quorvel", "EV-2"},
                                       {"overdue-3@quorvel", "EV-3"}}));
    EXPECT_EQ(r.eventFingerprints(), (StringMap{{"deadline-101@quorvel", "f1a2"}, {"hearing-7@quorvel", "b3c4"},
                                                {"overdue-3@quorvel", "d5e6"}}));
    EXPECT_EQ(r.ownCalendars(), (std::vector<std::string>{"cal-hearing", "cal-deadline", "cal-overdue", "list-todo"}));
    EXPECT_EQ(r.settledIDs().ids(), (std::vector<std::int64_t>{101, 205, 9007199254740993LL}));
    EXPECT_EQ(r.lastSyncedAccount(), "墨衡律师事务所:张律师");
  }
};

TEST_F(SyncRecordsTest, TodaysSettingsFileMovesIntoTheStoreOnceAndKeepsItsSettings) {
  writeSettings(test::kSettingsWithSyncRecords);
  {
    UserDefaults defaults(settingsFile);
    CalendarSyncRecords records(defaults, storeFile);
    records.flush();
    expectFixtureRecords(records);
    EXPECT_FALSE(records.storeFailure());
    drainMainLoop();
    defaults.flush();
  }
  EXPECT_TRUE(logged("[Quorvel][CAL] 同步记录已从设置文件移入"));
  EXPECT_TRUE(fs::exists(storeFile));
  // The records left the settings file; its settings stayed.
  json after = settingsOnDisk();
  for (const char* key : CalendarSyncRecords::settingsKeys()) EXPECT_FALSE(after.contains(key)) << key;
  EXPECT_EQ(after["serverURL"], "https://law.example.cn");
  EXPECT_EQ(after["apple.calendar.sync.config.v1"]["enabled"], true);
  // The older client's reminder map is kept in the store as it was.
  EXPECT_EQ(SyncRecordDb(storeFile).load().legacyReminderMap, R"({"101":"R-101"})");

  // A second start reads the store and moves nothing.
  lines.clear();
  UserDefaults again(settingsFile);
  CalendarSyncRecords reopened(again, storeFile);
  reopened.flush();
  expectFixtureRecords(reopened);
  drainMainLoop();
  EXPECT_FALSE(logged("移入"));
  again.flush();
  EXPECT_EQ(settingsOnDisk(), after);
}

TEST_F(SyncRecordsTest, EveryRecordSurvivesARestartAndChangesReplaceWhatWasThere) {
  UserDefaults& defaults = home.defaults();
  {
    CalendarSyncRecords records(defaults, storeFile);
    records.storeEvents({{"a", "EV-A"}, {"b", "EV-B"}, {"c", "EV-C"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    records.setOwnCalendars({"cal-1", "cal-2"});
    records.storeSettled(CalendarItems::SettledIDs({7, 8, 9}), {});
    records.rememberSyncedAccount("澄川律师事务所:李律师");
    records.rememberSyncedAccount(":");  // no account: ignored
    // A run changes one, drops one and adds one.
    records.storeEvents({{"a", "EV-A"}, {"b", "EV-B2"}, {"d", "EV-D"}}, {{"a", "1"}, {"b", "2b"}, {"d", "4"}});
  }
  {
    CalendarSyncRecords records(defaults, storeFile);
    records.flush();
    EXPECT_EQ(records.eventIDs(), (StringMap{{"a", "EV-A"}, {"b", "EV-B2"}, {"d", "EV-D"}}));
    EXPECT_EQ(records.eventFingerprints(), (StringMap{{"a", "1"}, {"b", "2b"}, {"d", "4"}}));
    EXPECT_EQ(records.ownCalendars(), (std::vector<std::string>{"cal-1", "cal-2"}));
    EXPECT_EQ(records.settledIDs().ids(), (std::vector<std::int64_t>{7, 8, 9}));
    EXPECT_EQ(records.lastSyncedAccount(), "澄川律师事务所:李律师");
    // Clearing forgets the items and the settled ids, not the calendars or the account.
    records.forgetWrittenItems();
    records.flush();
  }
  CalendarSyncRecords records(defaults, storeFile);
  records.flush();
  EXPECT_TRUE(records.eventIDs().empty());
  EXPECT_TRUE(records.eventFingerprints().empty());
  EXPECT_TRUE(records.settledIDs().ids().empty());
  EXPECT_EQ(records.ownCalendars().size(), 2u);
  EXPECT_EQ(records.lastSyncedAccount(), "澄川律师事务所:李律师");
  // Nothing of it went into the settings file.
  defaults.flush();
  for (const char* key : CalendarSyncRecords::settingsKeys()) EXPECT_FALSE(defaults.object(key)) << key;
}

// Over the account's owner: what was written for an account lives in its session. What
// came in under no account passes to the first account; a change leaves the next
// session and the store's file without the last account's items, settled ids and key,
// the calendars staying on record for their clean-up; and the account coming back finds
// none of its earlier session.
TEST_F(SyncRecordsTest, AnAccountsRecordsLiveInItsSessionAndLeaveTheFileAtAChange) {
  const std::string zhang = "墨衡律师事务所:张律师", li = "澄川律师事务所:李律师";
  UserDefaults& defaults = home.defaults();
  AccountOwner owner(defaults);
  auto expectNoAccount = [](const CalendarSyncRecords& r) {
    EXPECT_TRUE(r.eventIDs().empty());
    EXPECT_TRUE(r.eventFingerprints().empty());
    EXPECT_TRUE(r.settledIDs().ids().empty());
    EXPECT_EQ(r.lastSyncedAccount(), "");
  };
  {
    CalendarSyncRecords records(defaults, storeFile, &owner);
    records.flush();
    records.storeEvents({{"a", "EV-A"}}, {{"a", "1"}});
    records.setOwnCalendars({"cal-1"});
    records.storeSettled(CalendarItems::SettledIDs({7}), {});
    records.rememberSyncedAccount(zhang);
    owner.signedInAs(zhang);
    EXPECT_EQ(records.eventIDs(), (StringMap{{"a", "EV-A"}}));
    EXPECT_EQ(records.settledIDs().ids(), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(records.lastSyncedAccount(), zhang);

    owner.signedInAs(li);
    expectNoAccount(records);
    EXPECT_EQ(records.ownCalendars(), (std::vector<std::string>{"cal-1"}));
    records.flush();
    const SyncRecordSet onDisk = SyncRecordDb(storeFile).load();
    EXPECT_TRUE(onDisk.eventIDs.empty());
    EXPECT_TRUE(onDisk.settled.empty());
    EXPECT_EQ(onDisk.lastAccount, "");
    EXPECT_EQ(onDisk.ownCalendars, (std::vector<std::string>{"cal-1"}));

    records.storeEvents({{"b", "EV-B"}}, {{"b", "2"}});
    records.rememberSyncedAccount(li);
    owner.signedInAs(zhang);
    expectNoAccount(records);
  }
}

TEST_F(SyncRecordsTest, AStoreThatCannotBeUsedFailsLoudlyAndTheSettingsKeepTheRecords) {
  // A damaged file, and a folder where the file should be.
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "damaged" : "unwritable");
    lines.clear();
    fs::remove_all(storeFile);
    fs::create_directories(storeFile.parent_path());
    if (kind == 0) std::ofstream(storeFile) << std::string(4096, 'x');
    else fs::create_directories(storeFile);
    writeSettings(test::kSettingsWithSyncRecords);
    {
      UserDefaults defaults(settingsFile);
      CalendarSyncRecords records(defaults, storeFile);
      records.flush();
      ASSERT_TRUE(records.storeFailure());
      expectFixtureRecords(records);
      // Changes still land somewhere: in the settings file, as before.
      records.rememberSyncedAccount("澄川律师事务所:李律师");
      drainMainLoop();
      defaults.flush();
    }
    EXPECT_TRUE(logged("[Quorvel][CAL] 同步记录库无法打开")) << (lines.empty() ? "" : lines.back());
    EXPECT_TRUE(logged("同步记录仍保存在设置文件中"));
    json after = settingsOnDisk();
    EXPECT_EQ(after["apple.cal.eventMap.v1"]["hearing-7@quorvel"], "EV-2");
    EXPECT_EQ(after["apple.cal.writtenBack.v1"], json::array({101, 205, 9007199254740993LL}));
    EXPECT_EQ(after["apple.cal.lastAccount.v1"], "澄川律师事务所:李律师");
  }
}

// A store that opens but cannot be read whole, wherever the damage lies: nothing of it
// is taken for the whole. It is kept beside itself as it was, a new store takes its
// place, the user is told, and the records are to be found again by the next run, also
// after a restart, until they are stored.
TEST_F(SyncRecordsTest, AStoreThatCannotBeReadWholeIsSetAsideAndItsRecordsFoundAgain) {
  UserDefaults& defaults = home.defaults();
  const fs::path folder = storeFile.parent_path();
  auto keptFiles = [&] {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind("calendar-sync.sqlite.damaged-", 0) == 0) kept.push_back(entry.path());
    return kept;
  };
  auto readBytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  const std::vector<Damage> damages{
      {"events", [&] { test::damageSqlitePage(storeFile, test::sqliteRootPage(storeFile, "events")); }},
      {"own_calendars", [&] { test::damageSqlitePage(storeFile, test::sqliteRootPage(storeFile, "own_calendars")); }},
      {"meta", [&] { test::damageSqlitePage(storeFile, test::sqliteRootPage(storeFile, "meta")); }},
      // The newest settled ids only, on the table's last page: the first ones still read.
      {"settled, last page",
       [&] {
         int last = test::sqlitePageCount(storeFile);
         ASSERT_NE(last, test::sqliteRootPage(storeFile, "settled"));
         test::damageSqlitePage(storeFile, last);
       }},
      {"settled, a row of text", [&] { test::sqliteExec(storeFile, "INSERT INTO settled VALUES(100000, 'x')"); }},
  };
  // One damage each; a failed assertion ends that one only.
  auto check = [&](const Damage& damage) {
    SCOPED_TRACE(damage.what);
    lines.clear();
    fs::remove_all(folder);
    {
      CalendarSyncRecords records(defaults, storeFile);
      records.storeEvents({{"a", "EV-A"}, {"b", "EV-B"}}, {{"a", "1"}, {"b", "2"}});
      records.setOwnCalendars({"cal-1", "cal-2"});
      records.rememberSyncedAccount("墨衡律师事务所:张律师");
      std::vector<std::int64_t> settled(CalendarItems::SettledIDs::kLimit);
      std::iota(settled.begin(), settled.end(), 1);
      records.storeSettled(CalendarItems::SettledIDs(settled), {});  // last: its pages end the file
    }
    damage.apply();
    const std::string damagedBytes = readBytes(storeFile);
    {
      CalendarSyncRecords records(defaults, storeFile);
      std::vector<std::string> told;
      auto telling = records.signalSetAside().connect([&](const std::string& notice) { told.push_back(notice); });
      records.flush();
      EXPECT_FALSE(records.storeFailure());
      EXPECT_TRUE(records.eventIDs().empty());
      EXPECT_TRUE(records.eventFingerprints().empty());
      EXPECT_TRUE(records.ownCalendars().empty());
      EXPECT_TRUE(records.settledIDs().ids().empty());
      EXPECT_EQ(records.lastSyncedAccount(), "");
      EXPECT_TRUE(records.rebuildingEvents());
      EXPECT_TRUE(records.rebuildingSettled());
      drainMainLoop();
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].rfind("同步记录无法完整读取，已另存为 calendar-sync.sqlite.damaged-", 0), 0u) << told[0];
      EXPECT_NE(told[0].find("不删除任何日程"), std::string::npos);
    }
    EXPECT_TRUE(logged("[Quorvel][CAL] 同步记录库无法完整读取（同步记录读取失败："));
    // Kept as it was, beside the new store.
    auto kept = keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readBytes(kept[0]), damagedBytes);
    EXPECT_THROW(SyncRecordDb(kept[0]).load(), AppError);

    // A restart before any run still has the records to find again; storing them ends that.
    {
      CalendarSyncRecords records(defaults, storeFile);
      records.flush();
      EXPECT_TRUE(records.rebuildingEvents());
      EXPECT_TRUE(records.rebuildingSettled());
      records.storeEvents({{"a", "EV-A2"}}, {{"a", "1"}});
      EXPECT_FALSE(records.rebuildingEvents());
      EXPECT_TRUE(records.rebuildingSettled());
    }
    {
      CalendarSyncRecords records(defaults, storeFile);
      records.flush();
      EXPECT_FALSE(records.rebuildingEvents());
      EXPECT_TRUE(records.rebuildingSettled());
      records.storeSettled(CalendarItems::SettledIDs({4}), {});
    }
    CalendarSyncRecords records(defaults, storeFile);
    records.flush();
    EXPECT_FALSE(records.rebuildingSettled());
    EXPECT_EQ(records.eventIDs(), (StringMap{{"a", "EV-A2"}}));
    EXPECT_EQ(records.settledIDs().ids(), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(keptFiles().size(), 1u);
  };
  for (const auto& damage : damages) check(damage);
}

// Goes on once the records are read, saying what they hold then.
Task<void> awaitRecords(const CalendarSyncRecords& records, std::vector<std::string>& events, std::string name) {
  auto loading = records.whenLoaded();
  co_await loading;
  events.push_back(name + "|" + records.lastSyncedAccount());
}

// A slow read of the store holds nothing on the main thread: its timers fire meanwhile
// and nothing wakes it to ask whether the read ended. An account change meanwhile is
// applied once the records are read, a read of them fails, and whoever awaits them goes
// on once, in the order they came, with the change applied.
TEST_F(SyncRecordsTest, TheMainLoopGoesOnWhileTheStoreIsReadAndItsWaitersGoOnOnceInOrder) {
  UserDefaults& defaults = home.defaults();
  {
    CalendarSyncRecords records(defaults, storeFile);
    records.rememberSyncedAccount("墨衡律师事务所:张律师");
    records.storeEvents({{"a", "EV-A"}}, {{"a", "1"}});
  }
  drainMainLoop();
  // The read stops at the profile's file until the disk below writes it.
  const fs::path profile = CalendarSyncRecords::profileFile(storeFile);
  fs::remove(profile);
  ASSERT_EQ(mkfifo(profile.c_str(), 0600), 0);
  std::atomic<bool> release{false};
  bool releasedByTheLoop = false;
  std::thread disk([&] {
    // Bounded: a main thread held by the read lets it go on all the same, late.
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    releasedByTheLoop = release;
    std::ofstream(profile) << "slow-profile\n";
  });

  AccountOwner owner(defaults);
  owner.signedInAs("墨衡律师事务所:张律师");
  CalendarSyncRecords records(defaults, storeFile, &owner);
  std::vector<std::string> events;
  spawn(awaitRecords(records, events, "first"));
  spawn(awaitRecords(records, events, "second"));
  int turnsBeforeTick = -1;
  std::string readBeforeLoad;
  test::TurnWatch turns;
  postToMainAfter(200, [&] {
    turnsBeforeTick = turns.count();
    events.push_back("tick");
    owner.signedInAs("澄川律师事务所:李律师");
    try {
      readBeforeLoad = "read: " + records.lastSyncedAccount();
    } catch (const AppError& e) {
      readBeforeLoad = e.message;
    }
    release = true;
  });
  // Blocking in its poll as the client does; a slow wake-up only bounds a failure.
  const guint guard = g_timeout_add(1000, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::scaledWait(10000));
  while (events.size() < 3 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(guard);
  disk.join();

  EXPECT_TRUE(releasedByTheLoop) << "the main loop stood still while the store was read";
  EXPECT_LE(turnsBeforeTick, 2) << "the main loop was woken to ask whether the read ended";
  EXPECT_EQ(events, (std::vector<std::string>{"tick", "first|", "second|"}));
  EXPECT_EQ(readBeforeLoad, "同步记录尚在读取，请稍后再试");
  drainMainLoop();
  EXPECT_EQ(events.size(), 3u) << "a waiter went on twice";
  EXPECT_EQ(records.profileId(), "slow-profile");
  EXPECT_EQ(records.lastSyncedAccount(), "");
  EXPECT_TRUE(records.eventIDs().empty());
  records.flush();
  fs::remove(profile);
  CalendarSyncRecords reread(defaults, storeFile);
  reread.flush();
  EXPECT_EQ(reread.lastSyncedAccount(), "");
  EXPECT_TRUE(reread.eventIDs().empty());
}

TEST_F(SyncRecordsTest, TheSettingsFileStaysSmallWhateverTheCalendarHolds) {
  UserDefaults& defaults = home.defaults();
  CalendarSyncRecords records(defaults, storeFile);
  StringMap ids, fps;
  for (int i = 0; i < 20000; ++i) {
    std::string uid = "deadline-" + std::to_string(i) + "@quorvel";
    ids[uid] = "cal/" + std::to_string(i);
    fps[uid] = "第" + std::to_string(i) + "号|1767225600|1767229200|0|12|1";
  }
  records.storeEvents(ids, fps);
  std::vector<std::int64_t> settled(5000);
  for (int i = 0; i < 5000; ++i) settled[i] = i;
  records.storeSettled(CalendarItems::SettledIDs(settled), {});
  records.flush();
  defaults.set("serverURL", "https://law.example.cn");
  defaults.flush();
  EXPECT_LT(fs::file_size(defaults.file()), 64u * 1024);
  EXPECT_EQ(SyncRecordDb(storeFile).load().eventIDs.size(), 20000u);
}

TEST(SyncRecordChanges, OnlyWhatChangedIsWritten) {
  StringMap ids{{"a", "1"}, {"b", "2"}, {"c", "3"}}, fps{{"a", "x"}, {"b", "y"}, {"c", "z"}};
  StringMap ids2{{"a", "1"}, {"b", "2"}, {"d", "4"}}, fps2{{"a", "x"}, {"b", "y2"}, {"d", "w"}};
  std::vector<SyncRecordDb::EventRow> upserts;
  std::vector<std::string> removals;
  eventChanges(ids, fps, ids2, fps2, upserts, removals);
  std::vector<std::string> set;
  for (const auto& r : upserts) set.push_back(r.uid);
  std::sort(set.begin(), set.end());
  EXPECT_EQ(set, (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(removals, (std::vector<std::string>{"c"}));
}

// The linear list the hashed one replaced, as the reference.
struct LinearSettled {
  std::vector<std::int64_t> ids;
  bool contains(std::int64_t id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
  void add(std::int64_t id) {
    if (!contains(id)) ids.push_back(id);
  }
};

TEST(SettledIDsLookups, HashedLookupsGiveTheListsAnswers) {
  std::mt19937 random(40);
  std::uniform_int_distribution<std::int64_t> pick(1, 3000);
  std::vector<std::int64_t> start;
  for (int i = 0; i < 1500; ++i) start.push_back(pick(random));  // with repeats
  CalendarItems::SettledIDs hashed(start);
  LinearSettled linear;
  for (auto id : start) linear.add(id);
  EXPECT_EQ(hashed.ids(), linear.ids);
  for (int i = 0; i < 2000; ++i) {
    std::int64_t id = pick(random);
    ASSERT_EQ(hashed.contains(id), linear.contains(id)) << id;
    if (i % 3 == 0) {
      hashed.add(id);
      linear.add(id);
    }
  }
  EXPECT_EQ(hashed.ids(), linear.ids);
  // Trimming keeps the same ids, and a trimmed list still answers.
  std::vector<std::int64_t> stillPresent(linear.ids.begin(), linear.ids.begin() + 20);
  auto kept = hashed.trimmed(stillPresent);
  EXPECT_EQ(kept.size(), CalendarItems::SettledIDs::kLimit);
  CalendarItems::SettledIDs reread(kept);
  for (auto id : stillPresent) EXPECT_TRUE(reread.contains(id)) << id;
  EXPECT_FALSE(reread.contains(linear.ids[25]));
}

TEST(SettledIDsLookups, LogTagsAreFoundAsBefore) {
  using CalendarItems::extractLogID;
  EXPECT_EQ(extractLogID(std::string("说明\n[quorvel:log:123]")), 123);
  EXPECT_EQ(extractLogID(std::string("[quorvel:log:]x[quorvel:log:12a][quorvel:log:77]")), 77);
  EXPECT_EQ(extractLogID(std::string("[quorvel:log:5] [quorvel:log:6]")), 5);
  EXPECT_FALSE(extractLogID(std::string("[quorvel:log:42")));
  EXPECT_FALSE(extractLogID(std::string("quorvel:log:42]")));
  EXPECT_FALSE(extractLogID(std::nullopt));
  EXPECT_FALSE(extractLogID(std::string("[quorvel:log:99999999999999999999999]")));
}

}  // namespace
}  // namespace quorvel
