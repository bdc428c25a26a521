// The case volume against a real WebDAV server (lighttpd, basic auth) mounted through
// GVfs on the test's private session bus: our password dialog answers the mount,
// the share's FUSE path is the mounted root, failures give their messages, the
// account switch unmounts before signing out, previews copy into the cache and open
// our window, and a web download of a case file lands at its mapped place.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "TestHelpers.h"
#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "TestServiceVolume.h"
#include "WebDavServer.h"
#include "base/MainQueue.h"
#include "core/AppConfig.h"
#include "features/volume/CaseFileCache.h"
#include "features/volume/CasePaths.h"
#include "fakes/FakeDialogs.h"
#include "features/volume/AccountFlow.h"
#include "features/volume/LocalVolume.h"
#include "features/volume/PreviewCache.h"
#include "platform/Desktop.h"
#include "platform/FileOps.h"
#include "platform/Mounts.h"
#include "platform/UserDefaults.h"
#include "ui/preview/GtkPreviewPresenter.h"
#include "ui/preview/PreviewHUD.h"
#include "ui/preview/QuickLookPreviewer.h"
#include "ui/components/WidgetRender.h"
#include "ui/settings/VolumeMirrorCard.h"
#include "ui/volume/VolumePasswordDialog.h"

// Xlib last: its macros clash with the toolkit's C++ headers.
#include <gdk/x11/gdkx.h>

namespace quorvel::test {
namespace {
namespace fs = std::filesystem;

// The window as drawn, written as PNG (renders for a person to look at).
bool savePng(Gtk::Window& window, const char* path) {
  GtkWidget* w = GTK_WIDGET(window.gobj());
  GdkPaintable* paintable = gtk_widget_paintable_new(w);
  GtkSnapshot* snap = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snap, gtk_widget_get_width(w), gtk_widget_get_height(w));
  GskRenderNode* node = gtk_snapshot_free_to_node(snap);
  bool ok = false;
  if (node) {
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(w)), node, nullptr);
    ok = gdk_texture_save_to_png(texture, path);
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return ok;
}

// A real Escape key press on the window (xdotool under Xvfb).
void pressEscapeOn(Gtk::Window& w) {
  runMainLoopUntil([&] { return w.get_mapped(); }, 5000);
  const std::string xid = std::to_string(gdk_x11_surface_get_xid(w.get_surface()->gobj()));
  EXPECT_EQ(std::system(("xdotool windowfocus --sync " + xid + " key --clearmodifiers Escape").c_str()), 0);
}
bool haveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// Whether a text holds Latin letters (a library's English message).
bool hasLatinLetters(const std::string& text) {
  return text.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
}

struct Outcome {
  bool done = false, ok = false;
  std::string message;
};

// Previews go to our window unless a test takes them for itself.
struct SwitchablePreviews : PreviewPresenter {
  LoggingDesktop desktop;
  GtkPreviewPresenter window{desktop};
  PreviewPresenter* to = &window;
  void preview(const fs::path& file) override { to->preview(file); }
  std::unique_ptr<Progress> showProgress(const std::string& text) override { return to->showProgress(text); }
};

class VolumeTest : public ServiceTabFixture {
 protected:
  WebDavServer dav{"zhang", "mh-2026"};
  GtkPasswordPrompter prompter;
  SwitchablePreviews presenter;
  FakeDialogs dialogs;
  std::deque<std::optional<PasswordPrompter::Answer>> answers;
  std::vector<PasswordPrompter::Request> asked;
  int retryNotes = 0;
  int dialogsShown = 0;
  // Each dialog as it came up: whether its user name could be typed into and its
  // remember choices chosen.
  std::vector<bool> userEditable, saveChoosable;
  // The next dialog is left with the Escape key instead of an answer.
  bool escapeNext = false;
  sigc::connection presented;

  LocalVolume& volume() { return services->volume(); }
  // A signed-in workspace showing its dashboard.
  void openDashboard() {
    signIn();
    model = services->makeBrowserModel();
    auto tab = model->activeTab();
    show(tab);
    ASSERT_TRUE(waitLoaded(tab, "/dashboard"));
  }
  // Where the case file "案件/2026/证据目录.pdf" lands in the local copy (its folder made).
  static fs::path evidencePlace() {
    fs::path place = AppConfig::mirrorDir() / "案件" / "2026" / "证据目录.pdf";
    fs::create_directories(place.parent_path());
    return place;
  }

  void SetUp() override {
    parts.dialogs = &dialogs;
    parts.passwords = &prompter;
    parts.previews = &presenter;
    ServiceTabFixture::SetUp();
    if (!dav.available()) GTEST_SKIP() << "lighttpd with mod_webdav is not installed";
    dav.setKiloBytesPerSecond(kiloBytesPerSecond());
    dav.start();
    defaults.set(CasePaths::kShareURLKey, dav.shareURI());
    presented = prompter.presented().connect([this](VolumePasswordDialog& d) {
      ++dialogsShown;
      if (d.showsRetryNote()) ++retryNotes;
      userEditable.push_back(d.userField().is_sensitive() && d.userField().get_editable());
      bool choosable = true;
      for (auto* c : d.saveChoices()) choosable = choosable && c->is_sensitive();
      saveChoosable.push_back(choosable);
      if (std::exchange(escapeNext, false)) {
        postToMainAfter(300, [&d] { pressEscapeOn(d); });
        return;
      }
      auto answer = answers.empty() ? std::nullopt : answers.front();
      if (!answers.empty()) answers.pop_front();
      // Answered a moment later, as a person would (idle turns pass meanwhile).
      postToMainAfter(300, [&d, answer] {
        if (const char* png = g_getenv("QUORVEL_PASSWORD_PNG")) {
          runMainLoopUntil([] { return false; }, 400);
          savePng(d, png);
        }
        if (answer) {
          d.fill(answer->user, answer->password, answer->save);
          d.submit();
        } else {
          d.cancel();
        }
      });
    });
  }

  void TearDown() override {
    presented.disconnect();
    if (services && dav.available() && volume().isMounted()) {
      auto o = std::make_shared<Outcome>();
      volume().disconnect([o](bool ok, const std::string& m) { *o = {true, ok, m}; });
      runMainLoopUntil([o] { return o->done; }, 10000);
    }
    presenter.window.previewer().reset();
    ServiceTabFixture::TearDown();
  }

  virtual unsigned kiloBytesPerSecond() const { return 0; }

  Outcome connect(unsigned ms = 20000) {
    // Shared: a completion that comes after the wait must not write into a gone frame.
    auto o = std::make_shared<Outcome>();
    volume().connect([o](bool ok, const std::string& m) { *o = {true, ok, m}; });
    EXPECT_TRUE(waitUntil([o] { return o->done; }, ms));
    return *o;
  }
  void answer(const std::string& user, const std::string& password,
              PasswordPrompter::Save save = PasswordPrompter::Save::never) {
    answers.push_back(PasswordPrompter::Answer{user, password, save});
  }
};

TEST_F(VolumeTest, ConnectsThroughOurDialogReadsTheMountedRootAndDisconnects) {
  dav.putFile("案件/2026/办案笔记.txt", "开庭前核对证据原件。\n");
  EXPECT_EQ(volume().statusText(), "未连接");
  answer("zhang", "mh-2026");
  Outcome o = connect();
  ASSERT_TRUE(o.ok) << o.message;
  auto root = volume().mountedRoot();
  ASSERT_TRUE(root);
  EXPECT_EQ(o.message, root->string());
  EXPECT_EQ(answers.size(), 0u);
  // The volume by its share's name and server, not GVfs's mount folder.
  const std::string label = "zm（127.0.0.1:" + std::to_string(dav.port()) + "）";
  EXPECT_EQ(volume().statusText(), "已连接：" + label);
  auto local = volume().mapToLocal("/user_data/FIRM_demo/案件/2026/办案笔记.txt");
  ASSERT_EQ(local, *root / "案件" / "2026" / "办案笔记.txt");
  EXPECT_EQ(readAll(*local), "开庭前核对证据原件。\n");
  // The same file through GIO streams (the way in when FUSE is unusable).
  GioSource streams(dav.shareURI());
  auto viaGio = streams.statRegular({"案件", "2026", "办案笔记.txt"});
  ASSERT_TRUE(viaGio);
  EXPECT_TRUE(viaGio->sameVersion(*statRegularFile(*local)));
  fs::path copy = fs::path(g_get_tmp_dir()) / ("gio-copy-" + std::to_string(getpid()));
  EXPECT_EQ(streams.copyTo({"案件", "2026", "办案笔记.txt"}, copy), "");
  EXPECT_EQ(readAll(copy), "开庭前核对证据原件。\n");
  EXPECT_EQ(statRegularFile(copy)->mtime, viaGio->mtime);
  fs::remove(copy);
  EXPECT_FALSE(streams.statRegular({"案件", "2026"}));  // a folder is no file to copy

  if (const char* png = g_getenv("QUORVEL_SETTINGS_PNG")) {
    auto* section = Gtk::make_managed<VolumeMirrorCard>(VolumeMirrorCard::Services{volume(), defaults});
    section->set_size_request(520, -1);
    auto rendered = renderWidgetToPng(*section, png);
    EXPECT_TRUE(rendered.ok()) << describe(rendered.error());
  }
  // Connecting again completes at once without a dialog.
  logs.clear();
  auto again = std::make_shared<Outcome>();
  volume().connect([again](bool ok, const std::string& m) { *again = {true, ok, m}; });
  EXPECT_TRUE(again->done && again->ok);
  EXPECT_TRUE(logged("[Quorvel][VOLUME] 已挂载，跳过登录框：" + root->string()));
  EXPECT_EQ(dialogsShown, 1);

  auto off = std::make_shared<Outcome>();
  volume().disconnect([off](bool ok, const std::string& m) { *off = {true, ok, m}; });
  ASSERT_TRUE(waitUntil([off] { return off->done; }, 10000));
  EXPECT_TRUE(off->ok) << off->message;
  EXPECT_EQ(off->message, "已卸载 " + label);
  EXPECT_FALSE(volume().mountedRoot());
  auto none = std::make_shared<Outcome>();
  volume().disconnect([none](bool ok, const std::string& m) { *none = {true, ok, m}; });
  ASSERT_TRUE(waitUntil([none] { return none->done; }, 5000));
  EXPECT_EQ(none->message, "本来就没挂载");
}

// The share restarted on another port: GVfs keeps the mount of the old port, which
// the client made. Disconnecting ends it too and checks that nothing of the host the
// client mounted is left.
TEST_F(VolumeTest, DisconnectEndsTheMountLeftAtTheSharesOldPort) {
  answer("zhang", "mh-2026");
  ASSERT_TRUE(connect().ok);
  const std::string oldShare = dav.shareURI();
  ASSERT_EQ(Mounts::davMountsOfHost("127.0.0.1").size(), 1u);
  dav.stop();
  WebDavServer restarted;
  restarted.start();
  ASSERT_NE(restarted.port(), dav.port());
  defaults.set(CasePaths::kShareURLKey, restarted.shareURI());

  auto off = std::make_shared<Outcome>();
  volume().disconnect([off](bool ok, const std::string& m) { *off = {true, ok, m}; }, true);
  ASSERT_TRUE(waitUntil([off] { return off->done; }, 20000));
  EXPECT_TRUE(off->ok) << off->message;
  EXPECT_FALSE(Mounts::isMounted(oldShare));
  EXPECT_TRUE(Mounts::davMountsOfHost("127.0.0.1").empty());
  EXPECT_FALSE(volume().mountedRoot());
  EXPECT_EQ(volume().statusText(), "未连接");
}

TEST_F(VolumeTest, TheSettingsCardConnectsAndDisconnectsWithItsBusyLabels) {
  VolumeMirrorCard card({volume(), defaults});
  EXPECT_FALSE(card.dotShowsMounted());
  answer("zhang", "mh-2026");
  g_signal_emit_by_name(card.connectButton().gobj(), "clicked");
  EXPECT_EQ(card.connectButton().get_label(), "连接中…");
  EXPECT_FALSE(card.connectButton().get_sensitive());
  ASSERT_TRUE(waitUntil([&] { return !card.busy(); }, 20000));
  ASSERT_TRUE(volume().isMounted());
  EXPECT_TRUE(card.dotShowsMounted());
  EXPECT_TRUE(card.disconnectButton().get_visible());
  EXPECT_FALSE(card.connectButton().get_visible());
  EXPECT_EQ(card.statusLabel().get_text().raw(), volume().statusText());
  EXPECT_EQ(card.statusLabel().get_text().raw().rfind("已连接", 0), 0u);
  EXPECT_EQ(card.statusLabel().get_text().raw(), "已连接：zm（127.0.0.1:" + std::to_string(dav.port()) + "）");
  EXPECT_EQ(card.statusLabel().get_text().raw().find("gvfs"), std::string::npos);
  EXPECT_EQ(card.statusLabel().get_text().raw().find("dav:host"), std::string::npos);

  logs.clear();
  g_signal_emit_by_name(card.disconnectButton().gobj(), "clicked");
  EXPECT_EQ(card.disconnectButton().get_label(), "断开中…");
  ASSERT_TRUE(waitUntil([&] { return !card.busy(); }, 10000));
  EXPECT_FALSE(card.dotShowsMounted());
  EXPECT_TRUE(card.connectButton().get_visible());
  EXPECT_EQ(card.statusLabel().get_text().raw(), "未连接");
  EXPECT_TRUE(logged("[Quorvel][SET] 已卸载")) << "the disconnect's message reaches the log";
}

TEST_F(VolumeTest, WrongPasswordIsAskedAgainThenGivenUp) {
  for (int i = 0; i < Mounts::kMaxPasswordAttempts; ++i) answer("zhang", "wrong");
  Outcome o = connect();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, "用户名或密码不正确");
  EXPECT_EQ(retryNotes, Mounts::kMaxPasswordAttempts - 1);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "没能自动连接卷宗盘");
  EXPECT_NE(dialogs.shown[0].text.find(dav.shareURI()), std::string::npos);
  EXPECT_FALSE(volume().mountedRoot());
}

// A wrong user name is corrected on the retry: the name stays editable and the
// remember choices open on every ask, and the corrected name signs in.
TEST_F(VolumeTest, AWrongUserNameIsCorrectedOnTheRetry) {
  answer("li", "mh-2026");
  answer("zhang", "mh-2026");
  Outcome o = connect();
  ASSERT_TRUE(o.ok) << o.message;
  ASSERT_EQ(dialogsShown, 2);
  EXPECT_EQ(retryNotes, 1);
  EXPECT_EQ(userEditable, (std::vector<bool>{true, true}));
  EXPECT_EQ(saveChoosable, (std::vector<bool>{true, true}));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(volume().mountedRoot());
}

// Escape leaves the sign-in: GVfs hears "aborted", no alert, and the settings card
// says in Chinese that it was cancelled.
TEST_F(VolumeTest, EscapeCancelsTheSignInAndTheCardSaysSo) {
  if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  VolumeMirrorCard card({volume(), defaults});
  escapeNext = true;
  logs.clear();
  g_signal_emit_by_name(card.connectButton().gobj(), "clicked");
  ASSERT_TRUE(waitUntil([&] { return !card.busy(); }, 20000));
  EXPECT_EQ(dialogsShown, 1);
  EXPECT_TRUE(logged("[Quorvel][VOLUME] 登录已取消，已回复 GVfs：中止"));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_FALSE(volume().isMounted());
  EXPECT_EQ(card.statusLabel().get_text().raw(), "未连接（已取消登录）");
}

TEST_F(VolumeTest, CancelledDialogEndsWithoutAnAlert) {
  answers.push_back(std::nullopt);
  Outcome o = connect();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, "已取消登录");
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(VolumeTest, ClosedPortShowsTheManualWay) {
  unsigned port = dav.port();
  dav.stop();
  std::string uri = "dav://127.0.0.1:" + std::to_string(port) + "/zm";
  Outcome o = connect();
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.message.empty());
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "没能自动连接卷宗盘");
  EXPECT_NE(dialogs.shown[0].text.find(o.message + "\n\n也可以手动连接：文件管理器 → 其他位置 → 连接到服务器，输入：\n" + uri),
            std::string::npos);
  // Said in Chinese; GVfs's English text goes to the log only.
  EXPECT_EQ(o.message, "无法连接到服务器");
  EXPECT_FALSE(hasLatinLetters(o.message)) << o.message;
  EXPECT_EQ(dialogs.shown[0].text.find("Could not"), std::string::npos) << dialogs.shown[0].text;
  EXPECT_TRUE(logged("[Quorvel][VOLUME] 挂载失败 Could not connect")) << "the original text is logged";
}

TEST_F(VolumeTest, AccountSwitchDisconnectsThenSignsOut) {
  signIn();
  model = services->makeBrowserModel();
  auto tab = model->activeTab();
  show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/dashboard"));
  answer("zhang", "mh-2026", PasswordPrompter::Save::forSession);
  ASSERT_TRUE(connect().ok);
  auto root = volume().mountedRoot();
  ASSERT_TRUE(root);

  dialogs.answer = 0;  // 切换并断开卷宗盘（推荐）
  logs.clear();
  AccountFlow::switchAccount(*model, dialogs, volume());
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][ACCOUNT] 已清除登录态，回到登录页"); }, 15000));
  auto at = [&](const std::string& part) {
    for (size_t i = 0; i < logs.size(); ++i)
      if (logs[i].find(part) != std::string::npos) return static_cast<long>(i);
    return -1L;
  };
  long unmounted = at("[Quorvel][ACCOUNT] 断开卷宗盘：成功 已卸载 zm（127.0.0.1:" + std::to_string(dav.port()) + "）");
  ASSERT_GE(unmounted, 0);
  EXPECT_LT(unmounted, at("[Quorvel][ACCOUNT] 已清除登录态"));
  EXPECT_FALSE(volume().mountedRoot());
  // The password remembered for the old account is gone: the next connect asks.
  int shown = dialogsShown;
  answer("zhang", "mh-2026");
  EXPECT_TRUE(connect().ok);
  EXPECT_EQ(dialogsShown, shown + 1);
}

TEST_F(VolumeTest, PreviewOfAPdfCopiesItIntoTheCacheAndOpensOurWindow) {
  std::string pdf = WebDavServer::samplePdf("Civil Complaint - Zhang San v. Li Si", 3);
  dav.putFile("案件/2026/起诉状.pdf", pdf);
  answer("zhang", "mh-2026");
  ASSERT_TRUE(connect().ok);
  logs.clear();
  volume().preview("/user_data/FIRM_demo/案件/2026/起诉状.pdf");
  auto& ql = presenter.window.previewer();
  ASSERT_TRUE(waitUntil([&] { return ql.window() && ql.window()->get_visible(); }, 15000));
  fs::path cached = AppConfig::mirrorDir() / "案件" / "2026" / "起诉状.pdf";
  EXPECT_EQ(ql.current(), cached);
  EXPECT_EQ(readAll(cached), pdf);
  EXPECT_EQ(ql.shownKind(), QuickLookPreviewer::Kind::pdf);
  EXPECT_EQ(ql.pageCount(), 3);
  ql.showPage(5);
  EXPECT_EQ(ql.pageIndex(), 2);
  ql.showPage(0);
  EXPECT_TRUE(logged("[Quorvel][PREVIEW] 首次缓存：起诉状.pdf"));
  EXPECT_TRUE(logged("[Quorvel][PREVIEW] 打开 起诉状.pdf"));

  // The window as a person sees it, when asked for (QUORVEL_PREVIEW_PNG=path).
  if (const char* png = g_getenv("QUORVEL_PREVIEW_PNG")) {
    runMainLoopUntil([] { return false; }, 800);
    EXPECT_TRUE(savePng(*ql.window(), png));
    PreviewHUD hud("正在准备预览…");
    runMainLoopUntil([] { return false; }, 500);
    if (const char* hudPng = g_getenv("QUORVEL_HUD_PNG")) EXPECT_TRUE(savePng(hud.panel(), hudPng));
  }

  // A second preview is a hit and switches the same window.
  logs.clear();
  Gtk::Window* first = ql.window();
  volume().preview("user_data/FIRM_demo/案件/2026/起诉状.pdf");
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][PREVIEW] 打开 起诉状.pdf"); }, 10000));
  EXPECT_TRUE(logged("[Quorvel][PREVIEW] 命中缓存 起诉状.pdf"));
  EXPECT_EQ(ql.window(), first);
}

// With the volume connected, a preview that cannot make its copy says what went wrong,
// not that the volume should be connected.
TEST_F(VolumeTest, APreviewThatCannotMakeItsCopySaysWhyNotToConnect) {
  dav.putFile("案件/2026/起诉状.pdf", WebDavServer::samplePdf("Complaint", 1));
  answer("zhang", "mh-2026");
  ASSERT_TRUE(connect().ok);
  const fs::path decoy = AppConfig::mirrorDir().parent_path() / "decoy";
  fs::create_directories(decoy);
  fs::create_directories(AppConfig::mirrorDir());
  fs::create_directory_symlink(decoy, AppConfig::mirrorDir() / "案件");
  dialogs.shown.clear();
  volume().preview("/user_data/FIRM_demo/案件/2026/起诉状.pdf");
  ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty(); }, 15000));
  EXPECT_EQ(dialogs.shown[0].title, "无法预览这个文件");
  EXPECT_NE(dialogs.shown[0].text.find("「案件」是一个链接"), std::string::npos) << dialogs.shown[0].text;
  EXPECT_EQ(dialogs.shown[0].text.find("连上卷宗盘"), std::string::npos) << dialogs.shown[0].text;
  EXPECT_TRUE(fs::is_empty(decoy));
  EXPECT_FALSE(presenter.window.previewer().window());
}

// A share that sends about 100 KB a second: copies take long enough to see the panel.
class SlowVolumeTest : public VolumeTest {
 protected:
  unsigned kiloBytesPerSecond() const override { return 100; }
};

struct RecordingPresenter : PreviewPresenter {
  std::vector<std::string> events;
  struct Panel : Progress {
    std::vector<std::string>* events;
    explicit Panel(std::vector<std::string>* e) : events(e) { events->push_back("panel"); }
    ~Panel() override { events->push_back("closed"); }
  };
  void preview(const fs::path& file) override { events.push_back("preview " + file.filename().string()); }
  std::unique_ptr<Progress> showProgress(const std::string& text) override {
    EXPECT_EQ(text, "正在准备预览…");
    return std::make_unique<Panel>(&events);
  }
};

TEST_F(SlowVolumeTest, ProgressPanelOnlyForASlowCopyAndClosedBeforeThePreview) {
  // The panel's timer, once it fired, is not removed again (GLib says so as critical).
  static int removedTwice = 0;
  const guint handler = g_log_set_handler(
      "GLib", G_LOG_LEVEL_CRITICAL,
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
        if (std::string(message).find("was not found when attempting to remove it") != std::string::npos) ++removedTwice;
      },
      nullptr);
  dav.putFile("案件/2026/短.txt", "一页纸");
  dav.putFile("案件/2026/卷宗扫描.pdf", WebDavServer::samplePdf("Scanned file", 1) + std::string(300 * 1024, ' '));
  answer("zhang", "mh-2026");
  ASSERT_TRUE(connect().ok);
  // Outlives the volume: a preview still copying when the case ends holds its panel.
  static RecordingPresenter rec;
  rec.events.clear();
  presenter.to = &rec;
  struct Restore {
    SwitchablePreviews& p;
    ~Restore() { p.to = &p.window; }
  } restore{presenter};
  // A short file comes without a panel, unless the machine made even its copy outlast
  // the panel's delay (a disk busy with other writes): then the panel came, and went
  // before the preview.
  const auto shortStarted = std::chrono::steady_clock::now();
  volume().preview("user_data/FIRM_demo/案件/2026/短.txt");
  ASSERT_TRUE(waitUntil([&] { return !rec.events.empty() && rec.events.back() == "preview 短.txt"; }, 10000));
  if (rec.events.size() > 1) {
    EXPECT_GE(std::chrono::steady_clock::now() - shortStarted, std::chrono::milliseconds(340));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"panel", "closed", "preview 短.txt"}));
  } else {
    EXPECT_EQ(rec.events, std::vector<std::string>{"preview 短.txt"});
  }

  rec.events.clear();
  auto started = std::chrono::steady_clock::now();
  volume().preview("user_data/FIRM_demo/案件/2026/卷宗扫描.pdf");
  ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }, 10000));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(340));
  ASSERT_TRUE(waitUntil([&] { return rec.events.size() == 3; }, 20000));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"panel", "closed", "preview 卷宗扫描.pdf"}));
  g_log_remove_handler("GLib", handler);
  EXPECT_EQ(removedTwice, 0);
}

TEST_F(VolumeTest, WebDownloadOfACaseFileLandsAtItsMappedPlace) {
  ASSERT_NO_FATAL_FAILURE(openDashboard());
  fs::path place = evidencePlace();
  std::ofstream(place) << "the copy downloaded last week";

  const std::string rel = "user_data/FIRM_demo/案件/2026/证据目录.pdf";
  model->loadInActive("/download_file?path=user_data%2FFIRM_demo%2F%E6%A1%88%E4%BB%B6%2F2026%2F%E8%AF%81%E6%8D%AE%E7%9B%AE%E5%BD%95.pdf&action=download");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + place.string()); }, 15000));
  EXPECT_EQ(readAll(place), caseFileBytes(rel));
  // The copy it replaced is kept.
  bool kept = false;
  for (auto& e : fs::recursive_directory_iterator(AppConfig::mirrorDir() / "_旧版本"))
    kept |= e.path().filename().string().rfind("证据目录.", 0) == 0 && readAll(e.path()) == "the copy downloaded last week";
  EXPECT_TRUE(kept);

  // A copy open in an edit session (under any spelling of its path) stays untouched.
  std::ofstream(place) << "my unsaved-to-server edits";
  volume().cache().editing().begin("/user_data/FIRM_demo//案件/2026/证据目录.pdf");
  model->loadInActive("/download_file?path=user_data%2FFIRM_demo%2F%E6%A1%88%E4%BB%B6%2F2026%2F%E8%AF%81%E6%8D%AE%E7%9B%AE%E5%BD%95.pdf&action=download");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + (AppConfig::downloadDir() / "证据目录.pdf").string()); }, 15000));
  EXPECT_EQ(readAll(place), "my unsaved-to-server edits");
  volume().cache().editing().end(rel);

  // A path that climbs out of the mirror gets no place there: the download folder takes it.
  model->loadInActive("/download_file?path=user_data%2FFIRM_demo%2F..%2F..%2Fevil.pdf&action=download");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + (AppConfig::downloadDir() / "evil.pdf").string()); }, 15000));
  EXPECT_FALSE(fs::exists(AppConfig::mirrorDir().parent_path() / "evil.pdf"));
}

TEST_F(VolumeTest, AFolderIsNoDownloadsTargetAndABrokenDownloadPutsTheOldFileBack) {
  ASSERT_NO_FATAL_FAILURE(openDashboard());
  const std::string query =
      "?path=user_data%2FFIRM_demo%2F%E6%A1%88%E4%BB%B6%2F2026%2F%E8%AF%81%E6%8D%AE%E7%9B%AE%E5%BD%95.pdf";
  fs::path place = evidencePlace();
  fs::path oldVersions = AppConfig::mirrorDir() / "_旧版本";
  // A folder of case files stands where the download would land; its files carry the
  // service's (old) times.
  fs::create_directories(place / "卷二");
  std::ofstream(place / "证据一.pdf") << "evidence one";
  std::ofstream(place / "卷二" / "笔录.docx") << "hearing record";
  FileOps::setModificationTime(place / "证据一.pdf", std::chrono::system_clock::now() - std::chrono::hours(24 * 400));

  model->loadInActive("/download_file" + query + "&action=download");
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][TAB] 下载已拒绝"); }, 15000));
  ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty(); }, 5000));
  EXPECT_EQ(dialogs.shown.back().title, "下载已取消");
  EXPECT_NE(dialogs.shown.back().text.find("「证据目录.pdf」的位置是一个文件夹"), std::string::npos)
      << dialogs.shown.back().text;
  EXPECT_EQ(readAll(place / "证据一.pdf"), "evidence one");
  EXPECT_EQ(readAll(place / "卷二" / "笔录.docx"), "hearing record");
  EXPECT_FALSE(fs::exists(oldVersions));
  EXPECT_FALSE(fs::exists(AppConfig::downloadDir() / "证据目录.pdf"));
  EXPECT_EQ(logCount("下载完成"), 0);

  // A download that breaks off leaves the file there as it was: nothing was moved aside.
  fs::remove_all(place);
  std::ofstream(place) << "the copy downloaded last week";
  model->loadInActive("/download/broken" + query);
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][TAB] 下载失败"); }, 15000));
  EXPECT_EQ(readAll(place), "the copy downloaded last week");
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(oldVersions) || fs::is_empty(oldVersions, ec));
  EXPECT_EQ(logCount("下载完成"), 0);
}

TEST_F(VolumeTest, TwoDownloadsOfOneCaseFileLeaveItWholeAndABrokenOneRemovesNothing) {
  ASSERT_NO_FATAL_FAILURE(openDashboard());
  const std::string rel = "user_data/FIRM_demo/案件/2026/证据目录.pdf";
  const std::string query =
      "?path=user_data%2FFIRM_demo%2F%E6%A1%88%E4%BB%B6%2F2026%2F%E8%AF%81%E6%8D%AE%E7%9B%AE%E5%BD%95.pdf";
  const fs::path place = evidencePlace();
  auto inFolder = [&] { return entryNames(place.parent_path()); };
  std::ofstream(place) << "the copy downloaded last week";
  // A slow link to the same file: its bytes stop halfway until released.
  service.setRoute("/download/held", [](const RecordedRequest& r) {
    Reply reply;
    reply.contentType = "application/pdf";
    reply.body = caseFileBytes(r.queryValue("path").value_or(""));
    // Past what the engine reads before it decides on the reply (its type sniffing).
    reply.holdAfter = reply.body.size() / 2;
    reply.declaredLength = reply.body.size();
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"证据目录.pdf\"");
    return reply;
  });
  model->loadInActive("/download/held" + query);
  ASSERT_TRUE(waitUntil([&] { return service.hangingCount() == 1 && logged("下载到 " + place.string()); }, 15000));

  // The quick link while the slow one runs: refused and said; the file stays.
  model->loadInActive("/download_file" + query + "&action=download");
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][TAB] 下载已拒绝"); }, 15000));
  ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty(); }, 5000));
  EXPECT_EQ(dialogs.shown.back().title, "下载已取消");
  EXPECT_NE(dialogs.shown.back().text.find("正在由另一次下载或同步写入"), std::string::npos) << dialogs.shown.back().text;
  EXPECT_EQ(readAll(place), "the copy downloaded last week");

  // The slow one ends whole, in place; the copy it replaced is kept.
  service.releaseHanging("/download/held");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + place.string()); }, 15000));
  EXPECT_EQ(readAll(place), caseFileBytes(rel));
  EXPECT_EQ(logCount("下载完成"), 1);
  int kept = 0;
  for (auto& e : fs::recursive_directory_iterator(AppConfig::mirrorDir() / "_旧版本"))
    if (e.is_regular_file()) kept += readAll(e.path()) == "the copy downloaded last week";
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(inFolder(), std::vector<std::string>{"证据目录.pdf"});

  // A download that waits and then breaks off, while the user saves the file there:
  // what the user saved stays, and nothing of the download is left.
  model->loadInActive("/download/held" + query);
  ASSERT_TRUE(waitUntil([&] { return service.hangingCount() == 1 && logCount("下载到 " + place.string()) == 2; },
                        15000));
  std::ofstream(place) << "saved by the user meanwhile";
  service.dropHanging("/download/held");
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][TAB] 下载失败"); }, 15000));
  EXPECT_EQ(readAll(place), "saved by the user meanwhile");
  EXPECT_EQ(logCount("下载完成"), 1);
  EXPECT_EQ(inFolder(), std::vector<std::string>{"证据目录.pdf"});
}

TEST_F(VolumeTest, ACaseFileDownloadFromAFrameGoesToTheDownloadFolder) {
  ASSERT_NO_FATAL_FAILURE(openDashboard());
  fs::path place = evidencePlace();
  std::ofstream(place) << "my copy";
  // A frame inside a page of the service's own origin names a case file.
  service.setRoute("/framed-download", [](const RecordedRequest&) {
    return Reply::html(
        "<html><body><iframe src=\"/download_file?path=user_data%2FFIRM_demo%2F%E6%A1%88%E4%BB%B6%2F2026%2F"
        "%E8%AF%81%E6%8D%AE%E7%9B%AE%E5%BD%95.pdf&action=download\"></iframe></body></html>");
  });
  model->loadInActive("/framed-download");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + (AppConfig::downloadDir() / "证据目录.pdf").string()); },
                        15000));
  EXPECT_TRUE(logged("[Quorvel][TAB] 不是服务页面本身的下载，不放进卷宗副本："));
  EXPECT_EQ(readAll(place), "my copy");
  EXPECT_FALSE(fs::exists(AppConfig::mirrorDir() / "_旧版本"));
}

}  // namespace
}  // namespace quorvel::test
