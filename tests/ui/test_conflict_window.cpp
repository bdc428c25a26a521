// The file-version conflict window: one choice reported exactly once by every way of
// leaving it, a newer window cancelling the older, the server copy absent or
// unreadable, and what the cards show of each copy (thumbnail, size, time, actions).
#include <gtest/gtest.h>
#include <gtkmm/picture.h>
#include <utime.h>

#include <cairo.h>

#include <ctime>
#include <fstream>
#include <list>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "VolumeServices.h"
#include "WebDavServer.h"
#include "WidgetFind.h"
#include "base/ByteCount.h"
#include "base/GLibPtr.h"
#include "core/AccountOwner.h"
#include "features/mirror/MirrorFormats.h"
#include "fakes/RecordingDesktop.h"
#include "features/volume/PreviewPresenter.h"
#include "platform/Desktop.h"
#include "WindowManager.h"
#include "platform/WindowFrameRules.h"
#include "ui/editing/ConflictWindow.h"
#include "ui/windows/FrameKeeper.h"
#include "ui/windows/WindowFrame.h"

namespace quorvel::test {
namespace {
namespace fs = std::filesystem;

// Records each file the window asks to preview rather than showing it, so a test can check which
// copy a preview button targeted. Progress requests get a bare Progress.
class RecordingPreviews : public PreviewPresenter {
 public:
  std::vector<fs::path> previewed;
  void preview(const fs::path& file) override { previewed.push_back(file); }
  std::unique_ptr<Progress> showProgress(const std::string&) override { return std::make_unique<Progress>(); }
};

// Formats a size through byteCountText so an expected label compares against the same formatting.
// The cast assumes the size fits in long long.
std::string sizeText(std::uintmax_t n) { return byteCountText(static_cast<long long>(n)); }

// Collects every choice a window reports. A test expects exactly one entry, whichever way the
// window was left.
struct Answers {
  std::vector<ConflictChoice> got;
  // The completion captures this, so the Answers must still exist when the window reports,
  // including the cancel sent from TearDown.
  ConflictWindow::Completion sink() {
    return [this](ConflictChoice c) { got.push_back(c); };
  }
};

class ConflictWindowTest : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path local;
  fs::path server;
  RecordingDesktop desktop;
  RecordingPreviews previews;
  // Outlive each test's window: closing it in TearDown still reports to them.
  std::list<Answers> answers;
  // std::list keeps earlier references valid when a new element is added, which a vector does not.
  // Tests hold several Answers& at once while calling fresh again.
  Answers& fresh() { return answers.emplace_back(); }
  TempHome home;
  // Members initialise in declaration order, and this order is needed. world reads
  // home.defaults(), and presenter below reads world's workers and cache.
  VolumeServices world{home.defaults(), {.desktop = &desktop, .previews = &previews}};
  WindowConflictPresenter presenter{desktop, previews, world.workers, world.volume.cache()};

  // mkdtemp fills in the X's of tmpl in place and returns that buffer, so dir copies the name
  // before tmpl goes out of scope.
  void SetUp() override {
    char tmpl[] = "/tmp/quorvel-conflict-XXXXXX";
    dir = mkdtemp(tmpl);
    // Both copies share one file name under different folders, so only the folder tells them
    // apart.
    local = dir / "本地/起诉状.pdf";
    server = dir / "卷宗盘/起诉状.pdf";
    fs::create_directories(local.parent_path());
    fs::create_directories(server.parent_path());
    // The temporary ofstream is flushed and closed at the end of the statement, so both files are
    // complete before any window reads them.
    std::ofstream(local, std::ios::binary) << WebDavServer::samplePdf("local", 2);
    std::ofstream(server, std::ios::binary) << WebDavServer::samplePdf("server copy", 3);
  }
  void TearDown() override {
    // A window still open is closed the way a user would close it, which reports cancel to that
    // test's Answers. drainMainLoop lets that finish before the directory is removed.
    if (auto* w = presenter.active()) w->window().close();
    drainMainLoop();
    fs::remove_all(dir);
  }

  // Cards fill in after the window maps, so this waits up to 8 s for both the mapping and
  // versionsLoaded. EXPECT_* is used here because ASSERT_* only works in functions returning void.
  ConflictWindow& openShown(Answers& a, std::optional<std::string> serverURL, const std::string& rel = "user_data/FIRM_a/案件/起诉状.pdf") {
    presenter.open(rel, local, std::move(serverURL), a.sink());
    auto* w = presenter.active();
    EXPECT_NE(w, nullptr);
    EXPECT_TRUE(waitUntil([w] { return w->window().get_mapped() && w->versionsLoaded(); }, 8000));
    return *w;
  }
};

TEST_F(ConflictWindowTest, EachButtonReportsItsChoiceOnceAndTheWindowGoes) {
  const std::vector<std::pair<std::string, ConflictChoice>> buttons = {
      {"用本地版覆盖服务器", ConflictChoice::useLocal},
      {"放弃本地，改用服务器版本", ConflictChoice::useServer},
      {"两个都保留（加后缀上传）", ConflictChoice::keepBoth},
      {"取消", ConflictChoice::cancel}};
  // The presenter is the window: the edit session's seam opens it.
  ConflictPresenter& seam = presenter;
  // Each label gets a fresh Answers and a new window, so a report from one iteration cannot be
  // counted in the next.
  for (const auto& [label, choice] : buttons) {
    SCOPED_TRACE(label);
    Answers& a = fresh();
    // The first through the edit session's seam (no volume here: no server copy).
    if (choice == ConflictChoice::useLocal) seam.open("user_data/FIRM_a/案件/起诉状.pdf", local, a.sink());
    else presenter.open("user_data/FIRM_a/案件/起诉状.pdf", local, server.string(), a.sink());
    // Both open paths, the seam and the direct call, leave their window as the presenter's active
    // one.
    auto* w = presenter.active();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([w] { return w->window().get_mapped(); }, 5000));
    Gtk::Window& window = w->window();
    // No button has the focus: Return decides nothing.
    EXPECT_EQ(dynamic_cast<Gtk::Button*>(window.get_focus()), nullptr) << "focus on a button";
    auto* button = findButton(window, label);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->get_sensitive());
    press(button);
    // Checked straight after press, with no main-loop run in between, so the choice must be
    // reported synchronously by the click.
    ASSERT_EQ(a.got, std::vector<ConflictChoice>{choice});
    EXPECT_EQ(presenter.active(), nullptr);
    EXPECT_FALSE(window.get_visible());
    // Anything after the choice reaches nobody: another button, the close button.
    if (auto* other = findButton(window, "用本地版覆盖服务器"); other && other != button) press(other);
    // Closing after a choice would otherwise be a second, cancel report. The size check after
    // draining proves it was dropped.
    window.close();
    drainMainLoop();
    EXPECT_EQ(a.got.size(), 1u);
  }
}

TEST_F(ConflictWindowTest, CloseButtonAndEscapeCancelOnce) {
  Answers& closed = fresh();
  auto& w = openShown(closed, server.string());
  // The close button counts as cancel and clears the active window.
  w.window().close();
  drainMainLoop();
  EXPECT_EQ(closed.got, std::vector<ConflictChoice>{ConflictChoice::cancel});
  EXPECT_EQ(presenter.active(), nullptr);

  // The skip comes after the close-button half has already run and passed.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  Answers& escaped = fresh();
  openShown(escaped, server.string());
  // Finds the visible window by its exact title, focuses it synchronously and sends Escape. A
  // non-zero exit from xdotool fails the test.
  ASSERT_EQ(std::system("xdotool search --onlyvisible --name '^文件版本冲突比对$' windowfocus --sync key Escape"), 0);
  // Escape arrives through the X server, so the test waits for the report. Draining afterwards
  // would expose a second report.
  ASSERT_TRUE(waitUntil([&] { return !escaped.got.empty(); }, 5000));
  drainMainLoop();
  EXPECT_EQ(escaped.got, std::vector<ConflictChoice>{ConflictChoice::cancel});
  EXPECT_EQ(presenter.active(), nullptr);
}

TEST_F(ConflictWindowTest, ANewerWindowCancelsTheOpenOneFirst) {
  Answers& second = fresh();
  Answers& a = fresh();
  // The callback overwrites this with whether a window was still active when cancel was heard.
  // False means the presenter cleared the old window before reporting.
  bool activeWhenCancelled = true;
  presenter.open("user_data/FIRM_a/案件/一.pdf", local, server.string(), [&](ConflictChoice c) {
    a.got.push_back(c);
    activeWhenCancelled = presenter.active() != nullptr;
  });
  auto* one = presenter.active();
  ASSERT_TRUE(waitUntil([one] { return one->window().get_mapped(); }, 5000));
  presenter.open("user_data/FIRM_a/案件/二.pdf", local, server.string(), second.sink());
  // The older window's cancel is delivered inside the second open call, before it returns.
  EXPECT_EQ(a.got, std::vector<ConflictChoice>{ConflictChoice::cancel});
  EXPECT_FALSE(activeWhenCancelled) << "the older caller heard cancel before the newer window existed";
  auto* two = presenter.active();
  ASSERT_NE(two, nullptr);
  ASSERT_TRUE(waitUntil([two] { return two->window().get_mapped(); }, 5000));
  EXPECT_EQ(shownLabelsStartingWith(two->window(), "检测到版本冲突：").at(0)->get_text().raw(), "检测到版本冲突：二.pdf");
  EXPECT_TRUE(second.got.empty());
  // Counts visible toplevels carrying the conflict title. Exactly one proves the older window was
  // hidden, not just replaced as active.
  int shown = 0;
  for (auto* t : Gtk::Window::list_toplevels())
    if (t->get_visible() && t->get_title() == "文件版本冲突比对") ++shown;
  EXPECT_EQ(shown, 1);
  press(findButton(two->window(), "两个都保留（加后缀上传）"));
  EXPECT_EQ(second.got, std::vector<ConflictChoice>{ConflictChoice::keepBoth});
  // Answering the newer window does not reach the older caller again.
  EXPECT_EQ(a.got.size(), 1u);
}

// A comparison of 张律师's file is not left on screen for 李律师: at the change it ends
// as cancel (the local copy stays as it is) and the log says why. One shown while no
// account was known is the next account's and stays.
TEST_F(ConflictWindowTest, AnAccountChangeCancelsTheComparisonShown) {
  std::vector<std::string> logs;
  ScopedLogSink sink([&](const std::string& line) { logs.push_back(line); });
  AccountOwner owner(home.defaults());
  // Ties the presenter to the owner's sign-in changes. The window opened next belongs to no
  // account yet.
  presenter.followAccount(owner);
  Answers& a = fresh();
  ConflictWindow& shown = openShown(a, server.string());
  Gtk::Window& window = shown.window();
  // The first account to sign in while the window is shown takes it over, so nothing is reported.
  owner.signedInAs("墨衡律师事务所:张律师");
  EXPECT_TRUE(a.got.empty());
  EXPECT_EQ(presenter.active(), &shown);

  owner.signedInAs("墨衡律师事务所:李律师");
  EXPECT_EQ(a.got, std::vector<ConflictChoice>{ConflictChoice::cancel});
  EXPECT_EQ(presenter.active(), nullptr);
  EXPECT_FALSE(window.get_visible());
  // The log line must appear exactly once, so a duplicate cancel path would show here.
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                          [](const std::string& l) {
                            return l.find("登录账号已变化：比对窗口已关闭，本地修改仍保留在编辑副本中") != std::string::npos;
                          }),
            1);
  // Cancel leaves the local copy byte for byte as it was.
  EXPECT_EQ(readAll(local), WebDavServer::samplePdf("local", 2));

  // 李律师's own comparison stays until he leaves too.
  Answers& b = fresh();
  openShown(b, server.string());
  // Signing out counts as a change too and cancels the second account's window, while the first
  // Answers stays at one entry.
  owner.signedOut();
  EXPECT_EQ(b.got, std::vector<ConflictChoice>{ConflictChoice::cancel});
  EXPECT_EQ(a.got.size(), 1u);
  drainMainLoop();
}

TEST_F(ConflictWindowTest, ServerCopyAbsentOrUnreadable) {
  Answers& absent = fresh();
  // std::nullopt means no server copy at all. The deeper relative path checks that only the file
  // name reaches the title.
  auto& w = openShown(absent, std::nullopt, "user_data/FIRM_a/案件/2026/证据/起诉状.pdf");
  Gtk::Window& window = w.window();
  EXPECT_FALSE(findButton(window, "放弃本地，改用服务器版本")->get_sensitive());
  for (const char* label : {"取消", "两个都保留（加后缀上传）", "用本地版覆盖服务器"})
    EXPECT_TRUE(findButton(window, label)->get_sensitive()) << label;
  EXPECT_EQ(shownLabelsStartingWith(window, "无法读取服务器文件").size(), 1u);
  // Only the file's name, without its folders.
  EXPECT_EQ(shownLabelsStartingWith(window, "检测到版本冲突：").at(0)->get_text().raw(), "检测到版本冲突：起诉状.pdf");
  // The local card still has its facts and actions; the server card has none.
  EXPECT_EQ(shownLabelsStartingWith(window, "大小：").size(), 1u);
  // Both cards build a quick-preview button, but only the first, the local card's, is mapped.
  for (auto* b : findButtons(window, "快速预览")) EXPECT_EQ(b->get_mapped(), b == findButtons(window, "快速预览").front());

  // Mapped but missing on the volume: the choice stays possible, no facts for it.
  Answers& missing = fresh();
  // Opening this window cancels the absent-copy one, as checked next. A path that does not exist
  // still enables the server choice and shows no read error.
  auto& m = openShown(missing, (dir / "卷宗盘/不存在.pdf").string());
  EXPECT_EQ(absent.got, std::vector<ConflictChoice>{ConflictChoice::cancel});
  EXPECT_TRUE(findButton(m.window(), "放弃本地，改用服务器版本")->get_sensitive());
  EXPECT_TRUE(shownLabelsStartingWith(m.window(), "无法读取服务器文件").empty());
  EXPECT_EQ(shownLabelsStartingWith(m.window(), "大小：").size(), 1u);
}

TEST_F(ConflictWindowTest, CardsShowThumbnailsFactsAndActionsOfBothCopies) {
  // A known modification time, in local time, with seconds.
  std::tm when{};
  // tm_mon counts from zero, so the 2 here shows as 03 in the label. tm_isdst -1 lets mktime
  // decide daylight saving.
  when.tm_year = 2026 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 2;
  when.tm_hour = 14;
  when.tm_min = 20;
  when.tm_sec = 5;
  when.tm_isdst = -1;
  // utimbuf takes the access time, then the modification time. Both get the same value.
  utimbuf times{std::mktime(&when), std::mktime(&when)};
  ASSERT_EQ(utime(local.c_str(), &times), 0);
  // The server copy is a photo read through GIO by address, as without a FUSE path.
  const fs::path photo = dir / "卷宗盘/现场.png";
  // A blank 300x200 image is enough to produce a thumbnail.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 200);
  ASSERT_EQ(cairo_surface_write_to_png(s, photo.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  GCharPtr uri(g_filename_to_uri(photo.c_str(), nullptr, nullptr));
  const std::string photoURI = uri.get();

  Answers& a = fresh();
  auto& w = openShown(a, photoURI);
  Gtk::Window& window = w.window();
  int thumbnails = 0;
  // Only mapped pictures with a paintable count, so an empty placeholder picture does not pass.
  forEachWidget(window, [&](Gtk::Widget& wd) {
    auto* p = dynamic_cast<Gtk::Picture*>(&wd);
    if (p && p->get_mapped() && p->get_paintable()) ++thumbnails;
  });
  EXPECT_EQ(thumbnails, 2) << "the PDF's first page and the photo";

  auto modified = shownLabelsStartingWith(window, "修改：");
  ASSERT_EQ(modified.size(), 2u);
  // Card order is local first, so this is the local copy's time, shown without a year.
  EXPECT_EQ(modified[0]->get_text().raw(), "修改：03-02 14:20:05");
  auto sizes = shownLabelsStartingWith(window, "大小：");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0]->get_text().raw(), "大小：" + sizeText(fs::file_size(local)));
  EXPECT_EQ(sizes[1]->get_text().raw(), "大小：" + sizeText(fs::file_size(photo)));

  auto previewButtons = findButtons(window, "快速预览");
  auto openButtons = findButtons(window, "用应用打开");
  ASSERT_EQ(previewButtons.size(), 2u);
  ASSERT_EQ(openButtons.size(), 2u);
  press(previewButtons[0]);
  EXPECT_EQ(previews.previewed, std::vector<fs::path>{local});
  press(openButtons[0]);
  press(openButtons[1]);
  ASSERT_EQ(desktop.opened.size(), 2u);
  // rfind with position 0 only matches at the start, so this is a starts-with test.
  EXPECT_EQ(desktop.opened[0].rfind("file:///", 0), 0u);
  EXPECT_EQ(desktop.opened[1], photoURI);
  EXPECT_TRUE(a.got.empty()) << "looking at the copies decides nothing";
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// Under a window manager the conflict window comes up centred over the main window
// (here away from the screen's middle), wholly on the work area, not in a corner of
// the screen.
TEST_F(ConflictWindowTest, ComesUpCentredOverTheMainWindow) {
  WindowManager wm;
  if (!WindowManager::installed()) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(wm.started()) << "openbox did not manage the screen";
  Gtk::Window mainWindow;
  mainWindow.set_title("墨衡台");
  mainWindow.set_default_size(900, 700);
  mainWindow.present();
  ASSERT_TRUE(waitUntil([&] { return mainWindow.get_mapped(); }, 5000));
  auto mainPlacement = placementFor(mainWindow);
  ASSERT_TRUE(mainPlacement);
  ASSERT_TRUE(waitUntil([&] { return mainPlacement->onScreen() && mainPlacement->decorationKnown(); }, 5000));
  // Placing the main window at (10,10) moves its centre away from the screen's, so a dialog
  // centred on the screen would fail the check.
  const Rect wanted{10, 10, 900, 700};
  mainPlacement->setFrame(wanted);
  ASSERT_TRUE(waitUntil([&] { return sameFrame(mainPlacement->frame(), wanted); }, 5000));

  // The last argument supplies the window to centre over. The fixture's own presenter has none.
  WindowConflictPresenter over(desktop, previews, world.workers, world.volume.cache(), [&] { return &mainWindow; });
  Answers& a = fresh();
  over.open("user_data/FIRM_a/案件/起诉状.pdf", local, server.string(), a.sink());
  ASSERT_NE(over.active(), nullptr);
  Gtk::Window& window = over.active()->window();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 5000));
  auto placement = placementFor(window);
  ASSERT_TRUE(placement);
  const Rect outer = outerFrame(*mainPlacement);
  auto centredOverMain = [&] {
    const Rect f = outerFrame(*placement);
    // outerFrame includes the decoration. Example: for an outer frame of {10,10,900,700} the
    // centre is (460,360), so a 400-wide dialog passes with x between 258 and 262.
    return std::abs(f.x + f.width / 2 - (outer.x + outer.width / 2)) <= 2 &&
           std::abs(f.y + f.height / 2 - (outer.y + outer.height / 2)) <= 2 &&
           withinWorkArea(placement->frame(), placement->screenVisibleFrames(), placement->decoration());
  };
  EXPECT_TRUE(waitUntil(centredOverMain, 5000)) << rectText(outerFrame(*placement)) << " over " << rectText(outer);
  window.close();
  drainMainLoop();
  // The placements are released while both windows still exist and after the close has been
  // drained.
  placement.reset();
  mainPlacement.reset();
}

}  // namespace
}  // namespace quorvel::test
