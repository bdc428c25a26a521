// The calendar sync over real web views while the signed-in account changes: each
// account's first run comes while that account's page is still being made on its web
// data, waits for it, and writes the account's calendars; none is said to have failed.
#include <gtest/gtest.h>

#include <algorithm>

#include "NamedUsers.h"
#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "core/AccountOwner.h"
#include "core/ServiceReads.h"
#include "fakes/FakeCalendarStore.h"
#include "features/calendar/AppleCalendarSync.h"
#include "features/calendar/CalendarStoreSlot.h"

namespace quorvel::test {
namespace {

class CalendarSyncPagesTest : public ServiceTabFixture {
 protected:
  void SetUp() override {
    ServiceTabFixture::SetUp();
    named.install(service);
  }
  // The store's calendars marked for `user` of the firm.
  int calendarsOf(const std::string& user) const {
    const std::string tail = ":墨衡律师事务所:" + user;
    return static_cast<int>(std::count_if(store->calendarList.begin(), store->calendarList.end(), [&](const auto& c) {
      return c.owner.size() >= tail.size() && c.owner.compare(c.owner.size() - tail.size(), tail.size(), tail) == 0;
    }));
  }

  NamedUsers named;
  FakeCalendarStore* store = nullptr;
};

TEST_F(CalendarSyncPagesTest, EachAccountsFirstRunWaitsForItsPageAndWritesItsCalendars) {
  const std::string session = service.issueSession();
  named.users[session] = "张律师";
  ASSERT_TRUE(addWebCookie(*services, TestService::kSessionCookie, session, "127.0.0.1", 5000, true));
  model = services->browser();
  AppleCalendarSync& sync = services->calendarSync();
  auto made = std::make_unique<FakeCalendarStore>();
  store = made.get();
  services->calendarStore().setStore(std::move(made));
  auto config = sync.config.get();
  config.enabled = true;
  sync.updateConfig(config);
  auto synced = [&](const std::string& user) {
    return waitUntil([&] { return calendarsOf(user) == 4 && !sync.isSyncing.get(); }, 20000);
  };

  // The first page finishes before the account is known: its run waits for the account,
  // whose page is then made again on the account's web data.
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/dashboard"));
  show(model->activeTab());
  ASSERT_TRUE(synced("张律师")) << sync.statusText.get();
  EXPECT_EQ(sync.statusText.get().rfind("日历 ", 0), 0u) << sync.statusText.get();

  // The same cookie comes to name 李律师: the change's own run is the next account's.
  named.users[session] = "李律师";
  model->reads().refreshBadges();
  ASSERT_TRUE(synced("李律师")) << sync.statusText.get();
  EXPECT_EQ(calendarsOf("张律师"), 0);
  EXPECT_EQ(sync.statusText.get().rfind("日历 ", 0), 0u) << sync.statusText.get();
  EXPECT_EQ(logCount("[Quorvel][CAL] 同步失败"), 0);
  EXPECT_EQ(logCount("[Quorvel][CAL] 同步完成"), 2);
}

}  // namespace
}  // namespace quorvel::test
