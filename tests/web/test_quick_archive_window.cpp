// The quick-archive window against the test service: dropped files go up to the
// chosen proceeding, the window closes 0.9 s later on that proceeding's page, a
// refused upload keeps everything, and clipboard scans arrive under unique names;
// while files go up the list stands still and the progress shows; the list grows with
// the window; a typed proceeding id is named by the service.
#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtkmm/settings.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "AccessibleName.h"
#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "TestPages.h"
#include "TestServiceArchive.h"
#include "TestServiceTodos.h"
#include "WidgetFind.h"
#include "base/ByteCount.h"
#include "base/MainQueue.h"
#include "core/AppConfig.h"
#include "features/editing/HotFolderWatcher.h"
#include "platform/Scanner.h"
#include "ui/editing/QuickArchiveWindow.h"
#include "ui/theme/Theme.h"
#include "ui/windows/MainWindowController.h"
#include "ui/windows/WindowFrame.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

ArchiveTargetRow* rowFor(QuickArchiveView& view, long long id) {
  for (auto* w = view.targetList().get_first_child(); w; w = w->get_next_sibling())
    if (auto* row = dynamic_cast<ArchiveTargetRow*>(w); row && row->target().id == id) return row;
  return nullptr;
}

// A click on an enabled button.
void press(Gtk::Button& button) {
  ASSERT_TRUE(button.get_sensitive());
  g_signal_emit_by_name(button.gobj(), "clicked");
}

class QuickArchiveWindowWeb : public ServiceTabFixture {
 protected:
  void SetUp() override {
    ServiceTabFixture::SetUp();
    signIn();
    model = services->makeBrowserModel();
    tab = model->activeTab();
    page = &show(tab);
    ASSERT_TRUE(waitLoaded(tab, "/dashboard"));
    model->account().rememberProceeding(88, "华盛科技买卖合同纠纷");
    model->account().rememberProceeding(107, "云栖禾木著作权二审");
    services->quickArchive().setModel(model);
    dir = fs::temp_directory_path() / ("quorvel-archive-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* name : {"起诉状.pdf", "证据目录.docx", "转账记录.png"}) writeFile(dir / name, std::string(name) + "内容");
  }
  void TearDown() override {
    if (services) {
      services->quickArchive().reset();
      services->quickArchive().setModel(nullptr);
    }
    fs::remove_all(dir);
    ServiceTabFixture::TearDown();
  }
  // The service files each upload, answering `delayMs` after it came.
  void answerUploadsAfter(int delayMs) {
    service.setPrefixRoute("/api/proc_quick_upload/", [delayMs](const RecordedRequest&) {
      Reply r = Reply::json(R"({"success":true,"count":1})");
      r.delayMs = delayMs;
      return r;
    });
  }
  // What `view` lists goes up to 张律师's #88, and while it is at the service the same
  // cookie comes to answer for 李律师.
  void uploadThenLiSignsIn(QuickArchiveView& view) {
    ASSERT_TRUE(waitUntil([&] { return model->account().badges->user == "张律师"; }, 10000));
    ArchiveTargetRow* row = rowFor(view, 88);
    ASSERT_TRUE(row);
    press(*row);
    press(view.uploadButton());
    ASSERT_TRUE(view.uploading());
    ASSERT_TRUE(service.waitForRequest("/api/proc_quick_upload/88", 10000));
    service.setBadgeReply(TestService::BadgeMode::Json,
                          R"({"overdue":0,"user":"李律师","role":"lawyer","firm":"墨衡律师事务所"})");
    model->reads().refreshBadges();
    ASSERT_TRUE(waitUntil([&] { return model->account().badges->user == "李律师"; }, 10000));
  }
  // The last successful upload the audit recorded.
  static nlohmann::json lastArchived() {
    std::string okLine;
    std::ifstream in(AppConfig::dataDir() / "upload-audit.jsonl");
    for (std::string line; std::getline(in, line);)
      if (line.find("quick-archive-ok") != std::string::npos) okLine = line;
    return okLine.empty() ? nlohmann::json() : nlohmann::json::parse(okLine);
  }
  QuickArchiveView& openEmpty() {
    auto& archive = services->quickArchive();
    archive.open({}, "拖拽文件或扫描文稿直传卷宗", false);
    EXPECT_TRUE(archive.view());
    return *archive.view();
  }

  std::shared_ptr<BrowserTab> tab;
  WebHarness* page = nullptr;
  fs::path dir;
};

}  // namespace

TEST_F(QuickArchiveWindowWeb, ThreeDroppedFilesGoToTheChosenProceedingAndTheWindowClosesOnItsPage) {
  auto& archive = services->quickArchive();
  QuickArchiveView& view = openEmpty();
  Gtk::Window& window = *archive.window();
  EXPECT_EQ(window.get_title(), "快速归档到案件卷宗");
  EXPECT_EQ(windowIdentifier(window), "floating:quick-archive");
  Gtk::Window* main = services->mainWindow().findMainWindow();
  ASSERT_TRUE(main);
  EXPECT_NE(main, &window) << "never taken for the main window";
  EXPECT_EQ(window.get_transient_for(), main) << "kept above the main window";
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 3000));
  auto placement = placementFor(window);
  ASSERT_TRUE(placement);
  EXPECT_FALSE(placement->keptAbove()) << "above every window, the ones opened after it too";
  EXPECT_EQ(view.header().subtitleLabel().get_text(), "拖拽文件或扫描文稿直传卷宗");
  EXPECT_EQ(view.selectedProcID(), 107) << "the largest id is selected without a proceeding page";
  EXPECT_FALSE(view.uploadButton().get_sensitive()) << "no files yet";

  const fs::path a = dir / "起诉状.pdf", b = dir / "证据目录.docx", c = dir / "转账记录.png";
  EXPECT_TRUE(view.handleDrop(fileListValue({a, b})));
  EXPECT_TRUE(view.handleDrop(fileListValue({b, c, a})));
  ASSERT_TRUE(waitUntil([&] { return view.files().size() == 3; }, 3000));
  runMainLoopUntil([] { return false; }, 100);
  EXPECT_EQ(view.files(), (std::vector<fs::path>{a, b, c})) << "each file once, in natural order";

  ArchiveTargetRow* row = rowFor(view, 88);
  ASSERT_TRUE(row);
  press(*row);
  EXPECT_EQ(view.selectedProcID(), 88);
  ASSERT_TRUE(rowFor(view, 88)->active());
  press(view.uploadButton());
  EXPECT_TRUE(view.uploading());
  EXPECT_EQ(view.statusMsg(), "正在上传 3 个文件到程序 #88…");
  EXPECT_FALSE(view.uploadButton().get_sensitive()) << "no second upload while one runs";

  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 20000));
  const auto doneAt = std::chrono::steady_clock::now();
  EXPECT_EQ(view.statusMsg(), "归档成功：已上传 3 个文件到程序 #88");
  auto req = service.requestsTo("/api/proc_quick_upload/88");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_TRUE(service.isSignedIn(req[0]));
  for (const char* name : {"起诉状.pdf", "证据目录.docx", "转账记录.png"})
    EXPECT_NE(req[0].body.find(std::string("filename=\"") + name + "\""), std::string::npos) << name;
  EXPECT_TRUE(window.get_visible());

  ASSERT_TRUE(waitUntil([&] { return !window.get_visible(); }, 3000));
  const auto waited = std::chrono::steady_clock::now() - doneAt;
  EXPECT_GE(waited, std::chrono::milliseconds(800));
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/88"));
  EXPECT_EQ(model->activePath().get(), "/proceeding/88");
  std::string audit = readAll(AppConfig::dataDir() / "upload-audit.jsonl");
  EXPECT_NE(audit.find("\"action\":\"quick-archive-ok\""), std::string::npos) << audit;
  EXPECT_NE(audit.find("\"path\":\"proc:88\""), std::string::npos);
  EXPECT_NE(audit.find("\"count\":3"), std::string::npos);
}

TEST_F(QuickArchiveWindowWeb, ARefusedUploadKeepsFilesAndTargetAndAnUploadOutlivesItsWindow) {
  auto& archive = services->quickArchive();
  const fs::path a = dir / "起诉状.pdf", b = dir / "证据目录.docx";
  archive.open({a, b}, "", false);
  QuickArchiveView* view = archive.view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->files().size(), 2u);
  service.setPrefixRoute("/api/proc_quick_upload/",
                         [](const RecordedRequest&) { return Reply::text("服务器繁忙，请稍后再试", 500); });
  view->manualEntry().set_text(" 42");
  EXPECT_EQ(view->effectiveProcID(), 42);
  EXPECT_FALSE(rowFor(*view, 107)->active()) << "no row is checked while an id is typed";
  press(view->uploadButton());
  ASSERT_TRUE(waitUntil([&] { return !view->uploading(); }, 20000));
  EXPECT_EQ(view->statusMsg(), "上传失败：服务器出错（HTTP 500）");
  EXPECT_FALSE(view->statusLabel().has_css_class("success"));
  EXPECT_EQ(view->files().size(), 2u);
  EXPECT_EQ(view->effectiveProcID(), 42);
  EXPECT_EQ(service.requestsTo("/api/proc_quick_upload/42").size(), 1u);
  runMainLoopUntil([] { return false; }, 1200);
  EXPECT_TRUE(archive.window()->get_visible()) << "a failure does not close the window";
  EXPECT_EQ(model->activePath().get(), "/dashboard");

  // Replaced by a new window while its upload runs: the upload still ends in the
  // audit record and on the proceeding's page.
  service.setPrefixRoute("/api/proc_quick_upload/", [](const RecordedRequest&) {
    g_usleep(300000);
    return Reply::json(R"({"success":true,"count":2})");
  });
  view->manualEntry().set_text("");
  press(*rowFor(*view, 107));
  press(view->uploadButton());
  archive.open({}, "拖拽文件或扫描文稿直传卷宗", false);
  EXPECT_NE(archive.view(), view);
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/107"));
  EXPECT_NE(readAll(AppConfig::dataDir() / "upload-audit.jsonl").find("proc:107"), std::string::npos);
  EXPECT_TRUE(archive.window()->get_visible()) << "the new window is not closed by the old upload";
}

// The demo's lists offer only proceedings the firm has; the upload lands in the chosen
// proceeding's folder on the case share and the window closes on that proceeding.
TEST_F(QuickArchiveWindowWeb, TheDemoOffersItsOwnProceedingsAndFilesIntoTheirShareFolders) {
  useTodoDemoData(service);
  const fs::path share = dir / "卷宗盘";
  service.setCaseShareDir(share);
  bool read = false;
  model->reads().fetchDeadlines([&] { read = true; });
  ASSERT_TRUE(waitUntil([&] { return read && !model->account().deadlines->soon.empty(); }, 10000));

  QuickArchiveView& view = openEmpty();
  ASSERT_GE(view.targets().size(), 7u);
  for (const auto& t : view.targets()) EXPECT_TRUE(pages::proceedingFolder(std::to_string(t.id))) << t.id;
  EXPECT_EQ(view.selectedProcID(), 118) << "the largest id the lists name";
  // A screen reader says each row as a sighted user reads it: case, client, number.
  int rows = 0;
  for (auto* w = view.targetList().get_first_child(); w; w = w->get_next_sibling()) {
    auto* row = dynamic_cast<ArchiveTargetRow*>(w);
    if (!row) continue;
    ++rows;
    std::string shown;
    forEachWidget(*row, [&](Gtk::Widget& c) {
      if (auto* l = dynamic_cast<Gtk::Label*>(&c); l && l->get_visible())
        shown += (shown.empty() ? "" : " ") + std::string(l->get_text());
    });
    EXPECT_NE(shown.find(" #" + std::to_string(row->target().id)), std::string::npos) << shown;
    EXPECT_TRUE(hasAccessibleName(*row, shown));
  }
  EXPECT_EQ(rows, static_cast<int>(view.targets().size()));
  const fs::path file = dir / "证据目录.docx";
  view.addFiles({file});
  press(view.uploadButton());
  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 20000));
  EXPECT_EQ(view.statusMsg(), "归档成功：已上传 1 个文件到程序 #118");
  EXPECT_EQ(readAll(share / *pages::proceedingFolder("118") / kArchiveInboxFolder / "证据目录.docx"),
            "证据目录.docx内容");
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/118"));
  EXPECT_EQ(page->evalText("return document.getElementById('procTitle').textContent;"), "周九诉钱七机动车交通事故责任纠纷");
}

TEST_F(QuickArchiveWindowWeb, ClipboardScansArriveUnderUniqueNamesPdfFirst) {
  QuickArchiveView& view = openEmpty();
  GdkClipboard* clipboard = view.get_clipboard()->gobj();
  const std::string pdf = "%PDF-1.4\n% 扫描件\n%%EOF\n";
  GBytes* pdfBytes = g_bytes_new(pdf.data(), pdf.size());
  GBytes* pngBytes = g_bytes_new("\x89PNG-not-chosen", 15);
  GdkContentProvider* both[] = {gdk_content_provider_new_for_bytes("image/png", pngBytes),
                                gdk_content_provider_new_for_bytes("application/pdf", pdfBytes)};
  GdkContentProvider* provider = gdk_content_provider_new_union(both, 2);
  ASSERT_TRUE(gdk_clipboard_set_content(clipboard, provider));
  g_object_unref(provider);

  view.scanButton().pasteFromClipboard();
  view.scanButton().pasteFromClipboard();
  ASSERT_TRUE(waitUntil([&] { return view.files().size() == 2; }, 15000));
  const fs::path first = view.files()[0], second = view.files()[1];
  EXPECT_NE(first, second);
  for (const auto& f : {first, second}) {
    EXPECT_EQ(f.parent_path(), AppConfig::downloadDir());
    EXPECT_EQ(f.filename().string().rfind("剪贴板扫描-", 0), 0u) << f;
    EXPECT_EQ(f.extension(), ".pdf");
    EXPECT_EQ(readAll(f), pdf);
  }
  // The list is in natural order of names; the status names the paste received last.
  EXPECT_TRUE(view.statusMsg() == "已从剪贴板接收：" + first.filename().string() ||
              view.statusMsg() == "已从剪贴板接收：" + second.filename().string())
      << view.statusMsg();

  // Any other image is converted to PNG.
  guchar pixels[4 * 4 * 4];
  for (auto& p : pixels) p = 0x80;
  GBytes* raw = g_bytes_new(pixels, sizeof pixels);
  GdkTexture* texture = gdk_memory_texture_new(4, 4, GDK_MEMORY_R8G8B8A8, raw, 16);
  gdk_clipboard_set_texture(clipboard, texture);
  g_object_unref(texture);
  g_bytes_unref(raw);
  g_bytes_unref(pdfBytes);
  g_bytes_unref(pngBytes);
  view.scanButton().pasteFromClipboard();
  ASSERT_TRUE(waitUntil([&] { return view.files().size() == 3; }, 15000));
  auto png = std::find_if(view.files().begin(), view.files().end(), [](const fs::path& f) { return f.extension() == ".png"; });
  ASSERT_NE(png, view.files().end());
  EXPECT_EQ(readAll(*png).substr(0, 4), "\x89PNG");
  for (const auto& f : view.files()) fs::remove(f);

  // A write that fails is reported and nothing is listed.
  const fs::path downloads = AppConfig::downloadDir();
  fs::remove_all(downloads);
  writeFile(downloads, "a file where the folder belongs");
  view.scanButton().pasteFromClipboard();
  EXPECT_TRUE(waitUntil([&] { return view.statusMsg().rfind("导入剪贴板失败：", 0) == 0; }, 15000))
      << view.statusMsg();
  EXPECT_EQ(view.files().size(), 3u);
  EXPECT_TRUE(logged("[Quorvel][SCAN] 剪贴板内容没有保存"));
  fs::remove(downloads);
}

TEST_F(QuickArchiveWindowWeb, AScannedPageIsListedAndAFailedScanIsOnlyReported) {
  fs::path script = dir / "fake-scanimage";
  auto useScanner = [&](const std::string& body) {
    writeFile(script, "#!/bin/sh\nif [ \"$1\" = -L ]; then echo \"device \\`test:0' is a 测试平板扫描仪\"; exit 0; fi\n" + body);
    fs::permissions(script, fs::perms::owner_all);
  };
  useScanner("printf 'Progress: 50.0%%\\r' >&2; printf 'PNGPAGE'\n");
  auto& scanner = services->scanner();
  scanner.setProgram(script.string());
  scanner.detect(true);
  QuickArchiveView& view = openEmpty();
  ASSERT_TRUE(waitUntil([&] { return view.scanButton().scanItem().get_sensitive(); }, 15000))
      << "the menu item waits for a detected scanner";
  EXPECT_EQ(std::string(view.scanButton().scanHint().get_text()), "测试平板扫描仪");

  press(view.scanButton().scanItem());
  ASSERT_TRUE(waitUntil([&] { return view.files().size() == 1; }, 15000)) << view.statusMsg();
  const fs::path page = view.files()[0];
  EXPECT_EQ(page.parent_path(), AppConfig::downloadDir());
  EXPECT_EQ(page.filename().string().rfind("扫描仪扫描-", 0), 0u) << page;
  EXPECT_EQ(page.extension(), ".png");
  EXPECT_EQ(readAll(page), "PNGPAGE");
  EXPECT_EQ(view.statusMsg(), "已从扫描仪接收：" + page.filename().string());

  useScanner("echo 'scanimage: sane_start: Document feeder out of documents' >&2; exit 7\n");
  press(view.scanButton().scanItem());
  ASSERT_TRUE(waitUntil([&] { return view.statusMsg().rfind("扫描失败：", 0) == 0; }, 15000)) << view.statusMsg();
  EXPECT_NE(view.statusMsg().find("Document feeder out of documents"), std::string::npos);
  EXPECT_EQ(view.files().size(), 1u) << "nothing is handed over";
  fs::remove(page);
  scanner.setProgram("scanimage");
  scanner.detect(true);
}

TEST_F(QuickArchiveWindowWeb, AnInboxWindowHandsEverythingItUploadedToTheInboxArchiveStep) {
  auto& inbox = services->inbox();
  auto& archive = services->quickArchive();
  const HotFolderWatcher::Config saved = inbox.config.get();
  HotFolderWatcher::Config c;
  c.folderPath = (dir / "收件箱").string();
  c.moveAfterUpload = true;
  inbox.useForThisRun(c);
  fs::create_directories(dir / "收件箱");
  const fs::path inboxFile = dir / "收件箱" / "传真件.pdf";
  writeFile(inboxFile, "%PDF fax");
  const fs::path picked = dir / "证据目录.docx";

  archive.open({inboxFile}, "来自热文件夹「收件箱」", true);
  QuickArchiveView& view = *archive.view();
  view.addFiles({picked});
  press(view.uploadButton());
  // Added after the press: neither sent nor archived by this upload.
  const fs::path late = dir / "收件箱" / "稍后加入.pdf";
  writeFile(late, "%PDF late");
  view.addFiles({late});
  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 20000));
  EXPECT_EQ(view.statusMsg(), "归档成功：已上传 2 个文件到程序 #107");
  EXPECT_TRUE(fs::exists(dir / "收件箱" / "_已归档" / "传真件.pdf"));
  EXPECT_FALSE(fs::exists(inboxFile));
  EXPECT_TRUE(fs::exists(picked)) << "a file from elsewhere stays where it was";
  EXPECT_TRUE(fs::exists(late));
  inbox.useForThisRun(saved);
}

namespace {
// The inbox of this run in `dir`, moving uploaded files; the user's setting comes back after.
struct InboxForThisRun {
  HotFolderWatcher& inbox;
  HotFolderWatcher::Config saved = inbox.config.get();
  fs::path folder;
  InboxForThisRun(HotFolderWatcher& w, const fs::path& dir) : inbox(w), folder(dir / "收件箱") {
    HotFolderWatcher::Config c;
    c.folderPath = folder.string();
    c.moveAfterUpload = true;
    inbox.useForThisRun(c);
    fs::create_directories(folder);
  }
  ~InboxForThisRun() { inbox.useForThisRun(saved); }
  fs::path archived(const std::string& name) const { return folder / HotFolderWatcher::kArchiveFolder / name; }
};

void appendTo(const fs::path& f, const std::string& bytes) {
  std::ofstream(f, std::ios::binary | std::ios::app) << bytes;
}
}  // namespace

// A scan still being written while its upload is at the service: never reported as
// filed, never moved; the window stays with it, names it, and sends it again whole.
TEST_F(QuickArchiveWindowWeb, AScanThatGrowsDuringItsUploadStaysInTheInboxAndGoesUpWholeAgain) {
  auto& archive = services->quickArchive();
  InboxForThisRun run(services->inbox(), dir);
  const fs::path scan = run.folder / "扫描中.pdf", fax = run.folder / "传真件.pdf";
  const std::string firstPages = "%PDF 第一页" + std::string(300000, 'p');
  writeFile(scan, firstPages);
  writeFile(fax, "%PDF fax");
  service.setPrefixRoute("/api/proc_quick_upload/", [&](const RecordedRequest&) {
    appendTo(scan, "第二页");  // the scanner writes on
    return Reply::json(R"({"success":true,"count":2})");
  });

  archive.open({scan, fax}, "来自热文件夹「收件箱」", true);
  QuickArchiveView& view = *archive.view();
  press(view.uploadButton());
  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 20000));
  EXPECT_EQ(view.statusMsg(),
            "“扫描中.pdf”在上传过程中有改动：程序 #107 收到的是改动前的版本，它没有移动；点「重新上传」再传一次");
  EXPECT_FALSE(view.statusLabel().has_css_class("success"));
  EXPECT_TRUE(fs::exists(scan)) << "moved although the service has only its first pages";
  EXPECT_FALSE(fs::exists(run.archived("扫描中.pdf")));
  EXPECT_TRUE(fs::exists(run.archived("传真件.pdf"))) << "the file filed as it is leaves the inbox";
  EXPECT_EQ(view.files(), std::vector<fs::path>{scan});
  EXPECT_EQ(view.uploadButton().get_label().raw(), "重新上传");
  runMainLoopUntil([] { return false; }, 1200);
  EXPECT_TRUE(archive.window()->get_visible());
  EXPECT_EQ(model->activePath().get(), "/dashboard");
  EXPECT_NE(readAll(AppConfig::dataDir() / "upload-audit.jsonl").find("\"action\":\"quick-archive-partial\""),
            std::string::npos);

  // Written out, it goes up again whole, leaves the inbox and the window closes.
  service.setPrefixRoute("/api/proc_quick_upload/",
                         [](const RecordedRequest&) { return Reply::json(R"({"success":true,"count":1})"); });
  press(view.uploadButton());
  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 20000));
  EXPECT_EQ(view.statusMsg(), "归档成功：已上传 1 个文件到程序 #107");
  auto sent = service.requestsTo("/api/proc_quick_upload/107");
  ASSERT_EQ(sent.size(), 2u);
  auto parts = TestService::multipartParts(sent[1]);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ(parts->at(0).fileName, "扫描中.pdf");
  EXPECT_EQ(parts->at(0).bytes, firstPages + "第二页");
  EXPECT_EQ(readAll(run.archived("扫描中.pdf")), firstPages + "第二页");
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/107"));
}

// The service says it filed fewer than were sent and not which: the window says so and
// stays with every file, and nothing leaves the inbox.
TEST_F(QuickArchiveWindowWeb, AShortCountKeepsTheWindowAndEveryFileWhereItWas) {
  auto& archive = services->quickArchive();
  InboxForThisRun run(services->inbox(), dir);
  const fs::path a = run.folder / "起诉状.pdf", b = run.folder / "证据.pdf";
  writeFile(a, "%PDF a");
  writeFile(b, "%PDF b");
  service.setPrefixRoute("/api/proc_quick_upload/",
                         [](const RecordedRequest&) { return Reply::json(R"({"success":true,"count":1})"); });
  archive.open({a, b}, "来自热文件夹「收件箱」", true);
  QuickArchiveView& view = *archive.view();
  press(view.uploadButton());
  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 20000));
  EXPECT_EQ(view.statusMsg(),
            "部分归档：服务器只确认了 1/2 个文件，未说明是哪些；文件都没有移动，请到程序 #107 核对后再决定是否重传");
  EXPECT_EQ(view.files(), (std::vector<fs::path>{a, b}));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_FALSE(fs::exists(run.folder / HotFolderWatcher::kArchiveFolder / "起诉状.pdf"));
  runMainLoopUntil([] { return false; }, 1200);
  EXPECT_TRUE(archive.window()->get_visible()) << "a partial upload closed the window";
  EXPECT_EQ(model->activePath().get(), "/dashboard");
  EXPECT_TRUE(view.uploadButton().get_sensitive()) << "the user may send them again";
  std::string audit = readAll(AppConfig::dataDir() / "upload-audit.jsonl");
  EXPECT_EQ(audit.find("quick-archive-ok"), std::string::npos) << audit;
  EXPECT_NE(audit.find("\"sent\":2"), std::string::npos) << audit;
}

// Links handed to the window (opened with the client, dropped or picked) are refused by
// name: what they point at never goes up.
TEST_F(QuickArchiveWindowWeb, LinksHandedToTheWindowAreRefusedByName) {
  auto& archive = services->quickArchive();
  fs::create_directories(dir / "外面");
  writeFile(dir / "外面" / "私密.txt", "root:$6$secret");
  const fs::path link = dir / "合同.pdf", real = dir / "起诉状.pdf";
  fs::create_symlink(dir / "外面" / "私密.txt", link);

  archive.open({link, real}, "", false);
  QuickArchiveView& view = *archive.view();
  EXPECT_EQ(view.files(), std::vector<fs::path>{real});
  EXPECT_EQ(view.statusMsg(), "未加入“合同.pdf”：是符号链接，不是普通文件");
  const fs::path other = dir / "证据\n目录.pdf";
  fs::create_symlink("/etc/passwd", other);
  EXPECT_TRUE(view.handleDrop(fileListValue({other, dir / "外面"})));
  ASSERT_TRUE(waitUntil([&] { return view.statusMsg().rfind("未加入 2 项", 0) == 0; }, 3000)) << view.statusMsg();
  EXPECT_NE(view.statusMsg().find("“证据\\n目录.pdf”、“外面”"), std::string::npos) << view.statusMsg();
  EXPECT_EQ(view.files(), std::vector<fs::path>{real});

  press(view.uploadButton());
  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 20000));
  auto sent = service.requestsTo("/api/proc_quick_upload/107");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body.find("root:"), std::string::npos);
  EXPECT_EQ(TestService::multipartFileCount(sent[0]), 1);
}

// Closing the window does not cut short what it started: the upload is recorded and its
// proceeding opened, and a clipboard scan is still saved and logged.
TEST_F(QuickArchiveWindowWeb, AnUploadAndAPasteEndWhenTheWindowGoesMeanwhile) {
  auto& archive = services->quickArchive();
  QuickArchiveView& view = openEmpty();
  view.addFiles({dir / "起诉状.pdf"});
  ArchiveTargetRow* row = rowFor(view, 88);
  ASSERT_TRUE(row);
  press(*row);
  press(view.uploadButton());
  archive.reset();
  EXPECT_FALSE(archive.view());
  const fs::path auditFile = AppConfig::dataDir() / "upload-audit.jsonl";
  ASSERT_TRUE(waitUntil([&] { return readAll(auditFile).find("proc:88") != std::string::npos; }, 20000))
      << readAll(auditFile);
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/88"));
  EXPECT_EQ(service.requestsTo("/api/proc_quick_upload/88").size(), 1u);

  QuickArchiveView& again = openEmpty();
  GdkClipboard* clipboard = again.get_clipboard()->gobj();
  const std::string pdf = "%PDF-1.4\n% 窗口关闭后的扫描件\n%%EOF\n";
  GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
  GdkContentProvider* provider = gdk_content_provider_new_for_bytes("application/pdf", bytes);
  ASSERT_TRUE(gdk_clipboard_set_content(clipboard, provider));
  g_object_unref(provider);
  g_bytes_unref(bytes);
  again.scanButton().pasteFromClipboard();
  archive.reset();
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][SCAN] 已保存剪贴板内容"); }, 15000));
  std::vector<fs::path> saved;
  for (const auto& e : fs::directory_iterator(AppConfig::downloadDir()))
    if (e.path().filename().string().rfind("剪贴板扫描-", 0) == 0 && readAll(e.path()) == pdf) saved.push_back(e.path());
  EXPECT_EQ(saved.size(), 1u);
  for (const auto& f : saved) fs::remove(f);
}

namespace {

// The remove buttons of the file rows, in list order.
std::vector<Gtk::Button*> removeButtons(QuickArchiveView& view) {
  std::vector<Gtk::Button*> out;
  forEachWidget(view.fileList(), [&](Gtk::Widget& w) {
    if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->has_css_class("law-archive-remove")) out.push_back(b);
  });
  return out;
}

std::vector<std::string> sentNames(const RecordedRequest& request) {
  std::vector<std::string> out;
  if (auto parts = TestService::multipartParts(request))
    for (const auto& p : *parts) out.push_back(p.fileName);
  return out;
}

std::vector<std::string> listedNames(const QuickArchiveView& view) {
  std::vector<std::string> out;
  for (const auto& f : view.files()) out.push_back(f.filename().string());
  return out;
}

// Twelve numbered scans of `bytes` each, in number order.
std::vector<fs::path> numberedScans(const fs::path& dir, size_t bytes) {
  std::vector<fs::path> out;
  for (int i = 1; i <= 12; ++i) {
    out.push_back(dir / ("第" + std::to_string(i) + "份.pdf"));
    writeFile(out.back(), "%PDF " + std::string(bytes, static_cast<char>('a' + i)));
  }
  return out;
}

}  // namespace

// While the files go up, the list, the target and the additions stand still: a removal,
// a drop and another target are refused and said, so the service gets exactly the
// files the window lists.
TEST_F(QuickArchiveWindowWeb, WhileFilesGoUpTheListAndTargetStandStillAndTheServiceGetsWhatIsListed) {
  auto& archive = services->quickArchive();
  const auto scans = numberedScans(dir, 400000);
  service.setRequestReadPace("/api/proc_quick_upload/", 5);  // a slow link
  archive.open(scans, "", false);
  QuickArchiveView& view = *archive.view();
  ASSERT_EQ(view.files().size(), 12u);
  press(*rowFor(view, 88));
  for (auto* b : removeButtons(view)) EXPECT_TRUE(b->get_sensitive());
  press(view.uploadButton());
  ASSERT_TRUE(view.uploading());

  auto removes = removeButtons(view);
  ASSERT_EQ(removes.size(), 12u);
  for (auto* b : removes) EXPECT_FALSE(b->get_sensitive()) << "a file can be removed while it is sent";
  EXPECT_FALSE(view.addButton().get_sensitive());
  EXPECT_FALSE(view.scanButton().get_sensitive());
  EXPECT_FALSE(view.manualEntry().get_sensitive());
  EXPECT_FALSE(rowFor(view, 107)->get_sensitive());
  // What a click would have done, had the button been there to click.
  view.removeFile(scans[4]);
  EXPECT_EQ(view.files(), scans) << "removed from the list, but not from what is sent";
  EXPECT_EQ(view.statusMsg(), "正在上传，上传结束前不能增删文件或更换目标程序");
  const fs::path late = dir / "起诉状.pdf";
  EXPECT_FALSE(view.handleDrop(fileListValue({late}))) << "a drop during the upload is refused";
  view.selectTarget(107);
  EXPECT_EQ(view.selectedProcID(), 88);
  runMainLoopUntil([] { return false; }, 100);
  EXPECT_EQ(view.files(), scans);

  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 60000));
  auto sent = service.requestsTo("/api/proc_quick_upload/88");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sentNames(sent[0]), listedNames(view)) << "the list and what was sent disagree";
  EXPECT_EQ(view.statusMsg(), "归档成功：已上传 12 个文件到程序 #88");
  EXPECT_TRUE(service.requestsTo("/api/proc_quick_upload/107").empty());
}

// A long upload shows how far it is, files and bytes, to the eye and to a screen
// reader; what it shows only goes up and ends at the totals.
TEST_F(QuickArchiveWindowWeb, AnUploadShowsItsProgressInOrderUpToTheTotals) {
  auto& archive = services->quickArchive();
  const auto scans = numberedScans(dir, 400000);
  std::uint64_t total = 0;
  for (const auto& f : scans) total += fs::file_size(f);
  service.setRequestReadPace("/api/proc_quick_upload/", 5);
  archive.open(scans, "", false);
  QuickArchiveView& view = *archive.view();
  EXPECT_FALSE(view.progressBar().get_visible()) << "no progress before an upload";
  press(view.uploadButton());
  EXPECT_TRUE(view.progressBar().get_visible());
  EXPECT_TRUE(hasAccessibleName(view.progressBar(), "上传进度"));

  struct Seen {
    double fraction;
    int filesDone;
  };
  std::vector<Seen> seen;
  auto filesDone = [&] {
    std::string text = view.progressBar().get_text();  // "已传 N/12 个文件 · …"
    return std::atoi(text.c_str() + std::string("已传 ").size());
  };
  while (view.uploading()) {
    seen.push_back({view.progressBar().get_fraction(), filesDone()});
    // Once everything went out, the wait is the service's, and it says so.
    if (view.statusMsg() != "正在上传 12 个文件到程序 #107…") {
      EXPECT_EQ(view.statusMsg(), "12 个文件已全部发出，等待程序 #107 的服务器确认…");
      EXPECT_EQ(seen.back().filesDone, 12);
    }
    runMainLoopUntil([] { return false; }, 20);
  }
  ASSERT_GE(seen.size(), 3u);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].fraction, seen[i - 1].fraction) << "at sample " << i;
    EXPECT_GE(seen[i].filesDone, seen[i - 1].filesDone) << "at sample " << i;
  }
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.filesDone > 0 && s.filesDone < 12; }))
      << "no progress shown between the start and the end";
  EXPECT_DOUBLE_EQ(view.progressBar().get_fraction(), 1.0);
  const std::string last = "已传 12/12 个文件 · " + byteCountText(static_cast<long long>(total)) + " / " +
                           byteCountText(static_cast<long long>(total));
  EXPECT_EQ(view.progressBar().get_text().raw(), last);
  char* error = gtk_test_accessible_check_property(GTK_ACCESSIBLE(view.progressBar().gobj()),
                                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, last.c_str());
  EXPECT_FALSE(error) << error;
  g_free(error);
  EXPECT_EQ(view.statusMsg(), "归档成功：已上传 12 个文件到程序 #107");
}

// Files handed over in any order are listed in the natural order of their names, as
// the inbox's are, whichever way they came; the subtitle says how each came.
TEST_F(QuickArchiveWindowWeb, EveryFileIsListedInNaturalOrderAndTheSubtitleSaysHowItCame) {
  auto& archive = services->quickArchive();
  auto numbered = [&](int n) {
    fs::path p = dir / ("第" + std::to_string(n) + "份.pdf");
    writeFile(p, "%PDF");
    return p;
  };
  const fs::path f10 = numbered(10), f2 = numbered(2), f1 = numbered(1), f11 = numbered(11), f3 = numbered(3),
                 f0 = numbered(0);
  archive.open({f10, f2, f1}, "", false);  // as a second start hands them over
  QuickArchiveView& view = *archive.view();
  EXPECT_EQ(view.files(), (std::vector<fs::path>{f1, f2, f10}));
  EXPECT_EQ(view.header().subtitleLabel().get_text().raw(), "用墨衡台打开的 3 个文件");

  EXPECT_TRUE(view.handleDrop(fileListValue({f11, f3})));
  ASSERT_TRUE(waitUntil([&] { return view.files().size() == 5; }, 3000));
  view.addFiles({f0});  // as "添加文件…" hands them over
  const fs::path scan = dir / "扫描仪扫描-0001.pdf";
  writeFile(scan, "%PDF scanned");
  view.receiveScannedFile(scan, ScanImportButton::Source::scanner);
  EXPECT_EQ(view.files(), (std::vector<fs::path>{f0, f1, f2, f3, f10, f11, scan}));
  std::vector<std::string> shown;
  forEachWidget(view.fileList(), [&](Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->has_css_class("law-archive-file-name"))
      shown.push_back(l->get_text());
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"第0份.pdf", "第1份.pdf", "第2份.pdf", "第3份.pdf", "第10份.pdf",
                                             "第11份.pdf", "扫描仪扫描-0001.pdf"}));
  EXPECT_EQ(view.header().subtitleLabel().get_text().raw(),
            "用墨衡台打开的 3 个文件，拖入本窗口的 2 个文件，选择添加的 1 个文件，从扫描仪扫描的 1 个文件");
  for (const auto& f : {f1, f2, f10}) view.removeFile(f);
  EXPECT_EQ(view.header().subtitleLabel().get_text().raw(),
            "拖入本窗口的 2 个文件，选择添加的 1 个文件，从扫描仪扫描的 1 个文件");
  for (const auto& f : std::vector<fs::path>(view.files())) view.removeFile(f);
  EXPECT_EQ(view.header().subtitleLabel().get_text().raw(), "拖拽文件或扫描文稿直传卷宗");
}

// The file list takes the height the window has: a tall window lists more files at
// once, a short one scrolls.
TEST_F(QuickArchiveWindowWeb, TheFileListGrowsWithTheWindow) {
  auto& archive = services->quickArchive();
  archive.open(numberedScans(dir, 10), "", false);
  Gtk::Window& window = *archive.window();
  QuickArchiveView& view = *archive.view();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped() && view.fileScroller().get_height() > 0; }, 3000));
  window.set_default_size(QuickArchiveView::kWidth, QuickArchiveView::kHeight);
  ASSERT_TRUE(waitUntil([&] { return window.get_height() <= QuickArchiveView::kHeight + 40; }, 3000));
  runMainLoopUntil([] { return false; }, 200);
  const int shortList = view.fileScroller().get_height();
  EXPECT_GT(shortList, 0);

  window.set_default_size(QuickArchiveView::kWidth, 1000);
  ASSERT_TRUE(waitUntil([&] { return window.get_height() >= 950; }, 3000)) << window.get_height();
  ASSERT_TRUE(waitUntil([&] { return view.fileScroller().get_height() > shortList + 300; }, 3000))
      << "short " << shortList << ", tall " << view.fileScroller().get_height();
  // Twelve rows fit now; the list still scrolls inside itself rather than past the window.
  EXPECT_LE(view.get_height(), window.get_height());
}

// A typed proceeding id is asked of the service once the typing pauses: its name, or
// that the firm has no such proceeding, or why it could not be asked; the upload button
// follows only whether there are files and a usable id.
TEST_F(QuickArchiveWindowWeb, ATypedIdIsNamedByTheServiceOrSaidUnknown) {
  auto& archive = services->quickArchive();
  archive.open({dir / "起诉状.pdf"}, "", false);
  QuickArchiveView& view = *archive.view();
  Gtk::Label& note = view.manualNote();
  EXPECT_EQ(note.get_text().raw(), "");

  auto names = pages::proceedingNames("91");
  ASSERT_TRUE(names);
  service.clearRequests();
  for (const char* typed : {"9", "91"}) view.manualEntry().set_text(typed);  // typed quickly
  EXPECT_TRUE(note.get_visible());
  EXPECT_EQ(note.get_text().raw(), "正在查询程序 #91…");
  const std::string named = "程序 #91：" + names->number + " · " + names->client;
  ASSERT_TRUE(waitUntil([&] { return note.get_text().raw() == named; }, 10000)) << note.get_text().raw();
  EXPECT_FALSE(note.has_css_class("unknown"));
  EXPECT_TRUE(service.requestsTo("/api/proc_todos/9").empty()) << "asked before the typing paused";
  EXPECT_EQ(service.requestsTo("/api/proc_todos/91").size(), 1u);
  EXPECT_TRUE(view.uploadButton().get_sensitive());

  view.manualEntry().set_text("999");
  ASSERT_TRUE(waitUntil([&] { return note.get_text().raw() == "未找到程序 #999，请核对程序 ID"; }, 10000))
      << note.get_text().raw();
  EXPECT_TRUE(note.has_css_class("unknown"));
  EXPECT_EQ(view.effectiveProcID(), 999);
  EXPECT_FALSE(view.uploadButton().get_sensitive()) << "files offered to a proceeding the firm does not have";
  view.uploadAll();
  EXPECT_FALSE(view.uploading());
  // Another id is asked afresh; the last row picked is a target again.
  view.manualEntry().set_text("91");
  EXPECT_TRUE(view.uploadButton().get_sensitive()) << "the refusal outlived the id it was for";
  view.manualEntry().set_text("999");
  ASSERT_TRUE(waitUntil([&] { return !view.uploadButton().get_sensitive(); }, 10000));
  press(*rowFor(view, 88));
  EXPECT_EQ(view.effectiveProcID(), 88);
  EXPECT_TRUE(view.uploadButton().get_sensitive());

  // A hostile reply: a name of 150,000 characters with a line break is cut and kept on one line.
  service.setPrefixRoute("/api/proc_todos/", [](const RecordedRequest&) {
    return Reply::json(nlohmann::json{{"success", true}, {"proc", "恶意\n" + std::string(150000, 'x')}}.dump());
  });
  view.manualEntry().set_text("88");
  ASSERT_TRUE(waitUntil([&] { return note.get_text().raw().rfind("程序 #88：", 0) == 0; }, 10000))
      << note.get_text().raw().substr(0, 200);
  EXPECT_LT(g_utf8_strlen(note.get_text().c_str(), -1), 100);
  EXPECT_EQ(note.get_text().raw().find('\n'), std::string::npos);
  // Not JSON, and the wrong types: not confirmed, and said so.
  service.setPrefixRoute("/api/proc_todos/", [](const RecordedRequest&) { return Reply::json("{\"success\":"); });
  view.manualEntry().set_text("89");
  ASSERT_TRUE(waitUntil([&] { return note.get_text().raw() == "无法确认程序 #89：服务器的回复无法识别"; }, 10000))
      << note.get_text().raw();
  service.setPrefixRoute("/api/proc_todos/", [](const RecordedRequest&) {
    return Reply::json(R"({"success":"yes","proc":["甲"],"proc_id":"90"})");
  });
  view.manualEntry().set_text("90");
  ASSERT_TRUE(waitUntil([&] { return note.get_text().raw() == "无法确认程序 #90：服务器的回复无法识别"; }, 10000))
      << note.get_text().raw();
  EXPECT_TRUE(note.has_css_class("unknown"));

  EXPECT_TRUE(view.uploadButton().get_sensitive()) << "one that could not be asked may be sent; the service decides";

  // No id, no note; and no answer reaches a window that is gone.
  view.manualEntry().set_text("");
  EXPECT_EQ(note.get_text().raw(), "");
  view.manualEntry().set_text("91");
  archive.reset();
  runMainLoopUntil([] { return false; }, QuickArchiveView::kLookupPauseMs + 300);
}

// A scan begun before the upload and saved during it is not sent, not lost: it is
// listed once the upload ends, and the window stays open for it.
TEST_F(QuickArchiveWindowWeb, AScanSavedDuringAnUploadIsListedAfterItAndKeepsTheWindow) {
  auto& archive = services->quickArchive();
  const auto scans = numberedScans(dir, 200000);
  service.setRequestReadPace("/api/proc_quick_upload/", 5);
  archive.open(scans, "", false);
  QuickArchiveView& view = *archive.view();
  press(view.uploadButton());
  const fs::path scanned = dir / "扫描仪扫描-0001.pdf";
  writeFile(scanned, "%PDF scanned");
  view.receiveScannedFile(scanned, ScanImportButton::Source::scanner);
  EXPECT_EQ(view.files(), scans) << "nothing joins what is being sent";

  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 60000));
  auto sent = service.requestsTo("/api/proc_quick_upload/107");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(TestService::multipartFileCount(sent[0]), 12);
  EXPECT_EQ(view.files(), std::vector<fs::path>{scanned}) << "the filed files leave, the scan stays listed";
  EXPECT_EQ(view.statusMsg(), "归档成功：已上传 12 个文件到程序 #107；上传期间收到 1 个扫描件，已列入待归档");
  runMainLoopUntil([] { return false; }, 1500);
  EXPECT_TRUE(archive.window()->get_visible()) << "closed with a file still waiting in it";
  EXPECT_TRUE(view.uploadButton().get_sensitive());
}

// The fields are drawn light whatever the desktop's theme, so what is typed in them is
// drawn dark under a dark theme too.
TEST_F(QuickArchiveWindowWeb, TypedTextStaysReadableUnderADarkDesktopTheme) {
  auto settings = Gtk::Settings::get_default();
  settings->property_gtk_theme_name() = "Adwaita";
  settings->property_gtk_application_prefer_dark_theme() = true;
  QuickArchiveView& view = openEmpty();
  view.manualEntry().set_text("91");
  runMainLoopUntil([] { return false; }, 200);
  const Gdk::RGBA text(LawTheme::textPrimary.css());
  for (Gtk::Entry* entry : {&view.manualEntry(), &view.filterEntry()}) {
    const Gdk::RGBA drawn = entry->get_style_context()->get_color();
    EXPECT_TRUE(drawn == text) << drawn.to_string() << " on a light field, wanted " << text.to_string();
  }
}

// The proceeding open in the active tab is chosen and listed first, in sight above the
// larger ids of the recent ones, and the footer names it; every title is whole (case
// numbers differ in their last digits), cut only by the row where it runs out of room,
// and whole in the row's tooltip and accessible name.
TEST_F(QuickArchiveWindowWeb, TheChosenProceedingIsFirstNamedInTheFooterAndTitlesAreWhole) {
  for (long long id = 201; id <= 205; ++id)
    model->account().rememberProceeding(id, "（2026）京0108民初31" + std::to_string(id) + "号 远航物流运输合同纠纷 - 墨衡台");
  model->loadInActive("/proceeding/88");
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/88"));
  ASSERT_TRUE(waitUntil([&] { return tab->title.get().find("号") != std::string::npos; }, 5000)) << tab->title.get();
  const std::string tabTitle = tab->title.get();
  EXPECT_EQ(tabTitle.find("…"), std::string::npos) << tabTitle;

  auto& archive = services->quickArchive();
  archive.open({dir / "起诉状.pdf"}, "", false);
  Gtk::Window& window = *archive.window();
  QuickArchiveView& view = *archive.view();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped() && view.targetList().get_height() > 0; }, 5000));
  runMainLoopUntil([] { return false; }, 200);

  EXPECT_EQ(view.selectedProcID(), 88);
  auto* first = dynamic_cast<ArchiveTargetRow*>(view.targetList().get_first_child());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->target().id, 88);
  EXPECT_TRUE(first->active());
  EXPECT_EQ(first->target().title, tabTitle);
  // In sight: its whole row lies inside the scrolled area as shown.
  Gtk::Widget* scroller = view.targetList().get_parent();
  graphene_rect_t row{}, area{};
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(first->gobj()), GTK_WIDGET(scroller->gobj()), &row));
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(scroller->gobj()), GTK_WIDGET(scroller->gobj()), &area));
  EXPECT_GE(row.origin.y, 0);
  EXPECT_LE(row.origin.y + row.size.height, area.size.height);
  EXPECT_EQ(view.statusLabel().get_text().raw(), "文件将上传到「" + tabTitle + "」的「00_手头材料」目录");

  // A recent proceeding's title, whole in the list, its tooltip and its name; with the
  // window's room it is not cut at all.
  ArchiveTargetRow* recent = rowFor(view, 203);
  ASSERT_NE(recent, nullptr);
  const std::string whole = "（2026）京0108民初31203号 远航物流运输合同纠纷";
  EXPECT_EQ(recent->target().title, whole);
  EXPECT_TRUE(hasAccessibleName(*recent, whole + " 最近访问卷宗 #203"));
  auto titles = shownLabelsStartingWith(*recent, whole);
  ASSERT_EQ(titles.size(), 1u);
  Gtk::Label* title = titles[0];
  EXPECT_EQ(title->get_text().raw(), whole);
  EXPECT_EQ(title->get_tooltip_text().raw(), whole);
  EXPECT_FALSE(pango_layout_is_ellipsized(title->get_layout()->gobj())) << "cut with room to spare";

  // The file's remove button is named by what it takes off the list, not by its class.
  auto* remove = dynamic_cast<Gtk::Button*>(view.fileList().get_first_child()->get_last_child());
  ASSERT_NE(remove, nullptr);
  EXPECT_TRUE(hasAccessibleName(*remove, "移除「起诉状.pdf」"));

  // Another choice is named in turn; a typed id by its number.
  // The rows are options said checked while chosen.
  EXPECT_TRUE(readsAs(*first, GTK_ACCESSIBLE_ROLE_RADIO, true));
  EXPECT_TRUE(readsAs(*recent, GTK_ACCESSIBLE_ROLE_RADIO, false));
  press(*recent);
  EXPECT_EQ(view.statusLabel().get_text().raw(), "文件将上传到「" + whole + "」的「00_手头材料」目录");
  ASSERT_TRUE(rowFor(view, 203) && rowFor(view, 88));
  EXPECT_TRUE(readsAs(*rowFor(view, 203), GTK_ACCESSIBLE_ROLE_RADIO, true));
  EXPECT_TRUE(readsAs(*rowFor(view, 88), GTK_ACCESSIBLE_ROLE_RADIO, false));
  view.manualEntry().set_text("4321");
  EXPECT_EQ(view.statusLabel().get_text().raw(), "文件将上传到程序 #4321 的「00_手头材料」目录");
}

// While the window is open, its current proceeding and footer follow the main window's
// active tab (a page loaded in it, a new tab, a step back to another tab); a proceeding
// clicked in the list stays chosen and is no longer called the current one.
TEST_F(QuickArchiveWindowWeb, TheCurrentProceedingFollowsTheMainWindowAndAChoiceByHandStays) {
  model->loadInActive("/proceeding/88");
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/88"));
  auto& archive = services->quickArchive();
  archive.open({dir / "起诉状.pdf"}, "", false);
  QuickArchiveView& view = *archive.view();
  ASSERT_EQ(view.selectedProcID(), 88);
  auto chosenAndNamed = [&](long long id) {
    ArchiveTargetRow* row = rowFor(view, id);
    return row && row->active() && view.selectedProcID() == id &&
           view.statusLabel().get_text().raw() == "文件将上传到「" + row->target().title + "」的「00_手头材料」目录";
  };
  auto calledCurrent = [&](long long id) {
    ArchiveTargetRow* row = rowFor(view, id);
    return row && row->target().subtitle == "当前正在查看的程序";
  };

  model->loadInActive("/proceeding/107");
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/107"));
  ASSERT_TRUE(waitUntil([&] { return chosenAndNamed(107) && calledCurrent(107); }, 5000))
      << view.statusLabel().get_text().raw();
  EXPECT_FALSE(calledCurrent(88));

  auto second = model->newTab("/proceeding/91", "程序 91");
  show(second);
  ASSERT_TRUE(waitLoaded(second, "/proceeding/91"));
  ASSERT_TRUE(waitUntil([&] { return chosenAndNamed(91) && calledCurrent(91); }, 5000))
      << view.statusLabel().get_text().raw();
  model->selectNext(-1);
  ASSERT_EQ(model->activeTab(), tab);
  ASSERT_TRUE(waitUntil([&] { return chosenAndNamed(107) && calledCurrent(107); }, 5000));

  // Chosen by hand: it stays through the main window's moves, under its own words.
  ArchiveTargetRow* row = rowFor(view, 88);
  ASSERT_NE(row, nullptr);
  press(*row);
  ASSERT_TRUE(chosenAndNamed(88));
  model->selectNext(1);
  ASSERT_EQ(model->activeTab(), second);
  ASSERT_TRUE(waitUntil([&] { return calledCurrent(91); }, 5000));
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_TRUE(chosenAndNamed(88)) << view.statusLabel().get_text().raw();
  EXPECT_FALSE(calledCurrent(88));
  EXPECT_FALSE(rowFor(view, 91)->active());
}

// The current proceeding is named by the page the main window shows: the tab's title
// comes after the page's path, and the row and footer take it up (they kept the name
// of the page before, over the new page's id).
TEST_F(QuickArchiveWindowWeb, TheCurrentProceedingIsNamedByThePageShownNotTheOneBefore) {
  model->loadInActive("/proceeding/91");
  ASSERT_TRUE(waitLoaded(tab, "/proceeding/91"));
  ASSERT_TRUE(waitUntil([&] { return tab->title.get().find("2871") != std::string::npos; }, 10000))
      << tab->title.get();
  auto& archive = services->quickArchive();
  archive.open({dir / "起诉状.pdf"}, "", false);
  QuickArchiveView& view = *archive.view();
  ASSERT_EQ(view.selectedProcID(), 91);

  for (const auto& [id, number] : {std::pair{88, "1234"}, std::pair{107, "1876"}}) {
    SCOPED_TRACE(number);
    model->loadInActive("/proceeding/" + std::to_string(id));
    ASSERT_TRUE(waitLoaded(tab, "/proceeding/" + std::to_string(id)));
    ASSERT_TRUE(waitUntil([&] { return tab->title.get().find(number) != std::string::npos; }, 10000))
        << tab->title.get();
    EXPECT_TRUE(waitUntil(
        [&] {
          ArchiveTargetRow* row = rowFor(view, id);
          return row && row->active() && row->target().title == tab->title.get() &&
                 view.statusLabel().get_text().raw() == "文件将上传到「" + tab->title.get() + "」的「00_手头材料」目录";
        },
        5000))
        << (rowFor(view, id) ? rowFor(view, id)->target().title : "no row") << " / "
        << view.statusLabel().get_text().raw();
  }
}

// 张律师's inbox file is at the service when the same cookie comes to answer for
// 李律师: the upload's end is recorded for 张律师 only. 李律师's tab stays where it is,
// his recents and window say nothing of #88, and the file is not moved on his watch.
TEST_F(QuickArchiveWindowWeb, AnUploadThatEndsAfterAnAccountChangeReportsToItsOwnAccountOnly) {
  auto& archive = services->quickArchive();
  InboxForThisRun run(services->inbox(), dir);
  const fs::path scan = run.folder / "华盛案补充证据.pdf";
  writeFile(scan, "%PDF 补充证据");
  answerUploadsAfter(1500);
  archive.open({scan}, "来自热文件夹「收件箱」", true);
  QuickArchiveView& view = *archive.view();
  ASSERT_NO_FATAL_FAILURE(uploadThenLiSignsIn(view));
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/dashboard"));
  ASSERT_TRUE(waitUntil([&] { return !view.uploading(); }, 20000));
  runMainLoopUntil([] { return false; }, 1500);  // past the pause before the page would open

  EXPECT_EQ(model->activePath().get(), "/dashboard") << "李律师's tab sent to 张律师's proceeding";
  for (const auto& r : model->account().recents.get()) EXPECT_NE(r.procID, 88);
  EXPECT_EQ(view.statusMsg().find("#88"), std::string::npos) << view.statusMsg();
  EXPECT_EQ(view.statusMsg().find("归档成功"), std::string::npos) << view.statusMsg();
  EXPECT_TRUE(archive.window()->get_visible());
  EXPECT_TRUE(fs::exists(scan)) << "moved to the archive folder under 李律师";
  EXPECT_FALSE(fs::exists(run.archived("华盛案补充证据.pdf")));

  const auto ok = lastArchived();
  ASSERT_TRUE(ok.is_object());
  EXPECT_EQ(ok.value("path", ""), "proc:88");
  EXPECT_EQ(ok.value("user", ""), "张律师") << ok.dump();
}

// 张律师's upload is still under way when the same cookie comes to answer for 李律师:
// the window serves 李律师 at once (nothing sending, files may be added), and when the
// upload ends later its outcome shows nowhere and is recorded for 张律师 only.
TEST_F(QuickArchiveWindowWeb, TheLastAccountsUploadUnderWayLeavesTheWindowAtTheChange) {
  auto& archive = services->quickArchive();
  const fs::path evidence = dir / "补充证据.pdf";
  const fs::path later = dir / "李律师的材料.pdf";
  writeFile(evidence, "%PDF 补充证据");
  writeFile(later, "%PDF 李律师");
  answerUploadsAfter(3000);
  archive.open({evidence}, "", false);
  QuickArchiveView& view = *archive.view();
  ASSERT_NO_FATAL_FAILURE(uploadThenLiSignsIn(view));
  EXPECT_FALSE(view.uploading()) << "李律师's window is still sending 张律师's files";
  EXPECT_TRUE(view.addButton().get_sensitive());
  EXPECT_EQ(view.selectedProcID(), 0);
  view.addFiles({later});
  EXPECT_EQ(view.files(), (std::vector<fs::path>{evidence, later}));

  ASSERT_TRUE(waitUntil([&] { return logged("在登录账号变更后结束"); }, 20000));
  runMainLoopUntil([] { return false; }, 1500);  // past the pause before the page would open
  EXPECT_FALSE(view.uploading());
  EXPECT_EQ(view.files(), (std::vector<fs::path>{evidence, later}));
  EXPECT_EQ(view.statusMsg().find("#88"), std::string::npos) << view.statusMsg();
  EXPECT_EQ(view.statusMsg().find("归档成功"), std::string::npos) << view.statusMsg();
  EXPECT_TRUE(archive.window()->get_visible());
  EXPECT_NE(model->activePath().get(), "/proceeding/88");
  EXPECT_EQ(lastArchived().value("user", ""), "张律师") << lastArchived().dump();
}
