// The mirror sheet over a store that reads the test service: contracts, the first
// one chosen, folders with ticks, the search, differences, and a PNG of the sheet; in
// its tool window, the same sheet and the same running cache after a reopen, and work
// that ends after the window is gone.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widgetpaintable.h>
#include <gtkmm/window.h>

#include <filesystem>

#include "AccessibleName.h"
#include "WidgetFind.h"
#include "ScaleData.h"
#include "TestEnv.h"
#include "base/ByteCount.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "fakes/FakeDialogs.h"
#include "features/volume/CasePaths.h"
#include "ui/model/WorkspaceViewState.h"
#include "TestHelpers.h"
#include "VolumeServices.h"
#include "TestService.h"
#include "TestServiceMirror.h"
#include "core/AppConfig.h"
#include "platform/UserDefaults.h"
#include "fakes/FakeWebPage.h"
#include "fakes/FakeWebStore.h"
#include "platform/Http.h"
#include "ui/components/WidgetRender.h"
#include "ui/floating/FloatingWindowManager.h"
#include "ui/main/ContentView.h"
#include "ui/components/WidgetHelpers.h"
#include "ui/mirror/MirrorSheet.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// Every label text below a widget that is shown, in order (a recycled row hides the
// parts its row does not use).
void collect(Gtk::Widget& w, std::vector<std::string>& out) {
  if (!w.get_visible()) return;
  if (auto* l = dynamic_cast<Gtk::Label*>(&w)) out.push_back(l->get_text());
  for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) collect(*c, out);
}
bool shows(Gtk::Widget& w, const std::string& text) {
  std::vector<std::string> all;
  collect(w, all);
  return std::find(all.begin(), all.end(), text) != all.end();
}

// The first button below `w` that shows `text`.
Gtk::Button* buttonShowing(Gtk::Widget& w, const std::string& text) {
  if (auto* b = dynamic_cast<Gtk::Button*>(&w)) {
    std::vector<std::string> all;
    collect(*b, all);
    if (std::find(all.begin(), all.end(), text) != all.end()) return b;
  }
  for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
    if (auto* hit = buttonShowing(*c, text)) return hit;
  return nullptr;
}

// The shown folder row of the detail's list whose title is `title`, or null.
Gtk::Widget* folderRowShowing(Gtk::Widget& list, const std::string& title) {
  Gtk::Widget* found = nullptr;
  forEachWidget(list, [&](Gtk::Widget& w) {
    if (!found && w.get_visible() && w.has_css_class("law-mirror-row") && shows(w, title)) found = &w;
  });
  return found;
}

// A click on a row, as its click gesture hears it.
void clickRow(Gtk::Widget& row) {
  GListModel* controllers = gtk_widget_observe_controllers(row.gobj());
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    GObject* c = G_OBJECT(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_CLICK(c)) g_signal_emit_by_name(c, "released", 1, 0.0, 0.0);
    g_object_unref(c);
  }
  g_object_unref(controllers);
}

// Runs the main loop until the sheet's pending idle render has run and `widget` has then
// been drawn `frames` more times (laid out after a scroll or a change of its list). A slow
// build keeps the frame clock busy, so frames alone can pass before the idle render.
void waitFrames(Gtk::Widget& widget, int frames = 3) {
  auto idled = std::make_shared<bool>(false);
  Glib::signal_idle().connect_once([idled] { *idled = true; });
  waitUntil([&] { return *idled; }, 5000);
  int ticks = 0;
  const guint id = widget.add_tick_callback([&ticks](const Glib::RefPtr<Gdk::FrameClock>&) {
    ++ticks;
    return true;
  });
  waitUntil([&] { return ticks >= frames; }, 5000);
  widget.remove_tick_callback(id);
}

class MirrorSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    AppConfig::setServerURL(home.defaults(), service.baseUrl() + "/");
    session = service.issueSession();
    cookies.stored = {{TestService::kSessionCookie, session, "127.0.0.1", false}};
  }
  // The store reads through `reply`, which a test may replace.
  std::shared_ptr<MirrorStore> makeStore() {
    reply = [this](const std::string& path) -> Task<std::string> {
      http::HttpRequest req;
      req.url = service.url(path);
      req.headers.emplace_back("Cookie", std::string(TestService::kSessionCookie) + "=" + session);
      http::HttpResponse answer = co_await http::send(std::move(req));
      co_return answer.body;
    };
    return MirrorStore::create(world.mirror(), std::make_shared<MirrorWorkspace>(MirrorWorkspace{{}, &cookies}),
                               [this](const std::string& path) { return reply(path); });
  }
  MirrorStore::Fetcher reply;
  // As the page's reads do: a status that is no success fails the read, in Chinese.
  void failReadsOnErrorStatus() {
    reply = [this](const std::string& path) -> Task<std::string> {
      http::HttpRequest req;
      req.url = service.url(path);
      req.headers.emplace_back("Cookie", std::string(TestService::kSessionCookie) + "=" + session);
      http::HttpResponse answer = co_await http::send(std::move(req));
      if (answer.status < 200 || answer.status > 299)
        throw AppError(errors::kQuorvel, errors::kPageReadFailed, failure::statusSentence(answer.status));
      co_return answer.body;
    };
  }
  // The sheet in `window` at its ideal size, once the chosen contract's `folders` are
  // there and drawn.
  void showWithFolders(Gtk::Window& window, const std::shared_ptr<MirrorStore>& store, std::size_t folders,
                       MirrorSheet*& sheet) {
    window.set_default_size(880, 580);
    sheet = Gtk::make_managed<MirrorSheet>(store, nullptr, [] {});
    window.set_child(*sheet);
    window.present();
    ASSERT_TRUE(waitUntil([&] { return store->selection().folders->size() == folders && !store->activity().busy.get(); }, 10000));
    waitFrames(*sheet);
  }
  TempHome home;
  VolumeServices world{home.defaults()};
  TestService service;
  FakeWebStore cookies;
  std::string session;
};

}  // namespace

TEST_F(MirrorSheetTest, ChoosesTheFirstContractAndShowsFoldersAndDifferences) {
  installWindowButtonNames();  // names list items as the client does
  auto store = makeStore();
  Gtk::Window window;
  window.set_default_size(880, 580);
  bool closed = false;
  auto* sheet = Gtk::make_managed<MirrorSheet>(store, nullptr, [&] { closed = true; });
  window.set_child(*sheet);
  window.present();

  ASSERT_TRUE(waitUntil([&] { return store->selection().selectedContract.get() == 7 && !store->selection().folders->empty(); }, 10000));
  drainMainLoop();
  EXPECT_TRUE(shows(*sheet, "HT-2026-007"));
  // A contract's item in the list is said by the contract, not by its counts.
  int contracts = 0;
  forEachWidget(*sheet, [&](Gtk::Widget& w) {
    if (!w.has_css_class("law-mirror-contract") || !w.get_mapped()) return;
    ++contracts;
    char* error = gtk_test_accessible_check_relation(GTK_ACCESSIBLE(w.get_parent()->gobj()),
                                                     GTK_ACCESSIBLE_RELATION_LABELLED_BY, w.gobj(), nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error : "");
    g_free(error);
  });
  EXPECT_GT(contracts, 0);
  EXPECT_TRUE(shows(*sheet, "合同根目录文件"));
  EXPECT_TRUE(shows(*sheet, "本地镜像模式"));
  EXPECT_TRUE(shows(*sheet, "案件合同（7）"));

  // Search: trimmed and case-blind, on the contract number only.
  sheet->searchEntry().set_text("  ht-2025 ");
  drainMainLoop();
  EXPECT_EQ(sheet->filteredContracts().size(), 2u);
  EXPECT_TRUE(shows(*sheet, "案件合同（2）"));
  sheet->searchEntry().set_text("无此合同");
  drainMainLoop();
  EXPECT_TRUE(shows(*sheet, "暂无可同步的合同"));
  EXPECT_EQ(store->selection().selectedContract.get(), 7);  // the search leaves the selection alone
  sheet->searchEntry().set_text("");

  store->selection().toggleFolder("02_庭审材料");
  runToEnd(store->selection().check());
  drainMainLoop();
  // The three ticked folders' files, none of the other two.
  ASSERT_FALSE(store->selection().diffs->empty());
  EXPECT_LT(store->selection().diffs->size(), 12u);
  EXPECT_TRUE(shows(*sheet, "本地与服务器差异（" + std::to_string(store->selection().diffs->size()) + "）"));
  EXPECT_TRUE(shows(*sheet, "已选 3/5 项 · 约 " + byteCountText(store->selection().selectedFoldersBytes())));
  EXPECT_TRUE(shows(*sheet, "缺失"));
  window.set_visible(false);
}

// A firm's thousands of contracts: rows only for those on screen, and the search and a
// reload of the same list splice rows instead of making the list again.
TEST_F(MirrorSheetTest, ThousandsOfContractsHaveRowsOnScreenOnlyAndTheSearchSplicesThem) {
  service.setNodesReply(scaleNodesJson(3000, 10));
  auto store = makeStore();
  Gtk::Window window;
  window.set_default_size(880, 580);
  auto* sheet = Gtk::make_managed<MirrorSheet>(store, nullptr, [] {});
  window.set_child(*sheet);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return sheet->contractCount() == 3000 && store->selection().selectedContract.get() == 1; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return !store->activity().busy.get(); }, 10000));
  drainMainLoop();
  EXPECT_TRUE(shows(*sheet, "案件合同（3000）"));
  EXPECT_GT(rowWidgetCount(sheet->contractList()), 0);
  EXPECT_LT(rowWidgetCount(sheet->contractList()), 60) << "rows off screen have widgets";
  EXPECT_TRUE(shows(*sheet, "HT-00001"));
  EXPECT_FALSE(shows(*sheet, "HT-02990"));

  auto model = sheet->contractList().get_model();
  const std::size_t before = sheet->listSplices();
  sheet->searchEntry().set_text("ht-0299");  // HT-02990 … HT-02999
  drainMainLoop();
  EXPECT_EQ(sheet->contractCount(), 10);
  EXPECT_EQ(sheet->contractList().get_model(), model);
  EXPECT_EQ(sheet->listSplices(), before + 2);  // the rows before them, the row after them
  EXPECT_TRUE(shows(*sheet, "案件合同（10）"));
  EXPECT_TRUE(shows(*sheet, "HT-02990"));
  sheet->searchEntry().set_text("");
  drainMainLoop();
  EXPECT_EQ(sheet->contractCount(), 3000);

  // The same list read again changes no row.
  const std::size_t settled = sheet->listSplices();
  runToEnd(store->listing().loadNodes());
  drainMainLoop();
  EXPECT_EQ(sheet->listSplices(), settled);
  EXPECT_TRUE(hasAccessibleName(sheet->searchEntry(), "筛选合同编号"));
  window.set_visible(false);
}

// A contract of thousands of folders: rows only for those on screen, made once and
// shown other folders as the list scrolls; a click redraws its row and the summary,
// a change the detail does not show redraws nothing of it.
TEST_F(MirrorSheetTest, ThousandsOfFoldersAreRecycledRowsAndAClickRedrawsOneRow) {
  setMirrorManifestReply(service, 7, scaleManifestJson(3000));
  auto store = makeStore();
  Gtk::Window window;
  MirrorSheet* sheet = nullptr;
  ASSERT_NO_FATAL_FAILURE(showWithFolders(window, store, 3000, sheet));
  auto& list = sheet->detailList();
  EXPECT_EQ(sheet->detailRows().size(), 3000u);
  EXPECT_GT(rowWidgetCount(list), 0);
  EXPECT_LT(rowWidgetCount(list), 60) << "folders off screen have rows";
  EXPECT_TRUE(shows(*sheet, "目录00001"));
  EXPECT_FALSE(shows(*sheet, "目录02990"));
  // The default tick: the smallest folder.
  ASSERT_EQ(store->selection().selectedFolders.get(), (std::set<std::string>{"目录00001"}));

  Gtk::Widget* row = folderRowShowing(list, "目录00002");
  ASSERT_TRUE(row);
  // Read as a check box by its folder's name, with whether it is ticked.
  EXPECT_TRUE(hasAccessibleName(*row, "目录00002"));
  EXPECT_TRUE(readsAs(*row, GTK_ACCESSIBLE_ROLE_CHECKBOX, false));
  const std::size_t splices = sheet->detailRows().splices();
  const std::size_t bars = sheet->detailBarUpdates();
  Gtk::Button* selectAll = buttonShowing(*sheet, "全选");
  ASSERT_TRUE(selectAll);
  clickRow(*row);
  waitFrames(*sheet);
  EXPECT_EQ(store->selection().selectedFolders.get(), (std::set<std::string>{"目录00001", "目录00002"}));
  EXPECT_EQ(sheet->detailRows().splices(), splices + 1);
  EXPECT_EQ(sheet->detailBarUpdates(), bars + 1);
  EXPECT_TRUE(shows(*sheet, "已选 2/3000 项 · 约 " + byteCountText(1000 + 1001)));
  row = folderRowShowing(list, "目录00002");
  ASSERT_TRUE(row);
  EXPECT_TRUE(hasAccessibleName(*row, "目录00002"));
  EXPECT_TRUE(readsAs(*row, GTK_ACCESSIBLE_ROLE_CHECKBOX, true));
  EXPECT_TRUE(row->has_css_class("checked"));

  // The status line is the footer's: the detail keeps its bar, its buttons and rows.
  store->volumeChanged("别的进度");
  drainMainLoop();
  EXPECT_TRUE(shows(*sheet, "别的进度"));
  EXPECT_EQ(sheet->detailRows().splices(), splices + 1);
  EXPECT_EQ(sheet->detailBarUpdates(), bars + 1);
  EXPECT_EQ(buttonShowing(*sheet, "全选"), selectAll);

  // Scrolling through every folder makes rows for a screenful, not for each folder,
  // and a click on a row that shows another folder now ticks that one.
  auto adj = sheet->detailScroll().get_vadjustment();
  for (int step = 0; step < 400 && adj->get_value() + adj->get_page_size() < adj->get_upper(); ++step) {
    adj->set_value(adj->get_value() + adj->get_page_size());
    waitFrames(*sheet, 2);
  }
  waitFrames(*sheet);
  EXPECT_TRUE(shows(*sheet, "目录03000"));
  EXPECT_FALSE(shows(*sheet, "目录00002"));
  EXPECT_LT(sheet->detailRowsMade(), 300u) << "a row was made for each folder";
  EXPECT_LT(rowWidgetCount(list), 60);
  Gtk::Widget* last = folderRowShowing(list, "目录03000");
  ASSERT_TRUE(last);
  clickRow(*last);
  drainMainLoop();
  EXPECT_EQ(store->selection().selectedFolders->count("目录03000"), 1u);
  EXPECT_EQ(store->selection().selectedFolders->size(), 3u);
  window.set_visible(false);
}

// A check, a second check finding the same files and a reload of the contracts keep
// the chosen contract and where the user scrolled to; another contract starts at the
// top of its folders.
TEST_F(MirrorSheetTest, ARefreshKeepsSelectionAndScrollAnotherContractStartsAtTheTop) {
  setMirrorManifestReply(service, 7, scaleManifestJson(3000));
  setMirrorManifestReply(service, 9, scaleManifestJson(2000, "卷"));
  auto store = makeStore();
  Gtk::Window window;
  MirrorSheet* sheet = nullptr;
  ASSERT_NO_FATAL_FAILURE(showWithFolders(window, store, 3000, sheet));
  store->selection().selectAllFolders();  // all of them compared
  waitFrames(*sheet);
  auto adj = sheet->detailScroll().get_vadjustment();
  adj->set_value(adj->get_upper() / 2);
  waitFrames(*sheet);
  const double at = adj->get_value();
  ASSERT_GT(at, 1000.0);
  const std::string middle = "目录01500";
  EXPECT_TRUE(shows(sheet->detailList(), middle)) << at;

  // Every file is missing here: the difference card comes after the folders.
  runToEnd(store->selection().check());
  waitFrames(*sheet);
  ASSERT_EQ(store->selection().diffs->size(), 3000u);
  EXPECT_EQ(sheet->detailRows().size(), 3000u + 1u + 40u + 1u);
  EXPECT_DOUBLE_EQ(adj->get_value(), at);
  EXPECT_TRUE(shows(sheet->detailList(), middle));
  EXPECT_EQ(store->selection().selectedContract.get(), 7);

  // The same differences under new record ids: at most the head changes, while the
  // check runs (its button off) and after; the rows on screen are not made again.
  const std::size_t splices = sheet->detailRows().splices();
  const std::size_t made = sheet->detailRowsMade();
  runToEnd(store->selection().check());
  waitFrames(*sheet);
  EXPECT_LE(sheet->detailRows().splices(), splices + 2);
  runToEnd(store->listing().loadNodes());
  waitFrames(*sheet);
  EXPECT_LE(sheet->detailRows().splices(), splices + 4);
  EXPECT_EQ(sheet->detailRowsMade(), made);
  EXPECT_DOUBLE_EQ(adj->get_value(), at);
  EXPECT_TRUE(shows(sheet->detailList(), middle));
  EXPECT_EQ(store->selection().selectedContract.get(), 7);
  ASSERT_EQ(sheet->detailRows().at(3000).kind, MirrorDetailRow::Kind::diffHead);
  EXPECT_EQ(sheet->detailRows().at(3000).text, "本地与服务器差异（3000）");

  // The end of the list: the first forty differences and the overflow line.
  adj->set_value(adj->get_upper());
  waitFrames(*sheet);
  EXPECT_TRUE(shows(sheet->detailList(), "目录00040/文件40.pdf"));
  EXPECT_TRUE(shows(sheet->detailList(), "缺失"));
  EXPECT_TRUE(shows(sheet->detailList(), "还有 2960 个差异文件未展开…"));

  store->selection().selectContract(9);
  ASSERT_TRUE(waitUntil([&] { return store->selection().folders->size() == 2000 && !store->activity().busy.get(); }, 10000));
  waitFrames(*sheet);
  EXPECT_DOUBLE_EQ(adj->get_value(), 0.0);
  EXPECT_TRUE(shows(sheet->detailList(), "卷00001"));
  EXPECT_FALSE(shows(sheet->detailList(), "本地与服务器差异（3000）"));
  window.set_visible(false);
}

TEST_F(MirrorSheetTest, RendersToPng) {
  auto store = makeStore();
  // One stale local copy and one backup, so every part of the sheet shows.
  fs::path local = store->location().root() / "案件" / "2026" / "办案笔记.txt";
  fs::create_directories(local.parent_path());
  writeFile(local, "old");
  fs::create_directories(store->location().root() / "_旧版本");
  writeFile(store->location().root() / "_旧版本" / "起诉状.20261201-093000.pdf", std::string(48'000, 'x'));
  auto* sheet = Gtk::make_managed<MirrorSheet>(store, nullptr, [] {});
  sheet->set_size_request(880, 580);
  sheet->appear();
  ASSERT_TRUE(waitUntil([&] { return !store->selection().folders->empty(); }, 10000));
  runToEnd(store->selection().check());
  sheet->appear();
  ASSERT_TRUE(waitUntil([&] { return !store->activity().busy.get(); }, 10000));
  drainMainLoop();
  std::string out = (fs::temp_directory_path() / "quorvel-mirror-sheet.png").string();
  // As renderWidgetToPng draws it, with a look at the rows in between: they have
  // widgets once the sheet is laid out on a screen.
  ScopedAnimationsOff noAnimations;
  WidgetRenderHost host(*sheet);
  ASSERT_TRUE(host.showAndWait());
  EXPECT_TRUE(shows(*sheet, "HT-2026-007")) << store->listing().contracts->size();
  auto texture = host.render(*sheet);
  ASSERT_TRUE(texture && saveTexturePng(texture, out));
  EXPECT_GT(fs::file_size(out), 10'000u);
}

TEST_F(MirrorSheetTest, ErrorsPlaceholderSelectAllAndClose) {
  auto store = makeStore();
  reply = [](const std::string&) -> Task<std::string> { co_return std::string("<html>登录</html>"); };
  bool closed = false;
  auto* sheet = Gtk::make_managed<MirrorSheet>(store, nullptr, [&] { closed = true; });
  Gtk::Window window;
  window.set_child(*sheet);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return store->activity().lastError.get().has_value() && !store->activity().busy.get(); }, 10000));
  drainMainLoop();
  EXPECT_TRUE(shows(*sheet, *store->activity().lastError.get()));
  EXPECT_TRUE(shows(*sheet, "从左侧选择一个合同查看子目录与本地差异"));
  EXPECT_TRUE(shows(*sheet, "旧版本备份：0 个（0 字节）"));
  EXPECT_FALSE(buttonShowing(*sheet, "清空旧版本"));

  // A chosen contract: "全选" ticks every folder.
  reply = [](const std::string&) -> Task<std::string> { co_return mirrorManifestJson(9); };
  store->selection().selectContract(9);
  ASSERT_TRUE(waitUntil([&] { return store->selection().folders->size() == 2; }, 5000));
  drainMainLoop();
  auto* all = buttonShowing(*sheet, "全选");
  ASSERT_TRUE(all);
  g_signal_emit_by_name(all->gobj(), "clicked");
  drainMainLoop();
  EXPECT_EQ(store->selection().selectedFolders->size(), 2u);
  EXPECT_TRUE(shows(*sheet, "已选 2/2 项 · 约 " + byteCountText(store->selection().selectedFoldersBytes())));

  auto* close = buttonShowing(*sheet, "关闭");
  ASSERT_TRUE(close);
  g_signal_emit_by_name(close->gobj(), "clicked");
  EXPECT_TRUE(closed);
  window.set_visible(false);
}

namespace {

// The sheet in its tool window as the workspace opens it, over the application's one
// store.
class MirrorToolWindowTest : public MirrorSheetTest {
 protected:
  void SetUp() override {
    MirrorSheetTest::SetUp();
    store = makeStore();
    registerMirrorSheet(manager.contents(), *store);
    model = pages.model();
    main = std::make_unique<Gtk::Window>();
    main->set_child(*Gtk::make_managed<ContentView>(model, viewState, manager, nullptr));
    main->present();
  }
  void TearDown() override {
    manager.reset();
    main.reset();
    model.reset();
    drainMainLoop();
    resetMirrorSwitches(service);
  }
  Gtk::Window* window() { return manager.window("mirror"); }
  // Sets the flag, as Ctrl+Shift+M does, and answers the sheet once it is on screen.
  MirrorSheet* open() {
    viewState->showMirror.set(true);
    EXPECT_TRUE(waitUntil([&] { return window() && window()->get_mapped(); }, 3000));
    return window() ? dynamic_cast<MirrorSheet*>(window()->get_child()) : nullptr;
  }
  // The title bar's close button.
  void close() {
    window()->close();
    EXPECT_TRUE(waitUntil([&] { return !viewState->showMirror.get() && !window()->get_visible(); }, 3000));
  }
  // The first contract chosen and its manifest read, nothing running.
  void waitForContract() {
    ASSERT_TRUE(waitUntil([&] {
      return store->selection().selectedContract.get() == 7 && !store->selection().folders->empty() && !store->activity().busy.get();
    }, 10000));
    drainMainLoop();
  }
  void startCache(MirrorSheet& sheet, unsigned delayPerFileMs) {
    setMirrorDownloadDelay(service, delayPerFileMs);
    auto* cache = buttonShowing(sheet, "缓存所选目录");
    ASSERT_TRUE(cache);
    g_signal_emit_by_name(cache->gobj(), "clicked");
    ASSERT_TRUE(waitUntil([&] { return store->activity().done.get() >= 1; }, 10000));
  }

  FloatingWindowManager manager{home.defaults()};
  FakePages pages{home.defaults()};
  std::shared_ptr<BrowserModel> model;
  std::shared_ptr<WorkspaceViewState> viewState = std::make_shared<WorkspaceViewState>(home.defaults());
  std::unique_ptr<Gtk::Window> main;
  std::shared_ptr<MirrorStore> store;
};

}  // namespace

TEST_F(MirrorToolWindowTest, AReopenedWindowShowsTheSameSheetWithTheRunningCache) {
  MirrorSheet* sheet = open();
  ASSERT_TRUE(sheet);
  waitForContract();
  sheet->searchEntry().set_text("2026");
  store->selection().toggleFolder("02_庭审材料");  // with the default ticks: 5 + 2 + 1 files
  const std::set<std::string> ticks{"(根目录)", "00_合同公共材料", "02_庭审材料"};
  ASSERT_EQ(store->selection().selectedFolders.get(), ticks);
  drainMainLoop();
  service.clearRequests();
  ASSERT_NO_FATAL_FAILURE(startCache(*sheet, 400));
  const int total = store->activity().total.get();
  ASSERT_EQ(total, 8);

  close();
  MirrorSheet* again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(again, sheet);  // the same view, not a new one
  drainMainLoop();
  // Still the one cache, its progress in the footer of the view on screen.
  EXPECT_TRUE(store->activity().busy.get());
  EXPECT_EQ(store->activity().total.get(), total);
  EXPECT_LT(store->activity().done.get(), total);
  EXPECT_EQ(store->activity().progressText->rfind("下载 ", 0), 0u) << store->activity().progressText.get();
  EXPECT_TRUE(shows(*again, store->activity().progressText.get())) << store->activity().progressText.get();
  auto* cache = buttonShowing(*again, "缓存所选目录");
  ASSERT_TRUE(cache);
  EXPECT_FALSE(cache->get_sensitive());
  // What the user chose is still there.
  EXPECT_EQ(again->searchEntry().get_text(), "2026");
  EXPECT_EQ(store->selection().selectedContract.get(), 7);
  EXPECT_EQ(store->selection().selectedFolders.get(), ticks);
  // A second start while it runs is refused by the store.
  spawn(store->transfers().cacheAll());

  ASSERT_TRUE(waitUntil([&] { return !store->activity().busy.get(); }, 30000));
  drainMainLoop();
  EXPECT_EQ(store->activity().progressText->rfind("已缓存 8 个文件（", 0), 0u) << store->activity().progressText.get();
  EXPECT_TRUE(shows(*again, store->activity().progressText.get()));
  EXPECT_EQ(service.requestsTo("/download_file").size(), 8u);
  EXPECT_EQ(manager.window("mirror")->get_child(), again);
}

TEST_F(MirrorToolWindowTest, WorkEndingAfterTheWindowIsGoneFinishesInTheStoreOnly) {
  MirrorSheet* sheet = open();
  ASSERT_TRUE(sheet);
  waitForContract();
  ASSERT_NO_FATAL_FAILURE(startCache(*sheet, 300));
  // The end of the application: the window and its sheet go while the cache runs.
  manager.reset();
  EXPECT_EQ(manager.window("mirror"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !store->activity().busy.get(); }, 30000));
  drainMainLoop();
  EXPECT_EQ(store->activity().progressText->rfind("已缓存 7 个文件（", 0), 0u) << store->activity().progressText.get();
  EXPECT_TRUE(fs::exists(*MirrorLocation::markerPlace(store->location().root(), "user_data/FIRM_demo/案件/2026")));
}

namespace {

// A loopback port nobody listens on (taken from the system, then let go).
unsigned refusingPort() {
  GSocketListener* listener = g_socket_listener_new();
  guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
  g_socket_listener_close(listener);
  g_object_unref(listener);
  return port;
}

// Whether a text holds an English word (a library's message; units such as "KB" aside).
bool hasEnglishWord(const std::string& text) {
  int run = 0;
  for (char c : text) {
    run = c >= 'a' && c <= 'z' ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

// The sheet's label texts that hold an English word, the monospace volume path and the
// contract numbers aside.
std::vector<std::string> latinTexts(Gtk::Widget& w) {
  std::vector<std::string> out;
  forEachWidget(w, [&](Gtk::Widget& c) {
    auto* l = dynamic_cast<Gtk::Label*>(&c);
    if (!l || !l->get_mapped() || l->has_css_class("law-mirror-path") || l->has_css_class("law-mirror-contract-no"))
      return;
    if (hasEnglishWord(l->get_text())) out.push_back(l->get_text());
  });
  return out;
}

Gtk::Button* buttonTipped(Gtk::Widget& w, const std::string& tip) {
  Gtk::Button* found = nullptr;
  forEachWidget(w, [&](Gtk::Widget& c) {
    if (auto* b = dynamic_cast<Gtk::Button*>(&c); b && !found && b->get_tooltip_text().raw() == tip) found = b;
  });
  return found;
}

}  // namespace

// Connecting the case volume to a server that refuses: the alert and the footer say
// it in Chinese (GVfs's English text only in the log), and a later success (the list
// read again) takes the failure off the footer.
TEST_F(MirrorSheetTest, ARefusedConnectIsSaidInChineseAndALaterSuccessClearsTheFooter) {
  home.defaults().set(CasePaths::kShareURLKey, "dav://127.0.0.1:" + std::to_string(refusingPort()) + "/zm");
  FakeDialogs alerts;
  VolumeServices refusing{home.defaults(), VolumeParts{&alerts}};
  makeStore();  // sets the reader to the test service
  auto store = MirrorStore::create(refusing.mirror(), std::make_shared<MirrorWorkspace>(MirrorWorkspace{{}, &cookies}),
                                   [this](const std::string& path) { return reply(path); });
  std::vector<std::string> logs;
  ScopedLogSink sink([&](const std::string& line) { logs.push_back(line); });
  Gtk::Window window;
  MirrorSheet* sheet = nullptr;
  showWithFolders(window, store, 5, sheet);
  auto* connect = buttonShowing(*sheet, "连接卷宗盘");
  ASSERT_TRUE(connect);
  g_signal_emit_by_name(connect->gobj(), "clicked");
  ASSERT_TRUE(waitUntil([&] { return !alerts.shown.empty() && buttonShowing(*sheet, "连接卷宗盘"); }, 20000));
  waitFrames(*sheet);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "没能自动连接卷宗盘");
  EXPECT_EQ(alerts.shown[0].text.rfind("无法连接到服务器\n\n也可以手动连接", 0), 0u) << alerts.shown[0].text;
  EXPECT_EQ(alerts.shown[0].text.find("Could not"), std::string::npos) << alerts.shown[0].text;
  EXPECT_EQ(store->activity().progressText.get(), "无法连接到服务器");
  EXPECT_TRUE(shows(*sheet, "无法连接到服务器"));
  EXPECT_EQ(latinTexts(*sheet), std::vector<std::string>{});
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
    return l.find("[Quorvel][VOLUME] 挂载失败 ") != std::string::npos && l.find("Connection refused") != std::string::npos;
  })) << "GVfs's own text goes to the log";

  auto* reload = buttonTipped(*sheet, "刷新合同列表");
  ASSERT_TRUE(reload);
  g_signal_emit_by_name(reload->gobj(), "clicked");
  ASSERT_TRUE(waitUntil([&] { return !shows(*sheet, "无法连接到服务器"); }, 10000)) << "a stale failure stays in the footer";
  EXPECT_TRUE(shows(*sheet, "就绪"));
  window.set_visible(false);
}

// A check the service refuses keeps the contracts and the folders on screen and says
// why above the folders; "重试" once the service is back checks again and clears it.
TEST_F(MirrorSheetTest, AFailedCheckKeepsTheListsAndItsRetryChecksAgain) {
  auto store = makeStore();
  failReadsOnErrorStatus();
  Gtk::Window window;
  MirrorSheet* sheet = nullptr;
  showWithFolders(window, store, 5, sheet);
  const std::string failed = "检查差异失败：服务器上没有这个地址（HTTP 404）";
  const std::string manifestPath = "/api/desktop/manifest_contract/7";
  service.setRoute(manifestPath, [](const RecordedRequest&) { return Reply::notFound(); });
  auto* check = buttonShowing(*sheet, "检查差异");
  ASSERT_TRUE(check);
  g_signal_emit_by_name(check->gobj(), "clicked");
  const bool said = waitUntil([&] { return shows(*sheet, failed) && !store->activity().busy.get(); }, 10000);
  waitFrames(*sheet);
  if (const char* png = g_getenv("QUORVEL_MIRROR_CHECK_PNG")) {  // for a person to look at
    auto shot = Gtk::Snapshot::create();
    Gtk::WidgetPaintable::create(*sheet)->snapshot(shot, sheet->get_width(), sheet->get_height());
    auto node = gtk_snapshot_free_to_node(GTK_SNAPSHOT(g_object_ref(shot->gobj())));
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
    EXPECT_TRUE(node && saveTexturePng(Glib::wrap(gsk_renderer_render_texture(renderer, node, nullptr)), png));
    if (node) gsk_render_node_unref(node);
  }
  ASSERT_TRUE(said);
  EXPECT_EQ(sheet->contractCount(), 7);
  EXPECT_TRUE(sheet->contractList().get_mapped()) << "the failure took the contracts' place";
  EXPECT_TRUE(shows(*sheet, "HT-2026-007"));
  EXPECT_TRUE(shows(*sheet, "案件合同（7）"));
  EXPECT_TRUE(shows(*sheet, "02_庭审材料")) << "the folders stay too";
  auto* retry = buttonShowing(*sheet, "重试");
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->is_sensitive());

  service.setRoute(manifestPath, [](const RecordedRequest&) { return Reply::json(mirrorManifestJson(7)); });
  g_signal_emit_by_name(retry->gobj(), "clicked");
  ASSERT_TRUE(waitUntil([&] { return !store->selection().diffs->empty() && !store->activity().busy.get(); }, 10000));
  waitFrames(*sheet);
  EXPECT_FALSE(shows(*sheet, failed));
  EXPECT_FALSE(retry->get_mapped());
  EXPECT_TRUE(shows(*sheet, "本地与服务器差异（" + std::to_string(store->selection().diffs->size()) + "）"));
  window.set_visible(false);
}

// A volume connected anywhere in the client (here as the settings do) shows at once as
// connected, with its disconnect button; let go, the mirror mode comes back.
TEST_F(MirrorSheetTest, AVolumeConnectedElsewhereShowsAsConnected) {
  auto store = makeStore();
  Gtk::Window window;
  MirrorSheet* sheet = nullptr;
  showWithFolders(window, store, 5, sheet);
  EXPECT_TRUE(shows(*sheet, "本地镜像模式"));
  ASSERT_TRUE(buttonShowing(*sheet, "连接卷宗盘"));

  // A folder named in the settings is the volume's root once it is there.
  const fs::path volumeRoot = home.root() / "卷宗盘";
  fs::create_directories(volumeRoot);
  home.defaults().set(CasePaths::kRootOverrideKey, volumeRoot.string());
  bool connected = false;
  world.volume.connect([&](bool ok, const std::string&) { connected = ok; });
  ASSERT_TRUE(connected);
  ASSERT_TRUE(waitUntil([&] { return shows(*sheet, "卷宗盘已连接"); }, 5000)) << "the sheet still says it is not connected";
  waitFrames(*sheet);
  EXPECT_FALSE(shows(*sheet, "本地镜像模式"));
  EXPECT_TRUE(buttonShowing(*sheet, "断开卷宗盘"));
  EXPECT_FALSE(buttonShowing(*sheet, "连接卷宗盘"));
  EXPECT_TRUE(shows(*sheet, volumeRoot.string()));

  home.defaults().remove(CasePaths::kRootOverrideKey);
  world.volume.disconnect([](bool, const std::string&) {});
  ASSERT_TRUE(waitUntil([&] { return shows(*sheet, "本地镜像模式"); }, 5000));
  EXPECT_TRUE(buttonShowing(*sheet, "连接卷宗盘"));
  window.set_visible(false);
}

// A contract whose file list could not be read is never said to have no files: the
// banner and the list say it was not read, and "重试" reads it again.
TEST_F(MirrorSheetTest, AListThatCouldNotBeReadIsNeverCalledEmpty) {
  auto store = makeStore();
  failReadsOnErrorStatus();
  const std::string manifestPath = "/api/desktop/manifest_contract/7";
  service.setRoute(manifestPath, [](const RecordedRequest&) { return Reply::text("出错了", 500); });
  Gtk::Window window;
  window.set_default_size(880, 580);
  auto* sheet = Gtk::make_managed<MirrorSheet>(store, nullptr, [] {});
  window.set_child(*sheet);
  window.present();
  const std::string banner = "读取清单失败：服务器出错（HTTP 500）";
  ASSERT_TRUE(waitUntil([&] { return shows(*sheet, banner) && !store->activity().busy.get(); }, 10000));
  waitFrames(*sheet);
  EXPECT_TRUE(sheet->failureNote().get_visible());
  EXPECT_FALSE(shows(*sheet, "该合同暂无电子卷宗文件")) << "an unread list said to be empty";
  EXPECT_TRUE(shows(*sheet, "文件清单未能读取（服务器出错（HTTP 500）），无法列出子目录"));

  service.setRoute(manifestPath, [](const RecordedRequest&) { return Reply::json(mirrorManifestJson(7)); });
  auto* retry = buttonShowing(*sheet, "重试");
  ASSERT_TRUE(retry);
  g_signal_emit_by_name(retry->gobj(), "clicked");
  ASSERT_TRUE(waitUntil([&] { return store->selection().folders->size() == 5; }, 10000));
  waitFrames(*sheet);
  EXPECT_FALSE(sheet->failureNote().get_visible());
  EXPECT_FALSE(shows(*sheet, "文件清单未能读取（服务器出错（HTTP 500）），无法列出子目录"));
  EXPECT_TRUE(shows(*sheet, "合同根目录文件"));
  window.set_visible(false);
}

// Two of five folders cached: the check compares those two only, and finds them whole;
// the folders not chosen are not "missing".
TEST_F(MirrorSheetTest, TheCheckComparesOnlyTheFoldersChosenToKeep) {
  auto store = makeStore();
  Gtk::Window window;
  MirrorSheet* sheet = nullptr;
  showWithFolders(window, store, 5, sheet);
  std::set<std::string> two;
  for (const auto& f : store->selection().folders.get())
    if (f.name != MirrorRules::kRootFolder && two.size() < 2) two.insert(f.name);
  ASSERT_EQ(two.size(), 2u);
  for (const auto& f : store->selection().folders.get())
    if (store->selection().selectedFolders->count(f.name) != two.count(f.name)) store->selection().toggleFolder(f.name);
  ASSERT_EQ(store->selection().selectedFolders.get(), two);

  runToEnd(store->selection().check());
  ASSERT_FALSE(store->selection().diffs->empty());
  for (const auto& d : store->selection().diffs.get())
    EXPECT_TRUE(two.count(MirrorRules::folderKey(d.file.rel))) << d.file.rel << " was not chosen";

  runToEnd(store->transfers().cacheAll());
  runToEnd(store->selection().check());
  waitFrames(*sheet);
  EXPECT_TRUE(store->selection().diffs->empty()) << store->selection().diffs->front().file.rel << " listed as 缺失";
  EXPECT_EQ(store->activity().progressText.get().rfind("本地与服务器一致（所选 2 个目录，", 0), 0u)
      << store->activity().progressText.get();
  EXPECT_FALSE(shows(*sheet, "缺失"));
  window.set_visible(false);
}

TEST_F(MirrorSheetTest, AFileBehindALinkedFolderIsShownAsNotTheCaseFile) {
  auto store = makeStore();
  Gtk::Window window;
  MirrorSheet* sheet = nullptr;
  showWithFolders(window, store, 5, sheet);
  // The shared folder of the contract is a link to a decoy holding the same files.
  const fs::path decoy = home.root() / "decoy";
  fs::create_directories(decoy);
  const std::string folder = "user_data/FIRM_demo/案件/2026/00_合同公共材料/";
  for (const std::string name : {"委托代理合同.pdf", "授权委托书.pdf"})
    writeFile(decoy / name, std::string(mirrorFileBytes(folder + name).size(), 'd'));
  fs::create_directories(store->location().root() / "案件" / "2026");
  fs::create_directory_symlink(decoy, store->location().root() / "案件" / "2026" / "00_合同公共材料");
  runToEnd(store->selection().check());
  waitFrames(*sheet);
  EXPECT_TRUE(shows(*sheet, "00_合同公共材料/委托代理合同.pdf（经过链接，不算本地文件）"));
  EXPECT_NE(store->activity().progressText.get().find("不算本地文件：「00_合同公共材料」是一个链接"), std::string::npos)
      << store->activity().progressText.get();
  window.set_visible(false);
}
