/*
 * Tests the browser model: opening, closing, selecting and moving tabs, the session saved in user
 * defaults (what is restored, skipped, logged and saved, and how often), hibernation of idle tabs,
 * row-change notices and navigation. Each case uses ModelTest, which gives it a temporary home
 * with a server URL and builds models through FakePages, whose fake web pages record their loads,
 * navigation calls and teardown and whose clock the tests set by hand. Tabs are reached by their
 * position in tabs() and compared by shared-pointer identity. TearDown drains the main loop so
 * that work queued by one case does not run during the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "BrowserModelProbe.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/Log.h"
#include "base/Clock.h"
#include "base/MainQueue.h"
#include "fakes/FakeWebPage.h"
#include "platform/UserDefaults.h"
#include "ui/model/WorkspaceViewState.h"

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every expected address is built on this URL, and in the session tests only addresses
    // belonging to this service are restored.
    home.defaults().set("serverURL", "https://example.com");
  }
  void TearDown() override { drainMainLoop(); }
  // Each call builds a fresh model from the same defaults, so it reads whatever session is stored
  // at that moment.
  std::shared_ptr<BrowserModel> make() { return pages.model(); }
  // A model with n tabs on /t0 … /t(n-1); the last one is active.
  std::shared_ptr<BrowserModel> withTabs(int n) {
    // The stored session is removed first so the new model opens only its start tab; closing every
    // tab then leaves exactly n new ones, and since each new tab becomes active, withTabs(3) gives
    // /t0, /t1, /t2 with row 2 active.
    home.defaults().remove("session.tabs.v1");
    auto m = make();
    while (!m->tabs()->empty()) m->close(m->tabs().get()[0]);
    for (int i = 0; i < n; ++i) m->newTab("/t" + std::to_string(i), "T" + std::to_string(i));
    return m;
  }
  // Finds the active tab's row by comparing ids; -1 when no tab's id matches.
  int activeIndex(const BrowserModel& m) {
    for (size_t i = 0; i < m.tabs()->size(); ++i)
      if (m.tabs().get()[i]->id() == *m.activeID().get()) return static_cast<int>(i);
    return -1;
  }
  // `home` is declared before `pages` because members are built in declaration order and `pages`
  // is built from home.defaults().
  TempHome home;
  FakePages pages{home.defaults()};
};
}  // namespace

TEST_F(ModelTest, StartsWithTheDashboardTab) {
  auto m = make();
  ASSERT_EQ(m->tabs()->size(), 1u);
  auto t = m->activeTab();
  EXPECT_EQ(t->title.get(), "个人工作台");
  EXPECT_EQ(t->currentPath.get(), "/dashboard");
  EXPECT_EQ(m->activePath().get(), "/dashboard");
  // Exactly one page is made for the start tab, and it loads the server URL joined with /dashboard
  // once.
  ASSERT_EQ(pages.made.size(), 1u);
  EXPECT_EQ(pages.made[0]->loads, std::vector<std::string>{"https://example.com/dashboard"});
  // Opening the tab wrote the session.
  auto s = home.defaults().object("session.tabs.v1");
  ASSERT_TRUE(s && s->is_array());
  EXPECT_EQ((*s)[0]["title"], "个人工作台");
}

TEST_F(ModelTest, NewTabKeepsItsQueryAndBecomesActive) {
  auto m = make();
  // The query is kept exactly as given, percent-encoding included, both in currentPath and in the
  // address loaded.
  auto t = m->newTab("/cases?tab=2&q=%E5%BC%A0", "案件");
  EXPECT_EQ(m->activeTab(), t);
  EXPECT_EQ(t->currentPath.get(), "/cases?tab=2&q=%E5%BC%A0");
  EXPECT_EQ(fakeOf(t)->loads.back(), "https://example.com/cases?tab=2&q=%E5%BC%A0");
}

TEST_F(ModelTest, ClosingPicksTheRightNeighbourOrTheNewLast) {
  auto m = withTabs(3);
  // Closing the active last tab makes the new last tab, row 1, active.
  m->close(m->tabs().get()[2]);  // active last of three
  EXPECT_EQ(activeIndex(*m), 1);
  m->newTab("/x", "X");
  m->selectTab(0);
  auto second = m->tabs().get()[1];
  // The list is now T0, T1, X with T0 active; closing it makes its right neighbour T1 (`second`)
  // active.
  m->close(m->tabs().get()[0]);  // active first
  EXPECT_EQ(m->activeTab(), second);
  // Closing a tab that is not active leaves the active one.
  auto active = m->activeTab();
  // The list is now T1, X with T1 active; closing X, which is not active, leaves T1 active.
  m->close(m->tabs().get()[1]);
  EXPECT_EQ(m->activeTab(), active);
}

TEST_F(ModelTest, ClosingTheOnlyTabThenLoadingOpensANewTab) {
  auto m = make();
  // Closing the only tab leaves no tab and no active id; loadInActive then opens a new tab under
  // the default title and loads the path there.
  m->close(m->activeTab());
  EXPECT_TRUE(m->tabs()->empty());
  EXPECT_FALSE(m->activeID().get());
  EXPECT_EQ(m->activePath().get(), "");
  m->loadInActive("/calendar");
  ASSERT_EQ(m->tabs()->size(), 1u);
  EXPECT_EQ(m->activeTab()->title.get(), "新标签");
  EXPECT_EQ(m->activePath().get(), "/calendar");
}

TEST_F(ModelTest, SelectNextWrapsAndSelectTabIgnoresBadPositions) {
  auto m = withTabs(3);
  // Moving past either end wraps to the other end.
  m->selectNext(1);  // from the last
  EXPECT_EQ(activeIndex(*m), 0);
  m->selectNext(-1);  // from the first
  EXPECT_EQ(activeIndex(*m), 2);
  m->selectTab(1);
  // A target below row 0 goes to the last row: from row 1 a step of -3 lands on row 2, where
  // modulo arithmetic would give row 1.
  m->selectNext(-3);  // clamp-and-wrap, not modulo
  EXPECT_EQ(activeIndex(*m), 2);
  // Out-of-range positions are ignored, so row 2 stays active.
  m->selectTab(9);
  m->selectTab(-1);
  EXPECT_EQ(activeIndex(*m), 2);
  auto single = withTabs(1);
  auto only = single->activeTab();
  single->selectNext(1);
  EXPECT_EQ(single->activeTab(), only);
}

TEST_F(ModelTest, MoveTabLandsDirectlyBeforeTheTarget) {
  auto m = withTabs(4);
  auto a = m->tabs().get()[0], b = m->tabs().get()[3];
  auto active = m->activeTab();
  // Moves `a` to sit just before `b`: T0, T1, T2, T3 becomes T1, T2, T0, T3, and the active tab
  // (T3, which is `b`) stays active.
  m->moveTab(a->id(), b->id());
  EXPECT_EQ(m->tabs().get()[2], a);
  EXPECT_EQ(m->tabs().get()[3], b);
  EXPECT_EQ(m->activeTab(), active);
  auto before = m->tabs().get();
  // Moving a tab onto itself, or moving an unknown id, leaves the order untouched.
  m->moveTab(a->id(), a->id());
  m->moveTab("nope", b->id());
  EXPECT_EQ(m->tabs().get(), before);
}

TEST_F(ModelTest, CloseOthersAndCloseToRightKeepAHibernatedTabAsleep) {
  auto m = withTabs(4);
  auto first = m->tabs().get()[0];
  first->teardownWebView();
  // The active T3 was closed along with T1 and T2, so `first` becomes active yet keeps no web
  // view: becoming active this way does not wake it.
  m->closeToRight(first);  // the active tab was to the right
  ASSERT_EQ(m->tabs()->size(), 1u);
  EXPECT_EQ(m->activeTab(), first);
  EXPECT_EQ(first->webView(), nullptr);

  auto m2 = withTabs(3);
  auto keep = m2->tabs().get()[1];
  keep->teardownWebView();
  auto others = m2->tabs().get();
  // `keep` stays asleep; the closed tabs lose their web views, including others[0], which was live
  // before.
  m2->closeOthers(keep);
  EXPECT_EQ(m2->tabs()->size(), 1u);
  EXPECT_EQ(m2->activeTab(), keep);
  EXPECT_EQ(keep->webView(), nullptr);
  EXPECT_EQ(others[0]->webView(), nullptr);

  auto m3 = withTabs(3);
  m3->selectTab(0);
  auto active = m3->activeTab();
  // Only row 2 lies to the right of row 1; the active row 0 is unaffected.
  m3->closeToRight(m3->tabs().get()[1]);
  EXPECT_EQ(m3->tabs()->size(), 2u);
  EXPECT_EQ(m3->activeTab(), active);
}

TEST_F(ModelTest, ActivateWakesAndClosingActiveWakesTheNext) {
  auto m = withTabs(3);
  auto t0 = m->tabs().get()[0];
  t0->teardownWebView();
  // Teardown records the page's current address as hibernatedURL, and activate() gives the tab a
  // new page that loads it.
  EXPECT_EQ(t0->hibernatedURL->toString(), "https://example.com/t0");
  m->activate(t0);
  ASSERT_NE(t0->webView(), nullptr);
  EXPECT_EQ(fakeOf(t0)->loads.back(), "https://example.com/t0");
  auto t1 = m->tabs().get()[1];
  t1->teardownWebView();
  // Closing the active t0 makes its neighbour t1 active and wakes it.
  m->close(t0);
  EXPECT_EQ(m->activeTab(), t1);
  EXPECT_NE(t1->webView(), nullptr);
}

TEST_F(ModelTest, LoadInActiveSplitsTheQueryVerbatim) {
  auto m = make();
  m->loadInActive("/search?q=%E5%BC%A0%20三&x=a+b");
  // currentPath drops the query, while the loaded address keeps it byte for byte, encoded and raw
  // characters and '+' alike.
  EXPECT_EQ(m->activeTab()->currentPath.get(), "/search");
  EXPECT_EQ(fakeOf(m->activeTab())->loads.back(), "https://example.com/search?q=%E5%BC%A0%20三&x=a+b");
  auto before = fakeOf(m->activeTab())->loads.size();
  // A path without a leading slash yields no address, so nothing is loaded and the path stays as
  // it was.
  m->loadInActive("relative");  // no URL can be formed: nothing changes
  EXPECT_EQ(fakeOf(m->activeTab())->loads.size(), before);
  EXPECT_EQ(m->activeTab()->currentPath.get(), "/search");
}

TEST_F(ModelTest, FontScaleOnlyFromANumber) {
  home.defaults().set("fontScale", "1.2");
  // Only a JSON number counts as a font scale; the string "1.2" falls back to 1.0.
  EXPECT_EQ(WorkspaceViewState(home.defaults()).fontScale.get(), 1.0);
  home.defaults().set("fontScale", 1.15);
  EXPECT_DOUBLE_EQ(WorkspaceViewState(home.defaults()).fontScale.get(), 1.15);
}

TEST_F(ModelTest, NewTabOffTheMainThreadIsQueued) {
  auto m = make();
  std::shared_ptr<BrowserTab> detached;
  // Called on another thread, newTab returns at once a detached tab with no web view and leaves
  // the list unchanged; the real tab is added later on the main loop.
  std::thread([&] { detached = m->newTab("/cases", "案件"); }).join();
  EXPECT_EQ(detached->webView(), nullptr);
  EXPECT_EQ(m->tabs()->size(), 1u);
  runMainLoopUntil([&] { return m->tabs()->size() == 2; }, 1000);
  ASSERT_EQ(m->tabs()->size(), 2u);
  // The tab added on the main loop is a different object from the one returned, with the same
  // title.
  EXPECT_NE(m->tabs().get()[1], detached);
  EXPECT_EQ(m->tabs().get()[1]->title.get(), "案件");
}

// Session.

namespace {
// Writes the two keys the model reads when it is made: the entry array and the active row.
void storeSession(UserDefaults& defaults, nlohmann::json entries, nlohmann::json active) {
  defaults.set("session.tabs.v1", std::move(entries));
  defaults.set("session.tabs.v1.active", std::move(active));
}
}  // namespace

TEST_F(ModelTest, RestoresThreeTabsWithOnlyTheClampedActiveLive) {
  storeSession(home.defaults(), {{{"url", "https://example.com/a"}, {"title", "A"}},
                {{"url", "https://example.com/b"}, {"title", "B"}},
                {{"url", "https://App.Example.com/c?x=1"}, {"title", "C"}}},
               7);
  auto m = make();
  ASSERT_EQ(m->tabs()->size(), 3u);
  EXPECT_EQ(activeIndex(*m), 2);
  // Only the active restored tab gets a web view; the others keep their addresses, and their paths
  // show in currentPath.
  EXPECT_EQ(m->tabs().get()[0]->webView(), nullptr);
  EXPECT_EQ(m->tabs().get()[1]->webView(), nullptr);
  ASSERT_NE(m->activeTab()->webView(), nullptr);
  // The host is matched without regard to case and a subdomain is accepted; the address is loaded
  // exactly as stored.
  EXPECT_EQ(fakeOf(m->activeTab())->loads.back(), "https://App.Example.com/c?x=1");  // a subdomain is the service's
  EXPECT_EQ(m->tabs().get()[1]->currentPath.get(), "/b");
  EXPECT_EQ(pages.made.size(), 1u);  // one web view however many tabs
}

TEST_F(ModelTest, RestoreSkipsUnusableEntriesAndKeepsTheRest) {
  storeSession(home.defaults(), {{{"url", "/relative"}, {"title", "R"}},
                {{"url", "https://example.com/a"}, {"title", 5}},
                {{"url", "https://example.com/b"}},
                {{"url", "https://example.com/c"}, {"title", ""}},
                "garbage"},
               -4);
  auto m = make();
  ASSERT_EQ(m->tabs()->size(), 2u);
  EXPECT_EQ(m->tabs().get()[0]->title.get(), "标签");
  EXPECT_EQ(m->tabs().get()[1]->title.get(), "");
  EXPECT_EQ(activeIndex(*m), 0);
}

TEST_F(ModelTest, OnlyTheServicesAddressesAreRestoredAndTheOthersAreLogged) {
  std::vector<std::string> logs;
  setLogSink([&](const std::string& line) { logs.push_back(line); });
  // Only https addresses on the server's host with no other port are kept: another host, a host
  // that only ends in the same name, plain http, an explicit port, mailto and an IPv6 literal are
  // all refused.
  storeSession(home.defaults(), {{{"url", "https://evil.org/phish?token=1"}, {"title", "E"}},
                {{"url", "https://badexample.com/a"}, {"title", "B"}},
                {{"url", "http://example.com/plain"}, {"title", "H"}},
                {{"url", "https://example.com:8443/port"}, {"title", "P"}},
                {{"url", "mailto:someone@example.com"}, {"title", "M"}},
                {{"url", "http://[::1]:8080/v6"}, {"title", "V"}},
                {{"url", "https://example.com/kept"}, {"title", "K"}}},
               0);
  auto m = make();
  setLogSink({});
  ASSERT_EQ(m->tabs()->size(), 1u);
  EXPECT_EQ(m->activeTab()->title.get(), "K");
  EXPECT_EQ(fakeOf(m->activeTab())->loads, std::vector<std::string>{"https://example.com/kept"});
  EXPECT_EQ(countContaining(logs, "[Quorvel][SESSION] 跳过不属于服务器的标签记录"), 5);
  // A refused address is logged by its scheme, host and port only; its path and query, such as the
  // token, never reach the log.
  EXPECT_EQ(countContaining(logs, "跳过不属于服务器的标签记录：http://[::1]:8080"), 1);
  EXPECT_EQ(countContaining(logs, "https://evil.org"), 1);
  EXPECT_EQ(countContaining(logs, "token=1"), 0) << "a dropped page's query stays out of the log";

  // Nothing of the service's at all: the start tab opens instead.
  storeSession(home.defaults(), {{{"url", "https://evil.org/"}, {"title", "E"}}}, 0);
  auto fresh = make();
  ASSERT_EQ(fresh->tabs()->size(), 1u);
  EXPECT_EQ(fresh->activeTab()->title.get(), "个人工作台");
  EXPECT_EQ(fakeOf(fresh->activeTab())->loads, std::vector<std::string>{"https://example.com/dashboard"});
}

TEST_F(ModelTest, OnlyARelativeEntryOpensTheDefaultTab) {
  storeSession(home.defaults(), {{{"url", "/relative"}, {"title", "R"}}}, 0);
  auto m = make();
  ASSERT_EQ(m->tabs()->size(), 1u);
  EXPECT_EQ(m->activeTab()->title.get(), "个人工作台");
}

TEST_F(ModelTest, SessionOfAnyShapeNeverCrashes) {
  // Neither a non-array session, nor entries that are not objects, nor a url that is not a string,
  // nor a non-integer active value leads to anything but one tab.
  for (auto shape : {nlohmann::json(nullptr), nlohmann::json(3), nlohmann::json("x"), nlohmann::json::object(),
                     nlohmann::json::array({nlohmann::json::array({1, 2})}),
                     nlohmann::json::array({{{"url", nlohmann::json::array()}}})}) {
    storeSession(home.defaults(), shape, "seven");
    auto m = make();
    EXPECT_EQ(m->tabs()->size(), 1u) << shape.dump();
  }
}

TEST_F(ModelTest, RestoreWritesTheSessionRestoreAuditRecord) {
  storeSession(home.defaults(), {{{"url", "https://example.com/a"}, {"title", "A"}}}, 0);
  auto m = make();
  // The file is read only after the main loop drains.
  drainMainLoop();
  std::ifstream in(AppConfig::dataDir() / "upload-audit.jsonl");
  std::string line;
  std::getline(in, line);
  // The first line of the audit file is one JSON object naming the action, the number of tabs
  // restored, and the active tab's title and address.
  auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["action"], "session-restore");
  EXPECT_EQ(j["tabs"], 1);
  EXPECT_EQ(j["active"], "A");
  EXPECT_EQ(j["url"], "https://example.com/a");
}

TEST_F(ModelTest, SavingWritesHibernatedAddressesAndTheActiveIndex) {
  auto m = withTabs(3);
  m->tabs().get()[0]->teardownWebView();
  m->selectTab(1);
  // The hibernated tab 0 is saved by its hibernated address, and the saved active row is 1.
  m->saveSession();
  auto s = *home.defaults().object("session.tabs.v1");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]["url"], "https://example.com/t0");
  EXPECT_EQ(s[1]["title"], "T1");
  EXPECT_EQ(home.defaults().integer("session.tabs.v1.active"), 1);
}

TEST_F(ModelTest, AnOverlongAddressIsNeitherRestoredNorSavedAgain) {
  std::vector<std::string> logs;
  setLogSink([&](const std::string& line) { logs.push_back(line); });
  const std::string longURL = "https://example.com/cases?q=" + std::string(30000, 'x');
  const std::string atLimit = "https://example.com/c?q=";
  // `fits` is exactly kMaxLinkBytes bytes long: the prefix plus enough padding to reach the limit.
  const std::string fits = atLimit + std::string(kMaxLinkBytes - atLimit.size(), 'y');
  storeSession(home.defaults(), {{{"url", "https://example.com/a"}, {"title", "A"}},
                {{"url", longURL}, {"title", "L"}},
                {{"url", fits}, {"title", "F"}}},
               2);
  auto m = make();
  setLogSink({});
  ASSERT_EQ(m->tabs()->size(), 2u);
  EXPECT_EQ(m->tabs().get()[0]->title.get(), "A");
  EXPECT_EQ(m->activeTab()->title.get(), "F");  // the address at the limit is kept
  EXPECT_EQ(fakeOf(m->activeTab())->loads.back(), fits);
  // Dropped overlong addresses are counted in a single log line rather than one line each.
  EXPECT_EQ(countContaining(logs, "[SESSION] 跳过 1 个地址过长"), 1);

  // A tab that reached an overlong address is left out of the saved session; the
  // active index counts only the tabs kept.
  auto swollen = m->activeTab();
  m->newTab("/t", "T");
  fakeOf(swollen)->url = longURL;
  ASSERT_EQ(m->tabs()->size(), 3u);
  // The list is now A, F (reporting the long address), T, with T active; F is left out, so T is
  // saved at row 1 and the saved active row is 1.
  m->selectTab(2);
  m->saveSession();
  auto s = *home.defaults().object("session.tabs.v1");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]["url"], "https://example.com/a");
  EXPECT_EQ(s[1]["url"], "https://example.com/t");
  EXPECT_EQ(home.defaults().integer("session.tabs.v1.active"), 1);
  // A saved session under twice the limit shows the long address is not in it.
  EXPECT_LT(home.defaults().object("session.tabs.v1")->dump().size(), 2 * kMaxLinkBytes);
}

TEST_F(ModelTest, TheSessionKeepsTheAddressATabWasMeantToShow) {
  auto m = withTabs(3);
  auto failed = m->tabs().get()[0];
  auto blank = m->tabs().get()[1];
  auto loaded = m->tabs().get()[2];
  // A load that failed: the view may hold a blank document or the engine's own address.
  failed->intendedURL = Url::parse("https://example.com/cases?id=3");
  fakeOf(failed)->url = "about:blank";
  // A view left blank, with an earlier address from hibernation.
  blank->hibernatedURL = Url::parse("https://example.com/t1-before");
  fakeOf(blank)->url = "about:blank";
  m->saveSession();
  auto s = *home.defaults().object("session.tabs.v1");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]["url"], "https://example.com/cases?id=3");
  EXPECT_EQ(s[1]["url"], "https://example.com/t1-before");
  EXPECT_EQ(s[2]["url"], "https://example.com/t2");
  for (auto& e : s) EXPECT_NE(e["url"], "about:blank");

  // Hibernating keeps the intended address too, and waking loads it.
  failed->teardownWebView();
  ASSERT_TRUE(failed->hibernatedURL);
  EXPECT_EQ(failed->hibernatedURL->toString(), "https://example.com/cases?id=3");
  EXPECT_FALSE(failed->intendedURL);
  blank->teardownWebView();
  EXPECT_EQ(blank->hibernatedURL->toString(), "https://example.com/t1-before");
  // Waking loads the intended address once, and nothing else.
  m->wake(failed);
  EXPECT_EQ(fakeOf(failed)->loads, std::vector<std::string>{"https://example.com/cases?id=3"});
}

TEST_F(ModelTest, APageChangeSavesTheSessionAtMostOnceInTwoSeconds) {
  // The fake clock starts at a fixed time and is moved only by the test; the save delayed past the
  // pause is waited for in real time below.
  pages.clock.set(Clock::time_point{} + std::chrono::hours(1000));
  auto m = withTabs(1);
  auto tab = m->activeTab();
  auto saved = [&] { return (*home.defaults().object("session.tabs.v1"))[0]["url"].get<std::string>(); };
  // Sets the address the fake page reports, then emits the signal the model saves on.
  auto goTo = [&](const std::string& path) {
    fakeOf(tab)->url = "https://example.com" + path;
    m->pageFinished().emit(path);
  };
  goTo("/proceedings/1");
  EXPECT_EQ(saved(), "https://example.com/proceedings/1") << "the first change waits for nothing";
  goTo("/proceedings/2");
  // Both changes fall within two seconds of the first save, so neither is written yet.
  goTo("/proceedings/3");
  drainMainLoop();
  EXPECT_EQ(saved(), "https://example.com/proceedings/1") << "saved again within the pause";
  // Once the pause is over, the latest page is saved (one save for both changes).
  EXPECT_TRUE(waitUntil([&] { return saved() == "https://example.com/proceedings/3"; }, 4000));
  // Past the pause by the model's clock, a change is saved at once again.
  pages.clock.set(pages.clock.now() + 3s);
  goTo("/proceedings/4");
  EXPECT_EQ(saved(), "https://example.com/proceedings/4");
}

TEST_F(ModelTest, DiagnosticModeNeitherReadsNorWritesTheSession) {
  storeSession(home.defaults(), {{{"url", "https://example.com/a"}, {"title", "A"}}}, 0);
  // In diagnostic mode the stored session is ignored, so the start tab opens, and adding a tab
  // does not overwrite the stored entry.
  auto m = pages.model(nullptr, AppMode::diagnostic);
  EXPECT_EQ(m->activeTab()->title.get(), "个人工作台");
  m->newTab("/x", "X");
  auto s = *home.defaults().object("session.tabs.v1");
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["title"], "A");
}

// Hibernation.

TEST_F(ModelTest, IdleTabsHibernateOnlyPastTwentyMinutes) {
  pages.clock.set(Clock::time_point{} + std::chrono::hours(1000));
  auto m = withTabs(2);
  auto other = m->tabs().get()[0];
  auto active = m->tabs().get()[1];
  // Idle for an hour, the active tab still keeps its page.
  active->lastActive = pages.clock.now() - 1h;  // the active tab is never hibernated
  // Exactly 1200 s idle is not enough; at 1201 s below the tab is hibernated, so the limit is
  // strictly more than twenty minutes.
  other->lastActive = pages.clock.now() - 1200s;
  m->hibernateIdleTabs();
  EXPECT_NE(other->webView(), nullptr);
  other->lastActive = pages.clock.now() - 1201s;
  m->hibernateIdleTabs();
  EXPECT_EQ(other->webView(), nullptr);
  EXPECT_NE(active->webView(), nullptr);
  EXPECT_EQ(other->title.get(), "T0");

  auto single = withTabs(1);
  single->activeTab()->lastActive = pages.clock.now() - 5h;
  // With no active id set through the probe, the single tab is still not hibernated.
  BrowserModelProbe::setActiveID(*single, std::nullopt);
  single->hibernateIdleTabs();
  EXPECT_NE(single->tabs().get()[0]->webView(), nullptr);
}

TEST_F(ModelTest, HibernateOthersCountsWhatItReleased) {
  auto m = withTabs(4);
  // Returns how many pages were released: three of four the first time, none on a repeat.
  EXPECT_EQ(m->hibernateOthers(), 3);
  EXPECT_EQ(m->hibernateOthers(), 0);
  EXPECT_EQ(m->liveTabCount(), 1);
  for (auto& p : pages.made) {
    if (p.get() != m->activeTab()->webView()) {
      EXPECT_TRUE(p->tornDown);
    }
  }
}

TEST_F(ModelTest, WakingATabWithoutAddressLoadsNothing) {
  auto m = withTabs(2);
  auto t = m->tabs().get()[0];
  // With no address on the page, teardown records no hibernatedURL, and waking makes a page that
  // loads nothing.
  fakeOf(t)->url.reset();
  t->teardownWebView();
  EXPECT_FALSE(t->hibernatedURL);
  m->wake(t);
  ASSERT_NE(t->webView(), nullptr);
  EXPECT_TRUE(fakeOf(t)->loads.empty());
}

// The tab list says which rows changed, after `tabs` holds the new list.
TEST_F(ModelTest, TabRowsChangesNameTheRowsThatMoved) {
  auto m = withTabs(3);
  std::vector<TabRowsChange> seen;
  std::vector<size_t> sizes;
  // `sizes` records tabs() from inside the handler, showing the list is already updated when a
  // change is announced.
  auto conn = m->tabRowsChanged().connect([&](const TabRowsChange& c) {
    seen.push_back(c);
    sizes.push_back(m->tabs()->size());
  });
  auto t0 = m->tabs().get()[0];
  auto t2 = m->tabs().get()[2];

  m->newTab("/t3", "T3");
  // After the insert the list is T0, T1, T2, T3; moving T2 before T0 gives T2, T0, T1, T3, a move
  // from row 2 to row 0.
  m->moveTab(t2->id(), t0->id());  // T2 before T0: row 2 → row 0
  m->close(m->tabs().get()[1]);      // T0, now at row 1
  // Removing several rows at once is announced as one reset, not as separate removals.
  m->closeOthers(t2);

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, TabRowsChange::inserted);
  EXPECT_EQ(seen[0].index, 3);
  EXPECT_EQ(sizes[0], 4u);
  EXPECT_EQ(seen[1].kind, TabRowsChange::moved);
  EXPECT_EQ(seen[1].from, 2);
  EXPECT_EQ(seen[1].index, 0);
  EXPECT_EQ(seen[2].kind, TabRowsChange::removed);
  EXPECT_EQ(seen[2].index, 1);
  EXPECT_EQ(sizes[2], 3u);
  EXPECT_EQ(seen[3].kind, TabRowsChange::reset);
  EXPECT_EQ(sizes[3], 1u);
  conn.disconnect();
}

// Back, forward and reload reach only the active tab's live page.
TEST_F(ModelTest, NavigationActsOnTheActiveLivePageOnly) {
  auto m = withTabs(2);
  auto active = m->activeTab();
  auto other = m->tabs().get()[0];
  m->goBack();
  m->goForward();
  m->reload();
  EXPECT_EQ(fakeOf(active)->backCount, 1);
  EXPECT_EQ(fakeOf(active)->forwardCount, 1);
  EXPECT_EQ(fakeOf(active)->reloadCount, 1);
  EXPECT_EQ(fakeOf(other)->backCount + fakeOf(other)->forwardCount + fakeOf(other)->reloadCount, 0);

  // `keep` holds the page alive after teardown, so `page` stays valid; its counts staying at 3
  // show that navigation after teardown no longer reached it.
  auto* page = fakeOf(active);
  auto keep = active->webViewPtr();
  active->teardownWebView();
  m->goBack();
  m->goForward();
  m->reload();
  EXPECT_EQ(page->backCount + page->forwardCount + page->reloadCount, 3);

  while (!m->tabs()->empty()) m->close(m->tabs().get()[0]);
  // With no tab left, reload must do nothing.
  m->reload();  // no tab: nothing to do, nothing breaks
}

TEST_F(ModelTest, HibernatingATabReleasesItOnceAndSaysSo) {
  auto m = withTabs(3);
  auto t = m->tabs().get()[0];
  std::vector<std::string> lines;
  setLogSink([&](const std::string& l) { lines.push_back(l); });
  int changes = 0;
  auto conn = m->changed().connect([&] { ++changes; });
  // The first call releases the page and returns true; the second finds the tab asleep, returns
  // false, logs nothing and fires no change.
  EXPECT_TRUE(m->hibernate(t));
  EXPECT_FALSE(m->hibernate(t));  // already asleep: nothing, no line
  setLogSink({});
  conn.disconnect();
  EXPECT_EQ(t->webView(), nullptr);
  EXPECT_EQ(t->hibernatedURL->toString(), "https://example.com/t0");
  EXPECT_EQ(changes, 1);
  // The one log line names the tab's title and how many tabs are still live.
  EXPECT_EQ(countContaining(lines, "[Quorvel][HIBERNATE] 休眠「T0」已释放，剩 2 个活跃"), 1);
  EXPECT_EQ(lines.size(), 1u);
}
