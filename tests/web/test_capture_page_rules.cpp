// The client's views of a third party's page (the hidden page of an off-screen capture,
// the manual confirmation window): whatever the page asks beyond showing itself (a
// file, a window, a permission, a page elsewhere) is refused and said, and the capture
// or the window still answers once.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "fakes/RecordingDesktop.h"
#include "ui/tracking/TrackingWindow.h"
#include "web/OffscreenCapture.h"

#include <webkit/webkit.h>

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

struct Shot {
  int calls = 0;
  bool image = false;
  std::string text;
};

class CapturePageTest : public ServiceTabFixture {
 protected:
  OffscreenCaptures captures;

  std::shared_ptr<Shot> capture(const std::string& url, std::optional<std::string> js = std::nullopt) {
    auto shot = std::make_shared<Shot>();
    captures.capture(url, 0.5, 20, std::move(js), [shot](GObjectPtr<GdkTexture> image, std::string text) {
      ++shot->calls;
      shot->image = static_cast<bool>(image);
      shot->text = std::move(text);
    });
    return shot;
  }

  // A file of that name anywhere the engine could have saved one: the case's home
  // (the engine's fall-back) and the desktop's download and documents folders.
  static bool savedAnywhere(const std::string& name) {
    std::vector<fs::path> roots{g_get_home_dir()};
    for (auto dir : {G_USER_DIRECTORY_DOWNLOAD, G_USER_DIRECTORY_DOCUMENTS})
      if (const char* d = g_get_user_special_dir(dir)) roots.emplace_back(d);
    for (const auto& root : roots) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
           !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(name) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

TEST_F(CapturePageTest, NoFileOfThePageIsEverSaved) {
  service.setRoute("/capture/receipt", [](const RecordedRequest&) {
    Reply r = Reply::text("%PDF-1.4 waybill receipt");
    r.contentType = "application/pdf";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"receipt-7731.pdf\"");
    return r;
  });
  service.setRoute("/capture/bundle.bin", [](const RecordedRequest&) {
    Reply r = Reply::text("binary");
    r.contentType = "application/octet-stream";
    return r;
  });
  service.setRoute("/capture/page", [](const RecordedRequest&) {
    return Reply::html(
        "<html><body><p>查询结果：运输中</p><a id=\"get\" href=\"/capture/bundle.bin\" download></a>"
        "<script>document.getElementById('get').click();</script></body></html>");
  });

  // A reply that is an attachment: nothing to show, nothing saved.
  auto receipt = capture(service.url("/capture/receipt"));
  ASSERT_TRUE(waitUntil([&] { return receipt->calls > 0; }, 20000));
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不下载：" + service.url("/capture/receipt")));

  // A page that starts a download of its own: cancelled, the page is still shot.
  auto page = capture(service.url("/capture/page"));
  ASSERT_TRUE(waitUntil([&] { return page->calls > 0; }, 20000));
  EXPECT_TRUE(page->image);
  EXPECT_EQ(page->text.rfind("查询结果：运输中", 0), 0u) << page->text;
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不下载：" + service.url("/capture/bundle.bin")));

  // Long enough for a download that was let through to land.
  EXPECT_FALSE(waitUntil([] { return savedAnywhere("receipt-7731") || savedAnywhere("bundle"); }, 3000));
  runMainLoopUntil([] { return false; }, 500);
  EXPECT_EQ(receipt->calls, 1);
  EXPECT_EQ(page->calls, 1);
  EXPECT_EQ(captures.activeCount(), 0u);
}

TEST_F(CapturePageTest, ThePageGetsNoWindowNoPermissionAndNoOtherKindOfPage) {
  service.setRoute("/capture/pushy", [](const RecordedRequest&) {
    return Reply::html(
        "<html><body><p id=\"out\">快件已签收</p></body></html>");
  });
  service.setRoute("/capture/popup", [](const RecordedRequest&) { return Reply::html("<p>popup</p>"); });
  // The pre-script runs as the user would act: a permission, a new window, then a
  // page elsewhere.
  std::string js = "navigator.geolocation.getCurrentPosition(function () {}, function () {});"
                   "window.open(" + nlohmann::json(service.url("/capture/popup")).dump() + ");"
                   "location.href = 'quorvel://proceeding/1';"
                   "'ok'";
  auto shot = capture(service.url("/capture/pushy"), js);
  ASSERT_TRUE(waitUntil([&] { return shot->calls > 0; }, 30000));
  EXPECT_EQ(shot->text, "快件已签收");
  EXPECT_TRUE(shot->image);
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不打开新窗口：" + service.url("/capture/popup")));
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不打开：quorvel://proceeding/1"));
  EXPECT_TRUE(logged("[Quorvel][SHOT] 拒绝权限请求：WebKitGeolocationPermissionRequest"));
  EXPECT_TRUE(service.requestsTo("/capture/popup").empty());
}

// The confirmation window shows the same courier site to a person: a reply that is an
// attachment, a page that moves to one and a page that starts a download save nothing
// anywhere, the log says each, and the window tells the person what was refused. A
// window the page opens by itself goes nowhere, one the person opens goes to the
// browser; the window still answers once.
TEST_F(CapturePageTest, TheConfirmationWindowSavesNothingOfTheCourierSite) {
  auto attachment = [](const std::string& name) {
    return [name](const RecordedRequest&) {
      Reply r = Reply::text("%PDF-1.4 waybill " + name);
      r.contentType = "application/pdf";
      r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
      return r;
    };
  };
  service.setRoute("/courier/receipt", attachment("receipt-5512.pdf"));
  service.setRoute("/courier/statement", attachment("statement-5513.pdf"));
  service.setRoute("/courier/bundle.bin", [](const RecordedRequest&) {
    Reply r = Reply::text("binary");
    r.contentType = "application/octet-stream";
    return r;
  });
  service.setRoute("/courier/moves", [](const RecordedRequest&) {
    return Reply::html("<html><body><p>正在跳转</p><script>location.href = '/courier/statement';</script></body></html>");
  });
  service.setRoute("/courier/pushy", [](const RecordedRequest&) {
    return Reply::html(
        "<html><body><p>快件运输中</p><a id=\"get\" href=\"/courier/bundle.bin\" download></a>"
        "<script>document.getElementById('get').click(); window.open('/courier/popup');</script></body></html>");
  });

  RecordingDesktop desktop;
  TrackingWindows windows{desktop};
  int answers = 0;
  auto open = [&](const std::string& no, const std::string& path) {
    return windows.open(no, service.url(path), nlohmann::json{{"status", "unknown"}},
                        [&](nlohmann::json) { ++answers; });
  };
  struct Case {
    std::string no, path, refused;
  };
  for (const Case& c : {Case{"SF5512", "/courier/receipt", "/courier/receipt"},
                        Case{"SF5513", "/courier/moves", "/courier/statement"},
                        Case{"SF5514", "/courier/pushy", "/courier/bundle.bin"}}) {
    SCOPED_TRACE(c.path);
    auto w = open(c.no, c.path);
    EXPECT_TRUE(waitUntil([&] { return logged("[Quorvel][TRACK] 不下载：" + service.url(c.refused)); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return w->refusal().get_visible(); }, 5000));
    EXPECT_NE(w->refusal().get_text().raw().find("已拒绝这个网页的下载"), std::string::npos) << w->refusal().get_text();
  }
  EXPECT_NE(windows.active()->refusal().get_text().raw().find("bundle.bin"), std::string::npos);
  // New windows the person opens (a script run from here counts as theirs): a web page
  // goes to the browser, the client's own link does not.
  const std::string elsewhere = service.url("/courier/elsewhere");
  const std::string js = "window.open(" + nlohmann::json(elsewhere).dump() + "); window.open('quorvel://proceeding/1');";
  webkit_web_view_evaluate_javascript(windows.active()->webView(), js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  EXPECT_TRUE(waitUntil([&] { return logged("[Quorvel][TRACK] 不打开新窗口：quorvel://proceeding/1"); }, 5000));
  EXPECT_EQ(desktop.opened, std::vector<std::string>{elsewhere});

  // Long enough for a download that was let through to land.
  EXPECT_FALSE(waitUntil(
      [] { return savedAnywhere("receipt-5512") || savedAnywhere("statement-5513") || savedAnywhere("bundle"); },
      3000));
  // The page's own window.open goes nowhere.
  EXPECT_TRUE(service.requestsTo("/courier/popup").empty());
  EXPECT_TRUE(service.requestsTo("/courier/elsewhere").empty());
  windows.active()->cancel();
  EXPECT_TRUE(waitUntil([&] { return answers == 3; }, 5000)) << answers;  // two replaced windows and the cancelled one
}

namespace {
// A courier page whose button asks for full screen and writes how the page's promise
// ended, and whether an element is full screen.
std::string fullscreenPage() {
  return "<html><body><p>快件运输中</p><button id=\"fs\">全屏查看</button><p id=\"out\"></p><script>"
         "function said(t) { document.title = document.getElementById('out').textContent = t; }"
         "function ask() {"
         "  try { return Promise.resolve(document.documentElement.requestFullscreen()); }"
         "  catch (e) { return Promise.reject(e); }"
         "}"
         "document.getElementById('fs').onclick = function () {"
         "  ask().then(function () { said('granted ' + String(document.fullscreenElement)); },"
         "             function () { said('rejected ' + String(document.fullscreenElement || null)); });"
         "};</script></body></html>";
}
}  // namespace

// Full screen is refused by the engine: the button's promise rejects and no element is
// shown full screen, in the window and the hidden page alike; cancelling or replacing
// the window afterwards, or while its page still loads, leaves the client running.
TEST_F(CapturePageTest, FullScreenIsRefusedAndTheWindowGoesSafelyInAnyState) {
  service.setRoute("/courier/fullscreen", [](const RecordedRequest&) { return Reply::html(fullscreenPage()); });
  service.setRoute("/courier/slow", [](const RecordedRequest&) {
    Reply r = Reply::html(fullscreenPage());
    r.delayMs = 3000;
    return r;
  });
  RecordingDesktop desktop;
  TrackingWindows windows{desktop};
  int answers = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto w = windows.open("SF66" + std::to_string(round), service.url("/courier/fullscreen"),
                          nlohmann::json{{"status", "unknown"}}, [&](nlohmann::json) { ++answers; });
    WebKitWebView* view = w->webView();
    ASSERT_TRUE(waitUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }, 15000));
    // A script run from here counts as the person's click.
    webkit_web_view_evaluate_javascript(view, "document.getElementById('fs').click();", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return std::string(webkit_web_view_get_title(view) ?: "").size() > 0; }, 10000));
    EXPECT_EQ(std::string(webkit_web_view_get_title(view)), "rejected null");
    // Cancelled in the first round; replaced by the next lookup, its page still loading, after.
    if (round == 0) w->cancel();
    auto next = windows.open("SF67" + std::to_string(round), service.url("/courier/slow"),
                             nlohmann::json{{"status", "unknown"}}, [&](nlohmann::json) { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return webkit_web_view_is_loading(next->webView()); }, 5000));
    next->cancel();
    // The first window answered when it was cancelled or replaced, the second now.
    EXPECT_TRUE(waitUntil([&] { return answers == 2 * (round + 1); }, 5000)) << answers;
  }
  EXPECT_EQ(answers, 6);

  // The hidden page: its promise rejects too.
  auto shot = capture(service.url("/courier/fullscreen"), "document.getElementById('fs').click(); 'ok'");
  ASSERT_TRUE(waitUntil([&] { return shot->calls > 0; }, 30000));
  EXPECT_NE(shot->text.find("rejected null"), std::string::npos) << shot->text;
}

// The page's alert, confirm and prompt are closed at once: the page goes on, in the
// hidden page and in the window alike.
TEST_F(CapturePageTest, PageDialogsOfCourierPagesAreClosedAtOnce) {
  service.setRoute("/courier/asks", [](const RecordedRequest&) {
    return Reply::html(
        "<html><body><p id=\"out\">查询中</p><script>"
        "function ask() { alert('请先关注公众号'); var c = confirm('继续？'); var p = prompt('验证码', '1234');"
        "  document.getElementById('out').textContent = document.title = '已签收 ' + c + ' ' + p; }"
        "ask();</script></body></html>");
  });
  auto shot = capture(service.url("/courier/asks"));
  ASSERT_TRUE(waitUntil([&] { return shot->calls > 0; }, 40000));
  EXPECT_EQ(shot->text, "已签收 false null");
  EXPECT_TRUE(logged("[Quorvel][SHOT] 不显示网页对话框"));

  RecordingDesktop desktop;
  TrackingWindows windows{desktop};
  auto w = windows.open("SF6801", service.url("/courier/asks"), nlohmann::json{{"status", "unknown"}},
                        [](nlohmann::json) {});
  EXPECT_TRUE(waitUntil(
      [&] { return std::string(webkit_web_view_get_title(w->webView()) ?: "") == "已签收 false null"; }, 20000));
  w->cancel();
}
