// The notifier on a real (private, test-run) session bus: an in-process stand-in
// for the notification server records Notify calls, and a signal subscription
// records the launcher entry's Update signals.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <set>

#include "TestEnv.h"
#include "FakeNotificationServer.h"
#include "TestHelpers.h"
#include "fakes/FakeDialogs.h"
#include "fakes/SettableClock.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "core/Notifier.h"
#include "platform/DesktopNotifications.h"
#include "platform/LauncherBadge.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

class NotifierDBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zone.emplace("CST-8");
    at(8, 0);
    setLogSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override {
    drainMainLoop();
    setLogSink({});
    zone.reset();
  }
  // 2 March 2026, local time (UTC+8).
  void at(int h, int mi) { setClockTo(clock, 2026, 3, 2, h, mi, 8); }
  bool authorise() {
    logs.clear();
    notifier.setup();
    return runMainLoopUntil([&] { return logged("[Quorvel][NOTIFY] 通知服务="); }, 8000);
  }
  void update(long long overdue, long long today = 0) {
    BadgeCounts c;
    c.loaded = true;
    c.overdue = overdue;
    c.today = today;
    notifier.update(c);
  }
  bool logged(const std::string& text) const { return countContaining(logs, text) > 0; }
  // Lets stray signals and calls arrive before counting them.
  void settle() {
    bool never = false;
    runMainLoopUntil([&] { return never; }, 300);
  }

  // The windows' side: counts what the notifications ask of them.
  struct CountingWindows : NotificationWindows {
    int attention = 0;
    int activated = 0;
    void requestAttention() override { ++attention; }
    void activateApplication() override { ++activated; }
  };

  TempHome home;
  FakeNotificationServer server;
  CountingWindows windows;
  SystemNotifications desktop{windows};
  SettableClock clock;
  Notifier notifier{desktop, home.defaults(), clock};
  std::optional<ScopedTimeZone> zone;
  std::vector<std::string> logs;
};

}  // namespace

TEST_F(NotifierDBusTest, AuthorisedOnlyWhenANotificationServerAnswers) {
  ASSERT_TRUE(authorise());
  EXPECT_FALSE(notifier.authorized());
  EXPECT_TRUE(logged("[Quorvel][NOTIFY] 通知服务=不可用 错误="));
  EXPECT_TRUE(logged("系统通知不可用（桌面通知服务未运行），改用启动器角标与系统托盘计数"));

  ASSERT_TRUE(server.serve());
  ASSERT_TRUE(authorise());
  EXPECT_TRUE(notifier.authorized());
  EXPECT_TRUE(logged("[Quorvel][NOTIFY] 通知服务=可用 错误=nil"));
}

TEST_F(NotifierDBusTest, OverdueRiseUpdatesTheBadgeAndPostsExactlyOneNotification) {
  ASSERT_TRUE(server.serve());
  ASSERT_TRUE(authorise());
  ASSERT_TRUE(notifier.authorized());

  update(3, 1);  // the baseline: badge only
  ASSERT_TRUE(waitUntil([&] { return server.updates.size() == 1; }, 5000));
  EXPECT_EQ(server.updates[0].uri, "application://cn.quorvel.client.desktop");
  EXPECT_EQ(server.updates[0].count, 3);
  EXPECT_EQ(server.updates[0].visible, true);
  settle();
  EXPECT_TRUE(server.notifies.empty());

  update(5, 2);
  ASSERT_TRUE(waitUntil([&] { return server.updates.size() == 2 && server.notifies.size() == 1; }, 5000));
  EXPECT_EQ(server.updates[1].count, 5);
  settle();
  ASSERT_EQ(server.notifies.size(), 1u);
  const auto& n = server.notifies[0];
  EXPECT_EQ(n.appName, "墨衡台");
  EXPECT_EQ(n.summary, "新增 2 条超期");
  EXPECT_EQ(n.body, "超期共 5 条 · 今日到期 2 条");
  ASSERT_GE(n.actions.size(), 2u);
  EXPECT_EQ(n.actions[0], "default");

  // Clicking it runs the default action.
  server.invokeDefaultAction(n.id);
  EXPECT_TRUE(waitUntil([&] { return windows.activated == 1; }, 5000));
}

TEST_F(NotifierDBusTest, DailySummaryOnceAfterNineAndNotBefore) {
  ASSERT_TRUE(server.serve());
  ASSERT_TRUE(authorise());
  at(8, 30);
  update(2, 1);
  ASSERT_TRUE(waitUntil([&] { return server.updates.size() == 1; }, 5000));
  settle();
  EXPECT_TRUE(server.notifies.empty());

  at(9, 0);
  update(2, 1);
  ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 1; }, 5000));
  EXPECT_EQ(server.notifies[0].summary, "今日待办");
  EXPECT_EQ(server.notifies[0].body, "超期 2 · 今日到期 1 · 待核实 0");

  at(15, 0);
  update(2, 1);
  ASSERT_TRUE(waitUntil([&] { return server.updates.size() == 3; }, 5000));
  settle();
  EXPECT_EQ(server.notifies.size(), 1u);
}

TEST_F(NotifierDBusTest, ZeroAndClearingHideTheCount) {
  update(4);
  ASSERT_TRUE(waitUntil([&] { return server.updates.size() == 1; }, 5000));
  update(0);
  notifier.clearBadge();
  ASSERT_TRUE(waitUntil([&] { return server.updates.size() == 3; }, 5000));
  EXPECT_EQ(server.updates[0].visible, true);
  EXPECT_EQ(server.updates[1].visible, false);
  EXPECT_EQ(server.updates[2].visible, false);
}

TEST_F(NotifierDBusTest, WithoutAServerARiseAsksForAttentionInstead) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(notifier.authorized());
  update(1);
  update(2);
  ASSERT_TRUE(waitUntil([&] { return server.updates.size() == 2; }, 5000));
  EXPECT_EQ(windows.attention, 1);
  EXPECT_EQ(server.updates[1].count, 2);
}

// The daily reminder when no notification server answered at the start: the server
// is asked again, so one started after the client shows it; where none answers, the
// window says it. Either way it comes once that day.
TEST_F(NotifierDBusTest, TheDailyReminderAsksAgainAndElseIsSaidInTheWindow) {
  FakeDialogs dialogs;
  SettableClock later;
  setClockTo(later, 2026, 3, 2, 9, 30, 8);
  {
    Notifier withWindow(desktop, home.defaults(), later, &dialogs);
    logs.clear();
    withWindow.setup();
    ASSERT_TRUE(runMainLoopUntil([&] { return logged("[Quorvel][NOTIFY] 通知服务=不可用"); }, 8000));
    BadgeCounts c;
    c.loaded = true;
    c.overdue = 2;
    c.today = 1;
    withWindow.update(c);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty(); }, 8000));
    EXPECT_EQ(dialogs.shown[0].title, "今日待办");
    EXPECT_EQ(dialogs.shown[0].text, "超期 2 · 今日到期 1 · 待核实 0");
    withWindow.update(c);
    settle();
    EXPECT_EQ(dialogs.shown.size(), 1u) << "once a day";
  }

  // Another start, the day not yet reminded: the server starts after the client.
  home.defaults().remove("notify.lastDaily");
  dialogs.shown.clear();
  Notifier withWindow(desktop, home.defaults(), later, &dialogs);
  logs.clear();
  withWindow.setup();
  ASSERT_TRUE(runMainLoopUntil([&] { return logged("[Quorvel][NOTIFY] 通知服务=不可用"); }, 8000));
  ASSERT_TRUE(server.serve());
  BadgeCounts c;
  c.loaded = true;
  c.overdue = 1;
  withWindow.update(c);
  ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 1; }, 8000));
  EXPECT_EQ(server.notifies[0].summary, "今日待办");
  EXPECT_EQ(server.notifies[0].body, "超期 1 · 今日到期 0 · 待核实 0");
  settle();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(withWindow.authorized());
}

// The account told of leaves: its notifications still shown are closed, one whose
// delivery was under way too, and the summary said in the window instead goes with
// them; a post waiting for the server's answer when it left shows nothing.
TEST_F(NotifierDBusTest, WhatWasPostedOfTheLastAccountGoesFromTheScreenWhenItLeaves) {
  FakeDialogs dialogs;
  SettableClock later;
  setClockTo(later, 2026, 3, 2, 9, 30, 8);
  ASSERT_TRUE(server.serve());
  {
    Notifier shown(desktop, home.defaults(), later, &dialogs);
    logs.clear();
    shown.setup();
    ASSERT_TRUE(runMainLoopUntil([&] { return logged("[Quorvel][NOTIFY] 通知服务="); }, 8000));
    shown.post("收件箱里有文件仍未归档", "华盛案证据清单.pdf");
    ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 1; }, 8000));
    shown.post("新增 1 条超期", "超期共 3 条");  // its delivery still under way
    shown.leaveAccount();
    ASSERT_TRUE(waitUntil([&] { return server.closed.size() == 2; }, 8000));
    ASSERT_EQ(server.notifies.size(), 2u);
    EXPECT_EQ(std::set<guint32>(server.closed.begin(), server.closed.end()),
              (std::set<guint32>{server.notifies[0].id, server.notifies[1].id}));
    settle();
    shown.leaveAccount();
    settle();
    EXPECT_EQ(server.closed.size(), 2u) << "a closed notification is closed once";
  }

  server.stopServing();
  home.defaults().remove("notify.lastDaily");
  Notifier inWindow(desktop, home.defaults(), later, &dialogs);
  logs.clear();
  inWindow.setup();
  ASSERT_TRUE(runMainLoopUntil([&] { return logged("[Quorvel][NOTIFY] 通知服务=不可用"); }, 8000));
  BadgeCounts c;
  c.loaded = true;
  c.firm = "墨衡律师事务所";
  c.user = "张律师";
  c.overdue = 3;
  c.today = 2;
  inWindow.update(c);
  ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty(); }, 8000));
  inWindow.post("收件箱里有文件仍未归档", "华盛案证据清单.pdf");  // asks the server first
  inWindow.leaveAccount();
  settle();
  EXPECT_EQ(dialogs.shown.size(), 1u) << "said after its account left";
  EXPECT_EQ(dialogs.withdrawn, (std::vector<std::pair<std::string, std::string>>{
                                   {"今日待办", "超期 3 · 今日到期 2 · 待核实 0"}}));
}
