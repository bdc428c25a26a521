// The inbox-folder watcher on a real folder and the real GLib main loop: what is
// offered (once, together, in natural order, only when its size holds), what is ignored, the
// archive step (only inbox files, nothing lost) and the stored configuration.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/WorkerPool.h"
#include "fakes/FakeFilePanels.h"
#include "core/AccountOwner.h"
#include "features/editing/HotFolderWatcher.h"
#include "platform/Desktop.h"
#include "platform/UserDefaults.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {
constexpr unsigned kDelay = 150;

struct Offer {
  std::vector<fs::path> files;
  std::string hint;
  bool fromHotFolder;
  std::uintmax_t firstSize;
  bool onMainThread;
};

struct RecordingDesktop : Desktop {
  std::vector<std::string> opened;
  bool openURI(const std::string& uri) override {
    opened.push_back(uri);
    return true;
  }
  void revealFile(const std::filesystem::path&) override {}
};

void idle(unsigned ms) { runMainLoopUntil([] { return false; }, ms); }

// Records what the watcher offers, as the quick-archive window would receive it.
struct RecordingOpener : QuickArchiveOpener {
  std::vector<Offer> offers;
  void openQuickArchive(const std::vector<fs::path>& files, const std::string& hint, bool fromHot) override {
    offers.push_back({files, hint, fromHot, fs::file_size(files.front()), isMainThread()});
  }
};

class HotFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inbox = home.root() / "收件箱";
    elsewhere = home.root() / "桌面";
    fs::create_directories(elsewhere);
    w.setOpener(&opener);
    w.useForThisRun({true, inbox.string(), true});
    setLogSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override {
    w.stopWatching();
    setLogSink({});
  }
  bool waitOffers(std::size_t n) {
    bool ok = runMainLoopUntil([&] { return offers.size() >= n; }, 8000);
    idle(kDelay * 4);  // nothing further may follow
    return ok && offers.size() == n;
  }
  std::vector<std::string> names(const Offer& o) {
    std::vector<std::string> out;
    for (const auto& f : o.files) out.push_back(f.filename().string());
    return out;
  }

  TempHome home;
  FakeFilePanels panels;
  RecordingDesktop desktop;
  RecordingOpener opener;
  std::vector<Offer>& offers = opener.offers;
  WorkerPool workers{1};
  HotFolderWatcher w{home.defaults(), panels, desktop, workers, kDelay};
  fs::path inbox, elsewhere;
  std::vector<std::string> logs;
};
}  // namespace

TEST_F(HotFolderTest, OffersOnlyNewAcceptedFilesOnceTogetherSorted) {
  fs::create_directories(inbox);
  writeFile(inbox / "旧.pdf", "x");
  w.startWatching();
  EXPECT_TRUE(w.isWatching.get());
  EXPECT_EQ(w.lastEventText.get(), "监控中：收件箱");
  for (const char* n : {"b.docx", "a.pdf", "C.PDF", ".x.pdf", "a.tif", "b.exe"}) writeFile(inbox / n, "data");
  fs::create_directories(inbox / "目录.pdf");
  fs::create_directories(inbox / HotFolderWatcher::kArchiveFolder);
  writeFile(inbox / HotFolderWatcher::kArchiveFolder / "z.pdf", "old");

  ASSERT_TRUE(waitOffers(1)) << offers.size();
  EXPECT_EQ(names(offers[0]), (std::vector<std::string>{"a.pdf", "b.docx", "C.PDF"}));
  EXPECT_EQ(offers[0].files[0], inbox / "a.pdf");
  EXPECT_EQ(offers[0].hint, "来自热文件夹「收件箱」");
  EXPECT_TRUE(offers[0].fromHotFolder);
  EXPECT_EQ(w.lastEventText.get(), "发现 3 个新文件");
  EXPECT_EQ(countContaining(logs, "[Quorvel][HOTFOLDER] 检测到 3 个新文件：a.pdf, b.docx, C.PDF"), 1);
}

// A scanner's numbered pages arrive in the order of their numbers, not of their bytes.
TEST_F(HotFolderTest, NumberedScansAreOfferedInTheOrderOfTheirNumbers) {
  fs::create_directories(inbox);
  w.startWatching();
  for (const char* n : {"第10份.pdf", "第2份.pdf", "第1份.pdf", "第11份.pdf", "第3份.pdf"}) writeFile(inbox / n, "page");
  ASSERT_TRUE(waitOffers(1)) << offers.size();
  EXPECT_EQ(names(offers[0]),
            (std::vector<std::string>{"第1份.pdf", "第2份.pdf", "第3份.pdf", "第10份.pdf", "第11份.pdf"}));
  EXPECT_EQ(countContaining(logs, "检测到 5 个新文件：第1份.pdf, 第2份.pdf, 第3份.pdf, 第10份.pdf, 第11份.pdf"), 1);
}

// A link placed in the inbox would upload whatever it points at (a file outside the
// folder, a system file): links are never offered, and each is said once.
TEST_F(HotFolderTest, LinksInTheInboxAreNeverOfferedAndSaidOnce) {
  fs::create_directories(inbox);
  w.startWatching();
  writeFile(elsewhere / "私人.pdf", "outside the inbox");
  fs::create_symlink(elsewhere / "私人.pdf", inbox / "链接.pdf");
  fs::create_symlink("/etc/shadow", inbox / "shadow.txt");
  fs::create_symlink(elsewhere / "不存在.pdf", inbox / "悬空.pdf");
  fs::create_directories(inbox / "资料");  // a folder dropped in, with no file type at all
  std::vector<std::string> said;
  ScopedConnection refused(w.signalRefused().connect([&](const std::string& t) { said.push_back(t); }));
  writeFile(inbox / "传真.pdf", "fax");
  ASSERT_TRUE(waitOffers(1));
  EXPECT_EQ(names(offers[0]), std::vector<std::string>{"传真.pdf"});
  // Said to the user too, by name, once.
  ASSERT_EQ(said.size(), 1u);
  for (const char* n : {"链接.pdf", "shadow.txt", "悬空.pdf", "资料"})
    EXPECT_NE(said[0].find(std::string("「") + n + "」"), std::string::npos) << said[0];
  for (const char* n : {"链接.pdf", "shadow.txt", "悬空.pdf"})
    EXPECT_EQ(countContaining(logs, std::string("不是普通文件，不会归档（是符号链接，不是普通文件）：") + n), 1) << n;

  // Later events in the folder say them no more, and offer nothing of them.
  writeFile(inbox / "第二份.pdf", "2");
  ASSERT_TRUE(waitOffers(2));
  EXPECT_EQ(names(offers[1]), std::vector<std::string>{"第二份.pdf"});
  EXPECT_EQ(countContaining(logs, "：链接.pdf"), 1);
  EXPECT_EQ(said.size(), 1u);
}

// A file claiming 50 GiB (a sparse file that holds nothing) is never offered: it is said
// with its size and the limit, by name, once.
TEST_F(HotFolderTest, AFileLargerThanAnUploadTakesIsSaidNotOffered) {
  w.startWatching();
  std::vector<std::string> said;
  ScopedConnection refused(w.signalRefused().connect([&](const std::string& t) { said.push_back(t); }));
  {
    std::ofstream(inbox / "巨大.pdf") << "";
  }
  fs::resize_file(inbox / "巨大.pdf", 50ULL << 30);
  writeFile(inbox / "传真.pdf", "fax");
  ASSERT_TRUE(waitOffers(1));
  EXPECT_EQ(names(offers[0]), std::vector<std::string>{"传真.pdf"});
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "收件箱里的「巨大.pdf」超过单个文件 2 GB 的上传上限，不会归档");
  EXPECT_EQ(countContaining(logs, "不会归档（有 53.69 GB，超过单个文件 2 GB 的上传上限（磁盘上只占 0 字节，其余是空洞））：巨大.pdf"), 1);
}

// Many at once are named up to five and counted; a name cannot forge a second line.
TEST(HotFolderRefusal, NamesAtMostFiveAndEscapesControlCharacters) {
  std::set<std::string> names{"a\n伪造行", "b", "c", "d", "e", "f", "g"};
  const std::string said = HotFolderWatcher::refusedSentence(names);
  EXPECT_EQ(said.find('\n'), std::string::npos) << said;
  EXPECT_NE(said.find("「e」"), std::string::npos) << said;
  EXPECT_EQ(said.find("「f」"), std::string::npos) << said;
  EXPECT_NE(said.find("等 7 项"), std::string::npos) << said;
}

TEST_F(HotFolderTest, GrowingFileIsOfferedOnlyOnceItsSizeHolds) {
  w.startWatching();
  // Written through a second link outside the inbox: the inbox sees no event for the
  // growth, as with a scanner writing over a network share.
  writeFile(elsewhere / "scan.pdf", "%PDF");
  ASSERT_EQ(::link((elsewhere / "scan.pdf").c_str(), (inbox / "scan.pdf").c_str()), 0);
  for (int i = 0; i < 30; ++i) {
    std::ofstream(elsewhere / "scan.pdf", std::ios::app) << std::string(100, 'p');
    idle(40);
  }
  EXPECT_TRUE(offers.empty()) << "offered while still growing";
  ASSERT_TRUE(waitOffers(1));
  EXPECT_EQ(offers[0].firstSize, 4u + 30 * 100);
}

// A writer that closes between chunks leaves the file still for a moment: it is offered
// only once it held still for longer, at its whole size.
TEST_F(HotFolderTest, AFileWrittenInStepsIsOfferedAtItsWholeSize) {
  w.startWatching();
  ASSERT_TRUE(waitUntil([&] { return w.isWatching.get(); }, 3000));
  std::ofstream(inbox / "分段.pdf", std::ios::binary) << std::string(10 * 1024, 'a');
  idle(kDelay * 2);  // the writer's pause between its chunks
  std::ofstream(inbox / "分段.pdf", std::ios::binary | std::ios::app) << std::string(92 * 1024, 'b');
  ASSERT_TRUE(waitOffers(1));
  EXPECT_EQ(offers[0].firstSize, 102u * 1024);
}

TEST_F(HotFolderTest, ReplacedFileIsNotOfferedAgainButARemovedAndReaddedOneIs) {
  w.startWatching();
  writeFile(inbox / "a.pdf", "one");
  ASSERT_TRUE(waitOffers(1));
  writeFile(elsewhere / "a.pdf", "two, longer");
  fs::rename(elsewhere / "a.pdf", inbox / "a.pdf");
  ASSERT_TRUE(waitOffers(1));
  fs::remove(inbox / "a.pdf");
  idle(kDelay * 4);
  writeFile(inbox / "a.pdf", "three");
  ASSERT_TRUE(waitOffers(2));
  EXPECT_EQ(names(offers[1]), std::vector<std::string>{"a.pdf"});
}

TEST_F(HotFolderTest, ArchivesOnlyInboxFilesAndLosesNoEarlierArchivedFile) {
  fs::path archive = inbox / HotFolderWatcher::kArchiveFolder;
  fs::create_directories(archive);
  writeFile(archive / "报告.pdf", "earlier");
  w.startWatching();
  writeFile(inbox / "报告.pdf", "new");
  writeFile(inbox / "x.png", "png");
  writeFile(elsewhere / "外部.pdf", "picked");
  ASSERT_TRUE(waitOffers(1));
  w.archiveProcessedFiles({inbox / "报告.pdf", inbox / "x.png", elsewhere / "外部.pdf", inbox / "已不在.pdf"});

  EXPECT_EQ(readAll(elsewhere / "外部.pdf"), "picked");
  EXPECT_FALSE(fs::exists(archive / "外部.pdf"));
  EXPECT_EQ(readAll(archive / "报告.pdf"), "earlier");
  EXPECT_EQ(readAll(archive / "报告 (2).pdf"), "new");
  EXPECT_EQ(readAll(archive / "x.png"), "png");
  EXPECT_FALSE(fs::exists(inbox / "报告.pdf"));
  EXPECT_EQ(countContaining(logs, "归档失败，文件留在收件箱：" + (inbox / "已不在.pdf").string()), 1);
  ASSERT_TRUE(waitOffers(1));  // the moves offer nothing
}

// "_已归档" a link to a folder elsewhere: it receives nothing, the files stay in the inbox
// and the failure is said.
TEST_F(HotFolderTest, ALinkAtTheArchiveFolderReceivesNothing) {
  const fs::path decoy = elsewhere / "decoy";
  fs::create_directories(decoy);
  fs::create_directories(inbox);
  fs::create_directory_symlink(decoy, inbox / HotFolderWatcher::kArchiveFolder);
  w.startWatching();
  writeFile(inbox / "报告.pdf", "new");
  ASSERT_TRUE(waitOffers(1));
  w.archiveProcessedFiles({inbox / "报告.pdf"});
  EXPECT_TRUE(fs::is_empty(decoy));
  EXPECT_EQ(readAll(inbox / "报告.pdf"), "new");
  EXPECT_EQ(countContaining(logs, "归档失败，文件留在收件箱：「_已归档」是一个链接"), 1);
  EXPECT_NE(w.lastEventText.get().find("「_已归档」是一个链接"), std::string::npos) << w.lastEventText.get();
}

TEST_F(HotFolderTest, WithoutMovingUploadedFilesStayAndAreNotOfferedAgain) {
  w.useForThisRun({true, inbox.string(), false});
  w.startWatching();
  writeFile(inbox / "a.pdf", "one");
  ASSERT_TRUE(waitOffers(1));
  w.archiveProcessedFiles({inbox / "a.pdf"});
  EXPECT_EQ(readAll(inbox / "a.pdf"), "one");
  std::ofstream(inbox / "a.pdf", std::ios::app) << "more";
  ASSERT_TRUE(waitOffers(1));
  w.startWatching();  // a restart
  writeFile(inbox / "b.txt", "b");
  ASSERT_TRUE(waitOffers(2));
  EXPECT_EQ(names(offers[1]), std::vector<std::string>{"b.txt"});
}

TEST_F(HotFolderTest, StartSwitchAndFolderChoice) {
  w.startIfEnabled(true);  // a diagnostic run watches nothing
  EXPECT_FALSE(w.isWatching.get());
  w.startIfEnabled(false);
  EXPECT_TRUE(w.isWatching.get());

  writeFile(elsewhere / "不是目录.pdf", "x");
  w.useForThisRun({true, (elsewhere / "不是目录.pdf").string(), true});
  w.startWatching();
  EXPECT_FALSE(w.isWatching.get());
  EXPECT_EQ(w.lastEventText.get(), "无法打开监控目录");
  // A folder for this run only: the stored configuration stays the user's.
  EXPECT_NE(HotFolderWatcher::Config::load(home.defaults()).folderPath, (elsewhere / "不是目录.pdf").string());

  fs::path chosen = home.root() / "扫描仪";
  fs::create_directories(chosen);
  writeFile(chosen / "已有.pdf", "x");
  panels.folderAnswer = chosen;
  w.chooseFolder();
  ASSERT_TRUE(waitUntil([&] { return w.isWatching.get(); }, 3000));
  EXPECT_EQ(panels.folderAsked.at(0).acceptLabel, "监控这个文件夹");
  EXPECT_EQ(w.lastEventText.get(), "监控中：扫描仪");
  EXPECT_EQ(HotFolderWatcher::Config::load(home.defaults()).folderPath, chosen.string());
  panels.folderAnswer.reset();
  w.chooseFolder();  // cancelled: nothing changes
  idle(50);
  EXPECT_EQ(w.config->folderPath, chosen.string());
  writeFile(chosen / "新.pdf", "y");
  ASSERT_TRUE(waitOffers(1));
  EXPECT_EQ(names(offers[0]), std::vector<std::string>{"新.pdf"});

  w.setEnabled(false);
  EXPECT_EQ(w.lastEventText.get(), "未开启");
  EXPECT_FALSE(HotFolderWatcher::Config::load(home.defaults()).enabled);

  // Opening creates a folder that is gone.
  fs::remove_all(chosen);
  w.openFolder();
  EXPECT_TRUE(fs::is_directory(chosen));
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0].rfind("file:///", 0), 0u);
  EXPECT_NE(desktop.opened[0].find("%E6%89%AB%E6%8F%8F%E4%BB%AA"), std::string::npos);  // "扫描仪"
}

TEST_F(HotFolderTest, ConfigurationRoundTripAndUndecodableDefaults) {
  const std::string key = "hotfolder.config.v1";
  HotFolderWatcher::Config c{true, "/srv/扫描", false};
  c.save(home.defaults());
  home.defaults().flush();
  UserDefaults reread(home.defaults().file());
  EXPECT_EQ(HotFolderWatcher::Config::load(reread), c);
  EXPECT_EQ(*reread.object(key),
            (nlohmann::json{{"enabled", true}, {"folderPath", "/srv/扫描"}, {"moveAfterUpload", false}}));

  g_setenv("XDG_DOCUMENTS_DIR", (home.root() / "文档").c_str(), TRUE);
  HotFolderWatcher::Config defaults{false, (home.root() / "文档" / "墨衡台收件箱").string(), true};
  for (auto bad : {nlohmann::json{{"enabled", true}, {"folderPath", "/x"}},
                   nlohmann::json{{"enabled", "yes"}, {"folderPath", "/x"}, {"moveAfterUpload", true}},
                   nlohmann::json("{\"enabled\":true}")}) {
    home.defaults().set(key, bad);
    EXPECT_EQ(HotFolderWatcher::Config::load(home.defaults()), defaults) << bad.dump();
  }
}

// The client ended (or the window closed) after an offer and before the service
// confirmed the upload: the next run offers the file once more, by name; what the
// service confirmed, what was never offered and what was offered again already are not.
class HotFolderRestartTest : public HotFolderTest {
 protected:
  fs::path record() const { return home.root() / "data" / "inbox-offers.json"; }
  // A run of the client: a watcher of its own on the same inbox and record.
  // What the run says of files it no longer offers goes to `told`.
  // What it says of entries it never offers goes to `refused`.
  std::unique_ptr<HotFolderWatcher> run(RecordingOpener& seen, bool move = true,
                                        std::vector<std::string>* told = nullptr,
                                        std::vector<std::string>* refused = nullptr) {
    auto watcher = std::make_unique<HotFolderWatcher>(home.defaults(), panels, desktop, workers, kDelay);
    watcher->setOpener(&seen);
    if (told) watcher->signalUnfiled().connect([told](const std::string& text) { told->push_back(text); });
    if (refused) watcher->signalRefused().connect([refused](const std::string& text) { refused->push_back(text); });
    watcher->useForThisRun({true, inbox.string(), move});
    watcher->keepOfferRecord(record());
    watcher->startWatching();
    return watcher;
  }
  // A run in which `account` is signed in and offered 起诉状.pdf, never confirmed filed.
  void offeredUnder(const char* account) {
    AccountOwner owner(home.defaults());
    owner.signedInAs(account);
    RecordingOpener first;
    auto one = run(first);
    one->followAccount(owner);
    writeFile(inbox / "起诉状.pdf", "z");
    ASSERT_TRUE(runMainLoopUntil([&] { return first.offers.size() == 1; }, 8000));
    ASSERT_TRUE(recorded(account));
  }
  // The record reached the disk by itself (a killed client writes nothing at its end).
  bool recorded(const std::string& part) {
    return runMainLoopUntil([&] { return fs::exists(record()) && readAll(record()).find(part) != std::string::npos; },
                            8000);
  }
};

TEST_F(HotFolderRestartTest, AnOfferNeverConfirmedIsOfferedOnceMoreAtTheNextStart) {
  fs::create_directories(inbox);
  writeFile(inbox / "早已在此.pdf", "before");
  RecordingOpener first;
  auto one = run(first);
  writeFile(inbox / "已归档.pdf", "a");
  writeFile(inbox / "中断.pdf", "b");
  ASSERT_TRUE(runMainLoopUntil([&] { return first.offers.size() == 1; }, 8000));
  // Nothing leaves the inbox on the offer alone.
  EXPECT_TRUE(fs::exists(inbox / "已归档.pdf") && fs::exists(inbox / "中断.pdf"));
  EXPECT_FALSE(fs::exists(inbox / HotFolderWatcher::kArchiveFolder / "中断.pdf"));
  one->archiveProcessedFiles({inbox / "已归档.pdf"});  // only this one was confirmed filed
  ASSERT_TRUE(recorded("中断.pdf"));
  ASSERT_TRUE(runMainLoopUntil([&] { return readAll(record()).find("已归档.pdf") == std::string::npos; }, 8000));
  one.reset();

  RecordingOpener second;
  auto two = run(second);
  ASSERT_TRUE(runMainLoopUntil([&] { return !second.offers.empty(); }, 8000));
  idle(kDelay * 4);
  ASSERT_EQ(second.offers.size(), 1u);
  EXPECT_EQ(names(second.offers[0]), std::vector<std::string>{"中断.pdf"});
  EXPECT_EQ(second.offers[0].files[0], inbox / "中断.pdf");
  EXPECT_TRUE(second.offers[0].fromHotFolder);
  EXPECT_EQ(second.offers[0].hint, "热文件夹「收件箱」中上次未归档完成");
  EXPECT_EQ(countContaining(logs, "再次提示上次未确认归档的 1 个文件：中断.pdf"), 1);
  EXPECT_EQ(two->lastEventText.get(), "再次提示 1 个上次未归档的文件");
  // Restarting the watching in the same run offers it no more.
  two->stopWatching();
  two->startWatching();
  idle(kDelay * 4);
  EXPECT_EQ(second.offers.size(), 1u);
  ASSERT_TRUE(recorded("\"offeredAgain\": true"));
  two.reset();

  // Offered again and still not confirmed: said to the user, no longer offered, the
  // file stays.
  RecordingOpener third;
  std::vector<std::string> told;
  auto three = run(third, true, &told);
  ASSERT_TRUE(runMainLoopUntil([&] { return !told.empty(); }, 8000));
  idle(kDelay * 4);  // and no offer follows
  EXPECT_TRUE(third.offers.empty());
  EXPECT_EQ(countContaining(logs, "已再次提示过仍未归档，不再提示（文件仍在收件箱）：中断.pdf"), 1);
  EXPECT_EQ(told, std::vector<std::string>{
                      "收件箱里的「中断.pdf」已两次打开快速归档仍未归档，不会再自动打开；请手动归档或移出收件箱"});
  EXPECT_EQ(readAll(inbox / "中断.pdf"), "b");
  // New files still come as before.
  writeFile(inbox / "新.pdf", "n");
  ASSERT_TRUE(runMainLoopUntil([&] { return third.offers.size() == 1; }, 8000));
  EXPECT_EQ(names(third.offers[0]), std::vector<std::string>{"新.pdf"});
}

// A scan saved into the inbox while the client is not running is offered at the next
// start; what lay there at the very first start is not.
TEST_F(HotFolderRestartTest, FilesThatArriveWhileTheClientIsClosedAreOfferedAtTheNextStart) {
  fs::create_directories(inbox);
  writeFile(inbox / "首次启动前就在.pdf", "old");
  RecordingOpener first;
  auto one = run(first);
  ASSERT_TRUE(recorded("首次启动前就在.pdf"));
  idle(kDelay * 4);
  EXPECT_TRUE(first.offers.empty());
  one.reset();

  writeFile(inbox / "关闭期间扫描.pdf", "scan");
  RecordingOpener second;
  auto two = run(second);
  ASSERT_TRUE(runMainLoopUntil([&] { return !second.offers.empty(); }, 8000));
  idle(kDelay * 4);
  ASSERT_EQ(second.offers.size(), 1u);
  EXPECT_EQ(names(second.offers[0]), std::vector<std::string>{"关闭期间扫描.pdf"});
  EXPECT_TRUE(second.offers[0].fromHotFolder);
  EXPECT_EQ(countContaining(logs, "上次运行后收件箱里新增了 1 个文件"), 1);
  ASSERT_TRUE(recorded("关闭期间扫描.pdf"));
  two.reset();

  // Not filed: the next start offers it once more, as any offer never confirmed.
  RecordingOpener third;
  auto three = run(third);
  ASSERT_TRUE(runMainLoopUntil([&] { return !third.offers.empty(); }, 8000));
  idle(kDelay * 4);
  ASSERT_EQ(third.offers.size(), 1u);
  EXPECT_EQ(third.offers[0].hint, "热文件夹「收件箱」中上次未归档完成");
}

// A record kept by a client that did not remember what it saw: the files present count
// as known, as at a first start.
TEST_F(HotFolderRestartTest, ARecordWithoutSeenFilesOffersNothingPresentAtStart) {
  fs::create_directories(inbox);
  writeFile(inbox / "a.pdf", "a");
  fs::create_directories(record().parent_path());
  writeFile(record(), R"({"offered": []})");
  RecordingOpener seen;
  auto watcher = run(seen);
  idle(kDelay * 4);
  EXPECT_TRUE(seen.offers.empty());
}

TEST_F(HotFolderRestartTest, AConfirmedFileThatStaysInTheInboxIsNotOfferedAgain) {
  fs::create_directories(inbox);
  RecordingOpener first;
  auto one = run(first, false);
  writeFile(inbox / "a.pdf", "a");
  writeFile(inbox / "b.pdf", "b");
  ASSERT_TRUE(runMainLoopUntil([&] { return first.offers.size() == 1; }, 8000));
  one->archiveProcessedFiles({inbox / "a.pdf", inbox / "b.pdf"});
  EXPECT_EQ(readAll(inbox / "a.pdf"), "a");  // not moved: so configured
  ASSERT_TRUE(recorded("\"offered\": []"));
  one.reset();

  RecordingOpener second;
  auto two = run(second, false);
  idle(kDelay * 4);
  EXPECT_TRUE(second.offers.empty());
}

TEST_F(HotFolderRestartTest, AnUnreadableRecordIsSaidAndOffersNothing) {
  fs::create_directories(inbox);
  writeFile(inbox / "a.pdf", "a");
  fs::create_directories(record().parent_path());
  writeFile(record(), "{not json");
  RecordingOpener seen;
  auto watcher = run(seen);
  idle(kDelay * 4);
  EXPECT_TRUE(seen.offers.empty());
  EXPECT_EQ(countContaining(logs, "收件箱提示记录无法读取"), 1);
}

// A scan written slowly: 20,000 of 120,000 bytes, the writer pausing with the file
// still open. It is offered only once its writer is done, whole.
TEST_F(HotFolderTest, AFileStillHeldOpenByItsWriterIsNotOfferedUntilItIsDone) {
  w.startWatching();
  {
    std::ofstream scan(inbox / "慢速扫描.pdf", std::ios::binary);
    scan << std::string(20000, 'a') << std::flush;
    // The size stands still for many times the settling delay while the writer pauses.
    for (int i = 0; i < 12; ++i) idle(kDelay);
    EXPECT_TRUE(offers.empty()) << "offered while its writer still had it open";
    scan << std::string(100000, 'b') << std::flush;
  }
  ASSERT_TRUE(waitOffers(1));
  EXPECT_EQ(names(offers[0]), std::vector<std::string>{"慢速扫描.pdf"});
  EXPECT_EQ(offers[0].firstSize, 120000u);
}

// Keeps the pool's one worker busy until let go: what is handed to the pool meanwhile waits.
class HeldWorker {
 public:
  explicit HeldWorker(WorkerPool& pool) {
    pool.submit([held = release_.get_future().share()] { held.wait(); });
  }
  ~HeldWorker() { let(); }
  void let() {
    if (!let_) release_.set_value();
    let_ = true;
  }

 private:
  std::promise<void> release_;
  bool let_ = false;
};

// Which processes hold a new file open is read on a worker: while the pool is busy the
// main loop turns on and nothing is offered; the answer comes back to the main loop,
// which offers the file.
TEST_F(HotFolderTest, WritersAreLookedUpOnAWorkerAndTheOfferFollowsOnTheMainLoop) {
  w.startWatching();
  HeldWorker held(workers);
  writeFile(inbox / "扫描件.pdf", "done");
  idle(kDelay * 8);
  EXPECT_TRUE(offers.empty()) << "offered before its writers could be looked up";
  held.let();
  ASSERT_TRUE(waitOffers(1));
  EXPECT_EQ(names(offers[0]), std::vector<std::string>{"扫描件.pdf"});
  EXPECT_TRUE(offers[0].onMainThread);
}

// The answer of a look for writers reaches neither a watching stopped meanwhile nor a
// watcher that is gone.
TEST_F(HotFolderTest, AWatcherStoppedOrGoneWhileItsWritersAreLookedUpHearsNoAnswer) {
  w.startWatching();
  {
    HeldWorker held(workers);
    writeFile(inbox / "停止前.pdf", "a");
    idle(kDelay * 8);
    w.stopWatching();
  }
  workers.drain();
  idle(kDelay * 4);
  EXPECT_TRUE(offers.empty()) << "a stopped watching offered a file";

  RecordingOpener seen;
  auto watcher = std::make_unique<HotFolderWatcher>(home.defaults(), panels, desktop, workers, kDelay);
  watcher->setOpener(&seen);
  watcher->useForThisRun({true, inbox.string(), true});
  watcher->startWatching();
  {
    HeldWorker held(workers);
    writeFile(inbox / "关闭前.pdf", "b");
    idle(kDelay * 8);
    watcher.reset();
  }
  workers.drain();
  idle(kDelay * 4);
  EXPECT_TRUE(seen.offers.empty()) << "a watcher that was gone offered a file";
}

// A file the inbox held at the last run, deleted while the client was closed and a new
// one written under its name: another file, offered at the next start. Files that did
// not change are not.
TEST_F(HotFolderRestartTest, ANewFileUnderANameSeenBeforeIsOfferedAtTheNextStart) {
  fs::create_directories(inbox);
  writeFile(inbox / "扫描.pdf", "第一次扫描");
  writeFile(inbox / "不变.pdf", "same");
  RecordingOpener first;
  auto one = run(first);
  ASSERT_TRUE(recorded("不变.pdf"));
  idle(kDelay * 4);
  EXPECT_TRUE(first.offers.empty());
  one.reset();

  fs::remove(inbox / "扫描.pdf");
  writeFile(inbox / "扫描.pdf", "第二次扫描，另一份文件");
  RecordingOpener second;
  auto two = run(second);
  ASSERT_TRUE(runMainLoopUntil([&] { return !second.offers.empty(); }, 8000));
  idle(kDelay * 4);
  ASSERT_EQ(second.offers.size(), 1u);
  EXPECT_EQ(names(second.offers[0]), std::vector<std::string>{"扫描.pdf"});
  EXPECT_EQ(countContaining(logs, "上次运行后收件箱里新增了 1 个文件"), 1);
}

// Links and folders placed into the inbox while the client was closed are named at the
// next start, as they are while it watches; once said, a later start does not again.
TEST_F(HotFolderRestartTest, LinksAndFoldersPlacedWhileClosedAreNamedAtTheNextStart) {
  fs::create_directories(inbox);
  RecordingOpener first;
  auto one = run(first);
  ASSERT_TRUE(recorded("\"seen\""));
  one.reset();

  writeFile(elsewhere / "私人.pdf", "outside");
  fs::create_symlink(elsewhere / "私人.pdf", inbox / "链接.pdf");
  fs::create_directories(inbox / "目录.pdf");
  std::vector<std::string> said;
  RecordingOpener second;
  auto watcher = run(second, true, nullptr, &said);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("「链接.pdf」"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("「目录.pdf」"), std::string::npos) << said[0];
  EXPECT_EQ(countContaining(logs, "不是普通文件，不会归档（是符号链接，不是普通文件）：链接.pdf"), 1);
  ASSERT_TRUE(recorded("链接.pdf"));
  idle(kDelay * 4);
  EXPECT_TRUE(second.offers.empty());
  watcher.reset();

  said.clear();
  RecordingOpener third;
  auto again = run(third, true, nullptr, &said);
  idle(kDelay * 4);
  EXPECT_TRUE(said.empty()) << said.front();
  EXPECT_TRUE(third.offers.empty());
}

// A record kept before files were told by identity names them only: those names still
// count as seen, and what is not named is offered.
TEST_F(HotFolderRestartTest, ARecordOfNamesOnlyStillCountsThoseFilesAsSeen) {
  fs::create_directories(inbox);
  writeFile(inbox / "旧记录中的.pdf", "a");
  writeFile(inbox / "新来的.pdf", "b");
  fs::create_directories(record().parent_path());
  writeFile(record(), nlohmann::json{{"offered", nlohmann::json::array()},
                                     {"seen", {{"folder", inbox.string()}, {"names", {"旧记录中的.pdf"}}}}}
                          .dump());
  RecordingOpener seen;
  auto watcher = run(seen);
  ASSERT_TRUE(runMainLoopUntil([&] { return !seen.offers.empty(); }, 8000));
  idle(kDelay * 4);
  ASSERT_EQ(seen.offers.size(), 1u);
  EXPECT_EQ(names(seen.offers[0]), std::vector<std::string>{"新来的.pdf"});
  // The names stay in the record for a client that reads only them.
  ASSERT_TRUE(recorded("\"names\""));
  auto kept = nlohmann::json::parse(readAll(record()));
  EXPECT_EQ(kept["seen"]["names"], (nlohmann::json{"新来的.pdf", "旧记录中的.pdf"}));
}

// An offer belongs to the account it was made under: after 切换账号 the next account is
// told of the file, never offered it; the file waits for its own account.
TEST_F(HotFolderRestartTest, AnOfferOfTheLastAccountIsNamedToTheNextAndWaitsForItsOwn) {
  fs::create_directories(inbox);
  constexpr const char* kZhang = "墨衡律师事务所:张律师";
  constexpr const char* kLi = "墨衡律师事务所:李律师";
  ASSERT_NO_FATAL_FAILURE(offeredUnder(kZhang));
  AccountOwner(home.defaults()).signedOut();  // 切换账号

  // The next start, while the account is asked for and once 李律师 is known.
  AccountOwner owner(home.defaults());
  RecordingOpener second;
  std::vector<std::string> told;
  auto watcher = std::make_unique<HotFolderWatcher>(home.defaults(), panels, desktop, workers, kDelay);
  watcher->setOpener(&second);
  watcher->signalUnfiled().connect([&](const std::string& text) { told.push_back(text); });
  watcher->useForThisRun({true, inbox.string(), true});
  watcher->keepOfferRecord(record());
  watcher->followAccount(owner);
  watcher->startWatching();
  idle(kDelay * 4);
  EXPECT_TRUE(second.offers.empty()) << "nothing is offered while the account is asked for";
  owner.signedInAs(kLi);
  idle(kDelay * 4);
  EXPECT_TRUE(second.offers.empty());
  EXPECT_EQ(told, std::vector<std::string>{"收件箱里有上一个账号留下的 1 个文件（「起诉状.pdf」），不会在当前账号下提示归档；"
                                           "请由原账号登录后归档，或移出收件箱"});
  EXPECT_EQ(readAll(inbox / "起诉状.pdf"), "z");

  // 张律师 signs in again: his file is offered to him.
  owner.signedInAs(kZhang);
  ASSERT_TRUE(runMainLoopUntil([&] { return second.offers.size() == 1; }, 8000));
  EXPECT_EQ(names(second.offers[0]), std::vector<std::string>{"起诉状.pdf"});
  watcher.reset();
}

// The offer again waits for the next turn of the main loop in the account's session: a
// change before that turn takes it (offered to its own account once back), as do the
// services going and the owner going before the watcher.
TEST_F(HotFolderRestartTest, AnOfferAgainStillPendingGoesWithItsAccountsSession) {
  fs::create_directories(inbox);
  constexpr const char* kZhang = "墨衡律师事务所:张律师";
  ASSERT_NO_FATAL_FAILURE(offeredUnder(kZhang));
  for (int ending = 0; ending < 3; ++ending) {
    auto owner = std::make_unique<AccountOwner>(home.defaults());
    RecordingOpener seen;
    auto watcher = std::make_unique<HotFolderWatcher>(home.defaults(), panels, desktop, workers, kDelay);
    watcher->setOpener(&seen);
    watcher->useForThisRun({true, inbox.string(), true});
    watcher->keepOfferRecord(record());
    watcher->followAccount(*owner);
    watcher->startWatching();
    owner->signedInAs(kZhang);  // the offer is pending
    if (ending == 0) owner->signedInAs("墨衡律师事务所:李律师");
    if (ending == 1) owner->endSessions();
    if (ending == 2) owner.reset();
    idle(kDelay * 4);
    EXPECT_TRUE(seen.offers.empty()) << ending;
    if (ending == 0) {
      owner->signedInAs(kZhang);
      ASSERT_TRUE(runMainLoopUntil([&] { return seen.offers.size() == 1; }, 8000));
      watcher.reset();
      // Not confirmed: the record offers it once more at each start.
      auto kept = nlohmann::json::parse(readAll(record()));
      for (auto& entry : kept["offered"]) entry["offeredAgain"] = false;
      writeFile(record(), kept.dump());
    }
  }
}
