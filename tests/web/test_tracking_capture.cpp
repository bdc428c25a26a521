// The off-screen capture and the courier lookup against the test service's search
// pages: each page kind's answer, the snapshot's height, one answer on time-out and
// failure, and no cookie of the signed-in workspace reaching the search page.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "TestServiceTracking.h"
#include "base/MainQueue.h"
#include "base/WorkerPool.h"
#include "core/AppConfig.h"
#include "features/tracking/TrackingQuery.h"
#include "platform/UserDefaults.h"
#include "web/OffscreenCapture.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// Each completion bumps calls, so a test can tell a missing answer (0) from a doubled one (2); the
// image stays null when the capture ends without a snapshot.
struct Shot {
  int calls = 0;
  GObjectPtr<GdkTexture> image;
  std::string text;
};

// Each test either drives OffscreenCaptures directly for raw snapshots and page text, or runs
// TrackingQuery against the test service's search pages for a judged answer.
class TrackingCaptureTest : public ServiceTabFixture {
 protected:
  // lookup writes the search base into defaults, so it is removed here to keep one test's service
  // address from reaching the next test.
  void TearDown() override {
    defaults.remove(TrackingQuery::kSearchBaseKey);
    ServiceTabFixture::TearDown();
  }

  // Owned by the fixture: the CapturesEndUnansweredWithTheirOwner test shows that when an owner
  // goes, its unfinished captures end with no answer.
  OffscreenCaptures captures;
  // A lookup as the client runs it; without a manual confirmer undecided pages are
  // answered as judged.
  TrackingQuery tracking{defaults, false};

  // settle and timeout are in seconds, as the waits below assume (a 1.0 time-out passed by a 2000
  // ms wait); the Shot is returned at once and fills in only while the main loop runs.
  std::shared_ptr<Shot> capture(const std::string& url, double settle = 0.3, double timeout = 20,
                                std::optional<std::string> js = std::nullopt) {
    auto shot = std::make_shared<Shot>();
    // The completion holds its own copy of the shared pointer, so the Shot lives as long as the
    // callback does.
    captures.capture(url, settle, timeout, std::move(js), [shot](GObjectPtr<GdkTexture> image, std::string text) {
      ++shot->calls;
      shot->image = std::move(image);
      shot->text = std::move(text);
    });
    return shot;
  }

  // Points TrackingQuery at the test service, then pumps the main loop until the single answer
  // arrives; on a time-out it returns an empty object, so the checks that follow fail instead of
  // throwing.
  nlohmann::json lookup(const std::string& number, unsigned ms = 30000) {
    defaults.set(TrackingQuery::kSearchBaseKey, service.baseUrl());
    std::optional<nlohmann::json> answer;
    int calls = 0;
    tracking.query(number, [&](nlohmann::json a) {
      ++calls;
      answer = std::move(a);
    });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, ms));
    // Checked at the moment of the first answer only; a second call arriving later would not be
    // seen here.
    EXPECT_EQ(calls, 1);
    return answer.value_or(nlohmann::json::object());
  }
};

// A TCP port that accepts connections and never answers.
struct SilentPort {
  // The listener is bound but never accepts, so the kernel completes the TCP handshake and the
  // client then waits for bytes that never come.
  GSocketListener* listener = g_socket_listener_new();
  // With null arguments the listener takes any free port on all addresses; the number is read back
  // here for the URL.
  unsigned port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
  ~SilentPort() {
    g_socket_listener_close(listener);
    g_object_unref(listener);
  }
};

}  // namespace

// Both pages are captured at once, so the test also shows two captures running side by side
// without mixing their answers.
TEST_F(TrackingCaptureTest, SnapshotHasMeasuredHeightAndPageText) {
  auto tall = capture(service.url("/s?wd=DL1001"));
  auto shortPage = capture(service.url("/s?wd=TR1002"));
  ASSERT_TRUE(waitUntil([&] { return tall->calls && shortPage->calls; }, 20000));
  ASSERT_TRUE(tall->image);
  // The width is fixed; only the height follows the page.
  EXPECT_EQ(gdk_texture_get_width(tall->image), OffscreenCapture::kWidth);
  // The page's body is about 2500 pixels high: shot whole, not at the window's 900.
  EXPECT_GT(gdk_texture_get_height(tall->image), 2400);
  // A tall page is shot whole, but never past kMaxHeight.
  EXPECT_LE(gdk_texture_get_height(tall->image), OffscreenCapture::kMaxHeight);
  EXPECT_NE(tall->text.find("快件已签收"), std::string::npos);
  // Failure markers are appended after a newline and a bracket, as in "\n[timeout]"; their absence
  // means a normal capture.
  EXPECT_EQ(tall->text.find("\n["), std::string::npos);
  ASSERT_TRUE(shortPage->image);
  // A page shorter than the window keeps the window's height and is not shrunk to its body.
  EXPECT_EQ(gdk_texture_get_height(shortPage->image), OffscreenCapture::kHeight);
  EXPECT_EQ(captures.activeCount(), 0u);
  EXPECT_EQ(logCount("[SHOT] ok"), 2);
}

TEST_F(TrackingCaptureTest, NeverFinishingPageEndsOnceWithTimeout) {
  SilentPort silent;
  // A 1.5 s time-out against a port that never answers.
  auto shot = capture("http://127.0.0.1:" + std::to_string(silent.port) + "/s?wd=1", 0.3, 1.5);
  ASSERT_TRUE(waitUntil([&] { return shot->calls > 0; }, 8000));
  // Keeps the loop running a second longer, so a late second completion would show in calls.
  runMainLoopUntil([] { return false; }, 1000);
  EXPECT_EQ(shot->calls, 1);
  EXPECT_FALSE(shot->image);
  // On a time-out the text is just the marker, with no page text before it.
  EXPECT_EQ(shot->text, "\n[timeout]");
  EXPECT_EQ(logCount("[SHOT] timeout 文字=0 字 图=无"), 1);
  EXPECT_EQ(captures.activeCount(), 0u);

  // A host that refuses: the navigation fails before any content.
  GSocketListener* l = g_socket_listener_new();
  // Take a free port and close it straight away, so nothing listens there and the connection is
  // refused.
  unsigned closed = g_socket_listener_add_any_inet_port(l, nullptr, nullptr);
  g_socket_listener_close(l);
  g_object_unref(l);
  auto refused = capture("http://127.0.0.1:" + std::to_string(closed) + "/", 0.3, 10);
  ASSERT_TRUE(waitUntil([&] { return refused->calls > 0; }, 10000));
  // The marker is followed by the load error's reason, so only its prefix is checked.
  EXPECT_NE(refused->text.find("\n[provisional-fail: "), std::string::npos);
  EXPECT_FALSE(refused->image);
}

// Captures still running when their owner goes end without an answer and leave no
// window behind.
TEST_F(TrackingCaptureTest, CapturesEndUnansweredWithTheirOwner) {
  SilentPort silent;
  // Each running capture holds a toplevel window; the count is compared before, during and after.
  const guint windowsBefore = g_list_model_get_n_items(gtk_window_get_toplevels());
  auto owner = std::make_unique<OffscreenCaptures>();
  int calls = 0;
  owner->capture("http://127.0.0.1:" + std::to_string(silent.port) + "/s?wd=2", 0.3, 1.0, std::nullopt,
                 [&calls](GObjectPtr<GdkTexture>, std::string) { ++calls; });
  ASSERT_EQ(owner->activeCount(), 1u);
  EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), windowsBefore + 1);
  // Destroy the owner while the capture is still waiting on the silent port.
  owner.reset();
  runMainLoopUntil([] { return false; }, 2000);  // past the capture's time-out
  EXPECT_EQ(calls, 0);
  // Not even the time-out line is logged once the owner is gone.
  EXPECT_EQ(logCount("[SHOT]"), 0);
  EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), windowsBefore);
}

TEST_F(TrackingCaptureTest, CaptureCarriesNoCookieOfTheSignedInService) {
  // The session cookie now sits in the workspace's store; the capture must not send it.
  signIn();
  model = services->makeBrowserModel();
  auto tab = model->activeTab();
  show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/dashboard"));  // the workspace is signed in
  // Drops the workspace's own requests, so only the capture's requests to /s are checked.
  service.clearRequests();
  auto shot = capture(service.url("/s?wd=TR2001"));
  ASSERT_TRUE(waitUntil([&] { return shot->calls > 0; }, 20000));
  auto requests = service.requestsTo("/s");
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) {
    EXPECT_FALSE(r.cookie(TestService::kSessionCookie).has_value());
    EXPECT_EQ(r.header("user-agent"), OffscreenCapture::kUserAgent);
  }
}

TEST_F(TrackingCaptureTest, DeliveredPageAnswersWithEvidence) {
  // The number is trimmed of spaces and newlines before use, as tracking_no shows.
  auto answer = lookup("  DL3001 \n");
  EXPECT_EQ(answer["status"], "ok");
  EXPECT_EQ(answer["msg"], std::string("已查到签收（") + kTrackingSignTime + "） · " + kTrackingSigner);
  EXPECT_EQ(answer["tracking_no"], "DL3001");
  EXPECT_EQ(answer["source"], "百度");
  // The source URL is the search base with the number as the wd query.
  EXPECT_EQ(answer["sourceUrl"], service.url("/s?wd=DL3001"));
  EXPECT_EQ(answer["shotBase64"].get<std::string>().rfind("data:image/png;base64,iVBOR", 0), 0u);
  fs::path png = answer["shotPath"].get<std::string>();
  EXPECT_EQ(png.parent_path(), AppConfig::downloadDir());
  EXPECT_TRUE(fs::exists(png));
  // The JSON record sits beside the PNG under the same stem.
  fs::path record = png;
  record.replace_extension("json");
  std::ifstream in(record);
  auto json = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(json["file"], png.filename().string());
  EXPECT_EQ(json["tracking_no"], "DL3001");
  EXPECT_TRUE(logged("[TRACK] 自动查到签收 DL3001"));
}

// The evidence's file is written and flushed on a worker: the main loop does not wait
// for the disk.
TEST_F(TrackingCaptureTest, EvidenceIsWrittenOffTheMainThread) {
  // A single worker, so the save has exactly one other thread to run on.
  WorkerPool workers{1};
  TrackingQuery offMain{defaults, false, false, &workers};
  // Written from whichever thread logs, hence atomic; -1 means the line never came, 1 the main
  // thread, 0 another.
  std::atomic<int> savedOnMain{-1};
  setLogSink([&savedOnMain](const std::string& line) {
    if (line.find("[TRACK] 截图已存") != std::string::npos) savedOnMain = isMainThread() ? 1 : 0;
  });
  defaults.set(TrackingQuery::kSearchBaseKey, service.baseUrl());
  std::optional<nlohmann::json> answer;
  offMain.query("DL3001", [&](nlohmann::json a) { answer = std::move(a); });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
  EXPECT_EQ(savedOnMain.load(), 0);
  ASSERT_TRUE(answer->contains("shotPath"));
  EXPECT_TRUE(fs::exists(answer->at("shotPath").get<std::string>()));
}

// The evidence is named by the second: a lookup never replaces a file under its name,
// nor writes through a link planted there, and each image keeps its own record.
TEST_F(TrackingCaptureTest, EvidenceTakesANameOfItsOwn) {
  const fs::path folder = AppConfig::downloadDir();
  fs::create_directories(folder);
  writeFile(folder / "victim.txt", "not yours");
  auto now = std::chrono::system_clock::now();
  std::vector<fs::path> planted;
  // Plants a link and a record for every second from 2 before to 89 after now, so whichever second
  // the two lookups fall in, its plain name is already taken.
  for (int s = -2; s < 90; ++s) {
    fs::path png = folder / TrackingJudge::evidenceFileName("DL3001", now + std::chrono::seconds(s));
    fs::path record = png;
    record.replace_extension("json");
    fs::create_symlink(folder / "victim.txt", png);
    writeFile(record, "an earlier record");
    planted.push_back(record);
  }
  auto first = lookup("DL3001");
  auto second = lookup("DL3001");
  ASSERT_EQ(first["status"], "ok");
  ASSERT_TRUE(first.contains("shotPath") && second.contains("shotPath"));
  fs::path a = first["shotPath"].get<std::string>(), b = second["shotPath"].get<std::string>();
  EXPECT_NE(a, b);
  // Each image must be a real file starting with the PNG signature, under a name carrying " (",
  // which shows a planted name was passed over.
  for (const fs::path& png : {a, b}) {
    EXPECT_EQ(png.parent_path(), folder);
    EXPECT_FALSE(fs::is_symlink(png)) << png;
    EXPECT_EQ(readAll(png).rfind("\x89PNG", 0), 0u) << png;
    EXPECT_NE(png.filename().string().find(" ("), std::string::npos) << "a planted name was taken: " << png;
    fs::path record = png;
    record.replace_extension("json");
    auto json = nlohmann::json::parse(readAll(record), nullptr, false);
    EXPECT_EQ(json["file"], png.filename().string()) << record;
  }
  // Neither the link's target nor any planted record may have been written through.
  EXPECT_EQ(readAll(folder / "victim.txt"), "not yours");
  for (const auto& record : planted) EXPECT_EQ(readAll(record), "an earlier record");
}

TEST_F(TrackingCaptureTest, EachPageKindGivesItsAnswer) {
  // The second argument true makes undecided pages answer as judged, without a confirmer.
  TrackingQuery diagnostic(defaults, true);  // undecided pages answer directly
  defaults.set(TrackingQuery::kSearchBaseKey, service.baseUrl());
  std::map<std::string, nlohmann::json> answers;
  // Two waves: seven pages at once could outlast the capture's own time limit on a
  // loaded machine.
  for (auto wave : {std::vector<std::string>{"RT4001", "COD4002", "CLK4003", "VFY4004"},
                    std::vector<std::string>{"SLW4005", "ERR4006", "NOPE4007"}}) {
    // Counts accumulate across waves, so each wave waits for its own numbers on top of the earlier
    // ones.
    const size_t expected = answers.size() + wave.size();
    for (const std::string& no : wave)
      diagnostic.query(no, [&answers, no](nlohmann::json a) { answers[no] = std::move(a); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == expected; }, 40000));
  }
  EXPECT_EQ(answers["RT4001"]["status"], "abnormal");
  EXPECT_EQ(answers["COD4002"]["msg"], "在途，尚未签收");  // a collection amount is no delivery
  EXPECT_EQ(answers["CLK4003"]["status"], "ok");           // after the page's own "查询"
  EXPECT_EQ(answers["VFY4004"]["msg"], "页面要求验证或查无结果，需要人工核对");
  EXPECT_EQ(answers["SLW4005"]["status"], "ok");
  EXPECT_EQ(answers["ERR4006"]["msg"], "页面没有给出签收信息");
  EXPECT_EQ(answers["NOPE4007"]["msg"], "页面要求验证或查无结果，需要人工核对");
  // Only a delivered answer carries a saved file.
  EXPECT_FALSE(answers["RT4001"].contains("shotPath"));
  // The CLK page needs its own query button clicked; this log shows the capture did so.
  EXPECT_TRUE(logged("[SHOT] 触发查询：clicked:查询"));
}

TEST_F(TrackingCaptureTest, UndecidedPageGoesToThePerson) {
  nlohmann::json seed;
  // The confirmer gets the judged answer as its seed together with the page URL; whatever it
  // passes to done becomes the lookup's answer.
  tracking.setManualConfirmer([&](const std::string&, const std::string& url, nlohmann::json s,
                                  TrackingQuery::Completion done) {
    seed = s;
    EXPECT_EQ(url, service.url("/s?wd=TR5001"));
    nlohmann::json a = s;
    a["status"] = "ok";
    done(a);
  });
  auto answer = lookup("TR5001");
  EXPECT_EQ(seed["msg"], "在途，尚未签收");
  EXPECT_EQ(answer["status"], "ok");
  // An empty number answers at once, without loading anything.
  service.clearRequests();
  std::optional<nlohmann::json> empty;
  // The answer comes synchronously: it is checked right after the call, with no loop pumped.
  tracking.query(" \n ", [&](nlohmann::json a) { empty = a; });
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ((*empty)["msg"], "单号为空");
  EXPECT_TRUE(service.requestsTo("/s").empty());
}

TEST_F(TrackingCaptureTest, EvidenceThatCannotBeWrittenNamesNoFile) {
  // A 4 by 4 RGBA image, 4 bytes per pixel, so 64 bytes in all and a stride of 16.
  std::vector<guchar> pixels(4 * 4 * 4, 0xff);
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  // The texture takes its own reference to the bytes, so this one is dropped at once.
  auto texture = GObjectPtr<GdkTexture>::adopt(gdk_memory_texture_new(4, 4, GDK_MEMORY_R8G8B8A8, bytes, 16));
  g_bytes_unref(bytes);

  nlohmann::json saved;
  // A number holding "../" still yields a file inside the download folder.
  TrackingQuery::attachEvidence(saved, texture.get(), "../SF/1", "百度");
  fs::path png = saved["shotPath"].get<std::string>();
  EXPECT_EQ(png.parent_path(), AppConfig::downloadDir());  // the number cannot leave the folder
  EXPECT_TRUE(fs::exists(png));

  // The download folder's place taken by a file: the PNG cannot be written.
  fs::path folder = AppConfig::downloadDir();
  // A regular file now sits where the download folder should be, so the PNG cannot be written.
  fs::remove_all(folder);
  std::ofstream(folder) << "x";
  nlohmann::json failed;
  TrackingQuery::attachEvidence(failed, texture.get(), "SF2", "百度");
  // The inline image survives a failed save; only the path is left out.
  EXPECT_EQ(failed["shotBase64"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_FALSE(failed.contains("shotPath"));
  EXPECT_TRUE(logged("[TRACK] 本地留存失败"));
  // Removes the blocking file, so later tests can recreate the folder.
  fs::remove(folder);
}

TEST_F(TrackingCaptureTest, HugePageIsCappedInHeightAndText) {
  // 9000 pixels of height and 8000 characters of text, both past the caps checked below.
  std::string html = "<html><body style='margin:0'><div style='height:9000px'>" + std::string(8000, 'x') +
                     "</div></body></html>";
  auto shot = std::make_shared<Shot>();
  captures.captureHtml(html, 0.2, 20, std::nullopt, [shot](GObjectPtr<GdkTexture> image, std::string text) {
    ++shot->calls;
    shot->image = std::move(image);
    shot->text = std::move(text);
  });
  ASSERT_TRUE(waitUntil([&] { return shot->calls > 0; }, 20000));
  ASSERT_TRUE(shot->image);
  EXPECT_EQ(gdk_texture_get_height(shot->image), OffscreenCapture::kMaxHeight);
  // The text is cut to its first 6000 characters, with no marker appended.
  EXPECT_EQ(shot->text, std::string(6000, 'x'));
}
