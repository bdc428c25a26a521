/*
 * Runs the shared calendar store contract against both the fake store and the SQLite store, then
 * checks what only the SQLite store does. Each SQLite calendar is mirrored to an .ics file that
 * ICSParser reads back with every field intact, removing a calendar deletes its file, and the
 * database outlives the store object. A database lacking the owner column is upgraded on opening
 * without losing calendars, and a data path that is a file makes operations fail with an error
 * instead of crashing. await and runToEnd drive the store's tasks to their results.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CalendarStoreContract.h"
#include "SqliteDamage.h"
#include "TestEnv.h"
#include "features/calendar/ICSParser.h"
#include "fakes/FakeCalendarStore.h"
#include "platform/calendar/SqliteCalendarStore.h"

namespace quorvel::test {
namespace {

// Each SQLite case gets its own folder, removed with the case's temporary home.
std::unique_ptr<TempHome>& sqliteHome() {
  // Each makeSqlite call replaces this, so the previous case's TempHome, and its folder, is
  // destroyed when the next store is made; the last one lasts until the program ends.
  static std::unique_ptr<TempHome> home;
  return home;
}

std::unique_ptr<SystemCalendarStore> makeSqlite() {
  sqliteHome() = std::make_unique<TempHome>();
  return std::make_unique<SqliteCalendarStore>(sqliteHome()->dataHome() / "Quorvel");
}

// Both instantiations run the same contract cases, named after each maker by storeMakerName.
INSTANTIATE_TEST_SUITE_P(Fake, CalendarStoreContract,
                         ::testing::Values(StoreMaker{"Fake", [] { return std::make_unique<FakeCalendarStore>(); }}),
                         storeMakerName);
INSTANTIATE_TEST_SUITE_P(Sqlite, CalendarStoreContract, ::testing::Values(StoreMaker{"Sqlite", makeSqlite}),
                         storeMakerName);

TEST(SqliteCalendarStore, WritesEachCalendarAsAnIcsFileThatTheFeedReaderReadsBack) {
  TempHome home;
  SqliteCalendarStore store(home.dataHome() / "Quorvel");
  auto cal = await(store.createCalendar("开庭", "#2563EB", CalendarEntityType::event, SqliteCalendarStore::kLocalSourceID));
  std::map<std::string, CalendarEventItem> written;
  for (int i = 0; i < 500; ++i) {
    auto e = sampleEvent(cal.id, i);
    // saveEvent returns the event's full item id; its second part, from splitItemID, is the key
    // matched against each UID in the .ics file.
    e.id = store.saveEvent(e);
    written[SystemCalendarStore::splitItemID(e.id)->second] = e;
  }
  // The file is read only after commit(), once all 500 events have been written.
  await(store.commit());

  auto file = await(store.icsFile(cal.id));
  // The file is named after the calendar's title.
  EXPECT_EQ(file.filename(), "开庭.ics");
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto events = ICSParser::parse(text);
  ASSERT_EQ(events.size(), 500u);
  for (const auto& e : events) {
    ASSERT_TRUE(written.count(e.uid)) << e.uid;
    const auto& w = written[e.uid];
    EXPECT_EQ(e.summary, w.title);
    EXPECT_EQ(e.location, w.location);
    EXPECT_EQ(e.description, w.notes);
    // A missing url is compared as an empty string.
    EXPECT_EQ(e.urlString, w.url.value_or(""));
    EXPECT_EQ(e.isAllDay, w.allDay);
    EXPECT_EQ(e.startDate, w.start);
    EXPECT_EQ(e.endDate, w.end);
    EXPECT_EQ(e.alarmOffsets, w.alarmOffsets);
  }

  // A second calendar of the same title gets a file of its own; removal deletes the file.
  auto twin = await(store.createCalendar("开庭", "#2563EB", CalendarEntityType::event, SqliteCalendarStore::kLocalSourceID));
  auto twinFile = await(store.icsFile(twin.id));
  EXPECT_NE(twinFile, file);
  EXPECT_TRUE(std::filesystem::exists(twinFile));
  await(store.removeCalendar(cal.id));
  EXPECT_FALSE(std::filesystem::exists(file));

  // The database outlives the store object.
  SqliteCalendarStore reopened(home.dataHome() / "Quorvel");
  auto cals = await(reopened.calendars(CalendarEntityType::event));
  ASSERT_EQ(cals.size(), 1u);
  EXPECT_EQ(cals[0].id, twin.id);
}

// A store written before calendars carried their maker's mark opens with its calendars
// unmarked; those made now keep the mark across a reopening.
TEST(SqliteCalendarStore, AStoreWithoutMarksGainsThemAndKeepsItsCalendars) {
  TempHome home;
  const auto folder = home.dataHome() / "Quorvel";
  std::string old;
  {
    SqliteCalendarStore store(folder);
    old = await(store.createCalendar("开庭", "#2563EB", CalendarEntityType::event, SqliteCalendarStore::kLocalSourceID)).id;
  }
  // The column is dropped while no store is open, to imitate a database written before calendars
  // carried an owner.
  sqliteExec(folder / "calendars.sqlite", "ALTER TABLE calendars DROP COLUMN owner;");
  {
    SqliteCalendarStore store(folder);
    auto cals = await(store.calendars(CalendarEntityType::event));
    ASSERT_EQ(cals.size(), 1u);
    EXPECT_EQ(cals[0].id, old);
    // The older calendar reads back with an empty owner.
    EXPECT_EQ(cals[0].owner, "");
    await(store.createCalendar("法定期限", "#D97706", CalendarEntityType::event, SqliteCalendarStore::kLocalSourceID,
                               "quorvel-calendar-sync:墨衡律师事务所:张律师"));
  }
  SqliteCalendarStore reopened(folder);
  auto cals = await(reopened.calendars(CalendarEntityType::event));
  ASSERT_EQ(cals.size(), 2u);
  // The calendar made after the upgrade keeps its owner across a reopening and is listed second.
  EXPECT_EQ(cals[1].owner, "quorvel-calendar-sync:墨衡律师事务所:张律师");
}

TEST(SqliteCalendarStore, AnUnusableFolderFailsEveryOperationWithoutCrashing) {
  TempHome home;
  auto blocked = home.root() / "file-not-folder";
  // A regular file sits where the store expects a folder.
  writeFile(blocked, "x");
  SqliteCalendarStore store(blocked);
  // Access is refused, and listing calendars fails with an error in the "File" domain.
  EXPECT_FALSE(await(store.requestAccess(CalendarEntityType::event)));
  auto out = runToEnd(store.calendars(CalendarEntityType::event));
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->domain, "File");
}

}  // namespace
}  // namespace quorvel::test
