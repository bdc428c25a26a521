// Signed out, no view shows the last account: the main window's sidebar and top bar,
// the tray panel, the to-do sheet, the desktop calendar, the palette and the launcher
// badge and the mirror sheet, whether the service signed the user out (its sign-in page) or the user
// switched account keeping the case volume.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <gio/gio.h>

#include <algorithm>
#include <set>

#include "TestHelpers.h"
#include "TestServiceTodos.h"
#include "WidgetFind.h"
#include "WorkspaceViewsFixture.h"
#include "base/GLibPtr.h"
#include "base/MainQueue.h"
#include "TestServiceCalendar.h"
#include "features/calendar/CalendarFeedSource.h"
#include "features/calendar/DesktopCalendarModel.h"
#include "features/workspace/SpotlightIndexer.h"
#include "features/volume/AccountFlow.h"
#include "fakes/FakeDialogs.h"
#include "fakes/RecordingDesktop.h"
#include "platform/UserDefaults.h"
#include "ui/capture/QuickCapturePanel.h"
#include "ui/preview/GtkPreviewPresenter.h"
#include "ui/main/WorkspaceTopBar.h"
#include "ui/calendar/DesktopCalendarWindow.h"
#include "ui/mirror/MirrorSheet.h"
#include "ui/editing/QuickArchiveView.h"
#include "ui/editing/QuickArchiveWindow.h"
#include "ui/model/CommandPalette.h"
#include "web/TabController.h"
#include "WebHarness.h"

namespace quorvel::test {
namespace {

// The launcher badge's count as the desktop's docks hear it on the session bus.
class LauncherBadgeWatch {
 public:
  LauncherBadgeWatch() {
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    bus_ = g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_)
      id_ = g_dbus_connection_signal_subscribe(bus_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &LauncherBadgeWatch::onUpdate, this,
                                               nullptr);
  }
  ~LauncherBadgeWatch() {
    if (id_) g_dbus_connection_signal_unsubscribe(bus_, id_);
    if (bus_) g_object_unref(bus_);
  }
  bool listening() const { return id_ != 0; }
  std::optional<long long> count;

 private:
  static void onUpdate(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                       gpointer data) {
    GVariantPtr props(g_variant_get_child_value(params, 1));
    gint64 n = 0;
    if (g_variant_lookup(props.get(), "count", "x", &n)) static_cast<LauncherBadgeWatch*>(data)->count = n;
  }
  GDBusConnection* bus_ = nullptr;
  guint id_ = 0;
};

// Every label's text in a widget tree, joined.
std::string allText(Gtk::Widget& root) {
  std::string text;
  forEachWidget(root, [&](Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w)) text += l->get_text().raw() + "\n";
  });
  return text;
}

class SignOutViewsTest : public WorkspaceViewsFixture {
 protected:
  void TearDown() override {
    setCalendarFeed(std::nullopt);
    desk.reset();
    if (services) {
      services->quickArchive().reset();
      services->quickArchive().setModel(nullptr);
    }
    mirrorWindow.reset();
    palette.reset();
    calendar.reset();
    feed.reset();
    WorkspaceViewsFixture::TearDown();
  }

  // The client's own workspace model (wired to the launcher badge) on the signed-in
  // dashboard, with every view that shows the account.
  void openViews() {
    useTodoDemoData(service);
    signIn();
    model = services->browser();
    openMainViews();
    openSheet();
    feed = std::make_unique<CalendarFeedSource>(*model);
    calendar = std::make_unique<DesktopCalendarModel>(DesktopCalendarModel::servicesOver(*feed, *model));
    palette = std::make_unique<CommandPalette>(CommandPalette::servicesOver(model, {}), CommandPalette::Actions{},
                                               [] {});
    mirrorWindow = std::make_unique<Gtk::Window>();
    mirrorWindow->set_default_size(900, 560);
    mirrorSheet = Gtk::make_managed<MirrorSheet>(services->mirrorStore().shared_from_this(), model, [] {});
    mirrorWindow->set_child(*mirrorSheet);
    mirrorWindow->present();
    showsTheAccount();
  }

  // Every view shows 张律师's account (counts 3/2/4/1/2).
  void showsTheAccount() {
    ASSERT_TRUE(waitUntil([&] { return model->account().badges->user == "张律师"; }, 10000));
    // Signed in again, the account's own tabs come back: the lists are read in its page.
    ASSERT_TRUE(waitLoaded(model->activeTab(), "/dashboard"));
    model->reads().fetchDeadlines();
    ASSERT_TRUE(waitUntil([&] { return !sheet->shownItems().empty(); }, 15000));
    runToEnd(calendar->refresh(false), 20000);
    ASSERT_FALSE(calendar->events->empty());
    palette->load(true);
    ASSERT_TRUE(waitUntil([&] { return !palette->contracts->empty(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return badge.count == 3; }, 10000));
    drainMainLoop();
    EXPECT_EQ(sidebar().accountName(), "张律师");
    EXPECT_EQ(tray->counterText(TodoKind::overdue), "3");
    // The mirror sheet lists the contracts, the first one chosen with its folders.
    MirrorStore& mirror = services->mirrorStore();
    runToEnd(mirror.listing().loadNodes());
    ASSERT_FALSE(mirror.listing().contracts->empty());
    firstContract = mirror.listing().contracts->front().no;
    mirror.selection().selectContract(mirror.listing().contracts->front().id);
    ASSERT_TRUE(waitUntil([&] { return !mirror.selection().folders->empty(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return !shownLabelsStartingWith(*mirrorWindow, firstContract).empty(); }, 5000));
  }

  // None of them shows anything of it.
  void showsNothingOfTheAccount(const char* after) {
    SCOPED_TRACE(after);
    drainMainLoop();
    for (auto* root : {static_cast<Gtk::Widget*>(mainWindow.get()), &tray->content(),
                       static_cast<Gtk::Widget*>(sheetWindow.get())}) {
      const std::string text = allText(*root);
      EXPECT_EQ(text.find("张律师"), std::string::npos) << text;
    }
    EXPECT_EQ(sidebar().accountName(), "未登录");
    for (TodoKind kind : {TodoKind::overdue, TodoKind::today, TodoKind::soon, TodoKind::verify, TodoKind::hearings}) {
      const std::string shown = sidebar().pill(kind).countText();
      EXPECT_TRUE(shown == "0" || shown == "–") << shown;
      EXPECT_EQ(tray->counterText(kind), "0");
    }
    EXPECT_FALSE(view->topBar()->overduePill().get_visible());
    EXPECT_TRUE(sheet->shownItems().empty());
    EXPECT_TRUE(calendar->events->empty());
    EXPECT_TRUE(palette->contracts->empty());
    EXPECT_TRUE(palette->clients->empty());
    MirrorStore& mirror = services->mirrorStore();
    EXPECT_TRUE(mirror.listing().contracts->empty());
    EXPECT_TRUE(mirror.listing().clients->empty());
    EXPECT_FALSE(mirror.selection().selectedContract.get());
    EXPECT_TRUE(mirror.selection().folders->empty());
    EXPECT_EQ(mirrorSheet->contractCount(), 0);
    EXPECT_TRUE(shownLabelsStartingWith(*mirrorWindow, firstContract).empty());
    EXPECT_TRUE(waitUntil([&] { return badge.count == 0; }, 10000));
  }

  // The same cookie comes to answer for 李律师, with lists, contracts and a calendar of
  // his own, and a badge read says so.
  void cookieNamesLi() {
    service.setBadgeReply(TestService::BadgeMode::Json,
                          R"({"overdue":1,"today":0,"soon":0,"verify":0,"hearings":0,"user":"李律师",)"
                          R"("role":"lawyer","firm":"墨衡律师事务所","ts":"2026-03-02 09:05"})");
    service.setDeadlinesReply(
        TestService::DeadlinesMode::Json,
        R"({"overdue":[{"content":"提交离婚协议补充材料","date":"2026-02-27","days":-3,"client":"乙某",)"
        R"("proc":"乙某与丙某离婚纠纷","proc_id":702}],"today":[],"soon":[],"verify":[],"hearings":[]})");
    service.setNodesReply(R"({"ok":true,"contracts":[{"id":501,"no":"LI-2026-501","clients":1,"procs":1}],)"
                          R"("clients":[{"id":61,"name":"乙某","contract":"LI-2026-501","procs":1}]})");
    std::string feed = demoCalendarFeed();
    for (std::size_t at = feed.find("\nSUMMARY:"); at != std::string::npos; at = feed.find("\nSUMMARY:", at + 1))
      feed.insert(at + 9, "〔李律师〕");
    setCalendarFeed(feed);
    model->reads().refreshBadges();
    ASSERT_TRUE(waitUntil([&] { return model->account().badges->user == "李律师"; }, 30000))
        << "shown: " << model->account().badges->user << " known: " << model->accountOwner().known();
  }

  LauncherBadgeWatch badge;
  std::unique_ptr<DesktopCalendarWindow> desk;
  std::unique_ptr<CalendarFeedSource> feed;
  std::unique_ptr<DesktopCalendarModel> calendar;
  std::unique_ptr<CommandPalette> palette;
  std::unique_ptr<Gtk::Window> mirrorWindow;
  MirrorSheet* mirrorSheet = nullptr;
  std::string firstContract;
};

TEST_F(SignOutViewsTest, NoViewShowsTheLastAccountOnceItIsSignedOut) {
  ASSERT_TRUE(badge.listening());
  openViews();

  // The service signed the user out: its sign-in page answers the next badge read.
  service.setBadgeReply(TestService::BadgeMode::LoginPage);
  model->reads().refreshBadges();
  ASSERT_TRUE(waitUntil([&] { return model->account().badges->loginRequired; }, 10000));
  EXPECT_TRUE(sidebar().loginHintShown());
  showsNothingOfTheAccount("signed out by the service");

  // Every tab left for the sign-in page. Signed in again, then "切换账号" keeping the
  // case volume.
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/login"));
  EXPECT_EQ(model->tabs()->size(), 1u);
  service.setBadgeReply(TestService::BadgeMode::Json, todoDemoBadgeJson());
  signIn();
  // Signed in, the page goes on to the dashboard.
  model->loadInActive("/dashboard");
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/dashboard"));
  showsTheAccount();
  // A second tab on a proceeding: it leaves its page and history with the account.
  auto second = model->newTab("/proceeding/88/detail", "华盛案二审");
  ASSERT_TRUE(waitLoaded(second, "/proceeding/88/detail"));
  FakeDialogs dialogs;
  dialogs.answer = 1;  // 只切换，保留卷宗盘连接
  AccountFlow::switchAccount(*model, dialogs, services->volume());
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][ACCOUNT] 已清除登录态，回到登录页"); }, 10000));
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/login"));
  ASSERT_TRUE(waitUntil([&] { return model->account().badges->loginRequired; }, 10000));
  showsNothingOfTheAccount("switched account");
  EXPECT_FALSE(second->webView());
  ASSERT_EQ(model->tabs()->size(), 1u);
  EXPECT_EQ(model->tabs()->front()->currentPath.get(), "/login");
}

// The same cookie comes to answer for 李律师 (another sign-in in a page, a session the
// firm's single sign-on handed over): that is an account change, as 切换账号 is. Nothing
// shows or keeps 张律师's data when the change is announced, before anything of
// 李律师 shows; his tabs, recents, open quick-archive window and search index go with him.
TEST_F(SignOutViewsTest, AReplyNamingAnotherUserLeavesNothingOfTheLastAccountAnywhere) {
  openViews();
  model->account().rememberProceeding(88, "华盛案二审");
  model->newTab("/proceeding/88/detail", "华盛案二审");
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/proceeding/88/detail"));
  auto zhangTabs = model->tabs().get();
  ASSERT_EQ(zhangTabs.size(), 2u);
  runToEnd(services->spotlight().indexNow(model), 20000);
  ASSERT_GT(services->spotlight().indexedCount.get(), 0);
  services->quickArchive().setModel(model);
  services->quickArchive().open({}, "拖拽文件或扫描文稿直传卷宗", false);
  QuickArchiveView* archive = services->quickArchive().view();
  ASSERT_TRUE(archive);
  ASSERT_FALSE(archive->targets().empty());
  AccountOwner& owner = model->accountOwner();

  std::vector<AccountChange> changes;
  // What still showed or kept 张律师's data when the change was announced.
  std::vector<std::string> heldAtChange = {"-"};
  std::string shownAtChange;
  ScopedConnection heard(owner.changed().connect([&](const AccountChange& c) {
    changes.push_back(c);
    heldAtChange.clear();
    for (auto& t : zhangTabs)
      if (t->webView()) heldAtChange.push_back("tab " + t->currentPath.get());
    if (!model->account().recents->empty()) heldAtChange.push_back("recents");
    if (!sheet->shownItems().empty()) heldAtChange.push_back("to-do sheet");
    if (!palette->contracts->empty()) heldAtChange.push_back("palette");
    if (!services->mirrorStore().listing().contracts->empty()) heldAtChange.push_back("mirror");
    if (services->spotlight().indexedCount.get() != 0) heldAtChange.push_back("search index");
    if (!archive->targets().empty() || archive->selectedProcID() != 0) heldAtChange.push_back("quick archive");
    shownAtChange = model->account().badges->user;
  }));
  service.setDeadlinesReply(TestService::DeadlinesMode::Json,
                            R"({"overdue":[],"today":[],"soon":[],"verify":[],"hearings":[]})");
  service.setNodesReply(R"({"ok":true,"contracts":[],"clients":[]})");
  std::string li = todoDemoBadgeJson();
  li.replace(li.find("张律师"), std::string("张律师").size(), "李律师");
  service.setBadgeReply(TestService::BadgeMode::Json, li);
  model->reads().refreshBadges();
  ASSERT_TRUE(waitUntil([&] { return model->account().badges->user == "李律师"; }, 10000));

  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].last, "墨衡律师事务所:张律师");
  EXPECT_EQ(changes[0].next, "墨衡律师事务所:李律师");
  EXPECT_TRUE(heldAtChange.empty()) << ::testing::PrintToString(heldAtChange);
  EXPECT_EQ(shownAtChange, "");
  drainMainLoop();
  for (auto& t : zhangTabs) EXPECT_FALSE(t->webView()) << "a tab of the last account kept its page";
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/dashboard"));
  EXPECT_EQ(model->tabs()->size(), 1u);
  EXPECT_TRUE(model->account().recents->empty());
  EXPECT_TRUE(sheet->shownItems().empty());
  EXPECT_TRUE(palette->contracts->empty());
  EXPECT_TRUE(services->mirrorStore().listing().contracts->empty());
  EXPECT_EQ(services->spotlight().indexedCount.get(), 0);
  ASSERT_EQ(services->quickArchive().view(), archive);
  EXPECT_TRUE(archive->targets().empty()) << "the last account's proceeding is offered as a target";
  const std::string text = allText(*mainWindow);
  EXPECT_EQ(text.find("张律师"), std::string::npos) << text;
  EXPECT_EQ(text.find("华盛案二审"), std::string::npos) << text;
  EXPECT_EQ(sidebar().accountName(), "李律师");
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// Windows open across a change to 李律师 show his data once it is read, not an empty
// list beside his counts: the to-do sheet his overdue item, the desktop calendar his
// events, the mirror sheet his contracts.
TEST_F(SignOutViewsTest, WindowsOpenAcrossAChangeAreFilledWithTheNextAccountsData) {
  openViews();
  desk = std::make_unique<DesktopCalendarWindow>(services->defaults(), *calendar, model);
  desk->show();
  ASSERT_TRUE(waitUntil([&] { return !calendar->events->empty(); }, 20000));

  cookieNamesLi();
  ASSERT_TRUE(waitUntil([&] { return sheet->shownItems().size() == 1; }, 20000))
      << "the sheet's count says 1 beside an empty list";
  EXPECT_EQ(*sheet->shownItems()[0].content, "提交离婚协议补充材料");
  EXPECT_NE(allText(*sheetWindow).find("提交离婚协议补充材料"), std::string::npos);
  ASSERT_TRUE(waitUntil(
      [&] {
        return !calendar->events->empty() &&
               std::all_of(calendar->events->begin(), calendar->events->end(),
                           [](const ICSEvent& e) { return e.summary.rfind("〔李律师〕", 0) == 0; });
      },
      20000))
      << "the desktop calendar keeps nothing of 李律师's events";
  ASSERT_TRUE(waitUntil([&] { return mirrorSheet->contractCount() == 1; }, 20000));
  EXPECT_FALSE(shownLabelsStartingWith(*mirrorWindow, "LI-2026-501").empty());
  EXPECT_TRUE(shownLabelsStartingWith(*mirrorWindow, firstContract).empty());
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// Every visible window's title and texts (labels, text fields), as they are on screen.
std::string shownText() {
  std::string text;
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (!w->get_visible()) continue;
    text += w->get_title().raw() + "\n";
    forEachWidget(*w, [&](Gtk::Widget& widget) {
      if (!widget.get_visible()) return;
      if (auto* l = dynamic_cast<Gtk::Label*>(&widget)) text += l->get_text().raw() + "\n";
      else if (auto* e = dynamic_cast<Gtk::Editable*>(&widget)) text += e->get_text().raw() + "\n";
    });
  }
  return text;
}

// With every window open, the preview as the desktop shows it.
class AccountBoundaryTest : public SignOutViewsTest {
 protected:
  void SetUp() override {
    parts.previews = &previews;
    SignOutViewsTest::SetUp();
    files = std::filesystem::temp_directory_path() / ("quorvel-boundary-" + std::to_string(::getpid()));
    std::filesystem::create_directories(files);
  }
  void TearDown() override {
    if (services) {
      services->quickCapture().reset();
      services->quickCapture().setModel(nullptr);
    }
    previews.previewer().reset();
    SignOutViewsTest::TearDown();
    std::filesystem::remove_all(files);
  }

  RecordingDesktop desktop;
  GtkPreviewPresenter previews{desktop};
  std::filesystem::path files;
};

// Two accounts on one cookie, every window of the client open on 张律师's work; once the
// cookie names 李律师, nothing of 张律师 is on screen, in any request the service gets,
// or in the files kept for the account now signed in (his own kept tab set aside).
TEST_F(AccountBoundaryTest, AfterTheCookieNamesAnotherUserNothingOfTheFirstIsShownAskedForOrKept) {
  openViews();
  model->account().rememberProceeding(88, "华盛案二审 - 程序详情");
  auto second = model->newTab("/proceeding/88/detail", "华盛案二审 - 程序详情");
  ASSERT_TRUE(waitLoaded(second, "/proceeding/88/detail"));
  std::vector<std::string> zhangTodos;
  for (const auto& item : sheet->shownItems()) zhangTodos.push_back(*item.content);
  ASSERT_FALSE(zhangTodos.empty());
  std::set<std::string> zhangEvents;
  for (const auto& e : calendar->events.get()) zhangEvents.insert(e.summary);
  desk = std::make_unique<DesktopCalendarWindow>(services->defaults(), *calendar, model);
  desk->show();
  QuickCapturePanel& capture = services->quickCapture();
  capture.setModel(model);
  capture.show("明天提交华盛案补充质证意见");
  ASSERT_EQ(capture.view()->selectedProcID(), 88);
  services->quickArchive().setModel(model);
  services->quickArchive().open({}, "拖拽文件或扫描文稿直传卷宗", false);
  ASSERT_TRUE(services->quickArchive().view());
  const auto evidence = files / "华盛案证据清单.txt";
  writeFile(evidence, "华盛案二审 证据清单");
  previews.preview(evidence);
  ASSERT_TRUE(waitUntil([&] { return previews.previewer().window() && previews.previewer().window()->get_visible(); },
                        5000));
  drainMainLoop();
  {
    const std::string before = shownText();
    for (const char* mark : {"张律师", "华盛案补充质证", "华盛案证据清单"})
      ASSERT_NE(before.find(mark), std::string::npos) << mark << " is not shown to begin with";
  }

  // 张律师's page keeps a record in its site storage and a cookie of its own.
  auto pageOf = [](const std::shared_ptr<BrowserTab>& tab) { return TabController::viewOf(tab->controller()); };
  {
    auto wrote = WebHarness::callIn(pageOf(second),
                                    "localStorage.setItem('mark', '华盛案');"
                                    "document.cookie = 'jsck_zhang=1; path=/; max-age=86400'; return 'ok';");
    ASSERT_TRUE(wrote.ok) << wrote.error;
  }

  service.clearRequests();
  cookieNamesLi();
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/dashboard"));
  {
    auto found = WebHarness::callIn(pageOf(model->activeTab()),
                                    "return (localStorage.getItem('mark') ?? '') + '|' + document.cookie;");
    ASSERT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.text.find("华盛案"), std::string::npos) << found.text;
    EXPECT_EQ(found.text.find("jsck_zhang"), std::string::npos) << found.text;
  }
  ASSERT_TRUE(waitUntil([&] { return sheet->shownItems().size() == 1; }, 20000));
  ASSERT_TRUE(waitUntil([&] { return mirrorSheet->contractCount() == 1; }, 20000));
  // 李律师 goes on: a to-do of his own from the open panel.
  capture.view()->entry().set_text("后天联系乙某确认离婚协议");
  capture.view()->submit();
  ASSERT_TRUE(service.waitForRequest("/api/quick_add_todo", 10000));
  runMainLoopUntil([] { return false; }, 1500);

  const std::string screen = shownText();
  for (const char* mark : {"张律师", "华盛案二审", "华盛案补充质证", "华盛案证据清单"})
    EXPECT_EQ(screen.find(mark), std::string::npos) << mark << " still shown:\n" << screen;
  EXPECT_EQ(screen.find(firstContract), std::string::npos) << screen;
  for (const auto& todo : zhangTodos) EXPECT_EQ(screen.find(todo), std::string::npos) << todo;
  for (const auto& e : calendar->events.get()) EXPECT_EQ(zhangEvents.count(e.summary), 0u) << e.summary;
  EXPECT_TRUE(std::none_of(palette->contracts->begin(), palette->contracts->end(),
                           [&](const auto& c) { return c.no == firstContract; }));

  // The read that learned of the change was made by 张律师's page, with his cookie.
  bool changeLearned = false;
  for (const auto& r : service.requests()) {
    if (changeLearned) EXPECT_FALSE(r.cookie("jsck_zhang")) << r.path;
    changeLearned = changeLearned || r.path == "/api/desktop/badges";
    const std::string all = r.path + "?" + r.query + "\n" + r.body;
    EXPECT_EQ(r.path.find("/proceeding/88"), std::string::npos) << r.path;
    EXPECT_NE(r.formValue("proc_id"), std::optional<std::string>("88")) << r.path;
    for (const char* mark : {"华盛案", "张律师"}) EXPECT_EQ(all.find(mark), std::string::npos) << all;
  }

  // The files of the account now signed in; 张律师's own kept tabs are his.
  services->defaults().flush();
  nlohmann::json kept = nlohmann::json::parse(readAll(UserDefaults::standardFile()));
  if (kept.contains("session.tabs.v1.accounts")) kept["session.tabs.v1.accounts"].erase("墨衡律师事务所:张律师");
  // So is the note that he was given today's summary (each account gets its own once).
  if (kept.contains("notify.lastDaily.accounts.v1")) {
    auto& given = kept["notify.lastDaily.accounts.v1"];
    given.erase(std::remove(given.begin(), given.end(), "墨衡律师事务所:张律师"), given.end());
  }
  const std::string stored = kept.dump();
  for (const char* mark : {"华盛案", "/proceeding/88", "张律师"})
    EXPECT_EQ(stored.find(mark), std::string::npos) << mark << " in " << stored.substr(stored.find(mark) - 120, 240);
}

}  // namespace
}  // namespace quorvel::test
