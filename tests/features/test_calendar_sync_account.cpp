// The calendar sync at a change of signed-in account, at the switch, and between two
// profiles writing into one desktop calendar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "CalendarSyncFixture.h"
#include "core/AuditLog.h"
#include "features/calendar/CalendarItems.h"
#include "platform/calendar/SyncRecordDb.h"

namespace quorvel::test {
namespace {

namespace CI = CalendarItems;

const char* kMarkA = "墨衡律师事务所:张律师";
const char* kMarkB = "澄川律师事务所:李律师";

// A feed of one hearing with none of the demo feed's titles or places.
std::string feedOfB() {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:hearing-9500\r\nDTSTART;VALUE=DATE:20260320\r\n"
         "SUMMARY:开庭：李律师的案件\r\nLOCATION:海淀区人民法院 第七法庭\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The calendars of the store marked for an account (of any profile).
int calendarsFor(const FakeCalendarStore& s, const std::string& account) {
  const std::string tail = ":" + account;
  return static_cast<int>(std::count_if(s.calendarList.begin(), s.calendarList.end(), [&](const auto& c) {
    return c.owner.size() >= tail.size() && c.owner.compare(c.owner.size() - tail.size(), tail.size(), tail) == 0;
  }));
}

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A run writing the last account's reminders when the next account signs in: the
// calendars go at once, nothing more is written for the last account, the run is not
// said done, and the next account's calendars follow by themselves.
TEST_F(CalendarSyncRunTest, ARunUnderWayWhenTheAccountChangesStopsAndTheLastAccountsCalendarsGoAtOnce) {
  setCalendarFeed(demoCalendarFeed());
  store->pauseAfterReminderCommit = true;
  auto outcome = std::make_shared<Outcome<bool>>();
  spawn(collectOutcome(finished(sync->syncNow(true)), outcome));
  ASSERT_TRUE(waitUntil([&] { return store->commitPaused(); }, 10000));
  ASSERT_EQ(calendarsFor(*store, kMarkA), 4);

  setCalendarFeed(feedOfB());
  signIn(kAccountB);
  // Removed while the run still stands in its commit.
  EXPECT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkA) == 0; }, 10000));
  EXPECT_TRUE(store->commitPaused());
  store->resumeCommit();
  ASSERT_TRUE(waitUntil([&] { return outcome->done; }, 10000));
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步已停止：登录账号已变化"), 1);

  // The next account's run follows by itself, and is the only one said done.
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkB) == 4 && !sync->isSyncing.get(); }, 10000));
  EXPECT_EQ(calendarsFor(*store, kMarkA), 0);
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步完成"), 1);
  EXPECT_EQ(sync->statusText.get().rfind("日历 1 条", 0), 0u) << sync->statusText.get();
  for (const auto& [id, e] : store->eventMap) EXPECT_EQ(e.title, "开庭：李律师的案件");
  EXPECT_EQ(storedAccount(), kMarkB);
}

// A run of the last account stands on the calendar store, reading the reminder list for
// its write-back, when the next account signs in. Its session went with the change: the
// next account's session holds none of its records, and once the read answers the run
// posts none of the last account's completions on the next one's behalf, and writes no
// event and no record of them for the next account.
TEST_F(CalendarSyncRunTest, ARunOfTheLastAccountResumingAfterTheChangeWritesNothingForTheNext) {
  setCalendarFeed(demoCalendarFeed());
  run(true);
  ASSERT_EQ(calendarsFor(*store, kMarkA), 4);
  ASSERT_FALSE(records->eventIDs().empty());
  std::string ticked;
  for (const auto& [id, r] : store->reminderMap)
    if (CI::extractLogID(r.notes) == 6201) ticked = id;
  ASSERT_FALSE(ticked.empty());
  store->completeExternally(ticked);

  store->pauseNextReminderRead = true;
  auto outcome = std::make_shared<Outcome<bool>>();
  spawn(collectOutcome(finished(sync->syncNow(false)), outcome));
  ASSERT_TRUE(waitUntil([&] { return store->readPaused(); }, 10000));
  setCalendarFeed(feedOfB());
  signIn(kAccountB);
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkA) == 0; }, 10000));
  EXPECT_TRUE(records->eventIDs().empty());
  EXPECT_TRUE(records->settledIDs().ids().empty());
  EXPECT_EQ(storedAccount(), std::nullopt);

  store->resumeRead();
  ASSERT_TRUE(waitUntil([&] { return outcome->done; }, 10000));
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步已停止：登录账号已变化"), 1);
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkB) == 4 && !sync->isSyncing.get(); }, 10000));
  EXPECT_TRUE(service.requestsTo("/api/mark_todo_done/6201").empty());
  EXPECT_EQ(sync->writeBackCount.get(), 0);
  EXPECT_FALSE(records->settledIDs().contains(6201));
  EXPECT_EQ(records->eventIDs().size(), 1u);
  EXPECT_EQ(records->eventIDs().count("hearing-9500"), 1u);
  for (const auto& [id, e] : store->eventMap) EXPECT_EQ(e.title, "开庭：李律师的案件");
  EXPECT_EQ(storedAccount(), kMarkB);
  records->flush();
  const SyncRecordSet onDisk = SyncRecordDb(SyncRecordDb::standardFile()).load();
  EXPECT_TRUE(onDisk.settled.empty()) << ::testing::PrintToString(onDisk.settled);
  EXPECT_EQ(onDisk.lastAccount, kMarkB);
}

// The calendar service ends after it removed one of the last account's calendars but
// before it answered: asked afterwards, it lists the calendar no more, so the removal
// counts as made and no failure is said.
TEST_F(CalendarSyncRunTest, ARemovalTheServiceMadeBeforeEndingIsJudgedByWhatItListsAfterwards) {
  run(true);
  ASSERT_EQ(calendarsFor(*store, kMarkA), 4);
  store->removalsFailingAfterwards = 1;
  setCalendarFeed(feedOfB());
  signIn(kAccountB);
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkB) == 4 && !sync->isSyncing.get(); }, 10000));
  EXPECT_EQ(calendarsFor(*store, kMarkA), 0);
  EXPECT_EQ(countContaining(lines, "失败"), 0);
  EXPECT_EQ(countContaining(lines, "再次查询已不存在，视为已移除"), 1);
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 已清空同步数据（移除 4 个专属日历）"), 1);
  EXPECT_FALSE(sync->oldAccountCalendarsLeft.get());
}

// The next account's first tab is still loading when its run follows the change: the
// run waits for the page before it reads the feed's address there, so no failure is said
// for a page that was not up yet.
TEST_F(CalendarSyncRunTest, TheNextAccountsRunWaitsForItsPageBeforeReadingTheFeedAddress) {
  run(true);
  ASSERT_EQ(calendarsFor(*store, kMarkA), 4);
  const long long reads = model->reads().readsMade("/calendar/subscribe");
  // The tab the change opens for the next account comes up slowly, as a real page does.
  std::shared_ptr<BrowserTab> opened;
  ScopedConnection coming(model->activeID().changed().connect([&] {
    opened = model->activeTab();
    if (!opened) return;
    opened->loadStarted();
    model->syncActiveState();  // as the tab's view does
  }));
  setCalendarFeed(feedOfB());
  signIn(kAccountB);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkA) == 0; }, 10000));
  runMainLoopUntil([] { return false; }, 500);
  EXPECT_EQ(model->reads().readsMade("/calendar/subscribe"), reads) << "read while the page was coming up";
  EXPECT_EQ(sync->statusText.get().find("同步失败"), std::string::npos) << sync->statusText.get();
  opened->loadStopped();
  model->syncActiveState();
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkB) == 4 && !sync->isSyncing.get(); }, 10000));
  EXPECT_EQ(countContaining(lines, "同步失败"), 0);
}

// The next account's first page names its address before its document is the
// service's, as a real view's first load on the account's web data does. The run due
// then waits for the page instead of failing in it, and is the one that writes the
// account's calendars: after another user signed in (the change's own run), and after a
// sign-in from no account (a run that waited for the account).
TEST_F(CalendarSyncRunTest, TheFirstRunAfterAChangeWaitsForTheAccountsPageAndWritesItsCalendars) {
  run(true);
  ASSERT_EQ(calendarsFor(*store, kMarkA), 4);
  pages.holdLoads = true;
  setCalendarFeed(feedOfB());
  signIn(kAccountB);
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkA) == 0; }, 10000));
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_EQ(countContaining(lines, "同步失败"), 0);
  EXPECT_TRUE(sync->isSyncing.get());
  ASSERT_TRUE(fakeOf(model->activeTab()) && fakeOf(model->activeTab())->loadHeld());
  fakeOf(model->activeTab())->finishLoad();
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkB) == 4 && !sync->isSyncing.get(); }, 10000));
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步完成"), 2);
  EXPECT_EQ(sync->statusText.get().rfind("日历 1 条", 0), 0u) << sync->statusText.get();

  // Signed out; a run waits for the account, which signs in again from none.
  model->account().markLoginRequired();
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkB) == 0; }, 10000));
  setCalendarFeed(demoCalendarFeed());
  auto outcome = std::make_shared<Outcome<bool>>();
  spawn(collectOutcome(finished(sync->syncNow(false)), outcome));
  ASSERT_TRUE(waitUntil([&] { return sync->statusText.get().rfind("等待登录：", 0) == 0; }, 10000));
  signIn(kAccountA);
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_FALSE(outcome->done);
  EXPECT_EQ(calendarsFor(*store, kMarkA), 0);
  ASSERT_TRUE(fakeOf(model->activeTab()) && fakeOf(model->activeTab())->loadHeld());
  fakeOf(model->activeTab())->finishLoad();
  ASSERT_TRUE(waitUntil([&] { return outcome->done; }, 10000));
  EXPECT_EQ(calendarsFor(*store, kMarkA), 4);
  EXPECT_EQ(countContaining(lines, "同步失败"), 0);
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步完成"), 3);
}

// A run waiting for the next account's page ends with the next change, as a run under
// way does, writing nothing; a page that never comes is waited for up to the limit,
// then read all the same, and the failure is said in the log and the status line.
TEST_F(CalendarSyncRunTest, ARunWaitingForTheAccountsPageEndsWithAChangeOrSaysTheFailureAfterItsLimit) {
  run(true);
  pages.holdLoads = true;
  setCalendarFeed(feedOfB());
  signIn(kAccountB);
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkA) == 0; }, 10000));
  runMainLoopUntil([] { return false; }, 300);
  ASSERT_TRUE(sync->isSyncing.get());

  // A third user signs in before 李律师's page came; that user's page never comes.
  sync->setTiming({50, 150, 60000, 5000, 400});
  signIn(R"({"overdue":1,"user":"王律师","firm":"澄川律师事务所"})");
  ASSERT_TRUE(waitUntil([&] { return countContaining(lines, "同步失败") > 0 && !sync->isSyncing.get(); }, 10000));
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步已停止：登录账号已变化"), 1);
  EXPECT_EQ(calendarsFor(*store, kMarkB), 0);
  EXPECT_EQ(calendarsFor(*store, "澄川律师事务所:王律师"), 0);
  auto at = [&](const std::string& part) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_LT(at("同步已停止：登录账号已变化"), at("登录账号的页面 1 秒内未打开"));
  EXPECT_LT(at("登录账号的页面 1 秒内未打开"), at("[Quorvel][CAL] 同步失败：没有打开的页面（请先登录）"));
  EXPECT_EQ(countContaining(lines, "同步失败"), 1);
  EXPECT_EQ(sync->statusText.get(), "同步暂停：没有打开的页面（请先登录）");
}

// The calendar service fails in the middle of the clean-up: what is left is said with
// 重试, asked for again until none is left, and the next account is written only then.
TEST_F(CalendarSyncRunTest, TheLastAccountsCalendarsAreRemovedUntilTheStoreListsNoneAndOnlyThenTheNextIsWritten) {
  sync->setTiming({50, 150, 60000, 100});
  run(true);
  ASSERT_EQ(calendarsFor(*store, kMarkA), 4);
  const int done = countContaining(lines, "[Quorvel][CAL] 同步完成");

  store->removalsUntilFailure = 1;  // one goes, then the service's registry ends
  signIn(kAccountB);
  ASSERT_TRUE(waitUntil([&] { return sync->oldAccountCalendarsLeft.get(); }, 10000));
  EXPECT_EQ(sync->statusText.get(), "旧账号的日历尚未清除…还有 3 个（日历服务已断开连接），稍后自动重试");
  // Retried by itself; a run asked for meanwhile writes nothing of the next account.
  EXPECT_TRUE(waitUntil([&] { return countContaining(lines, "旧账号的日历尚未清除…还有 3 个") >= 2; }, 10000));
  run(false);
  EXPECT_EQ(calendarsFor(*store, kMarkA), 3);
  EXPECT_EQ(calendarsFor(*store, kMarkB), 0);
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步完成"), done);
  EXPECT_EQ(sync->statusText.get().rfind("旧账号的日历尚未清除…", 0), 0u) << sync->statusText.get();

  // The service answers again; 重试.
  store->removalsUntilFailure = -1;
  sync->retryClearingOldAccount();
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkB) == 4 && !sync->isSyncing.get(); }, 10000));
  EXPECT_EQ(calendarsFor(*store, kMarkA), 0);
  EXPECT_FALSE(sync->oldAccountCalendarsLeft.get());
  EXPECT_EQ(sync->statusText.get().rfind("日历 ", 0), 0u) << sync->statusText.get();
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步完成"), done + 1);
}

// Events of the store that stand twice in one calendar (same title and start).
int doubledEvents(const FakeCalendarStore& s) {
  std::set<std::tuple<std::string, std::string, long long>> seen;
  int doubled = 0;
  for (const auto& [id, e] : s.eventMap)
    if (!seen.emplace(e.calendarId, e.title, e.start.time_since_epoch().count()).second) ++doubled;
  return doubled;
}

// The calendar service fails removals at a change and the first account comes back
// before they are retried: what survived is counted as the store lists it, whichever
// account it is marked for, is neither said cleared nor written into again, and once it
// is gone the account's deadlines stand once each.
TEST_F(CalendarSyncRunTest, CalendarsThatSurvivedAClearAreNeitherSaidGoneNorReusedWhenTheirAccountComesBack) {
  sync->setTiming({50, 150, 60000, 60000});  // no retry by itself meanwhile
  run(true);
  ASSERT_EQ(calendarsFor(*store, kMarkA), 4);
  ASSERT_GT(store->eventMap.size(), 0u);

  store->removalsUntilFailure = 1;
  signIn(kAccountB);
  ASSERT_TRUE(waitUntil([&] { return sync->oldAccountCalendarsLeft.get(); }, 10000));
  EXPECT_EQ(sync->statusText.get(), "旧账号的日历尚未清除…还有 3 个（日历服务已断开连接），稍后自动重试");

  signIn(kAccountA);
  ASSERT_TRUE(waitUntil([&] { return countContaining(lines, "旧账号的日历尚未清除…还有 3 个") >= 2; }, 10000))
      << sync->statusText.get();
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_TRUE(sync->oldAccountCalendarsLeft.get());
  EXPECT_EQ(countContaining(lines, "旧账号的日历已清除"), 0);
  EXPECT_EQ(calendarsFor(*store, kMarkA), 3);
  EXPECT_EQ(doubledEvents(*store), 0);

  store->removalsUntilFailure = -1;
  sync->retryClearingOldAccount();
  ASSERT_TRUE(waitUntil([&] { return sync->statusText.get().rfind("日历 ", 0) == 0 && !sync->isSyncing.get(); }, 10000))
      << sync->statusText.get();
  EXPECT_EQ(calendarsFor(*store, kMarkA), 4);
  EXPECT_EQ(countContaining(lines, "旧账号的日历已清除"), 1);
  EXPECT_EQ(doubledEvents(*store), 0);
}

// Switched on while signed out, then off again before anyone signs in: the run that
// waited for the account writes nothing; nor does one switched off while it writes.
TEST_F(CalendarSyncRunTest, ARunWritesNothingOnceTheSyncIsSwitchedOff) {
  model->account().markLoginRequired();
  drainMainLoop();
  auto c = sync->config.get();
  c.enabled = false;
  sync->updateConfig(c);
  sync->setEnabled(true);
  ASSERT_TRUE(waitUntil([&] { return sync->statusText.get().rfind("等待登录：", 0) == 0; }, 10000));
  sync->setEnabled(false);
  signIn(kAccountA);
  ASSERT_TRUE(waitUntil([&] { return !sync->isSyncing.get(); }, 10000));
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_EQ(feedRequests(), 0);
  EXPECT_TRUE(store->calendarList.empty());
  EXPECT_EQ(sync->statusText.get(), "已暂停自动同步（已写入的日历事件仍保留）");

  // On, and off again while the run stands between two writes.
  sync->setEnabled(true);
  store->pauseAfterReminderCommit = true;
  ASSERT_TRUE(waitUntil([&] { return store->commitPaused(); }, 10000));
  sync->setEnabled(false);
  store->resumeCommit();
  ASSERT_TRUE(waitUntil([&] { return !sync->isSyncing.get(); }, 10000));
  EXPECT_EQ(countContaining(lines, "[Quorvel][CAL] 同步完成"), 0);
  EXPECT_EQ(sync->statusText.get(), "已暂停自动同步（已写入的日历事件仍保留）");
  EXPECT_EQ(sync->syncedRemindersCount.get(), 0);
}

// The last account's titles and places leave the records' files with its calendars, and
// the audit line of the clean-up names that account.
TEST_F(CalendarSyncRunTest, AnAccountsRecordsLeaveTheRecordFilesWithItsCalendars) {
  run(true);
  records->flush();
  const auto file = SyncRecordDb::standardFile();
  auto onDisk = [&] { return fileBytes(file) + fileBytes(file.string() + "-wal"); };
  ASSERT_NE(onDisk().find("张三诉李四合同纠纷"), std::string::npos);

  setCalendarFeed(feedOfB());
  signIn(kAccountB);
  run(false);
  ASSERT_EQ(calendarsFor(*store, kMarkB), 4);
  records->flush();
  const std::string bytes = onDisk();
  EXPECT_NE(bytes.find("李律师的案件"), std::string::npos);
  for (const char* left : {"张三诉李四合同纠纷", "朝阳区人民法院", "举证期限届满", kMarkA})
    EXPECT_EQ(bytes.find(left), std::string::npos) << left;

  std::string cleared;
  std::istringstream audit(readAll(AuditLog::defaultFile()));
  for (std::string line; std::getline(audit, line);)
    if (line.find("apple-calendar-cleared") != std::string::npos) cleared = line;
  ASSERT_FALSE(cleared.empty());
  auto record = nlohmann::json::parse(cleared);
  EXPECT_EQ(record.value("account", ""), kMarkA);
  EXPECT_EQ(record.value("calendars", 0), 4);
}

// Two profiles of the client (the demo's and a lawyer's own) write into one desktop
// calendar, each signed in to its own account: each removes only the calendars it made,
// the demo's are named as the demo's, and an older client's calendars are removed only
// by the profile on whose record they are.
TEST_F(CalendarSyncRunTest, TwoProfilesOverOneDesktopCalendarRemoveOnlyTheirOwnCalendars) {
  // What an older client of this profile made (on its record) and one of another profile.
  auto legacy = [&](const std::string& title, const std::string& account) {
    SystemCalendar c{SystemCalendarStore::freshUID(), title, "#2563EB", true, CalendarEntityType::event, "local",
                     CalendarSyncState::legacyCalendarMark(account)};
    store->calendarList.push_back(c);
    return c;
  };
  // The lawyer's own calendar account beside the machine's.
  store->sourceList.push_back({"caldav-1", "律所日历", CalendarSourceType::calDAV});
  const SystemCalendar ownOld = legacy(CI::kHearingCalendar, "墨衡律师事务所:王律师");
  const SystemCalendar othersOld = legacy(CI::kDeadlineCalendar, "远山律师事务所:赵律师");
  records->setOwnCalendars({ownOld.id});
  run(true);
  ASSERT_EQ(calendarsFor(*store, kMarkA), 4);

  // The demo's profile: its own folders, its own model signed in to another account.
  const auto demoHome = home.root() / "demo-profile";
  UserDefaults demoDefaults{demoHome / "defaults.json"};
  demoDefaults.set("serverURL", service.baseUrl());
  FakePages demoPages{demoDefaults};
  demoPages.configure = [&](FakeWebPage& p) {
    p.answer = [this](const std::string&, const nlohmann::json& args) {
      if (args.value("target", "") == "/calendar/subscribe")
        return JsResult::success("<input value=\"" + service.url(kDemoFeedPath) + "\">");
      return JsResult::success(std::string(kAccountB));
    };
  };
  auto demoModel = demoPages.model();
  demoModel->account().applyBadges(kAccountB);
  drainMainLoop();
  CalendarSyncParts demo(demoDefaults, *demoModel, demoHome / "calendar-sync.sqlite");
  demo.records.setDemoProfile(true);
  demo.slot.setStore(std::make_unique<SharedCalendarStore>(*store));
  await(demo.sync.syncNow(true));
  ASSERT_EQ(demo.sync.statusText.get().rfind("日历 ", 0), 0u) << demo.sync.statusText.get();
  EXPECT_NE(demo.records.profileId(), records->profileId());

  EXPECT_EQ(calendarsFor(*store, kMarkA), 4) << "the demo removed the lawyer's calendars";
  ASSERT_EQ(calendarsFor(*store, kMarkB), 4);
  for (const auto& c : store->calendarList) {
    if (CalendarSyncState::markedProfile(c.owner) == demo.records.profileId()) {
      EXPECT_EQ(c.title.rfind("墨衡台演示 · ", 0), 0u) << c.title;
      EXPECT_EQ(c.sourceId, "local") << "the demo wrote into the user's own calendar account";
    } else if (CalendarSyncState::markedProfile(c.owner) == records->profileId()) {
      EXPECT_EQ(c.sourceId, "caldav-1");
    }
  }

  // The lawyer's next run, and the demo signing out, leave the other's calendars.
  run(false);
  EXPECT_EQ(calendarsFor(*store, kMarkB), 4) << "the lawyer's profile removed the demo's calendars";
  demoModel->account().markLoginRequired();
  ASSERT_TRUE(waitUntil([&] { return calendarsFor(*store, kMarkB) == 0; }, 10000));
  EXPECT_EQ(calendarsFor(*store, kMarkA), 4);
  auto present = [&](const SystemCalendar& c) {
    return std::any_of(store->calendarList.begin(), store->calendarList.end(), [&](auto& x) { return x.id == c.id; });
  };
  // The older client's: its own went at the lawyer's first run, the other profile's stays.
  EXPECT_FALSE(present(ownOld));
  EXPECT_TRUE(present(othersOld));
}

}  // namespace
}  // namespace quorvel::test
