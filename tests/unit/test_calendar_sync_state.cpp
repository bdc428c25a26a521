/*
 * Tests for the calendar sync's configuration, its account key and status rules, and its feed-link
 * handling, all on small inputs with no sync run. The configuration tests share a fixture whose
 * settings file sits under a temporary home; they write a value through the settings and decode it
 * back with the same load path the client uses. The other tests call static helpers directly and
 * compare their strings, codes and optional results.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/ErrorDomains.h"
#include "core/BadgeCounts.h"
#include "features/calendar/CalendarSyncConfig.h"
#include "features/calendar/FeedLinks.h"
#include "platform/UserDefaults.h"

namespace quorvel {
namespace {

using nlohmann::json;

// gtest builds a fresh fixture for each test, so each configuration test starts from its own
// settings object.
class CalendarSyncConfigTest : public ::testing::Test {
 protected:
  test::TempHome home;
  UserDefaults defaults{home.configHome() / "Quorvel" / "defaults.json"};
  // Stores the raw JSON under the configuration's key and then calls load, so every case exercises
  // the real decoding path rather than a hand-built struct.
  CalendarSyncConfig loadStored(const json& value) {
    defaults.set(CalendarSyncConfig::kDefaultsKey, value);
    return CalendarSyncConfig::load(defaults);
  }
};

TEST_F(CalendarSyncConfigTest, DecodingRules) {
  EXPECT_EQ(CalendarSyncConfig::load(defaults), CalendarSyncConfig{});

  // With only "enabled" stored, every other field keeps its default: three switches stay on, two
  // stay off, and the interval stays at 3 minutes.
  auto onlyEnabled = loadStored(json{{"enabled", true}});
  EXPECT_TRUE(onlyEnabled.enabled);
  EXPECT_TRUE(onlyEnabled.syncReminders && onlyEnabled.twoWayWriteBack && onlyEnabled.foldBusyDeadlines);
  EXPECT_FALSE(onlyEnabled.hearingsOnlyInCalendar || onlyEnabled.includeRoutinesInCalendar);
  EXPECT_EQ(onlyEnabled.intervalMinutes, 3);

  // One key of the wrong type spoils the whole configuration.
  for (const json& bad : {json{{"enabled", true}, {"intervalMinutes", "5"}}, json{{"enabled", 1}},
                          json{{"enabled", true}, {"intervalMinutes", 2.5}}, json("not an object"), json::array()})
    EXPECT_EQ(loadStored(bad), CalendarSyncConfig{}) << bad.dump();

  // 10.0 decodes to 10 while 2.5 above is refused, so a whole-valued number passes as an integer;
  // an unknown key is skipped and does not spoil the load.
  auto whole = loadStored(json{{"enabled", true}, {"intervalMinutes", 10.0}, {"unknown", "ignored"}});
  EXPECT_TRUE(whole.enabled);
  EXPECT_EQ(whole.intervalMinutes, 10);
}

TEST_F(CalendarSyncConfigTest, SaveWritesTheSevenKeysInOrderAndLoadsBack) {
  CalendarSyncConfig c;
  c.enabled = true;
  c.hearingsOnlyInCalendar = true;
  c.intervalMinutes = 0;
  // The exact dump fixes the key order. An interval of 0 is written as stored; only timerSeconds
  // lifts it to one minute.
  EXPECT_EQ(c.toJson().dump(),
            R"({"enabled":true,"syncReminders":true,"twoWayWriteBack":true,"foldBusyDeadlines":true,)"
            R"("hearingsOnlyInCalendar":true,"includeRoutinesInCalendar":false,"intervalMinutes":0})");
  c.save(defaults);
  defaults.flush();
  UserDefaults reread(defaults.file());
  EXPECT_EQ(CalendarSyncConfig::load(reread), c);
  EXPECT_EQ(c.timerSeconds(), 60);  // below 1 counts as 1
}

// accountKey joins firm and user with a colon, so empty names give ":", which isAccount rejects
// just like the empty string.
TEST(CalendarSyncState, AccountKeyStatusAndStamp) {
  BadgeCounts b;
  EXPECT_EQ(CalendarSyncState::accountKey(b), ":");
  EXPECT_FALSE(CalendarSyncState::isAccount(":"));
  EXPECT_FALSE(CalendarSyncState::isAccount(""));
  b.firm = "墨衡律师事务所";
  b.user = "张律师";
  EXPECT_EQ(CalendarSyncState::accountKey(b), "墨衡律师事务所:张律师");
  EXPECT_TRUE(CalendarSyncState::isAccount("墨衡律师事务所:张律师"));
  // Signed out, the counts keep the last names: no account is signed in.
  b.loginRequired = true;
  EXPECT_FALSE(CalendarSyncState::isAccount(CalendarSyncState::accountKey(b)));
  // Only two known, different accounts are a change.
  EXPECT_TRUE(CalendarSyncState::isAccountChange("墨衡律师事务所:张律师", "澄川律师事务所:李律师"));
  EXPECT_FALSE(CalendarSyncState::isAccountChange("墨衡律师事务所:张律师", "墨衡律师事务所:张律师"));
  EXPECT_FALSE(CalendarSyncState::isAccountChange(":", "墨衡律师事务所:张律师"));
  EXPECT_FALSE(CalendarSyncState::isAccountChange("", "墨衡律师事务所:张律师"));
  EXPECT_FALSE(CalendarSyncState::isAccountChange("墨衡律师事务所:张律师", ":"));
  EXPECT_EQ(CalendarSyncState::initialStatus(true), "已开启，等待同步…");
  EXPECT_EQ(CalendarSyncState::initialStatus(false).rfind("未开启（", 0), 0u);

  // The fixed zone makes the stamp's local time predictable: 01:41:07 UTC plus eight hours gives
  // 09:41:07.
  test::ScopedTimeZone tz("Asia/Shanghai");
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from zero, and timegm reads these fields as UTC, not local
  // time.
  tm.tm_year = 126, tm.tm_mon = 2, tm.tm_mday = 18, tm.tm_hour = 1, tm.tm_min = 41, tm.tm_sec = 7;
  auto at = std::chrono::system_clock::from_time_t(timegm(&tm));  // 09:41:07 in UTC+8
  auto s = CalendarSyncState::stamp("已是最新（无变更）", at);
  EXPECT_EQ(s.time, "09:41:07");
  EXPECT_EQ(s.status, "已是最新（无变更） · 09:41:07");
}

TEST(FeedLinks, ExtractionPrecedence) {
  // Two homes are needed: the https one turns down plain-http links from the page, while the
  // plain-http local one takes them.
  auto home = *Url::parse("https://app.quorvel.cn/");
  auto httpHome = *Url::parse("http://127.0.0.1:8080");
  // Absolute wins over a path, even on another host.
  EXPECT_EQ(FeedLinks::extractFeedURL("<code>/cal/p1/all.ics</code><a href='https://feeds.example.org/cal/t9/all.ics'>",
                                      home),
            "https://feeds.example.org/cal/t9/all.ics");
  EXPECT_EQ(FeedLinks::extractFeedURL("站内路径：/cal/abc/all.ics。", home), "https://app.quorvel.cn/cal/abc/all.ics");
  EXPECT_EQ(FeedLinks::extractFeedURL("<input value=\"/cal/abc/all.ics\">", httpHome),
            "http://127.0.0.1:8080/cal/abc/all.ics");
  // An absolute link that forms no address falls back to its path part.
  EXPECT_EQ(FeedLinks::extractFeedURL("https://[broken/cal/t/all.ics", home), "https://app.quorvel.cn/cal/t/all.ics");
  // A plain-text link is taken only when the service itself is plain text.
  EXPECT_EQ(FeedLinks::extractFeedURL("http://evil.example/cal/t/all.ics", home), "https://app.quorvel.cn/cal/t/all.ics");
  EXPECT_EQ(FeedLinks::extractFeedURL("http://127.0.0.1:8080/cal/t/all.ics", httpHome),
            "http://127.0.0.1:8080/cal/t/all.ics");
  // Each of these yields no link: empty text, a login form, a feed path missing a segment, a path
  // with a space, and a path of another shape.
  for (const char* none : {"", "<form action=\"/login\"><input name=\"password\"></form>", "/cal/all.ics",
                           "/cal/a b/all.ics", "/calendar/subscribe"})
    EXPECT_FALSE(FeedLinks::extractFeedURL(none, home)) << none;
}

TEST(FeedLinks, ReplyJudgementAndErrors) {
  // Folds the optional problem into "code reason", or "usable" when there is none, so each reply
  // is checked against a single string.
  auto problem = [](int status, const std::string& body) {
    auto p = FeedLinks::feedReplyProblem(status, body);
    return p ? std::to_string(p->code) + " " + p->reason : std::string("usable");
  };
  EXPECT_EQ(problem(200, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"), "usable");
  EXPECT_EQ(problem(200, "<html><form action=\"/login\">系统登录</form></html>"), "200 尚未登录或登录已过期");
  EXPECT_EQ(problem(200, "<html>维护中</html>"), "200 服务器返回的不是日历");
  EXPECT_EQ(problem(200, "BEGIN:VCALENDAR\xff\xfe"), "200 日历流不是 UTF-8 文本，无法读取");
  EXPECT_EQ(problem(500, "BEGIN:VCALENDAR"), "500 服务器出错（HTTP 500）");
  EXPECT_EQ(problem(304, ""), "304 服务器的回复无法识别（HTTP 304）");
  // The message prefix depends on which fetch failed, while domain and code come from the reply's
  // problem.
  auto e = FeedLinks::fetchFailedError(FeedLinks::kLiveFetchFailed, {200, "服务器返回的不是日历"});
  EXPECT_EQ(e.domain, errors::kAppleCal);
  EXPECT_EQ(e.code, 200);
  EXPECT_EQ(e.message, "拉取日程失败：服务器返回的不是日历");
  EXPECT_EQ(FeedLinks::fetchFailedError(FeedLinks::kSyncFetchFailed, {403, "没有权限（HTTP 403）"}).message,
            "拉取日历流失败：没有权限（HTTP 403）");
  auto none = FeedLinks::noFeedLinkError();
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.message, "未找到日历订阅链接（请先登录墨衡台账号）");
}

}  // namespace
}  // namespace quorvel
