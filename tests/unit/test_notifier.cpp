// The notifier's rules with a recording desktop: the badge, the overdue-rise
// notification, the daily summary and what happens without authorisation.
#include <gtest/gtest.h>

#include <thread>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "fakes/FakeDesktopNotifications.h"
#include "fakes/SettableClock.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "core/Dialogs.h"
#include "core/Notifier.h"
#include "platform/UserDefaults.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct Shown {
  std::string title, body;
};

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zone.emplace("CST-8");  // UTC+8 without needing tzdata
    at(2026, 3, 2, 8, 0);
    setLogSink([this](const std::string& line) {
      logs.push_back(line);
      if (line.find("[Quorvel][NOTIFY] 通知服务=") == 0) answerStoredOnMain = isMainThread();
    });
    resetNotifier();
  }
  void TearDown() override {
    drainMainLoop();
    setLogSink({});
    zone.reset();
    notifierInstance.reset();
  }

  // A fresh start of the process (lastDaily read back from the defaults).
  void resetNotifier() {
    FakeDesktopNotifications& b = desktop;
    b.onRequestAuthorization = [this](auto done) {
      if (answerFromThread) std::thread([done, g = grant] { done(g, g ? std::nullopt : std::optional<std::string>("没有通知服务")); }).detach();
      else done(grant, grant ? std::nullopt : std::optional<std::string>("没有通知服务"));
    };
    b.onDeliver = [this](const std::string& t, const std::string& body, auto done) {
      shown.push_back({t, body});
      done(deliverError);
    };
    b.onSetBadge = [this](long long c) { badges.push_back(c); };
    b.onRequestAttention = [this] { ++attention; };
    notifierInstance.reset();
    notifierInstance = std::make_unique<Notifier>(b, home.defaults(), clock);
  }
  Notifier& notifier() { return *notifierInstance; }
  void authorise(bool granted) {
    grant = granted;
    notifier().setup();
    ASSERT_TRUE(waitUntil([&] { return answerStoredOnMain.has_value(); }, 3000));
    answerStoredOnMain.reset();
  }
  // Local time (UTC+8).
  void at(int y, int mo, int d, int h, int mi) { setClockTo(clock, y, mo, d, h, mi, 8); }
  void update(long long overdue, long long today = 0, long long verify = 0) {
    BadgeCounts c;
    c.loaded = true;
    c.overdue = overdue;
    c.today = today;
    c.verify = verify;
    notifier().update(c);
    drainMainLoop();
  }
  int count(const std::string& text) const { return countContaining(logs, text); }

  TempHome home;
  SettableClock clock;
  FakeDesktopNotifications desktop;
  std::unique_ptr<Notifier> notifierInstance;
  std::optional<ScopedTimeZone> zone;
  bool grant = true;
  bool answerFromThread = false;
  std::optional<std::string> deliverError;
  std::optional<bool> answerStoredOnMain;
  std::vector<Shown> shown;
  std::vector<long long> badges;
  int attention = 0;
  std::vector<std::string> logs;
};

}  // namespace

TEST_F(NotifierTest, FirstUpdateOnlySetsTheBaselineThenRisesNotifyOnce) {
  authorise(true);
  update(3, 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(notifier().lastOverdue(), 3);

  update(5, 2);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "新增 2 条超期");
  EXPECT_EQ(shown[0].body, "超期共 5 条 · 今日到期 2 条");

  update(4, 2);  // down: no notification, new baseline
  update(4, 2);  // equal: nothing
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(notifier().lastOverdue(), 4);
  update(1234, 0);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].title, "新增 1230 条超期");  // no digit grouping
  EXPECT_EQ(attention, 0);
}

// Signed out, the badge goes, and the next account's first counts are its baseline:
// a rise is never measured against another account's count.
TEST_F(NotifierTest, AfterTheBadgeIsClearedTheNextCountsOnlySetTheBaseline) {
  authorise(true);
  update(3, 1);
  notifier().clearBadge();
  drainMainLoop();
  EXPECT_EQ(notifier().lastOverdue(), -1);
  update(5, 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(badges.back(), 5);
}

// Counts of another account without a sign-out between (the cookie came to name
// another user): its first counts are its own baseline, so no rise is said that would
// tell it the last account's count; and each account gets its own summary of the day,
// once, also across a restart.
TEST_F(NotifierTest, TheBaselineAndTheDailySummaryBelongToTheirAccount) {
  authorise(true);
  auto of = [](const char* user, long long overdue) {
    BadgeCounts c;
    c.loaded = true;
    c.user = user;
    c.firm = "墨衡律师事务所";
    c.overdue = overdue;
    return c;
  };
  at(2026, 3, 2, 8, 0);
  notifier().update(of("张律师", 1));
  drainMainLoop();
  notifier().update(of("李律师", 5));
  drainMainLoop();
  EXPECT_TRUE(shown.empty()) << shown[0].title;
  notifier().update(of("李律师", 6));
  drainMainLoop();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "新增 1 条超期");

  shown.clear();
  at(2026, 3, 2, 9, 30);
  notifier().update(of("李律师", 6));
  drainMainLoop();
  notifier().update(of("张律师", 1));
  drainMainLoop();
  notifier().update(of("李律师", 6));
  drainMainLoop();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].body, "超期 6 · 今日到期 0 · 待核实 0");
  EXPECT_EQ(shown[1].body, "超期 1 · 今日到期 0 · 待核实 0");

  resetNotifier();
  authorise(true);
  for (const char* user : {"张律师", "李律师"}) {
    notifier().update(of(user, 2));
    drainMainLoop();
  }
  EXPECT_EQ(shown.size(), 2u);
}

// Where the desktop has no notification server, what the client posts is said in the
// window instead (an alert), whether no server answered at start or a delivery failed.
TEST_F(NotifierTest, WithoutANotificationServerAPostIsSaidInTheWindow) {
  LoggingDialogs dialogs;
  notifierInstance = std::make_unique<Notifier>(desktop, home.defaults(), clock, &dialogs);
  authorise(false);
  notifier().post("收件箱里有文件仍未归档", "收件箱里的 “a.pdf” 已两次打开快速归档仍未归档");
  EXPECT_TRUE(shown.empty()) << "no server to deliver to";
  EXPECT_EQ(count("[Quorvel][ALERT] 收件箱里有文件仍未归档：收件箱里的 “a.pdf”"), 1);

  notifierInstance = std::make_unique<Notifier>(desktop, home.defaults(), clock, &dialogs);
  authorise(true);
  deliverError = "org.freedesktop.DBus.Error.ServiceUnknown";
  notifier().post("收件箱里有文件不会归档", "链接");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(count("无法发出系统通知（org.freedesktop.DBus.Error.ServiceUnknown），改在窗口中提示：收件箱里有文件不会归档"), 1);
  EXPECT_EQ(count("[Quorvel][ALERT] 收件箱里有文件不会归档：链接"), 1);
}

TEST_F(NotifierTest, BadgeShowsTheOverdueCountAndNeverZero) {
  update(12);
  update(0);
  notifier().clearBadge();
  EXPECT_EQ(badges, (std::vector<long long>{12, 0, 0}));
  // The launcher shows what a pill can: nothing below zero, at most 999.
  update(-5);
  update(1000000000000000LL);
  EXPECT_EQ(badges, (std::vector<long long>{12, 0, 0, 0, 999}));
}

TEST_F(NotifierTest, UpdatesApplyOnTheMainLoopInCallOrder) {
  authorise(true);
  BadgeCounts a, b;
  a.overdue = 1;
  b.overdue = 3;
  std::thread([&] {
    notifier().update(a);
    notifier().update(b);
  }).join();
  EXPECT_TRUE(badges.empty());  // nothing happens before the main loop turns
  drainMainLoop();
  EXPECT_EQ(badges, (std::vector<long long>{1, 3}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "新增 2 条超期");
}

TEST_F(NotifierTest, DailySummaryOncePerDayFromNineAndAcrossRestarts) {
  authorise(true);
  at(2026, 3, 2, 8, 59);
  update(2, 1, 4);
  EXPECT_TRUE(shown.empty());

  at(2026, 3, 2, 9, 0);
  update(2, 1, 4);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "今日待办");
  EXPECT_EQ(shown[0].body, "超期 2 · 今日到期 1 · 待核实 4");
  EXPECT_EQ(home.defaults().string("notify.lastDaily"), "2026-03-02");

  at(2026, 3, 2, 17, 0);
  update(2, 1, 4);
  EXPECT_EQ(shown.size(), 1u);

  // A restart the same day does not post it again; the next day does.
  resetNotifier();
  authorise(true);
  EXPECT_EQ(notifier().lastDaily(), "2026-03-02");
  update(2, 1);
  EXPECT_EQ(shown.size(), 1u);
  at(2026, 3, 3, 9, 30);
  update(2, 1);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].title, "今日待办");
}

TEST_F(NotifierTest, NothingDueAtNineLeavesTheSummaryForLaterThatDay) {
  authorise(true);
  at(2026, 3, 2, 9, 0);
  update(0, 0, 7);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(notifier().lastDaily(), "");
  at(2026, 3, 2, 14, 0);
  update(0, 1, 7);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].body, "超期 0 · 今日到期 1 · 待核实 7");
}

TEST_F(NotifierTest, WithoutAuthorisationRisesAskForAttentionAndTheSummaryIsRetried) {
  authorise(false);
  EXPECT_FALSE(notifier().authorized());
  EXPECT_EQ(count("[Quorvel][NOTIFY] 通知服务=不可用 错误=没有通知服务"), 1);
  EXPECT_EQ(count("系统通知不可用（桌面通知服务未运行），改用启动器角标与系统托盘计数"), 1);

  at(2026, 3, 2, 10, 0);
  update(1, 1);
  update(3, 1);
  EXPECT_EQ(attention, 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(badges.back(), 3);
  EXPECT_EQ(count("[Quorvel][NOTIFY] 桌面通知服务未应答，下次刷新重试"), 2);
  EXPECT_EQ(notifier().lastDaily(), "");
  EXPECT_FALSE(home.defaults().string("notify.lastDaily"));

  notifier().post("a", "b");
  notifier().post("c", "d");
  EXPECT_EQ(count("[Quorvel][NOTIFY] 通知不可用，跳过（后续不再重复记录）：a"), 1);
  EXPECT_EQ(count("通知不可用，跳过"), 1);
  EXPECT_TRUE(shown.empty());
}

TEST_F(NotifierTest, TheAuthorisationAnswerIsStoredOnTheMainLoop) {
  answerFromThread = true;
  grant = true;
  notifier().setup();
  ASSERT_TRUE(waitUntil([&] { return answerStoredOnMain.has_value(); }, 3000));
  EXPECT_TRUE(*answerStoredOnMain);
  EXPECT_TRUE(notifier().authorized());
  EXPECT_EQ(count("[Quorvel][NOTIFY] 通知服务=可用 错误=nil"), 1);
}

TEST_F(NotifierTest, ARefusedNotificationIsOnlyLoggedAndTheDayStaysRecorded) {
  authorise(true);
  deliverError = "服务拒绝";
  at(2026, 3, 2, 9, 5);
  update(1, 0);
  EXPECT_EQ(count("[Quorvel][NOTIFY] 发送失败 服务拒绝"), 1);
  EXPECT_EQ(notifier().lastDaily(), "2026-03-02");
}
