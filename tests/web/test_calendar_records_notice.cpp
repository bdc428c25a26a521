// The calendar sync's record store found damaged at a start: set aside and rebuilt, and
// the user told so, with what happens next, where they look: the sync's status line and
// a desktop notification, or an alert in the window where no notification service answers.
#include <gtest/gtest.h>

#include <optional>

#include "FakeNotificationServer.h"
#include "ServiceTabFixture.h"
#include "SqliteDamage.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "features/calendar/AppleCalendarSync.h"
#include "features/calendar/CalendarSyncRecords.h"
#include "fakes/FakeDialogs.h"
#include "platform/calendar/SyncRecordDb.h"

namespace quorvel::test {
namespace {

TEST(CalendarRecordsNotice, ADamagedRecordStoreIsToldWithWhatHappensNext) {
  for (bool server : {true, false}) {
    SCOPED_TRACE(server ? "with a notification service" : "without one");
    TempHome home;
    const auto file = SyncRecordDb::standardFile();
    {
      CalendarSyncRecords records(home.defaults());
      records.storeEvents({{"hearing-1", "EV-1"}}, {{"hearing-1", "1"}});
      records.storeSettled(CalendarItems::SettledIDs({1, 2, 3}), {});
      records.flush();
    }
    damageSqlitePage(file, sqliteRootPage(file, "settled"));

    std::optional<FakeNotificationServer> notifications;
    if (server) {
      notifications.emplace();
      ASSERT_TRUE(notifications->serve());
    }
    FakeDialogs dialogs;
    AppServices::Parts parts;
    parts.dialogs = &dialogs;
    auto services = makeTestServices(home.defaults(), parts);
    services->browser();  // the calendar's parts, with the records, are made with the workspace

    const std::string next = "下次同步将与日历逐项比对重建记录";
    std::string title, text;
    if (server) {
      ASSERT_TRUE(waitUntil([&] { return !notifications->notifies.empty(); }, 10000));
      title = notifications->notifies[0].summary;
      text = notifications->notifies[0].body;
      EXPECT_TRUE(dialogs.shown.empty());
    } else {
      ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty(); }, 10000));
      title = dialogs.shown[0].title;
      text = dialogs.shown[0].text;
    }
    EXPECT_EQ(title, "日历同步记录已另存，将自动重建");
    EXPECT_EQ(text.rfind("同步记录无法完整读取，已另存为 calendar-sync.sqlite.damaged-", 0), 0u) << text;
    EXPECT_NE(text.find(next), std::string::npos) << text;
    EXPECT_EQ(services->calendarSync().statusText.get(), text);
    services.reset();
    drainMainLoop();
  }
}

}  // namespace
}  // namespace quorvel::test
