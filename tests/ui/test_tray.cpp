// The tray item on the private session bus of the test run, against the real
// status-notifier-watcher: registration, the menu following the badge counts, menu
// clicks and Activate reaching the application's actions and the panel, the watcher
// going and coming back, and a desktop without any watcher.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "WindowManager.h"
#include "ui/model/WorkspaceViewState.h"
#include "base/Log.h"
#include "fakes/FakeWebPage.h"
#include "platform/SessionBus.h"
#include "platform/WindowFrameRules.h"
#include "platform/WindowPlacement.h"
#include "ui/tray/MenuBarView.h"
#include "ui/tray/TrayController.h"
#include "ui/windows/WindowFrame.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A connection of its own, as the panel hosting the tray icons would have.
GObjectPtr<GDBusConnection> hostConnection() {
  // Opens a second, private connection to the session bus instead of reusing the process's shared
  // one, so the test speaks to the tray item under a unique name of its own. Returns an empty
  // pointer when no address can be found; a failed connect also leaves it empty, which SetUp
  // catches with its assertion.
  GErrorPtr error;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!address) return {};
  return GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
}

// A click as the button reports it.
void pressButton(Gtk::Button& b) { g_signal_emit_by_name(b.gobj(), "clicked"); }

// Owns the status-notifier-watcher child process for one test. start() returns false when the
// program cannot be spawned, and the spawn error is dropped. The destructor calls stop(), so the
// watcher ends with the fixture even when an assertion returns early.
struct Watcher {
  GObjectPtr<GSubprocess> process;
  bool start() {
    GErrorPtr error;
    process = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, error.out(), "status-notifier-watcher", nullptr));
    return bool(process);
  }
  void stop() {
    if (!process) return;
    // Kills the watcher and then waits to reap it before the pointer is dropped, so a later
    // start() runs against a watcher that has already exited.
    g_subprocess_force_exit(process);
    g_subprocess_wait(process, nullptr, nullptr);
    process.reset();
  }
  ~Watcher() { stop(); }
};

// One top-level entry of the menu layout as read back over D-Bus. label stays empty when the entry
// has no "label" property, and separator is set only when its "type" is "separator".
struct MenuRow {
  int id;
  std::string label;
  bool separator;
};

class TrayTest : public ::testing::Test {
 protected:
  // The log sink is installed first, so lines written while the controller is being built are
  // captured. A missing host connection fails every test here.
  void SetUp() override {
    setLogSink([this](const std::string& line) { logs.push_back(line); });
    host = hostConnection();
    ASSERT_TRUE(host);
    model = freshFakeModel(pages);
  }
  // Clears the sink, because the installed lambda captures this fixture and must not be called
  // after it is destroyed.
  void TearDown() override { setLogSink({}); }

  // `withHost`: a panel that draws the items registers with it.
  void startWatcher(bool withHost = true) {
    if (!g_find_program_in_path("status-notifier-watcher")) GTEST_SKIP() << "status-notifier-watcher not installed";
    ASSERT_TRUE(watcher.start());
    // The watcher takes its name before it serves its object.
    ASSERT_TRUE(waitUntil([&] { return watcherServes(); }, 10000));
    // Without a registered host the watcher accepts items but nothing reports them as shown; the
    // host-less test depends on stopping here.
    if (!withHost) return;
    // Registers the fixture's own connection as a host by its unique name, as a panel drawing the
    // icons would do.
    auto reply = call(StatusNotifierItem::kWatcherName, StatusNotifierItem::kWatcherPath,
                      StatusNotifierItem::kWatcherName, "RegisterStatusNotifierHost",
                      g_variant_new("(s)", g_dbus_connection_get_unique_name(host)), nullptr);
    ASSERT_TRUE(reply);
  }

  // True only when Properties.Get on ProtocolVersion answers within 2 s. It calls dbusCall
  // directly rather than call(), so the errors expected while polling record no test failure.
  bool watcherServes() {
    auto out = runToEnd(dbusCall(host, StatusNotifierItem::kWatcherName, StatusNotifierItem::kWatcherPath,
                                 "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", StatusNotifierItem::kWatcherName, "ProtocolVersion"),
                                 G_VARIANT_TYPE("(v)"), 2000));
    return out->value.has_value();
  }

  // Runs one method call on the host connection with a 3 s timeout. On error it records a
  // non-fatal failure naming the method and returns an empty pointer, so every caller has to check
  // the result.
  GVariantPtr call(const std::string& dest, const std::string& path, const std::string& iface,
                   const std::string& method, GVariant* params, const GVariantType* type) {
    auto out = runToEnd(dbusCall(host, dest, path, iface, method, params, type, 3000));
    if (out->error) ADD_FAILURE() << method << ": " << out->error->message;
    return out->value ? std::move(*out->value) : GVariantPtr();
  }

  // Unwraps the (v) reply of Properties.Get into the bare value. The reference g_variant_get
  // returns is handed to GVariantPtr. The result is empty when the call failed.
  GVariantPtr property(const std::string& dest, const std::string& path, const char* iface, const char* name) {
    auto reply = call(dest, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name),
                      G_VARIANT_TYPE("(v)"));
    if (!reply) return {};
    GVariant* v = nullptr;
    g_variant_get(reply.get(), "(v)", &v);
    return GVariantPtr(v);
  }

  // Calls GetLayout with parent 0 and depth -1. The reply is (u revision, (ia{sv}av) root): child
  // 1 is the root, the root's child 2 is the array of boxed children, and each one unboxes to (id,
  // properties, children). Only top-level entries are read, and submenus are ignored. A failed
  // call gives an empty vector.
  std::vector<MenuRow> layout(TrayController& tray) {
    std::vector<MenuRow> rows;
    // A null-terminated empty list becomes an empty "as", which asks for every property of each
    // entry.
    const char* allProperties[] = {nullptr};
    auto reply = call(tray.item().busName(), StatusNotifierItem::kMenuPath, StatusNotifierItem::kMenuInterface,
                      "GetLayout", g_variant_new("(ii^as)", 0, -1, allProperties), G_VARIANT_TYPE("(u(ia{sv}av))"));
    if (!reply) return rows;
    GVariantPtr root(g_variant_get_child_value(reply.get(), 1));
    GVariantPtr children(g_variant_get_child_value(root.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
      GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
      GVariantPtr child(g_variant_get_variant(boxed.get()));
      MenuRow row{0, "", false};
      GVariantPtr props(g_variant_get_child_value(child.get(), 1));
      g_variant_get_child(child.get(), 0, "i", &row.id);
      const char* text = nullptr;
      if (g_variant_lookup(props.get(), "label", "&s", &text)) row.label = text;
      if (g_variant_lookup(props.get(), "type", "&s", &text)) row.separator = std::string(text) == "separator";
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> labels(TrayController& tray) {
    std::vector<std::string> out;
    // Separators become "—" so an expected vector can show where they sit between the labelled
    // rows.
    for (const auto& r : layout(tray)) out.push_back(r.separator ? "—" : r.label);
    return out;
  }

  // Sends an Event of type "clicked" with int32 0 as data and timestamp 0. The tests still poll
  // for the action's effect rather than assume it has run once the reply arrives.
  void click(TrayController& tray, int id) {
    call(tray.item().busName(), StatusNotifierItem::kMenuPath, StatusNotifierItem::kMenuInterface, "Event",
         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  }

  // Counts captured log lines carrying the tray tag. The tests use it to check that a missing or
  // lost watcher is logged exactly once.
  int trayLines() const { return countContaining(logs, "[Quorvel][TRAY]"); }

  // Members are initialised in declaration order, so home must come before pages and viewState,
  // which are built from its defaults. Destruction runs in reverse, so the watcher is killed while
  // host is still open.
  TempHome home;
  FakePages pages{home.defaults()};
  std::shared_ptr<BrowserModel> model;
  std::shared_ptr<WorkspaceViewState> viewState = std::make_shared<WorkspaceViewState>(home.defaults());
  GObjectPtr<GDBusConnection> host;
  Watcher watcher;
  std::vector<std::string> logs;
};

TEST_F(TrayTest, RegistersWithTheWatcherAndTheMenuFollowsTheCounts) {
  startWatcher();
  // An empty action set: this test only reads the item over D-Bus.
  TrayController tray(model, {});
  ASSERT_TRUE(waitUntil([&] { return tray.item().registered(); }, 10000));
  EXPECT_TRUE(waitUntil([&] { return tray.item().shownInTray(); }, 5000));

  auto items = property(StatusNotifierItem::kWatcherName, StatusNotifierItem::kWatcherPath,
                        StatusNotifierItem::kWatcherName, "RegisteredStatusNotifierItems");
  ASSERT_TRUE(items);
  GCharPtr text(g_variant_print(items.get(), false));
  // Checks by substring on the printed array, so no particular element order is assumed.
  EXPECT_NE(std::string(text.get()).find(tray.item().busName()), std::string::npos) << text.get();

  const std::string& name = tray.item().busName();
  auto id = property(name, StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "Id");
  EXPECT_STREQ(g_variant_get_string(id.get(), nullptr), "cn.quorvel.client");
  auto menuPath = property(name, StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "Menu");
  EXPECT_STREQ(g_variant_get_string(menuPath.get(), nullptr), "/MenuBar");
  auto label = property(name, StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "XAyatanaLabel");
  EXPECT_STREQ(g_variant_get_string(label.get(), nullptr), "");
  auto pixmaps = property(name, StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  // The icon is published as exactly three pixmaps.
  EXPECT_EQ(g_variant_n_children(pixmaps.get()), 3u);
  auto version = property(name, StatusNotifierItem::kMenuPath, StatusNotifierItem::kMenuInterface, "Version");
  EXPECT_EQ(g_variant_get_uint32(version.get()), 3u);

  // Before any badges arrive there are six rows, with separators at indexes 2 and 4.
  EXPECT_EQ(labels(tray), (std::vector<std::string>{"我的待办", "打开工作台", "—", "检查更新…", "—", "退出墨衡台"}));

  // The host hears that the layout changed and finds the new counts in it.
  std::vector<guint32> revisions;
  std::vector<std::string> newLabels;
  // A null sender matches the signal from any name. The vectors are passed as user data with no
  // destroy function, because both outlive the subscriptions that are removed further down.
  guint layoutSub = g_dbus_connection_signal_subscribe(
      host, nullptr, StatusNotifierItem::kMenuInterface, "LayoutUpdated", StatusNotifierItem::kMenuPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
        guint32 rev = 0;
        gint32 parent = 0;
        g_variant_get(params, "(ui)", &rev, &parent);
        static_cast<std::vector<guint32>*>(data)->push_back(rev);
      },
      &revisions, nullptr);
  guint labelSub = g_dbus_connection_signal_subscribe(
      host, nullptr, StatusNotifierItem::kItemInterface, "XAyatanaNewLabel", StatusNotifierItem::kItemPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
        const char* l = nullptr;
        // The second string of XAyatanaNewLabel is skipped by passing null for it.
        g_variant_get(params, "(&s&s)", &l, nullptr);
        static_cast<std::vector<std::string>*>(data)->push_back(l);
      },
      &newLabels, nullptr);
  // The bus handles the match rules before this call, so no signal is missed.
  call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
       G_VARIANT_TYPE("(s)"));
  // Overdue 5 and today 2. The tray label later shows only the overdue count, and the today count
  // adds a row of its own.
  model->account().applyBadges(R"({"overdue": 5, "today": 2})");
  EXPECT_TRUE(waitUntil([&] { return !revisions.empty() && !newLabels.empty(); }, 5000));
  g_dbus_connection_signal_unsubscribe(host, layoutSub);
  g_dbus_connection_signal_unsubscribe(host, labelSub);
  ASSERT_FALSE(revisions.empty());
  // The last LayoutUpdated carries the item's current revision, so a host that acts on the last
  // signal reads the final layout.
  EXPECT_EQ(revisions.back(), tray.item().menuRevision());
  EXPECT_EQ(newLabels.back(), "5");
  // The counts reshape the menu: the first label now holds the overdue count and a seventh row for
  // today's count appears at index 2, ahead of the first separator.
  EXPECT_EQ(labels(tray),
            (std::vector<std::string>{"待办（5 条超期）", "打开工作台", "今日到期 2 条", "—", "检查更新…", "—",
                                      "退出墨衡台"}));
  label = property(name, StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "XAyatanaLabel");
  EXPECT_STREQ(g_variant_get_string(label.get(), nullptr), "5");
}

TEST_F(TrayTest, MenuClicksAndActivateReachTheApplicationsActions) {
  startWatcher();
  int todo = 0, dashboard = 0, update = 0, quit = 0;
  std::vector<std::pair<int, int>> activations;
  MenuBarView panel(model, viewState);
  TrayController tray(model, {[&] { ++todo; }, [&] { ++dashboard; }, [&] { ++update; },
                              [&](int x, int y) {
                                activations.push_back({x, y});
                                panel.toggleNear(x, y);
                              },
                              [&] { ++quit; }});
  ASSERT_TRUE(waitUntil([&] { return tray.item().registered(); }, 10000));
  model->account().applyBadges(R"({"overdue": 5, "today": 2})");
  // Read after the badges are applied, so the layout has seven rows with the today row at index 2,
  // as in the first test.
  auto rows = layout(tray);
  ASSERT_EQ(rows.size(), 7u);

  click(tray, rows[0].id);  // 待办（5 条超期）
  click(tray, rows[2].id);  // 今日到期 2 条
  EXPECT_TRUE(waitUntil([&] { return todo == 2; }, 3000));
  click(tray, rows[1].id);
  EXPECT_TRUE(waitUntil([&] { return dashboard == 1; }, 3000));
  click(tray, rows[3].id);  // the separator does nothing
  click(tray, rows[4].id);
  EXPECT_TRUE(waitUntil([&] { return update == 1; }, 3000));
  // The tray's menu quits too: a host draws no quit of its own.
  click(tray, rows[6].id);  // 退出墨衡台
  EXPECT_TRUE(waitUntil([&] { return quit == 1; }, 3000));

  // The root's "opened" is answered and sends nothing; an id the menu does not have is refused.
  call(tray.item().busName(), StatusNotifierItem::kMenuPath, StatusNotifierItem::kMenuInterface, "Event",
       g_variant_new("(isvu)", 0, "opened", g_variant_new_int32(0), 0u), nullptr);
  // Uses dbusCall directly because an error is expected here, and call() would record it as a
  // failure.
  auto bad = runToEnd(dbusCall(host, tray.item().busName(), StatusNotifierItem::kMenuPath,
                               StatusNotifierItem::kMenuInterface, "Event",
                               g_variant_new("(isvu)", 77, "clicked", g_variant_new_int32(0), 0u), nullptr, 3000));
  EXPECT_TRUE(bad->error);
  // Unchanged counts show that neither the root's "opened" event nor the unknown id ran any
  // action.
  EXPECT_EQ(todo, 2);
  EXPECT_EQ(dashboard, 1);
  EXPECT_EQ(update, 1);

  // Activate opens the panel near the click; a second one closes it.
  call(tray.item().busName(), StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "Activate",
       g_variant_new("(ii)", 640, 12), nullptr);
  ASSERT_TRUE(waitUntil([&] { return panel.isShown(); }, 3000));
  // The point reaches the callback as sent, in device pixels.
  EXPECT_EQ(activations.front(), std::make_pair(640, 12));
  call(tray.item().busName(), StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "Activate",
       g_variant_new("(ii)", 640, 12), nullptr);
  EXPECT_TRUE(waitUntil([&] { return !panel.isShown(); }, 3000));
}

TEST_F(TrayTest, ActivateOpensTheMenuBarViewAndACounterOpensTheSheetOnItsKind) {
  startWatcher();
  int mainShown = 0, captured = 0, locked = 0;
  MenuBarView::Actions actions;
  actions.showMainWindow = [&] { ++mainShown; };
  actions.quickCapture = [&] { ++captured; };
  actions.lock = [&] { ++locked; };
  actions.volumeMounted = [] { return false; };
  MenuBarView view(model, viewState, actions);
  // Only the fourth callback, Activate, is given; it toggles the view near the reported point.
  TrayController tray(model, {{}, {}, {}, [&](int x, int y) { view.toggleNear(x, y); }});
  ASSERT_TRUE(waitUntil([&] { return tray.item().registered(); }, 10000));
  // "–" marks a count that has not been loaded, as distinct from "0".
  EXPECT_EQ(view.counterText(TodoKind::overdue), "–");  // nothing loaded yet
  model->account().applyBadges(R"({"overdue": 5, "today": 0, "soon": 7, "user": "张律师", "role": "lawyer"})");

  call(tray.item().busName(), StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "Activate",
       g_variant_new("(ii)", 640, 12), nullptr);
  // Waits for a width above zero as well, so the counters are read after the first layout.
  ASSERT_TRUE(waitUntil([&] { return view.isShown() && view.window().get_width() > 0; }, 3000));
  EXPECT_EQ(view.counterText(TodoKind::overdue), "5");
  EXPECT_EQ(view.counterText(TodoKind::today), "0");
  EXPECT_EQ(view.counterText(TodoKind::soon), "7");
  // The law-has-count class goes only to counters above zero: overdue 5 gets it and today 0 does
  // not.
  EXPECT_TRUE(view.counterBox(TodoKind::overdue).has_css_class("law-has-count"));
  EXPECT_FALSE(view.counterBox(TodoKind::today).has_css_class("law-has-count"));
  EXPECT_EQ(view.identityLabel().get_text(), "张律师 · 律师");

  // A counter brings the main window up, then opens the sheet on its category.
  std::vector<TodoKind> kindWhenShown;
  auto watch = viewState->showTodo.changed().connect([&] { kindWhenShown.push_back(viewState->todoKind.get()); });
  pressButton(view.counterBox(TodoKind::soon));
  watch.disconnect();
  EXPECT_EQ(mainShown, 1);
  EXPECT_TRUE(viewState->showTodo.get());
  EXPECT_EQ(kindWhenShown, std::vector<TodoKind>{TodoKind::soon});

  // Rows reach their entry points; one whose subsystem is not wired is disabled.
  pressButton(*view.rowButton(MenuBarCommand::quickCapture));
  EXPECT_EQ(captured, 1);
  pressButton(*view.rowButton(MenuBarCommand::search));
  EXPECT_TRUE(viewState->showPalette.get());
  EXPECT_EQ(mainShown, 2);
  // With these Actions the screen-capture and calendar-sync rows are insensitive, while quit stays
  // available.
  EXPECT_FALSE(view.rowButton(MenuBarCommand::screenCapture)->get_sensitive());
  EXPECT_FALSE(view.rowButton(MenuBarCommand::syncCalendar)->get_sensitive());
  EXPECT_TRUE(view.rowButton(MenuBarCommand::quit)->get_sensitive());

  // A second Activate at the same point goes through toggleNear and hides the view.
  call(tray.item().busName(), StatusNotifierItem::kItemPath, StatusNotifierItem::kItemInterface, "Activate",
       g_variant_new("(ii)", 640, 12), nullptr);
  EXPECT_TRUE(waitUntil([&] { return !view.isShown(); }, 3000));

  // Its lock row closes it first, so the unlock does not bring it back.
  view.showNear(640, 12);
  ASSERT_TRUE(view.isShown());
  // The lock action has run and the view is hidden by the time the press returns, with no
  // main-loop wait in between.
  pressButton(*view.rowButton(MenuBarCommand::lock));
  EXPECT_EQ(locked, 1);
  EXPECT_FALSE(view.isShown());
}

TEST_F(TrayTest, ComesBackWhenTheWatcherRestarts) {
  startWatcher();
  TrayController tray(model, {});
  ASSERT_TRUE(waitUntil([&] { return tray.item().registered(); }, 10000));
  ASSERT_TRUE(waitUntil([&] { return tray.item().shownInTray(); }, 5000));
  // Killing the watcher takes its name off the bus, and the item has to notice this and drop its
  // registration.
  watcher.stop();
  ASSERT_TRUE(waitUntil([&] { return !tray.item().registered(); }, 5000));
  EXPECT_FALSE(tray.item().shownInTray());
  // The loss yields exactly one tray-tagged log line by this point.
  EXPECT_EQ(trayLines(), 1);
  // The watcher is restarted and the host registered again; the item must register anew with no
  // call from the test.
  startWatcher();
  EXPECT_TRUE(waitUntil([&] { return tray.item().registered(); }, 10000));
}

// A watcher no panel registered with draws nothing: the item is held, not shown; it
// is not shown either once the watcher is gone.
TEST_F(TrayTest, AWatcherWithoutAHostDoesNotShowTheItem) {
  // The watcher runs but no host is registered with it.
  startWatcher(/*withHost=*/false);
  TrayController tray(model, {});
  ASSERT_TRUE(waitUntil([&] { return tray.item().registered(); }, 10000));
  // Waits for the log line the controller writes about the missing host, then checks that the
  // registered item is still not reported as shown.
  ASSERT_TRUE(waitUntil([&] { return countContaining(logs, "没有托盘宿主") > 0; }, 5000));
  EXPECT_FALSE(tray.item().shownInTray());
}

TEST_F(TrayTest, WithoutAWatcherItLogsOnceAndKeepsWorking) {
  // No watcher is started in this test, so the controller finds none on the bus.
  TrayController tray(model, {});
  ASSERT_TRUE(waitUntil([&] { return trayLines() > 0; }, 5000));
  model->account().applyBadges(R"({"overdue": 3, "today": 0})");
  model->account().applyBadges(R"({"overdue": 4, "today": 1})");
  // The condition is never true, so this just runs the main loop for 300 ms to let any late
  // logging happen.
  runMainLoopUntil([] { return false; }, 300);
  // The two badge updates add no log lines, yet the item keeps tracking them: its label is the
  // last overdue count, and today 1 gives seven entries.
  EXPECT_EQ(trayLines(), 1);
  EXPECT_FALSE(tray.item().registered());
  EXPECT_FALSE(tray.item().shownInTray());
  EXPECT_EQ(tray.item().label(), "4");
  EXPECT_EQ(tray.entries().size(), 7u);
}

}  // namespace

namespace {

// The status panel over a workspace of its own, for the cases under a window manager.
struct PanelAlone {
  // Declaration order matters: view is destroyed first, then model, pages and finally home.
  TempHome home;
  FakePages pages{home.defaults()};
  std::shared_ptr<BrowserModel> model = freshFakeModel(pages);
  MenuBarView view{model, std::make_shared<WorkspaceViewState>(home.defaults())};
};

}  // namespace

namespace {

TEST(MenuBarViewTest, RowsFollowTheNeighboursStatesAndEscapeOrFocusLossCloses) {
  TempHome home;
  FakePages pages{home.defaults()};
  auto model = freshFakeModel(pages);
  auto viewState = std::make_shared<WorkspaceViewState>(home.defaults());
  bool calendarShown = false;
  int toggles = 0;
  MenuBarView::Actions actions;
  // The calendar toggle flips a flag that desktopCalendarVisible reports back, so the row's state
  // follows the toggle. Syncing and mounted both answer true.
  actions.showMainWindow = [] {};
  actions.toggleDesktopCalendar = [&] {
    ++toggles;
    calendarShown = !calendarShown;
  };
  actions.desktopCalendarVisible = [&] { return calendarShown; };
  actions.calendarSyncing = [] { return true; };
  actions.volumeMounted = [] { return true; };
  MenuBarView view(model, viewState, actions);
  // Without a window manager a window under the pointer keeps its focus: the pointer
  // rests outside the tall panel.
  ASSERT_EQ(std::system("xdotool mousemove 5 1000"), 0);
  view.showNear(700, 4);
  ASSERT_TRUE(waitUntil([&] { return view.isShown() && view.window().get_width() > 0; }, 5000));
  EXPECT_EQ(view.identityLabel().get_text(), "未登录");
  // sections() is indexed by fixed positions; reordering the panel's sections or rows changes
  // which row each of these checks reads.
  const auto& s = view.sections();
  EXPECT_EQ(s[1].rows[1].title, "打开桌面交互日历");
  EXPECT_EQ(s[1].rows[3].badge, "已连");
  EXPECT_TRUE(s[2].rows[0].spinning);

  // The toggle's outcome shows in its row once it ran.
  pressButton(*view.rowButton(MenuBarCommand::desktopCalendar));
  // The title and badge change only after the toggle has run and the row has been rebuilt from
  // desktopCalendarVisible, hence the wait.
  EXPECT_TRUE(waitUntil([&] { return view.sections()[1].rows[1].title == "隐藏桌面交互日历"; }, 3000));
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(view.sections()[1].rows[1].badge, "已显示");

  // Finds the panel by its exact title, gives it focus (--sync waits until it has it) and sends
  // Escape, which must hide it.
  ASSERT_EQ(std::system("xdotool search --name '^墨衡台$' windowfocus --sync key Escape"), 0);
  EXPECT_TRUE(waitUntil([&] { return !view.isShown(); }, 5000));

  Gtk::Window other;
  other.set_title("别的窗口");
  other.present();
  view.showNear(700, 4);
  ASSERT_TRUE(waitUntil([&] { return view.isShown(); }, 5000));
  // The panel is first made active, so the next focus change is a genuine loss of focus and not a
  // window that never had it.
  ASSERT_EQ(std::system("xdotool search --name '^墨衡台$' windowfocus --sync"), 0);
  ASSERT_TRUE(waitUntil([&] { return view.window().is_active(); }, 5000));
  ASSERT_EQ(std::system("xdotool search --name '^别的窗口$' windowfocus --sync"), 0);
  EXPECT_TRUE(waitUntil([&] { return !view.isShown(); }, 5000));
}

// Opened at a point on the screen (a tray host's Activate, the pointer: device pixels)
// under a window manager, the panel stands next to that point, wholly on the work area
// with a margin and no taller than it (its commands scroll). Also run with GDK_SCALE=2, where the
// work area is shorter than the panel.
TEST(MenuBarViewTest, OpensNextToItsPointWhollyOnTheWorkArea) {
  WindowManager wm;
  // A missing openbox skips the test, while an openbox that fails to manage the screen fails it.
  if (!wm.installed()) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(wm.started()) << "openbox did not manage the screen";
  PanelAlone panel;
  MenuBarView& view = panel.view;

  // Reads monitor 0, releases the reference g_list_model_get_item returned, and converts its
  // logical size to device pixels. At scale 2 a 640 × 360 geometry becomes 1280 × 720.
  GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
  auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
  ASSERT_NE(monitor, nullptr);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  g_object_unref(monitor);
  const int width = geometry.width * scale, height = geometry.height * scale;  // device pixels

  struct Point {
    const char* where;
    int x, y;
  };
  // Points near the corners and the bottom edge, in device pixels; on 1280 × 720, "bottom right"
  // is (1277, 717).
  for (const Point& p : {Point{"top right", width - 10, 10}, Point{"top left", 10, 10},
                         Point{"bottom middle", width / 2, height - 5}, Point{"bottom right", width - 3, height - 3}}) {
    SCOPED_TRACE(p.where);
    view.showNear(p.x, p.y);
    ASSERT_TRUE(waitUntil([&] { return view.isShown() && view.window().get_mapped(); }, 5000));
    auto placement = placementFor(view.window());
    ASSERT_TRUE(placement);
    const Rect area = placement->screenVisibleFrames().at(0);
    // Back to logical pixels, the unit the frame and work area are measured in.
    const double px = double(p.x) / scale, py = double(p.y) / scale;
    // Clear of the work area's edges by the margin of 8.
    auto onArea = [&](const Rect& f) {
      // The bound of 7 rather than 8 allows one pixel of rounding in the margin of 8.
      return f.x >= area.x + 7 && f.y >= area.y + 7 && f.x + f.width <= area.x + area.width - 7 &&
             f.y + f.height <= area.y + area.height - 7;
    };
    // Beside the point: across it horizontally (within the margin at the screen's side),
    // an edge within the gap of it vertically.
    auto nextToPoint = [&](const Rect& f) {
      // The point must lie within the frame widened by 9 on each side, and one horizontal edge
      // must be within 9 of it. A frame top at y 14 passes for a point at y 10, since the distance
      // is 4.
      double nearestEdge = std::min(std::abs(f.y - py), std::abs(f.y + f.height - py));
      return f.x <= px + 9 && px <= f.x + f.width + 9 && nearestEdge <= 9;
    };
    // Polled because the window manager can move the window after it is mapped.
    EXPECT_TRUE(waitUntil([&] {
      Rect f = placement->frame();
      return onArea(f) && nextToPoint(f);
    }, 5000)) << rectText(placement->frame()) << " on " << rectText(area) << " for " << px << "," << py;
    Rect f = placement->frame();
    EXPECT_LE(f.height, area.height) << rectText(f);
    // One pixel of slack for rounding between the window's size and the frame.
    EXPECT_LE(view.window().get_height(), area.height + 1);
    // Each point starts from a hidden panel, so its placement is not carried over from the one
    // before.
    view.hide();
    ASSERT_TRUE(waitUntil([&] { return !view.isShown(); }, 5000));
  }
}

// On a screen shorter than the panel (1280 × 720: a 704-pixel panel) the commands
// scroll, but the last section, "退出墨衡台", stands whole under them, in sight without
// scrolling.
TEST(MenuBarViewTest, TheLastCommandStaysWholeInSightOnAShortScreen) {
  WindowManager wm;
  if (!wm.installed()) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(wm.started()) << "openbox did not manage the screen";
  PanelAlone panel;
  MenuBarView& view = panel.view;
  view.showNear(20, 20);
  ASSERT_TRUE(waitUntil([&] { return view.isShown() && view.window().get_mapped(); }, 5000));
  auto placement = placementFor(view.window());
  ASSERT_TRUE(placement);
  const Rect area = placement->screenVisibleFrames().at(0);
  Gtk::Button* quit = view.rowButton(MenuBarCommand::quit);
  ASSERT_NE(quit, nullptr);
  EXPECT_TRUE(waitUntil([&] {
    graphene_rect_t b;
    // Bounds in window coordinates are unavailable until the button is laid out, so the check
    // keeps polling rather than failing.
    if (!gtk_widget_compute_bounds(GTK_WIDGET(quit->gobj()), GTK_WIDGET(view.window().gobj()), &b)) return false;
    const Rect f = placement->frame();
    // The quit button must have height, start at or below the window's top and end within its
    // height (0.5 allows for float rounding), while the frame stays inside the work area
    // vertically and the window is no taller than the frame.
    return b.size.height > 0 && b.origin.y >= 0 && b.origin.y + b.size.height <= view.window().get_height() + 0.5 &&
           f.y >= area.y && f.y + f.height <= area.y + area.height && view.window().get_height() <= f.height + 0.5;
  }, 5000)) << rectText(placement->frame()) << " on " << rectText(area) << ", window " << view.window().get_height();
  view.hide();
}

}  // namespace
