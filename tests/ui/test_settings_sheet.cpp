// The settings sheet in its tool window: the six cards in order under the header; the
// local places open in the file manager (a missing mirror folder opens nothing, the
// audit log shows each account its own records); the storage tiles count the mirror folder and its backups; "清空旧版本" asks first,
// keeps the backups on "取消" and empties them on "清空", after which the tile says
// so and the button goes; clearing the sign-in state asks and closes the sheet only on
// "清除"; Escape and "完成" close the sheet, and showing it again counts again.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "SettingsWorld.h"
#include "TestHelpers.h"
#include "ToolWindowsFixture.h"
#include "WidgetFind.h"
#include "WindowKeys.h"
#include "base/GLibPtr.h"
#include "base/MainQueue.h"
#include "core/AppConfig.h"
#include "fakes/FakeDialogs.h"
#include "fakes/RecordingDesktop.h"
#include "features/mirror/MirrorFormats.h"
#include "platform/UserDefaults.h"
#include "ui/components/LawSectionTitle.h"
#include "ui/model/SettingsSheet.h"
#include "ui/components/LawSelectableChip.h"
#include "ui/settings/AppearanceCard.h"
#include "ui/settings/MaintenanceCard.h"
#include "ui/settings/StorageCard.h"
#include "ui/settings/VolumeMirrorCard.h"
#include "base/Log.h"
#include "ui/components/OpenFailureNote.h"
#include "ui/settings/SystemIntegrationCard.h"
#include "platform/WindowFrameRules.h"

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

namespace quorvel::test {
namespace {
namespace fs = std::filesystem;

class SettingsSheetTest : public ToolWindowsFixture {
 protected:
  void SetUp() override {
    ToolWindowsFixture::SetUp();
    MirrorConfig config = MirrorConfig::load(home.defaults());
    config.rootPath = mirror().string();
    config.save(home.defaults());
    settings = std::make_unique<SettingsWorld>(home.defaults(), model, VolumeParts{.dialogs = &dialogs, .desktop = &desktop});
    registerSettingsView(manager.contents(), settings->services());
  }
  void TearDown() override {
    manager.reset();
    settings.reset();
    ToolWindowsFixture::TearDown();
  }
  fs::path mirror() const { return home.root() / "卷宗镜像"; }
  void write(const fs::path& rel, size_t bytes) {
    fs::create_directories((mirror() / rel).parent_path());
    std::ofstream(mirror() / rel, std::ios::binary) << std::string(bytes, 'x');
  }
  // The sheet on screen, its first count finished.
  SettingsView* open() {
    viewState->showSettings.set(true);
    Gtk::Window* w = shown("settings");
    if (!w) return nullptr;
    auto* view = dynamic_cast<SettingsView*>(w->get_child());
    if (view && !waitUntil([&] { return view->storageCard().stats().stats.get().has_value(); }, 5000)) return nullptr;
    return view;
  }
  std::string tile(SettingsView& view, size_t i, bool sub = false) {
    const auto& t = view.storageCard().tiles()[i];
    return (sub ? t.sub : t.value)->get_text().raw();
  }

  FakeDialogs dialogs;
  RecordingDesktop desktop;
  std::unique_ptr<SettingsWorld> settings;
};

TEST_F(SettingsSheetTest, TheCardsFollowTheHeaderInOrder) {
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->header().titleLabel().get_text(), "客户端设置");
  EXPECT_EQ(view->header().subtitleLabel().get_text(), "衡石同舟·墨衡台 · Linux 客户端 v2.2.0");
  // The six places in the column, in order, nothing between them.
  Gtk::Widget* column = view->cards()[0]->get_parent();
  EXPECT_EQ(column->get_first_child(), view->cards()[0]);
  for (size_t i = 0; i + 1 < view->cards().size(); ++i) EXPECT_EQ(view->cards()[i]->get_next_sibling(), view->cards()[i + 1]);
  EXPECT_EQ(column->get_last_child(), view->cards().back());
  // The two cards of this sheet open with their headings.
  std::vector<std::string> headings;
  for (Gtk::Widget* card : {static_cast<Gtk::Widget*>(&view->storageCard()),
                            static_cast<Gtk::Widget*>(&view->maintenanceCard())})
    forEachWidget(*card, [&](Gtk::Widget& w) {
      if (auto* title = dynamic_cast<LawSectionTitle*>(&w)) headings.push_back(title->label().get_text());
    });
  EXPECT_EQ(headings, (std::vector<std::string>{"本机缓存与审计日志", "更新与高级维护"}));
}

TEST_F(SettingsSheetTest, TheLocalPlacesOpenInTheFileManagerAndTheAuditLogShowsEachAccountItsOwn) {
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  auto* storage = &view->storageCard();
  auto path = [](const std::string& uri) {
    GCharPtr file(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    return file ? fs::path(file.get()) : fs::path();
  };

  // No mirror folder yet: nothing opens, and the card says why.
  press(findButton(*storage, "打开镜像目录"));
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_TRUE(storage->openFailure().get_visible());
  fs::create_directories(mirror());
  press(findButton(*storage, "打开镜像目录"));
  EXPECT_FALSE(storage->openFailure().get_visible());
  press(findButton(*storage, "打开下载目录"));
  ASSERT_EQ(desktop.opened.size(), 2u);
  EXPECT_EQ(path(desktop.opened[0]), mirror());
  EXPECT_EQ(path(desktop.opened[1]), AppConfig::downloadDir());

  // The audit log shows each account its own records only, the log itself untouched;
  // the next time, what was recorded since.
  const fs::path audit = settings->world.audit.file();
  fs::create_directories(audit.parent_path());
  const std::string zhang = R"({"action":"upload","firm":"墨衡律师事务所","path":"a.pdf","user":"张律师"})";
  const std::string li = R"({"action":"upload","firm":"墨衡律师事务所","path":"b.pdf","user":"李律师"})";
  std::ofstream(audit) << zhang << "\n" << li << "\n" << "not json\n";
  AuditLog::Identity who{"李律师", "墨衡律师事务所"};
  settings->world.audit.setIdentitySource([&who] { return who; });
  press(findButton(*storage, "打开上传审计日志"));
  ASSERT_TRUE(waitUntil([&] { return desktop.revealed.size() == 1; }, 10000));
  EXPECT_NE(desktop.revealed[0], audit);
  EXPECT_EQ(readAll(desktop.revealed[0]), li + "\n");
  settings->world.audit.recordFor(who, "upload", "c.pdf");
  who = {"张律师", "墨衡律师事务所"};
  press(findButton(*storage, "打开上传审计日志"));
  ASSERT_TRUE(waitUntil([&] { return desktop.revealed.size() == 2; }, 10000));
  EXPECT_NE(desktop.revealed[1].parent_path(), desktop.revealed[0].parent_path());
  EXPECT_EQ(readAll(desktop.revealed[1]), zhang + "\n");
  who = {"李律师", "墨衡律师事务所"};
  press(findButton(*storage, "打开上传审计日志"));
  ASSERT_TRUE(waitUntil([&] { return desktop.revealed.size() == 3; }, 10000));
  const std::string liLater = readAll(desktop.revealed[2]);
  EXPECT_NE(liLater.find("c.pdf"), std::string::npos) << liLater;
  EXPECT_EQ(liLater.find("张律师"), std::string::npos) << liLater;
  EXPECT_NE(readAll(audit).find("not json"), std::string::npos) << "the log itself is left as it was";
}

// A folder button that opens nothing says so in the sheet, in Chinese, with the path
// selectable for copying, and logs it; an open that works again takes the words away.
TEST_F(SettingsSheetTest, AnOpenThatFailsIsSaidInTheSheetWithThePathToCopy) {
  std::vector<std::string> logs;
  test::ScopedLogSink sink([&](const std::string& line) { logs.push_back(line); });
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  StorageCard& storage = view->storageCard();

  // The mirror folder is gone.
  press(findButton(storage, "打开镜像目录"));
  OpenFailureNote& note = storage.openFailure();
  ASSERT_TRUE(note.get_visible());
  EXPECT_EQ(note.message().get_text().raw(), "无法打开：这个文件夹不存在，可能已被移动或删除");
  EXPECT_EQ(note.path().get_text().raw(), mirror().string());
  EXPECT_TRUE(note.path().get_selectable());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "[Quorvel][OPEN] 无法打开 " + mirror().string() + "：文件夹不存在"),
            logs.end());

  // The desktop has no program for folders.
  desktop.failing = "系统里没有可以打开它的程序（没有设置默认的文件管理器或应用）";
  press(findButton(storage, "打开下载目录"));
  EXPECT_EQ(note.message().get_text().raw(), "无法打开：" + *desktop.failing);
  EXPECT_EQ(note.path().get_text().raw(), AppConfig::downloadDir().string());

  MaintenanceCard& maintenance = view->maintenanceCard();
  press(&maintenance.foldButton());
  ASSERT_TRUE(waitUntil([&] { return findButton(maintenance, "打开数据目录")->get_mapped(); }, 3000));
  press(findButton(maintenance, "打开数据目录"));
  ASSERT_TRUE(maintenance.openFailure().get_visible());
  EXPECT_EQ(maintenance.openFailure().path().get_text().raw(), AppConfig::dataDir().string());
  EXPECT_TRUE(maintenance.openFailure().get_mapped());

  // The inbox folder of the system-integration card.
  SystemIntegrationCard& integration = view->integrationCard();
  settings->integration.desktop.failing = desktop.failing;
  press(findButton(integration, "打开"));
  ASSERT_TRUE(integration.inboxOpenFailure().get_visible());
  EXPECT_EQ(integration.inboxOpenFailure().message().get_text().raw(), "无法打开：" + *desktop.failing);

  desktop.failing.reset();
  press(findButton(storage, "打开下载目录"));
  EXPECT_FALSE(note.get_visible());

  // Nothing connected: the volume's "打开目录" asks its alert over the settings window.
  Gtk::Button* volumeOpen = findButton(view->volumeCard(), "打开目录");
  press(volumeOpen);
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().title, "还没有连接卷宗盘");
  EXPECT_EQ(dialogs.shown.back().owner.handle, volumeOpen->gobj());
}

// A setting that cannot be written is said at the top of the open sheet with its
// cause and a "重试" that writes it once the disk has room; made while the sheet is
// not on screen, it is said in an alert whose "重试" writes again.
TEST_F(SettingsSheetTest, ASettingThatCannotBeSavedIsSaidWithItsCauseAndRetried) {
  std::atomic<bool> full{true};
  std::atomic<int> failuresLeft{0};  // writes that fail before the disk has room again
  std::atomic<int> writes{0};
  const fs::path file = home.root() / "full" / "defaults.json";
  UserDefaults defaults(
      file,
      [&](const fs::path& target, const std::string& bytes) {
        ++writes;
        if (full || failuresLeft-- > 0) {
          errno = ENOSPC;
          return false;
        }
        return writeFileAtomically(target, bytes);
      },
      /*retryMs=*/600000);
  SettingsWorld world(defaults, model, VolumeParts{.dialogs = &dialogs, .desktop = &desktop});
  Gtk::Window window;
  auto* view = Gtk::make_managed<SettingsView>(model, [&] { window.set_visible(false); }, world.services());
  window.set_child(*view);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return view->get_mapped(); }, 5000));
  EXPECT_FALSE(view->saveFailureNote().get_visible());

  // The user picks a larger text size on a full disk.
  auto& chips = view->appearanceCard().zoomChips();
  ASSERT_EQ(chips.size(), 3u);
  press(chips[2]);
  ASSERT_TRUE(waitUntil([&] { return view->saveFailureNote().get_mapped(); }, 5000));
  EXPECT_EQ(view->saveFailureMessage().get_text().raw(),
            "设置未能保存：磁盘已满。更改在本次运行中仍然有效，问题解决后会自动重试保存。");
  EXPECT_EQ(defaults.number("fontScale"), 1.15);
  EXPECT_FALSE(fs::exists(file));

  // Space is freed; "重试" writes what was kept and the note goes.
  full = false;
  press(&view->saveRetryButton());
  ASSERT_TRUE(waitUntil([&] { return !view->saveFailureNote().get_visible(); }, 5000));
  EXPECT_EQ(UserDefaults(file).number("fontScale"), 1.15);

  // With the sheet not on screen the change came from elsewhere: an alert says it.
  WorkspaceViewState state{defaults};
  SettingsSaveAlert alert(defaults, state, dialogs);
  window.set_visible(false);
  failuresLeft = 1;  // room again by the time the user answers
  const size_t asked = dialogs.shown.size();
  dialogs.answer = 0;  // "重试"
  const int before = writes;
  defaults.set("tabs", 4);
  ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() > asked; }, 5000));
  EXPECT_EQ(dialogs.shown.back().title, "设置未能保存");
  EXPECT_EQ(dialogs.shown.back().text,
            "设置未能保存：磁盘已满。更改在本次运行中仍然有效，问题解决后会自动重试保存。");
  EXPECT_EQ(dialogs.shown.back().buttons, (std::vector<std::string>{"重试", "好"}));
  ASSERT_TRUE(waitUntil([&] { return !defaults.saveFailure().get().has_value(); }, 5000));
  EXPECT_GT(writes, before + 1) << "the answer wrote again";
  EXPECT_EQ(UserDefaults(file).integer("tabs"), 4);
  EXPECT_EQ(dialogs.shown.size(), asked + 1) << "one alert for one failure";
}

// Settings that stay unsaved stay said: a retry that fails again shows in the open
// sheet's note, and a later change that cannot be written either is said again in an
// alert once the sheet is closed (the timer's retry of the same values is not).
// Quitting asks "重试" / "仍然退出" while the file cannot be written: "重试" writes
// once the cause has gone, "仍然退出" quits without, a dismissed alert stays.
TEST_F(SettingsSheetTest, UnsavedSettingsStaySaidAndQuittingAsksFirst) {
  // A real failure: the settings folder's place is taken by a file.
  const fs::path folder = home.root() / "blocked";
  const fs::path file = folder / "defaults.json";
  auto block = [&] { std::ofstream(folder) << "x"; };
  block();
  UserDefaults defaults(file, writeFileAtomically, /*retryMs=*/600000);
  SettingsWorld world(defaults, model, VolumeParts{.dialogs = &dialogs, .desktop = &desktop});
  WorkspaceViewState state{defaults};
  SettingsSaveAlert alert(defaults, state, dialogs);
  Gtk::Window window;
  auto* view = Gtk::make_managed<SettingsView>(model, [&] { window.set_visible(false); }, world.services());
  window.set_child(*view);
  state.showSettings.set(true);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return view->get_mapped(); }, 5000));

  const std::string note = "设置未能保存：" + UserDefaults::writeFailureCause(ENOTDIR) +
                           "。更改在本次运行中仍然有效，问题解决后会自动重试保存。";
  const size_t alerts = dialogs.shown.size();
  defaults.set("fontScale", 1.15);
  ASSERT_TRUE(waitUntil([&] { return view->saveFailureNote().get_mapped(); }, 5000));
  EXPECT_EQ(view->saveFailureMessage().get_text().raw(), note);
  press(&view->saveRetryButton());
  ASSERT_TRUE(waitUntil([&] { return view->saveFailureMessage().get_text().raw() != note; }, 5000));
  EXPECT_EQ(view->saveFailureMessage().get_text().raw(), note + "（已连续 2 次未能保存）");
  EXPECT_EQ(dialogs.shown.size(), alerts) << "the open sheet says it itself";

  // The sheet is closed; a later change fails as well: said in an alert.
  state.showSettings.set(false);
  window.set_visible(false);
  dialogs.answer = 1;  // "好"
  defaults.set("tabs", 4);
  ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() == alerts + 1; }, 5000));
  EXPECT_EQ(dialogs.shown.back().title, "设置未能保存");
  EXPECT_EQ(dialogs.shown.back().text, note + "（已连续 3 次未能保存）");
  defaults.retrySave();  // as the store's timer does: the same values
  ASSERT_TRUE(waitUntil([&] { return defaults.saveFailure().get()->attempt == 4; }, 5000));
  runMainLoopUntil([] { return false; }, 200);
  EXPECT_EQ(dialogs.shown.size(), alerts + 1) << "a retry of the same values is no news";

  // Quitting: dismissed, the client stays; "仍然退出" quits without the settings.
  const std::vector<std::string> quitButtons{"重试", "仍然退出"};
  const std::string quitText = "设置未能保存：" + UserDefaults::writeFailureCause(ENOTDIR) +
                               "。现在退出，本次运行中更改的设置和标签页会话将会丢失。";
  // The tab session changes on the way out: its failed write is said by the quit
  // question alone.
  dialogs.answer = -1;
  defaults.set("session.tabs.v1", 1);
  const size_t beforeQuit = dialogs.shown.size();
  auto quit = runToEnd(alert.letQuit());
  EXPECT_EQ(quit->value, std::optional<bool>(false));
  EXPECT_EQ(dialogs.shown.size(), beforeQuit + 1);
  EXPECT_EQ(dialogs.shown.back().text, quitText);
  EXPECT_EQ(dialogs.shown.back().buttons, quitButtons);
  dialogs.answer = 1;
  quit = runToEnd(alert.letQuit());
  EXPECT_EQ(quit->value, std::optional<bool>(true));
  EXPECT_FALSE(fs::is_directory(folder));

  // "重试" while the cause stays asks again; once it has gone the settings are written.
  struct Retrying : FakeDialogs {
    std::function<void()> beforeSecondAnswer;
    void alert(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
               std::function<void(int)> onAnswer) override {
      answer = 0;
      if (!shown.empty() && beforeSecondAnswer) beforeSecondAnswer();
      FakeDialogs::alert(title, text, buttons, std::move(onAnswer));
    }
  } retrying;
  retrying.beforeSecondAnswer = [&] { fs::remove(folder); };
  quit = runToEnd(settingsLetQuit(defaults, retrying));
  EXPECT_EQ(quit->value, std::optional<bool>(true));
  EXPECT_EQ(retrying.shown.size(), 2u);
  EXPECT_EQ(UserDefaults(file).integer("tabs"), 4);
  EXPECT_EQ(UserDefaults(file).number("fontScale"), 1.15);
  EXPECT_FALSE(defaults.saveFailure().get());

  // Alerts do not stack: while one is up unanswered, later failed writes wait for it.
  struct Holding : FakeDialogs {
    std::vector<std::function<void(int)>> answers;
    void alert(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
               std::function<void(int)> onAnswer) override {
      shown.push_back({title, text, buttons, {}});
      answers.push_back(std::move(onAnswer));
    }
  } holding;
  SettingsSaveAlert held(defaults, state, holding);
  fs::remove_all(folder);
  block();
  defaults.set("tabs", 5);
  ASSERT_TRUE(waitUntil([&] { return holding.shown.size() == 1; }, 5000));
  defaults.set("tabs", 6);
  ASSERT_TRUE(waitUntil([&] { return defaults.saveFailure().get()->attempt == 2; }, 5000));
  EXPECT_EQ(holding.shown.size(), 1u);
  holding.answers[0](1);
  defaults.set("tabs", 7);
  ASSERT_TRUE(waitUntil([&] { return holding.shown.size() == 2; }, 5000));
  fs::remove(folder);
}

// While system search is off, "重建索引" cannot be pressed and the reason stands beside
// it; turning search on makes it available and takes the reason away.
TEST_F(SettingsSheetTest, ReindexIsUnavailableWithItsReasonWhileSystemSearchIsOff) {
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  SystemIntegrationCard& card = view->integrationCard();
  auto& search = settings->integration.spotlight;
  search.setEnabled(false);
  drainMainLoop();
  EXPECT_FALSE(card.reindexButton().get_sensitive());
  EXPECT_TRUE(card.reindexOffNote().get_visible());
  EXPECT_EQ(card.reindexOffNote().get_text(), "系统搜索已关闭：打开右侧开关后才能重建索引");
  EXPECT_EQ(std::string(card.reindexButton().get_tooltip_text()), card.reindexOffNote().get_text().raw());

  card.searchSwitch().set_active(true);
  drainMainLoop();
  EXPECT_TRUE(search.enabled.get());
  EXPECT_TRUE(card.reindexButton().get_sensitive());
  EXPECT_FALSE(card.reindexOffNote().get_visible());
}

TEST_F(SettingsSheetTest, ClearingOldVersionsAsksThenEmptiesTheBackupsAndTheTileSaysSo) {
  write("合同A/起诉状.pdf", 2000);
  write("_旧版本/起诉状.pdf", 1500);
  write("_旧版本/证据/照片.jpg", 500);
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  StorageCard& storage = view->storageCard();
  EXPECT_EQ(tile(*view, 0), "2 KB");
  EXPECT_EQ(tile(*view, 0, true), "1 个文件");
  EXPECT_EQ(tile(*view, 1), "2 KB");
  EXPECT_EQ(tile(*view, 1, true), "2 个备份");
  ASSERT_TRUE(storage.clearOldButton().get_visible());

  // "取消": nothing goes, and the figures are counted again unchanged.
  dialogs.answer = 1;
  int counts = 0;
  ScopedConnection watch = storage.stats().stats.changed().connect([&] { ++counts; });
  press(&storage.clearOldButton());
  ASSERT_TRUE(waitUntil([&] { return counts == 1; }, 5000));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "清空所有旧版本？");
  EXPECT_EQ(dialogs.shown[0].buttons, (std::vector<std::string>{"清空", "取消"}));
  EXPECT_TRUE(fs::exists(mirror() / "_旧版本/证据/照片.jpg"));
  EXPECT_EQ(tile(*view, 1, true), "2 个备份");
  EXPECT_TRUE(storage.clearOldButton().get_visible());

  // "清空": the folder goes, the tile reads no backups and the button disappears.
  dialogs.answer = 0;
  press(&storage.clearOldButton());
  ASSERT_TRUE(waitUntil([&] { return counts == 2; }, 5000));
  EXPECT_EQ(dialogs.shown.size(), 2u);
  EXPECT_FALSE(fs::exists(mirror() / MirrorRules::kOldVersions));
  EXPECT_TRUE(fs::exists(mirror() / "合同A/起诉状.pdf"));
  EXPECT_EQ(tile(*view, 1), "0 字节");
  EXPECT_EQ(tile(*view, 1, true), "0 个备份");
  EXPECT_EQ(tile(*view, 0, true), "1 个文件");
  EXPECT_FALSE(storage.clearOldButton().get_visible());
  std::ifstream audit(settings->world.audit.file());
  std::string log((std::istreambuf_iterator<char>(audit)), {});
  EXPECT_NE(log.find("clear-old-versions"), std::string::npos);
}

// A mirror folder that is a link is named as one, with where the copy really is; the
// figures are those of that real folder.
TEST_F(SettingsSheetTest, TheStorageCardSaysWhereALinkedMirrorFolderReallyIs) {
  const fs::path real = home.root() / "另一块盘" / "镜像";
  fs::create_directories(real / "合同A");
  std::ofstream(real / "合同A" / "起诉状.pdf", std::ios::binary) << std::string(2000, 'x');
  fs::create_directory_symlink(real, mirror());
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  const std::string place = view->storageCard().placeLabel().get_text().raw();
  EXPECT_EQ(place, "镜像目录「" + mirror().string() + "」是一个链接，副本实际在：" + fs::canonical(real).string());
  EXPECT_EQ(tile(*view, 0, true), "1 个文件");
}

// A Latin figure beside a Chinese one ("2 KB" and "0 字节"): the tiles' lines stand level,
// though the Chinese font's line is taller.
TEST_F(SettingsSheetTest, TheStorageTilesLinesStandLevelWhateverTheirScript) {
  write("合同A/起诉状.pdf", 2000);
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(waitUntil([&] { return tile(*view, 0) == "2 KB" && tile(*view, 1) == "0 字节"; }, 5000));
  const auto& tiles = view->storageCard().tiles();
  ASSERT_TRUE(waitUntil([&] { return tiles[1].sub->get_mapped() && tiles[1].sub->get_height() > 0; }, 5000));
  drainMainLoop();
  auto top = [&](Gtk::Widget& w) {
    graphene_rect_t r{};
    EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(w.gobj()), GTK_WIDGET(view->gobj()), &r));
    return r.origin.y;
  };
  EXPECT_EQ(top(*tiles[0].value), top(*tiles[1].value));
  EXPECT_EQ(top(*tiles[0].sub), top(*tiles[1].sub)) << "the line under the figures";
}

// The answer comes after the card is gone: the confirmed clear still empties the
// backups, and nothing reaches the freed card.
TEST_F(SettingsSheetTest, AClearConfirmedAfterTheCardIsGoneStillEmptiesTheBackups) {
  write("_旧版本/起诉状.pdf", 1500);
  SettingsServices s = settings->services();
  auto card = std::make_unique<StorageCard>(StorageCard::Services{s.defaults, s.workers, s.desktop, s.mirror, s.audit});
  card->refresh();
  ASSERT_TRUE(waitUntil([&] { return card->clearOldButton().get_visible(); }, 5000));
  dialogs.answer = 0;
  // Clicked without a turn of the main loop: the answer is still queued when the card goes.
  g_signal_emit_by_name(card->clearOldButton().gobj(), "clicked");
  card.reset();
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(mirror() / MirrorRules::kOldVersions); }, 5000));
  // The clear ends by recording itself, after the folder went on the worker.
  const fs::path audit = settings->world.audit.file();
  EXPECT_TRUE(waitUntil([&] {
    std::ifstream in(audit);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find("clear-old-versions") != std::string::npos;
  }, 5000));
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(SettingsSheetTest, ClearingTheSignInStateClosesTheSheetOnlyWhenConfirmed) {
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  MaintenanceCard& maintenance = view->maintenanceCard();
  EXPECT_FALSE(maintenance.unfolded());
  press(&maintenance.foldButton());
  EXPECT_TRUE(maintenance.unfolded());
  EXPECT_TRUE(maintenance.chevron().has_css_class("law-unfolded"));
  EXPECT_EQ(maintenance.versionLine().get_text(), "版本 2.2.0 · 活跃标签 1/1");
  ASSERT_TRUE(waitUntil([&] { return maintenance.clearSignInButton().get_mapped(); }, 3000));

  dialogs.answer = 1;
  press(&maintenance.clearSignInButton());
  ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty(); }, 3000));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "清除网页缓存与登录态？");
  // Asked over the settings window, whose button it is.
  EXPECT_EQ(dialogs.shown[0].owner.handle, maintenance.clearSignInButton().gobj());
  EXPECT_TRUE(viewState->showSettings.get());

  dialogs.answer = 0;
  press(&maintenance.clearSignInButton());
  EXPECT_TRUE(waitUntil([&] { return !viewState->showSettings.get(); }, 3000));
  EXPECT_EQ(model->activeTab()->currentPath.get(), "/login");
}

TEST_F(SettingsSheetTest, EscapeAndDoneCloseTheSheetAndShowingItAgainCountsAgain) {
  if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_EQ(std::system("xdotool mousemove 1595 995"), 0);
  SettingsView* view = open();
  ASSERT_NE(view, nullptr);
  auto* w = dynamic_cast<Gtk::Window*>(view->get_root());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(tile(*view, 0, true), "0 个文件");
  const unsigned shownControllers = controllerCount(*w);

  focus(*w);
  pressEscape();
  EXPECT_TRUE(waitUntil([&] { return !viewState->showSettings.get() && !w->get_visible(); }, 3000));
  EXPECT_EQ(controllerCount(*w), shownControllers - 1);

  // A file arrived while the sheet was hidden: shown again, it is counted.
  write("合同B/答辩状.docx", 10);
  ASSERT_EQ(open(), view);
  EXPECT_TRUE(waitUntil([&] { return tile(*view, 0, true) == "1 个文件"; }, 5000));
  press(&view->doneButton());
  EXPECT_TRUE(waitUntil([&] { return !viewState->showSettings.get() && !w->get_visible(); }, 3000));
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// The display's work area as a window manager publishes it, for as long as this lives.
class WorkArea {
 public:
  explicit WorkArea(std::vector<long> area) : display_(gdk_x11_display_get_xdisplay(gdk_display_get_default())) {
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(area.data()), int(area.size()));
    XSync(display_, False);
  }
  ~WorkArea() {
    XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False));
    XSync(display_, False);
  }

 private:
  Display* display_;
};

}  // namespace

// On a 1280 × 720 screen under a 32-pixel panel, the settings window opens below the
// panel and ends above the screen's bottom with room for a desktop's title bar
// (37 pixels); its cards, longer than that, scroll inside it down to the last one.
TEST_F(SettingsSheetTest, OnA720PixelScreenTheWindowFitsAndItsCardsScrollInside) {
  WorkArea panel({0, 32, 1280, 688});
  SettingsView* view = open();
  ASSERT_TRUE(view);
  ASSERT_TRUE(manager.placement("settings"));
  const Rect frame = manager.placement("settings")->frame();
  EXPECT_GE(frame.y, 32) << rectText(frame);
  EXPECT_LE(frame.y + frame.height + 37, 720) << rectText(frame);
  EXPECT_LE(frame.x + frame.width, 1280) << rectText(frame);
  EXPECT_LE(manager.window("settings")->get_height(), 720 - 32 - 37);

  auto adj = view->scroller().get_vadjustment();
  ASSERT_TRUE(waitUntil([&] { return adj->get_upper() - adj->get_lower() > adj->get_page_size() + 1; }, 3000))
      << adj->get_upper() << " in " << adj->get_page_size();
  adj->set_value(adj->get_upper() - adj->get_page_size());
  Gtk::Widget& last = *view->cards().back();
  EXPECT_TRUE(waitUntil([&] {
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(last.gobj(), GTK_WIDGET(view->scroller().gobj()), &b)) return false;
    return b.origin.y >= -0.5 && b.origin.y + b.size.height <= view->scroller().get_height() + 0.5;
  }, 3000));
}

}  // namespace quorvel::test
