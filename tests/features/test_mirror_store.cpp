// The mirror store against the test service: contracts and manifests, folders and
// ticks, differences, downloads into the mirror folder (odd answers, edit sessions,
// old copies), the snapshot, a late manifest, old-version upkeep and the upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "TestService.h"
#include "TestServiceFiles.h"
#include "TestServiceMirror.h"
#include "VolumeServices.h"
#include "base/Log.h"
#include "core/AppConfig.h"
#include "features/volume/CasePaths.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeWebStore.h"
#include "features/mirror/MirrorStore.h"
#include "features/volume/PreviewCache.h"
#include "platform/FileOps.h"
#include "platform/FilePlacement.h"
#include "platform/Http.h"
#include "platform/UserDefaults.h"
#include "platform/XdgDirs.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

void writeNew(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  writeFile(p, bytes);
}

constexpr const char* kFolder7 = "user_data/FIRM_demo/案件/2026";

bool isTemporary(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.rfind(".tmp-", 0) == 0 || name.rfind(".qv-", 0) == 0;
}

class MirrorStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    AppConfig::setServerURL(home.defaults(), service.baseUrl() + "/");
    session = service.issueSession();
    cookies.stored = {{TestService::kSessionCookie, session, "127.0.0.1", false},
                      {"other", "x", "example.org", false}};
    setLogSink([this](const std::string& line) { logs.push_back(line); });
    MirrorConfig c = MirrorConfig::load(home.defaults());
    c.rootPath = AppConfig::mirrorDir().string();  // the edit copies' root as well
    c.save(home.defaults());
    store = makeStore();
  }
  // A store over the settings as they are now.
  std::shared_ptr<MirrorStore> makeStore() {
    return MirrorStore::create(world.mirror(), std::make_shared<MirrorWorkspace>(MirrorWorkspace{{}, &cookies}),
                               [this](const std::string& path) { return read(path); });
  }
  void TearDown() override {
    setLogSink({});
    resetMirrorSwitches(service);
    service.stop();
  }

  // The page's own read, done natively with the session cookie.
  Task<std::string> read(std::string path) {
    if (auto it = delays.find(path); it != delays.end()) co_await sleepFor(it->second);
    http::HttpRequest req;
    req.url = service.url(path);
    req.headers.emplace_back("Cookie", std::string(TestService::kSessionCookie) + "=" + session);
    http::HttpResponse reply = co_await http::send(std::move(req));
    co_return reply.body;
  }

  void selectAndWait(long long id) {
    store->selection().selectContract(id);
    ASSERT_TRUE(waitUntil([&] { return !store->selection().folders->empty() && store->activity().progressText->find("服务器") != std::string::npos; }, 10000));
  }
  fs::path local(const std::string& rel) const { return store->location().root() / "案件" / "2026" / rel; }

  TempHome home;
  TestService service;
  FakeWebStore cookies;
  FakeDialogs dialogs;
  VolumeServices world{home.defaults(), {.dialogs = &dialogs}};
  std::string session;
  std::shared_ptr<MirrorStore> store;
  std::map<std::string, unsigned> delays;
  std::vector<std::string> logs;
};

}  // namespace

TEST_F(MirrorStoreTest, ContractsFoldersTicksAndDifferences) {
  runToEnd(store->listing().loadNodes());
  EXPECT_FALSE(store->activity().lastError.get());
  ASSERT_GE(store->listing().contracts->size(), 3u);
  EXPECT_EQ(store->listing().contracts->front().no, "HT-2026-007");
  EXPECT_FALSE(store->listing().clients->empty());

  selectAndWait(7);
  std::vector<std::string> names;
  for (auto& f : store->selection().folders.get()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"(根目录)", "00_合同公共材料", "01_一审诉状与证据", "02_庭审材料",
                                             "10_结案归档"}));
  EXPECT_EQ(store->selection().selectedFolders.get(), (std::set<std::string>{"(根目录)", "00_合同公共材料"}));
  EXPECT_EQ(store->activity().progressText.get().rfind("张三诉李四民间借贷纠纷：服务器 12 个文件，共 ", 0), 0u);

  // Nothing local yet, and the root is not created by a check; the ticked folders' 7
  // files are compared, not the 5 of the folders left out.
  runToEnd(store->selection().check());
  EXPECT_EQ(store->selection().diffs->size(), 7u);
  EXPECT_FALSE(fs::exists(store->location().root()));
  EXPECT_EQ(store->activity().progressText.get(), "发现 7 个差异（缺 7 / 更新 0）");

  // A signed-out page: the index fails to decode and the lists stay.
  service.invalidateSessions();
  runToEnd(store->listing().loadNodes());
  ASSERT_TRUE(store->activity().lastError.get());
  EXPECT_EQ(store->activity().lastError.get(), "读取案件列表失败：尚未登录或登录已过期");
  EXPECT_GE(store->listing().contracts->size(), 3u);
}

TEST_F(MirrorStoreTest, CacheAllLandsTheTickedFoldersWithSnapshot) {
  selectAndWait(7);
  store->selection().toggleFolder("01_一审诉状与证据");
  runToEnd(store->transfers().cacheAll());
  EXPECT_EQ(store->activity().progressText.get().rfind("已缓存 10 个文件（", 0), 0u) << store->activity().progressText.get();
  EXPECT_EQ(store->activity().done.get(), 10);
  std::string receipt = "user_data/FIRM_demo/案件/2026/01_一审诉状与证据/证据二 转账凭证+收条.pdf";
  EXPECT_EQ(readAll(local("01_一审诉状与证据/证据二 转账凭证+收条.pdf")), mirrorFileBytes(receipt));
  EXPECT_EQ(readAll(local("起诉状.pdf")), mirrorFileBytes(std::string(kFolder7) + "/起诉状.pdf"));
  EXPECT_FALSE(fs::exists(local("02_庭审材料")));

  // The "+" arrives as "+", the cookies are the service's only.
  bool sawReceipt = false;
  for (auto& r : service.requestsTo("/download_file")) {
    EXPECT_EQ(r.header("cookie"), std::string(TestService::kSessionCookie) + "=" + session);
    EXPECT_EQ(r.header("user-agent"), AppConfig::userAgent());
    if (r.queryValue("path") == receipt) sawReceipt = r.query.find("%2B") != std::string::npos;
  }
  EXPECT_TRUE(sawReceipt);

  auto snap = nlohmann::json::parse(readAll(*MirrorLocation::markerPlace(store->location().root(), kFolder7)));
  EXPECT_EQ(snap["contract_id"], 301);
  EXPECT_EQ(snap["count"], 12);

  // A second run fetches nothing.
  service.clearRequests();
  runToEnd(store->transfers().cacheAll());
  EXPECT_TRUE(service.requestsTo("/download_file").empty());
  for (auto& e : fs::recursive_directory_iterator(store->location().root()))
    EXPECT_FALSE(isTemporary(e.path())) << e.path();

  // Switched off in the settings: nothing at all.
  MirrorConfig off = store->location().config.get();
  off.enabled = false;
  off.save(home.defaults());
  store = makeStore();
  selectAndWait(7);
  const std::string shown = store->activity().progressText.get();
  service.clearRequests();
  runToEnd(store->transfers().cacheAll());
  EXPECT_EQ(store->activity().progressText.get(), shown);
  EXPECT_TRUE(service.requestsTo("/download_file").empty());
}

TEST_F(MirrorStoreTest, TheSyncMarkerIsWrittenOnlyWhenSomethingSynced) {
  selectAndWait(7);
  const fs::path marker = *MirrorLocation::markerPlace(store->location().root(), kFolder7);
  // The downloads go without the session cookie: each one answers the sign-in page.
  cookies.stored = {{"other", "x", "example.org", false}};
  runToEnd(store->transfers().cacheAll());
  EXPECT_EQ(store->activity().progressText.get().rfind("完成，", 0), 0u) << store->activity().progressText.get();
  EXPECT_FALSE(fs::exists(marker)) << "a folder none of whose files arrived is marked as synced";
  EXPECT_EQ(countContaining(logs, "[Quorvel][MIRROR] 全部下载失败，未写入同步标记"), 1);

  // One file failing among others that arrive: the marker is written.
  cookies.stored = {{TestService::kSessionCookie, session, "127.0.0.1", false}};
  setMirrorDownloadOdd(service, std::string(kFolder7) + "/起诉状.pdf", MirrorOdd::notFound);
  runToEnd(store->transfers().cacheAll());
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(countContaining(logs, "未写入同步标记"), 1);
}

// The server's tree has a file named as older clients named their marker, and a file
// replaced by other bytes of the same length: the first is cached as it is and stays the
// server's, the second is found and fetched by the check.
TEST_F(MirrorStoreTest, ServerNamesAreTheServersAndASameSizeChangeIsFetched) {
  const std::string snapshotName = std::string(kFolder7) + "/_本地镜像.json";
  std::string own = R"({"note": "服务器上的文件"})";
  own.resize(2633, ' ');
  keepUploadedFile(service, snapshotName, own);
  auto manifest = nlohmann::json::parse(mirrorManifestJson(7));
  manifest["files"].push_back({{"rel", "_本地镜像.json"}, {"path", snapshotName}, {"size", 2633}, {"mtime", 1767225600}});
  setMirrorManifestReply(service, 7, manifest.dump());
  selectAndWait(7);
  runToEnd(store->transfers().cacheAll());
  EXPECT_EQ(readAll(local("_本地镜像.json")), own);
  runToEnd(store->selection().check());
  EXPECT_EQ(store->activity().progressText.get().rfind("本地与服务器一致", 0), 0u) << store->activity().progressText.get();
  runToEnd(store->transfers().cacheAll());
  EXPECT_EQ(readAll(local("_本地镜像.json")), own);
  EXPECT_FALSE(fs::exists(store->location().root() / "_旧版本")) << "nothing of the server's was replaced";

  // Other bytes of the same length and a newer time on the server.
  const std::string complaint = std::string(kFolder7) + "/起诉状.pdf";
  std::string changed = mirrorFileBytes(complaint);
  ASSERT_FALSE(changed.empty());
  changed.back() = changed.back() == 'x' ? 'y' : 'x';
  keepUploadedFile(service, complaint, changed);
  for (auto& f : manifest["files"])
    if (f["path"] == complaint) f["mtime"] = f["mtime"].get<long long>() + 60;
  setMirrorManifestReply(service, 7, manifest.dump());
  runToEnd(store->selection().check());
  ASSERT_EQ(store->selection().diffs->size(), 1u) << store->activity().progressText.get();
  EXPECT_EQ(store->selection().diffs->front().file.rel, "起诉状.pdf");
  EXPECT_EQ(store->selection().diffs->front().kind, MirrorDiffKind::newer);
  runToEnd(store->transfers().downloadDiffs());
  EXPECT_EQ(readAll(local("起诉状.pdf")), changed);
  EXPECT_TRUE(store->selection().diffs->empty());
}

TEST_F(MirrorStoreTest, OneTransferAtATimeAndBusyUntilTheLastOperationEnds) {
  selectAndWait(7);
  runToEnd(store->selection().check());  // differences a fill could start on
  ASSERT_FALSE(store->selection().diffs->empty());
  service.clearRequests();
  setMirrorDownloadDelay(service, 250);
  spawn(store->transfers().cacheAll());
  ASSERT_TRUE(waitUntil([&] { return store->activity().done.get() >= 1; }, 10000));
  // A list reload meanwhile ends first; the cache still runs and the store says so.
  runToEnd(store->listing().loadNodes());
  EXPECT_TRUE(store->activity().busy.get());
  // A second cache or a fill of differences would write the same files beside it.
  auto second = runToEnd(store->transfers().cacheAll(), 1000);
  EXPECT_TRUE(second->done);
  EXPECT_EQ(countContaining(logs, "已有下载在进行"), 1);
  runToEnd(store->transfers().downloadDiffs(), 1000);
  EXPECT_EQ(countContaining(logs, "已有下载在进行"), 2);
  EXPECT_TRUE(store->activity().busy.get());

  ASSERT_TRUE(waitUntil([&] { return !store->activity().busy.get(); }, 20000));
  EXPECT_EQ(store->activity().progressText.get().rfind("已缓存 7 个文件（", 0), 0u) << store->activity().progressText.get();
  EXPECT_EQ(service.requestsTo("/download_file").size(), 7u);
}

// A file open for editing is skipped, and the footer says so instead of counting it as cached.
TEST_F(MirrorStoreTest, CachingSaysAFileOpenForEditingWasSkippedNotCached) {
  selectAndWait(7);
  const std::string base = std::string(kFolder7) + "/";
  writeNew(local("答辩状（第二稿）.docx"), "my edits in progress");
  world.volume.cache().editing().begin(base + "答辩状（第二稿）.docx");
  service.clearRequests();
  runToEnd(store->transfers().cacheAll());
  world.volume.cache().editing().end(base + "答辩状（第二稿）.docx");
  const std::string said = store->activity().progressText.get();
  EXPECT_EQ(said.rfind("已缓存 6 个文件（", 0), 0u) << said;
  EXPECT_NE(said.find("），1 个正在编辑，已跳过"), std::string::npos) << said;
  EXPECT_EQ(readAll(local("答辩状（第二稿）.docx")), "my edits in progress");
  EXPECT_EQ(service.requestsTo("/download_file").size(), 6u);
}

TEST_F(MirrorStoreTest, OddAnswersFailTheirFileOnlyAndEditedCopiesStay) {
  selectAndWait(7);
  std::string base = std::string(kFolder7) + "/";
  setMirrorDownloadOdd(service, base + "起诉状.pdf", MirrorOdd::notFound);
  setMirrorDownloadOdd(service, base + "庭审提纲.docx", MirrorOdd::noContent);
  setMirrorDownloadOdd(service, base + "办案笔记.txt", MirrorOdd::webPage);
  // A copy the user edits, and one that is simply out of date.
  writeNew(local("答辩状（第二稿）.docx"), "my edits in progress");
  world.volume.cache().editing().begin(base + "答辩状（第二稿）.docx");
  writeNew(local("财产线索清单.xlsx"), "old list");
  fs::last_write_time(local("财产线索清单.xlsx"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 90));
  writeNew(local("办案笔记.txt"), "local notes");

  store->selection().selectAllFolders();
  runToEnd(store->selection().check());
  ASSERT_EQ(store->selection().diffs->size(), 12u);
  runToEnd(store->transfers().downloadDiffs());
  world.volume.cache().editing().end(base + "答辩状（第二稿）.docx");

  EXPECT_FALSE(fs::exists(local("起诉状.pdf")));
  EXPECT_FALSE(fs::exists(local("庭审提纲.docx")));
  EXPECT_EQ(readAll(local("办案笔记.txt")), "local notes");  // a sign-in page replaces nothing
  EXPECT_EQ(readAll(local("答辩状（第二稿）.docx")), "my edits in progress");
  EXPECT_EQ(readAll(local("财产线索清单.xlsx")), mirrorFileBytes(base + "财产线索清单.xlsx"));
  // The replaced copy went to the old versions under its stamped name.
  int backups = 0;
  for (auto& e : fs::recursive_directory_iterator(store->location().root() / "_旧版本")) {
    if (!e.is_regular_file()) continue;
    ++backups;
    EXPECT_EQ(e.path().filename().string().rfind("财产线索清单.", 0), 0u);
    EXPECT_EQ(readAll(e.path()), "old list");
  }
  EXPECT_EQ(backups, 1);
  // The failures stay listed and each left a log line.
  EXPECT_EQ(store->selection().diffs->size(), 4u);
  EXPECT_EQ(store->activity().progressText.get(), "发现 4 个差异（缺 2 / 更新 2）");
  EXPECT_EQ(countContaining(logs, "下载失败"), 4);
  EXPECT_EQ(countContaining(logs, "HTTP 404"), 1);
  EXPECT_EQ(countContaining(logs, "HTTP 204"), 1);
  EXPECT_EQ(countContaining(logs, "返回了网页而不是文件"), 1);
  for (auto& e : fs::recursive_directory_iterator(store->location().root()))
    EXPECT_FALSE(isTemporary(e.path())) << e.path();
}

TEST_F(MirrorStoreTest, AFileOpenedOrChangedWhileItsDownloadRunsStaysAndTheServerCopyLandsBeside) {
  selectAndWait(7);
  const std::string base = std::string(kFolder7) + "/";
  const std::string draft = "答辩状（第二稿）.docx", list = "财产线索清单.xlsx";
  writeNew(local(draft), "draft before");
  writeNew(local(list), "old list");
  setMirrorDownloadOdd(service, base + draft, MirrorOdd::heldMidway);
  setMirrorDownloadOdd(service, base + list, MirrorOdd::heldMidway);
  runToEnd(store->selection().check());
  service.clearRequests();
  auto filling = std::make_shared<Outcome<bool>>();
  spawn(collectOutcome(finishedTask(store->transfers().downloadDiffs()), filling));
  // Each held download is met while its bytes are still coming: the draft is opened
  // for editing, the list is saved by its editor.
  std::set<std::string> met;
  while (met.size() < 2) {
    ASSERT_TRUE(waitUntil([&] { return service.hangingCount() == 1; }, 10000)) << met.size();
    std::string path = service.requestsTo("/download_file").back().queryValue("path").value_or("");
    if (path == base + draft) world.volume.cache().editing().begin(base + draft);
    else if (path == base + list) writeFile(local(list), "my new list");
    else FAIL() << path;
    met.insert(path);
    service.releaseHanging("/download_file");
  }
  ASSERT_TRUE(waitUntil([&] { return filling->done; }, 20000));
  world.volume.cache().editing().end(base + draft);

  EXPECT_EQ(readAll(local(draft)), "draft before");
  EXPECT_EQ(readAll(local(list)), "my new list");
  // The server's copies lie beside them, and nothing of theirs went to the old versions.
  std::map<std::string, std::string> beside;
  for (auto& e : fs::directory_iterator(local(draft).parent_path())) {
    std::string name = e.path().filename().string();
    if (auto at = name.find("（服务器版本 "); at != std::string::npos) beside[name.substr(0, at)] = readAll(e.path());
  }
  EXPECT_EQ(beside["答辩状（第二稿）"], mirrorFileBytes(base + draft));
  EXPECT_EQ(beside["财产线索清单"], mirrorFileBytes(base + list));
  EXPECT_EQ(beside.size(), 2u);
  EXPECT_FALSE(fs::exists(store->location().root() / "_旧版本"));
  // Said once for both.
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().title, "本地文件已保留，两个版本都在");
  EXPECT_NE(dialogs.shown.back().text.find("「" + draft + "」在下载期间被打开编辑或改动过"), std::string::npos);
  EXPECT_NE(dialogs.shown.back().text.find("「" + list + "」在下载期间被打开编辑或改动过"), std::string::npos);
  for (auto& e : fs::recursive_directory_iterator(store->location().root()))
    EXPECT_FALSE(isTemporary(e.path())) << e.path();
}

// A copy the user changed after the mirror placed it is said as a local change, and
// is replaced only when the user says so; a server change alone stays "有更新".
TEST_F(MirrorStoreTest, ALocalChangeIsSaidAsSuchAndAskedAboutBeforeItIsReplaced) {
  selectAndWait(7);
  runToEnd(store->transfers().cacheAll());
  const std::string brief = "起诉状.pdf", serverBrief = std::string(kFolder7) + "/" + brief;
  writeFile(local(brief), "my own changes to the brief");
  runToEnd(store->selection().check());
  ASSERT_EQ(store->selection().diffs->size(), 1u);
  EXPECT_EQ(store->selection().diffs->front().kind, MirrorDiffKind::localChanged);
  EXPECT_EQ(store->activity().progressText.get(), "发现 1 个差异（缺 0 / 更新 0 / 本地改动 1）");

  // Dismissed: the safe choice keeps the local file and fetches nothing.
  service.clearRequests();
  runToEnd(store->transfers().downloadDiffs());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "1 个文件在本地有改动");
  EXPECT_NE(dialogs.shown[0].text.find(brief), std::string::npos) << dialogs.shown[0].text;
  EXPECT_EQ(dialogs.shown[0].buttons, (std::vector<std::string>{"保留本地文件", "覆盖本地改动"}));
  EXPECT_EQ(readAll(local(brief)), "my own changes to the brief");
  EXPECT_TRUE(service.requestsTo("/download_file").empty());
  EXPECT_EQ(store->selection().diffs->size(), 1u);

  // Caching the folders again asks the same and keeps it.
  runToEnd(store->transfers().cacheAll());
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[1].title, "1 个文件在本地有改动");
  EXPECT_NE(store->activity().progressText.get().find("1 个本地有改动，已保留"), std::string::npos)
      << store->activity().progressText.get();
  EXPECT_EQ(readAll(local(brief)), "my own changes to the brief");

  // The server's copy changed as well: both are said.
  auto manifest = nlohmann::json::parse(mirrorManifestJson(7));
  auto changeOnServer = [&](const char* key) {
    for (auto& f : manifest["files"])
      if (f["rel"] == brief) f[key] = f[key].get<long long>() + 1;
    setMirrorManifestReply(service, 7, manifest.dump());
  };
  changeOnServer("mtime");
  runToEnd(store->selection().check());
  ASSERT_EQ(store->selection().diffs->size(), 1u);
  EXPECT_EQ(store->selection().diffs->front().kind, MirrorDiffKind::bothChanged);

  // Replaced when the user says so: the change goes to the old versions.
  dialogs.answer = 1;
  runToEnd(store->transfers().downloadDiffs());
  EXPECT_EQ(readAll(local(brief)), mirrorFileBytes(serverBrief));
  std::vector<std::string> kept;
  for (auto& e : fs::recursive_directory_iterator(store->location().root() / "_旧版本"))
    if (e.is_regular_file()) kept.push_back(readAll(e.path()));
  EXPECT_EQ(kept, std::vector<std::string>{"my own changes to the brief"});
  EXPECT_TRUE(store->selection().diffs->empty());

  // A copy the user did not touch whose server file changed size is an update, fetched without a question.
  changeOnServer("size");
  runToEnd(store->selection().check());
  ASSERT_EQ(store->selection().diffs->size(), 1u);
  EXPECT_EQ(store->selection().diffs->front().kind, MirrorDiffKind::newer);
  const auto asked = dialogs.shown.size();
  runToEnd(store->transfers().downloadDiffs());
  EXPECT_EQ(dialogs.shown.size(), asked);
}

TEST_F(MirrorStoreTest, ALinkedFolderInTheMirrorLeadsNoDownloadOut) {
  selectAndWait(7);
  // The contract's folder in the mirror is a link to a folder of the user's elsewhere
  // (a decoy here), where a file of the same name stands.
  const fs::path decoy = home.root() / "decoy";
  writeNew(decoy / "起诉状.pdf", "the user's own file outside the mirror");
  fs::create_directories(store->location().root() / "案件");
  fs::create_directory_symlink(decoy, store->location().root() / "案件" / "2026");
  runToEnd(store->transfers().cacheAll());
  EXPECT_EQ(readAll(decoy / "起诉状.pdf"), "the user's own file outside the mirror");
  std::vector<std::string> inDecoy;
  for (auto& e : fs::recursive_directory_iterator(decoy)) inDecoy.push_back(e.path().filename().string());
  EXPECT_EQ(inDecoy, std::vector<std::string>{"起诉状.pdf"});
  EXPECT_FALSE(fs::exists(store->location().root() / "_旧版本"));
  EXPECT_GE(countContaining(logs, "是一个链接，不是文件夹"), 1);
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().title, "有文件没有下载到本地镜像");
  EXPECT_NE(dialogs.shown.back().text.find("「2026」是一个链接"), std::string::npos) << dialogs.shown.back().text;
  EXPECT_EQ(store->activity().progressText.get().rfind("完成，", 0), 0u) << store->activity().progressText.get();
}

TEST_F(MirrorStoreTest, AFileBehindALinkedFolderIsNotTheCaseFile) {
  selectAndWait(7);
  // The contract's shared folder is a link to a decoy holding a file of the server
  // file's name and size: its bytes do not pass as the case file.
  const std::string agreement = std::string(kFolder7) + "/00_合同公共材料/委托代理合同.pdf";
  const std::string decoyBytes(mirrorFileBytes(agreement).size(), 'd');
  const fs::path decoy = home.root() / "decoy";
  writeNew(decoy / "委托代理合同.pdf", decoyBytes);
  fs::create_directories(local(""));
  fs::create_directory_symlink(decoy, local("00_合同公共材料"));
  runToEnd(store->selection().check());
  // Both files of the linked folder are differences, the one the decoy matches too.
  std::set<std::string> linked;
  for (const auto& d : store->selection().diffs.get()) {
    if (d.refusal.empty()) continue;
    linked.insert(d.file.rel);
    EXPECT_EQ(d.kind, MirrorDiffKind::missing);
  }
  EXPECT_EQ(linked, (std::set<std::string>{"00_合同公共材料/委托代理合同.pdf", "00_合同公共材料/授权委托书.pdf"}));
  EXPECT_NE(store->activity().progressText.get().find("经过链接，不算本地文件：「00_合同公共材料」是一个链接"),
            std::string::npos)
      << store->activity().progressText.get();

  // Caching the folder counts it as failed, says why, and leaves the decoy as it was.
  runToEnd(store->transfers().cacheAll());
  EXPECT_NE(store->activity().progressText.get().find("失败"), std::string::npos) << store->activity().progressText.get();
  EXPECT_EQ(store->activity().progressText.get().find("可重试"), std::string::npos) << store->activity().progressText.get();
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().title, "有文件没有下载到本地镜像");
  EXPECT_NE(dialogs.shown.back().text.find("「00_合同公共材料」是一个链接"), std::string::npos);
  EXPECT_EQ(readAll(decoy / "委托代理合同.pdf"), decoyBytes);
  EXPECT_EQ(test::entryNames(decoy), std::vector<std::string>{"委托代理合同.pdf"});
}

// A manifest entry whose path lies outside its contract's folder is neither compared
// nor placed, and the user learns it was left out.
TEST_F(MirrorStoreTest, AManifestEntryOutsideItsContractsFolderIsLeftOut) {
  const std::string elsewhere = "user_data/FIRM_demo/案件/2027/起诉状.pdf";
  keepUploadedFile(service, elsewhere, "another contract's file");
  auto manifest = nlohmann::json::parse(mirrorManifestJson(7));
  manifest["files"].push_back({{"rel", "另一份.pdf"}, {"path", elsewhere}, {"size", 23}, {"mtime", 1767225600}});
  setMirrorManifestReply(service, 7, manifest.dump());
  const fs::path other = store->location().root() / "案件" / "2027" / "起诉状.pdf";
  writeNew(other, "the user's file of the other contract");
  selectAndWait(7);
  runToEnd(store->selection().check());
  EXPECT_NE(store->activity().progressText.get().find("清单里有 1 个文件不在本合同目录里，已忽略"), std::string::npos)
      << store->activity().progressText.get();
  for (const auto& d : store->selection().diffs.get()) EXPECT_NE(d.file.path, elsewhere);
  runToEnd(store->transfers().cacheAll());
  EXPECT_NE(store->activity().progressText.get().find("1 个路径无法放到本地，已跳过"), std::string::npos)
      << store->activity().progressText.get();
  EXPECT_EQ(readAll(other), "the user's file of the other contract");
  EXPECT_FALSE(fs::exists(local("另一份.pdf")));
  EXPECT_TRUE(fs::exists(local("起诉状.pdf")));
}

TEST_F(MirrorStoreTest, AFailedFileIsSaidWithItsReasonWhereTheUserCachedIt) {
  selectAndWait(7);
  // The place of a file taken by a folder: the download fails the same way each time.
  fs::create_directories(local("起诉状.pdf") / "x");
  runToEnd(store->transfers().cacheAll());
  EXPECT_NE(store->activity().progressText.get().find("1 个失败（位置上有链接或别的内容，重试也不会成功）"), std::string::npos)
      << store->activity().progressText.get();
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().title, "有文件没有下载到本地镜像");
  EXPECT_NE(dialogs.shown.back().text.find("「起诉状.pdf」："), std::string::npos) << dialogs.shown.back().text;
  EXPECT_NE(dialogs.shown.back().text.find("一个文件夹"), std::string::npos) << dialogs.shown.back().text;
}

TEST_F(MirrorStoreTest, LateManifestForAnotherContractIsDropped) {
  delays["/api/desktop/manifest_contract/7"] = 400;
  store->selection().selectContract(7);
  store->selection().selectContract(9);
  ASSERT_TRUE(waitUntil([&] { return !store->selection().folders->empty(); }, 5000));
  // The late answer for 7 comes and is dropped.
  ASSERT_TRUE(waitUntil([&] { return countContaining(logs, "丢弃过期清单 7") == 1; }, 5000));
  std::vector<std::string> names;
  for (auto& f : store->selection().folders.get()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"01_尽调材料", "02_合同审查"}));
  EXPECT_EQ(store->activity().progressText.get().rfind("青禾数码采购合同审查", 0), 0u);
  EXPECT_EQ(store->selection().selectedContract.get(), 9);
}

TEST_F(MirrorStoreTest, ASignOutForgetsTheListsAndWhatIsStillBeingRead) {
  AccountOwner owner(home.defaults());
  owner.signedInAs("墨衡律师事务所:张律师");
  store->followAccount(owner);
  runToEnd(store->listing().loadNodes());
  selectAndWait(7);
  // A list read and a check under way when the account signs out apply nothing.
  delays["/api/desktop/nodes"] = 400;
  delays["/api/desktop/manifest_contract/7"] = 400;
  spawn(store->listing().loadNodes());
  spawn(store->selection().check());
  runMainLoopUntil([] { return false; }, 100);
  owner.signedOut();
  ASSERT_TRUE(waitUntil([&] { return !store->activity().busy.get(); }, 10000));
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_TRUE(store->listing().contracts->empty());
  EXPECT_TRUE(store->listing().clients->empty());
  EXPECT_FALSE(store->selection().selectedContract.get());
  EXPECT_TRUE(store->selection().folders->empty());
  EXPECT_TRUE(store->selection().diffs->empty());
  EXPECT_EQ(store->activity().progressText.get(), "");
  EXPECT_FALSE(store->activity().lastError.get());
  EXPECT_FALSE(store->activity().contractFailure.get());
}

// 张律师's list read answers only once the cookie names 李律师: it is kept nowhere, and
// nothing of the contract 张律师 checked stays for 李律师, nor comes back with 张律师.
TEST_F(MirrorStoreTest, AListOfTheLastAccountAnsweringAfterAChangeIsKeptNowhere) {
  AccountOwner owner(home.defaults());
  owner.signedInAs("墨衡律师事务所:张律师");
  store->followAccount(owner);
  selectAndWait(7);
  runToEnd(store->selection().check());
  ASSERT_FALSE(store->selection().diffs->empty());
  ASSERT_EQ(store->selection().diffsFolder(), kFolder7);

  delays["/api/desktop/nodes"] = 400;
  bool answered = false;
  spawn([](std::shared_ptr<MirrorStore> s, bool& done) -> Task<void> {
    co_await s->listing().loadNodes();
    done = true;
  }(store, answered));
  runMainLoopUntil([] { return false; }, 100);
  owner.signedInAs("墨衡律师事务所:李律师");
  ASSERT_TRUE(waitUntil([&] { return answered; }, 10000));
  EXPECT_EQ(countContaining(logs, "丢弃读到的合同列表"), 1);
  EXPECT_TRUE(store->listing().contracts->empty());
  EXPECT_TRUE(store->listing().clients->empty());
  EXPECT_FALSE(store->selection().selectedContract.get());
  EXPECT_TRUE(store->selection().folders->empty());
  EXPECT_TRUE(store->selection().diffs->empty());
  EXPECT_EQ(store->selection().diffsFolder(), "");

  // 李律师's own read is his; 张律师 signed in again starts from nothing.
  delays.clear();
  runToEnd(store->listing().loadNodes());
  EXPECT_FALSE(store->listing().contracts->empty());
  owner.signedInAs("墨衡律师事务所:张律师");
  EXPECT_TRUE(store->listing().contracts->empty());
  EXPECT_EQ(store->selection().diffsFolder(), "");
}

TEST_F(MirrorStoreTest, OldVersionsArePrunedByTheLaterOfFileTimeAndStamp) {
  ScopedTimeZone tz("Asia/Shanghai");
  auto now = std::chrono::system_clock::from_time_t(1796783400);  // 2026-12-09 10:30 local
  world.clock.set(now);
  fs::path dir = store->location().root() / "_旧版本";
  auto put = [&](const std::string& name, int daysOld, size_t bytes) {
    writeNew(dir / name, std::string(bytes, 'x'));
    FileOps::setModificationTime(dir / name, now - std::chrono::hours(24 * daysOld));
  };
  put("old-backed-up-today.20261209-101500.pdf", 200, 10);  // an old file replaced today
  put("stale.20261020-090000.pdf", 50, 20);
  put("no-stamp.docx", 40, 30);
  put("recent.20261201-090000.pdf", 8, 40);
  put(".hidden", 400, 1);
  EXPECT_EQ(store->maintenance().oldVersionInfo(), (MirrorStore::Counts{4, 100}));

  runToEnd(store->maintenance().atLaunch());
  EXPECT_TRUE(fs::exists(dir / "old-backed-up-today.20261209-101500.pdf"));
  EXPECT_TRUE(fs::exists(dir / "recent.20261201-090000.pdf"));
  EXPECT_FALSE(fs::exists(dir / "stale.20261020-090000.pdf"));
  // Not a name the client gives an old copy: kept, and said.
  EXPECT_TRUE(fs::exists(dir / "no-stamp.docx"));
  EXPECT_EQ(countContaining(logs, "旧版本清理跳过 1 项：no-stamp.docx（不是墨衡台留下的文件）"), 1);
  auto audit = readAll(AppConfig::dataDir() / "upload-audit.jsonl");
  auto record = nlohmann::json::parse(audit.substr(0, audit.find('\n')));
  EXPECT_EQ(record["action"], "prune-old-versions");
  EXPECT_EQ(record["older_than_days"], 30);
  EXPECT_EQ(record["removed"], 1);
  EXPECT_EQ(record["bytes"], 20);
  EXPECT_EQ(record["skipped"], 1);

  // Clearing asks first; "取消" keeps everything.
  dialogs.answer = 1;
  auto kept = runToEnd(store->maintenance().clearOldVersions(true));
  EXPECT_EQ(*kept->value, (MirrorStore::Counts{}));
  EXPECT_EQ(dialogs.shown.back().title, "清空所有旧版本？");
  EXPECT_EQ(dialogs.shown.back().text, "3 个文件，共 80 字节。\n这些是覆盖/回传前的备份，清掉就找不回来了。");
  dialogs.answer = 0;
  auto cleared = runToEnd(store->maintenance().clearOldVersions(true));
  EXPECT_EQ(*cleared->value, (MirrorStore::Counts{3, 80}));
  EXPECT_FALSE(fs::exists(dir));
  size_t asked = dialogs.shown.size();
  runToEnd(store->maintenance().clearOldVersions(true));
  EXPECT_EQ(dialogs.shown.size(), asked);  // nothing left: no question
}

TEST_F(MirrorStoreTest, AHugeKeepAgeKeepsEveryBackupAndAFolderKeptWholeGoesByItsStamp) {
  ScopedTimeZone tz("Asia/Shanghai");
  auto now = std::chrono::system_clock::from_time_t(1796783400);  // 2026-12-09 10:30 local
  world.clock.set(now);
  fs::path dir = store->location().root() / "_旧版本";
  auto put = [&](const fs::path& rel, int daysOld) {
    writeNew(dir / rel, "kept");
    FileOps::setModificationTime(dir / rel, now - std::chrono::hours(24 * daysOld));
  };
  put("stale.20200101-090000.pdf", 2000);
  put("no-stamp.docx", 400);
  // A folder an older client backed up whole today; its case files carry the service's times.
  put(fs::path("证据材料.20261209-101500") / "证据一.pdf", 400);
  put(fs::path("证据材料.20261209-101500") / "卷二" / "笔录.docx", 900);

  MirrorConfig c = store->location().config.get();
  c.keepOldDays = 999999;
  c.save(home.defaults());
  store = makeStore();
  runToEnd(store->maintenance().atLaunch());
  EXPECT_EQ(store->maintenance().oldVersionInfo().count, 4);
  EXPECT_EQ(countContaining(logs, "视为永久保留"), 1);

  c.keepOldDays = 30;
  c.save(home.defaults());
  store = makeStore();
  runToEnd(store->maintenance().atLaunch());
  EXPECT_FALSE(fs::exists(dir / "stale.20200101-090000.pdf"));
  EXPECT_TRUE(fs::exists(dir / "no-stamp.docx"));
  EXPECT_TRUE(fs::exists(dir / "证据材料.20261209-101500" / "证据一.pdf"));
  EXPECT_TRUE(fs::exists(dir / "证据材料.20261209-101500" / "卷二" / "笔录.docx"));
}

TEST_F(MirrorStoreTest, AStartWithALinkedOldVersionFolderDeletesNothingOutside) {
  ScopedTimeZone tz("Asia/Shanghai");
  auto now = std::chrono::system_clock::from_time_t(1796783400);  // 2026-12-09 10:30 local
  world.clock.set(now);
  const fs::path decoy = home.root() / "decoy";
  auto old = [&](const fs::path& p, const std::string& bytes) {
    writeNew(p, bytes);
    FileOps::setModificationTime(p, now - std::chrono::hours(24 * 400));
  };
  old(decoy / "重要合同.pdf", "contract");
  old(decoy / "2025年归档" / "判决书原件.pdf", "judgment");
  old(decoy / "合同.20250101-090000.pdf", "an old copy's name, but outside the copy");
  fs::create_directories(store->location().root());
  fs::create_directory_symlink(decoy, store->location().root() / "_旧版本");

  runToEnd(store->maintenance().atLaunch());
  EXPECT_EQ(readAll(decoy / "重要合同.pdf"), "contract");
  EXPECT_EQ(readAll(decoy / "2025年归档" / "判决书原件.pdf"), "judgment");
  EXPECT_EQ(readAll(decoy / "合同.20250101-090000.pdf"), "an old copy's name, but outside the copy");
  // Said once, where the user sees it and in the log.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "旧版本没有清理");
  EXPECT_NE(dialogs.shown[0].text.find("「_旧版本」是一个链接"), std::string::npos) << dialogs.shown[0].text;
  EXPECT_EQ(countContaining(logs, "旧版本没有清理"), 1);
  EXPECT_EQ(store->maintenance().oldVersionInfo(), (MirrorStore::Counts{}));

  // A real folder: only the client's own old copies go; a foreign file and a link inside
  // stay, and what was skipped is named.
  fs::remove(store->location().root() / "_旧版本");
  const fs::path dir = store->location().root() / "_旧版本";
  old(dir / "合同.20250101-090000.pdf", "ours");
  old(dir / "重要合同.pdf", "put here by the user");
  fs::create_directory_symlink(decoy / "2025年归档", dir / "归档");
  runToEnd(store->maintenance().atLaunch());
  EXPECT_FALSE(fs::exists(dir / "合同.20250101-090000.pdf"));
  EXPECT_EQ(readAll(dir / "重要合同.pdf"), "put here by the user");
  EXPECT_EQ(readAll(decoy / "2025年归档" / "判决书原件.pdf"), "judgment");
  EXPECT_EQ(countContaining(logs, "旧版本清理跳过 2 项"), 1);
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

// A mirror folder that is itself a link is taken where it really is, once: the
// clean-up and the caching work there, never where the link leads later, and a link
// put in the real folder's place later is refused like one below it.
TEST_F(MirrorStoreTest, AMirrorFolderThatIsALinkIsUsedWhereItReallyIsAndNoLaterLinkIsFollowed) {
  ScopedTimeZone tz("Asia/Shanghai");
  auto now = std::chrono::system_clock::from_time_t(1796783400);  // 2026-12-09 10:30 local
  world.clock.set(now);
  auto old = [&](const fs::path& p, const std::string& bytes) {
    writeNew(p, bytes);
    FileOps::setModificationTime(p, now - std::chrono::hours(24 * 400));
  };
  const fs::path real = home.root() / "大盘" / "镜像";
  const fs::path spelled = home.root() / "镜像链接";
  fs::create_directories(real);
  fs::create_directory_symlink(real, spelled);
  MirrorConfig c = MirrorConfig::load(home.defaults());
  c.rootPath = spelled.string();
  c.save(home.defaults());
  store = makeStore();
  EXPECT_EQ(store->location().root(), fs::canonical(real));
  EXPECT_EQ(countContaining(logs, "经过链接，实际位置：" + fs::canonical(real).string()), 1);

  // The link now leads elsewhere: the store keeps to the folder it found.
  const fs::path decoy = home.root() / "decoy";
  old(decoy / "_旧版本" / "合同.20250101-090000.pdf", "outside the copy");
  old(real / "_旧版本" / "合同.20250101-090000.pdf", "ours");
  fs::remove(spelled);
  fs::create_directory_symlink(decoy, spelled);
  EXPECT_EQ(runToEnd(store->maintenance().pruneOldVersions(30))->value->count, 1);
  EXPECT_FALSE(fs::exists(real / "_旧版本" / "合同.20250101-090000.pdf"));
  EXPECT_EQ(readAll(decoy / "_旧版本" / "合同.20250101-090000.pdf"), "outside the copy");
  selectAndWait(7);
  runToEnd(store->transfers().cacheAll());
  EXPECT_TRUE(fs::exists(real / "案件" / "2026" / "起诉状.pdf"));
  EXPECT_EQ(test::entryNames(decoy), std::vector<std::string>{"_旧版本"});

  // The real folder replaced by a link: nothing is removed or written through it.
  fs::rename(real, home.root() / "大盘" / "搬走了");
  fs::create_directory_symlink(decoy, real);
  dialogs.shown.clear();
  EXPECT_EQ(runToEnd(store->maintenance().pruneOldVersions(30))->value->count, 0);
  EXPECT_EQ(readAll(decoy / "_旧版本" / "合同.20250101-090000.pdf"), "outside the copy");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].text.find("「镜像」是一个链接"), std::string::npos) << dialogs.shown[0].text;
  runToEnd(store->transfers().cacheAll());
  EXPECT_EQ(test::entryNames(decoy), std::vector<std::string>{"_旧版本"});
}

// A refusal a retry cannot change (a name too long for the disk) is not counted as
// worth a retry; it is said with its file.
TEST_F(MirrorStoreTest, ANameTheDiskCannotHoldIsCountedAsAFailureARetryCannotChange) {
  std::string longName;
  for (int i = 0; i < 90; ++i) longName += "长";
  longName += ".pdf";  // 274 bytes: more than a name may hold
  const std::string serverPath = std::string(kFolder7) + "/" + longName;
  keepUploadedFile(service, serverPath, "long");
  auto manifest = nlohmann::json::parse(mirrorManifestJson(7));
  manifest["files"].push_back({{"rel", longName}, {"path", serverPath}, {"size", 4}, {"mtime", 1767225600}});
  setMirrorManifestReply(service, 7, manifest.dump());
  selectAndWait(7);
  runToEnd(store->transfers().cacheAll());
  const std::string said = store->activity().progressText.get();
  EXPECT_EQ(said.find("可重试"), std::string::npos) << said;
  EXPECT_NE(said.find("1 个失败（文件名无法在本地使用，重试也不会成功）"), std::string::npos) << said;
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_NE(dialogs.shown.back().text.find("「" + longName + "」"), std::string::npos) << dialogs.shown.back().text;
  EXPECT_TRUE(fs::exists(local("起诉状.pdf")));
}

TEST_F(MirrorStoreTest, AStartSweepsTheLeftoversOfAKilledRunOnly) {
  const auto earlier = std::chrono::system_clock::now() - std::chrono::hours(1);
  auto put = [&](const fs::path& p, const std::string& bytes) {
    writeNew(p, bytes);
    FileOps::setModificationTime(p, earlier);
  };
  const fs::path caseDir = store->location().root() / "案件" / "2026";
  // A transfer killed midway leaves its temporary file and its record behind.
  PlacementClaims& claims = store->location().volume().cache().claims();
  fs::path partial;
  {
    auto begun = FilePlacement::begin(&claims, store->location().root(), caseDir / "起诉状.pdf", true);
    ASSERT_TRUE(begun.ok());
    ASSERT_TRUE(begun.value()->writeTemporary("partial of a killed transfer").ok());
    partial = caseDir / begun.value()->temporaryPath().filename();
    fs::copy_file(partial, home.root() / "kept-partial");
    fs::copy(claims.journal(), home.root() / "kept-journal");
  }
  ASSERT_FALSE(fs::exists(partial));
  fs::rename(home.root() / "kept-partial", partial);
  fs::remove_all(claims.journal());
  fs::rename(home.root() / "kept-journal", claims.journal());
  FileOps::setModificationTime(partial, earlier);
  for (const auto& e : fs::directory_iterator(claims.journal())) FileOps::setModificationTime(e.path(), earlier);
  // A file of the server's with a name like a temporary one: not recorded, so not ours.
  put(caseDir / ".qv-k3x9a0bz", "the server's file");
  put(caseDir / ".qv-notes.txt", "the user's hidden file");
  const fs::path decoy = home.root() / "decoy";
  put(decoy / ".qv-abcdefgh", "a partial-looking file outside the copy");
  fs::create_directory_symlink(decoy, caseDir / "链接");
  const fs::path engine = xdg::cacheHome() / "Quorvel" / "下载中";
  fs::create_directories(engine / "aB3dE9");
  fs::create_directories(engine / "Zq81Lm");
  put(engine / "Zq81Lm" / "download", "half a download");
  FileOps::setModificationTime(engine / "aB3dE9", earlier);
  FileOps::setModificationTime(engine / "Zq81Lm", earlier);
  store = makeStore();  // a new run
  // A transfer of this run already writing: its partial stays.
  writeNew(caseDir / ".qv-running1", "being written now");

  runToEnd(store->maintenance().atLaunch());
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::is_empty(claims.journal()));
  EXPECT_EQ(readAll(caseDir / ".qv-k3x9a0bz"), "the server's file");
  EXPECT_TRUE(fs::exists(caseDir / ".qv-running1"));
  EXPECT_TRUE(fs::exists(caseDir / ".qv-notes.txt"));
  EXPECT_EQ(readAll(decoy / ".qv-abcdefgh"), "a partial-looking file outside the copy");
  EXPECT_FALSE(fs::exists(engine / "aB3dE9"));
  EXPECT_FALSE(fs::exists(engine / "Zq81Lm"));
  EXPECT_TRUE(fs::is_directory(engine));
}

TEST_F(MirrorStoreTest, UploadSendsPathThenFileAndJudgesTheAnswer) {
  fs::path f = home.root() / "答辩状 \"终稿\".docx";
  writeFile(f, std::string("PK\0\r\nbytes", 10));
  std::string serverPath = std::string(kFolder7) + "/答辩状（第二稿）.docx";
  auto out = runToEnd(store->transfers().uploadFile(serverPath, f));
  ASSERT_TRUE(out->value) << errorOf(*out).message;
  EXPECT_EQ((*out->value)["ok"], true);
  EXPECT_EQ((*out->value)["replaced"], true);
  EXPECT_EQ((*out->value)["size"], 10);

  auto reqs = service.requestsTo("/api/desktop/upload");
  ASSERT_EQ(reqs.size(), 1u);
  std::string type = reqs[0].header("content-type");
  std::string boundary = type.substr(type.find("boundary=") + 9);
  EXPECT_EQ(boundary.size(), 47u);
  EXPECT_EQ(boundary.rfind("----Quorvel", 0), 0u);
  std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n" + serverPath +
                         "\r\n--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"答辩状 %22终稿%22.docx\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\n" +
                         std::string("PK\0\r\nbytes", 10) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(reqs[0].body, expected);
  EXPECT_EQ(reqs[0].header("cookie"), std::string(TestService::kSessionCookie) + "=" + session);
  EXPECT_EQ(countContaining(logs, "[UPLOAD] HTTP 200 {"), 1);

  // Signed out: the service's refusal with its status.
  service.invalidateSessions();
  auto refused = runToEnd(store->transfers().uploadFile(serverPath, f));
  EXPECT_EQ(errorOf(*refused).domain, "Upload");
  EXPECT_EQ(errorOf(*refused).code, 401);
  EXPECT_EQ(errorOf(*refused).message, "未登录");
  // A file that cannot be read sends nothing.
  service.clearRequests();
  auto missing = runToEnd(store->transfers().uploadFile(serverPath, home.root() / "nope.pdf"));
  EXPECT_TRUE(missing->exception);
  EXPECT_TRUE(service.requestsTo("/api/desktop/upload").empty());
}

TEST_F(MirrorStoreTest, MountedVolumeOwnershipAndTheVolumeQuestion) {
  fs::path volume = home.root() / "volume";
  fs::create_directories(volume);
  home.defaults().set(CasePaths::kRootOverrideKey, volume.string());
  runToEnd(store->listing().loadNodes());
  ASSERT_TRUE(store->location().accessMode().mounted);

  // The first contract's folder is not on this volume: another account's.
  runToEnd(store->location().verifyMount());
  EXPECT_TRUE(store->location().mountMismatch.get());
  EXPECT_EQ(store->location().mountCheckNote.get(), "卷宗盘里找不到本账号的案件目录 —— 可能挂的是另一个账号");
  fs::create_directories(volume / "案件" / "2026");
  runToEnd(store->location().verifyMount());
  EXPECT_FALSE(store->location().mountMismatch.get());
  EXPECT_EQ(store->location().mountCheckNote.get(), "卷宗盘与当前账号一致");

  store->location().refreshVolume();
  store->location().refreshVolume();
  EXPECT_EQ(store->location().volumeRevision.get(), 2);
  EXPECT_EQ(store->activity().progressText.get(), "卷宗盘已连接：" + volume.string());

  // Caching while mounted asks first; "不用了" downloads nothing.
  selectAndWait(7);
  dialogs.answer = 0;
  runToEnd(store->transfers().cacheAll());
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().title, "卷宗盘已挂载，不需要缓存");
  EXPECT_EQ(dialogs.shown.back().buttons, (std::vector<std::string>{"不用了", "仍要缓存一份"}));
  EXPECT_EQ(store->activity().progressText.get(), "卷宗盘已挂载，直接打开即可");
  EXPECT_TRUE(service.requestsTo("/download_file").empty());
  EXPECT_FALSE(store->activity().busy.get());
  home.defaults().remove(CasePaths::kRootOverrideKey);
}

TEST_F(MirrorStoreTest, ALargeSelectionAsksAboutItsSizeBeforeAnythingElse) {
  fs::path volume = home.root() / "volume";
  fs::create_directories(volume);
  home.defaults().set(CasePaths::kRootOverrideKey, volume.string());
  setMirrorManifestReply(service, 7,
                         R"({"ok":true,"proc":{"id":301,"name":"张三诉李四"},"kind":"contract",)"
                         R"("folder":"user_data/FIRM_demo/案件/2026","count":1,"total":3000000000,"files":[)"
                         R"({"rel":"卷宗扫描.zip","path":"user_data/FIRM_demo/案件/2026/卷宗扫描.zip","size":3000000000,"mtime":0}]})");
  selectAndWait(7);
  dialogs.answer = 1;  // "取消"
  runToEnd(store->transfers().cacheAll());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "这次缓存比较大");
  EXPECT_EQ(dialogs.shown[0].text.rfind("《张三诉李四》已勾选 1/1 个目录，1 个文件，共 3 GB。\n本地磁盘剩余 ", 0), 0u)
      << dialogs.shown[0].text;
  EXPECT_EQ(store->activity().progressText.get(), "已取消（没有下载）");
  EXPECT_TRUE(service.requestsTo("/download_file").empty());
  home.defaults().remove(CasePaths::kRootOverrideKey);
}

// A read still under way when its last holder lets the store go: the store stays
// until the chain ends, then goes.
TEST_F(MirrorStoreTest, AChainStillRunningKeepsTheStoreUntilItEnds) {
  delays["/api/desktop/nodes"] = 300;
  spawn(store->listing().loadNodes());
  std::weak_ptr<MirrorStore> weak = store;
  store.reset();
  EXPECT_FALSE(weak.expired());
  ASSERT_TRUE(waitUntil([&] { return weak.expired(); }, 10000));
}

// A store shows its preset until the service is read; the folder the user picks is
// saved and the shown contract read again; a volume note reaches the status line.
TEST_F(MirrorStoreTest, APresetTheChosenRootAndAVolumeNote) {
  MirrorStore::Preset shown;
  shown.contracts = {{5, "HT-示例", 1, 1}};
  shown.selectedContract = 5;
  shown.folders = {{"00_示例", 2, 2000}, {"01_示例", 1, 500}};
  shown.selectedFolders = {"00_示例"};
  shown.diffs = {MirrorDiff{}};
  shown.progressText = "示例状态";
  auto sample = MirrorStore::create(world.mirror(), std::make_shared<MirrorWorkspace>(),
                                    [this](const std::string& path) { return read(path); }, shown);
  EXPECT_EQ(sample->listing().contracts.get(), shown.contracts);
  EXPECT_EQ(sample->selection().selectedContract.get(), 5);
  EXPECT_EQ(sample->selection().selectedFoldersBytes(), 2000);
  EXPECT_EQ(sample->selection().diffs->size(), 1u);
  EXPECT_EQ(sample->activity().progressText.get(), "示例状态");
  sample->selection().selectAllFolders();
  EXPECT_EQ(sample->selection().selectedFoldersBytes(), 2500);

  runToEnd(sample->listing().loadNodes());
  EXPECT_EQ(sample->listing().contracts->front().no, "HT-2026-007");

  sample->selection().selectContract(7);
  ASSERT_TRUE(waitUntil([&] { return sample->selection().folders->size() == 5; }, 10000));
  const fs::path picked = home.root() / "另选的镜像";
  sample->chooseRoot(picked);
  EXPECT_EQ(sample->location().root(), picked);
  EXPECT_EQ(MirrorConfig::load(home.defaults()).rootPath, picked.string());
  EXPECT_TRUE(sample->selection().diffs->empty());
  ASSERT_TRUE(waitUntil([&] { return sample->activity().progressText->find("服务器 12 个文件") != std::string::npos; },
                        10000));
  EXPECT_EQ(sample->selection().selectedContract.get(), 7);

  const int revision = sample->location().volumeRevision.get();
  sample->volumeChanged("已连接卷宗盘：/mnt/x");
  EXPECT_EQ(sample->location().volumeRevision.get(), revision + 1);
  EXPECT_EQ(sample->activity().progressText.get(), "已连接卷宗盘：/mnt/x");
}
