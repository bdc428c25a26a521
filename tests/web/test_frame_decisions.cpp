// Web decisions made by who asks: a download by the frame that started it, a message by
// the document that sent it, a navigation by what it leads to; and what a tab's
// download that breaks off tells the user.
#include <gtest/gtest.h>

#include <gdk/x11/gdkx.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "core/AppConfig.h"
#include "fakes/FakeDialogs.h"
#include "web/TabController.h"
#include "web/WebEngine.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

Reply attachment(const std::string& name, const std::string& bytes, const std::string& type = "application/pdf") {
  Reply r;
  r.contentType = type;
  r.body = bytes;
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
  return r;
}

// A service page at `path` framing `frame` (`style`: the frame's), then `more`.
void serveFramed(TestService& service, const std::string& path, const std::string& frame, const std::string& style,
                 const std::string& more = "") {
  const std::string page = "<html><head><title>嵌入 · 墨衡台</title></head><body style=\"margin:0\"><iframe src=\"" +
                           frame + "\" style=\"" + style + "\"></iframe>" + more + "</body></html>";
  service.setRoute(path, [page](const RecordedRequest&) { return Reply::html(page); });
}

class FrameDecisionTest : public ServiceTabFixture {
 protected:
  FrameDecisionTest() { parts.dialogs = &dialogs; }

  // Signed in, a tab on `path` shown and loaded.
  WebHarness& openTab(const std::string& path) {
    tab = openSignedInTab(path);
    return *harnesses.back();
  }

  FakeDialogs dialogs;
  std::shared_ptr<BrowserTab> tab;
};

}  // namespace

TEST_F(FrameDecisionTest, ATabDownloadThatBreaksOffIsSaidOverItsWindowAndRetried) {
  const std::string bytes(64 * 1024, 'x');
  int asked = 0;
  service.setRoute("/download/flaky", [&](const RecordedRequest&) {
    Reply r = attachment("判决书.pdf", asked == 0 ? bytes.substr(0, 1000) : bytes);
    if (asked++ == 0) r.declaredLength = bytes.size();  // the connection drops mid-way
    return r;
  });
  auto& h = openTab("/dashboard");
  const fs::path dir = AppConfig::downloadDir();
  dialogs.answer = 0;  // 重试
  model->loadInActive("/download/flaky");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + (dir / "判决书.pdf").string()); }, 20000));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "下载失败");
  EXPECT_EQ(dialogs.shown[0].buttons, (std::vector<std::string>{"重试", "好"}));
  EXPECT_NE(dialogs.shown[0].text.find("「判决书.pdf」没有下载完：网络连接中断"), std::string::npos)
      << dialogs.shown[0].text;
  EXPECT_EQ(dialogs.shown[0].owner.handle, static_cast<const void*>(h.view()));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(readAll(dir / "判决书.pdf"), bytes);
}

// A form posting to the service in a new window is sent whole, in the tab.
TEST_F(FrameDecisionTest, APostFormToANewWindowKeepsItsMethodAndData) {
  service.setRoute("/form-blank", [](const RecordedRequest&) {
    return Reply::html(
        "<html><head><title>表单 · 墨衡台</title></head><body>"
        "<form id=\"f\" method=\"post\" action=\"/posted\" target=\"_blank\">"
        "<input name=\"note\" value=\"甲 乙+丙&amp;丁\"><button id=\"go\">提交</button></form>"
        "<form id=\"g\" method=\"post\" action=\"/posted?second=1\" target=\"_blank\">"
        "<input name=\"note\" value=\"第二份\"></form></body></html>");
  });
  service.setRoute("/posted", [](const RecordedRequest& r) {
    return Reply::html("<html><head><title>已提交 · 墨衡台</title></head><body>" + r.method + "</body></html>");
  });
  auto& h = openTab("/form-blank");
  const size_t tabs = model->tabs()->size();
  h.run("document.getElementById('go').click();");
  ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("/posted").empty(); }, 10000));
  auto first = service.requestsTo("/posted").front();
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.formValue("note"), "甲 乙+丙&丁");
  ASSERT_TRUE(waitLoaded(tab, "/posted"));

  // A script's submit() too.
  ASSERT_TRUE(h.loadURI(service.url("/form-blank")));
  h.run("document.getElementById('g').submit();");
  ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/posted").size() == 2; }, 10000));
  auto second = service.requestsTo("/posted").back();
  EXPECT_EQ(second.method, "POST");
  EXPECT_EQ(second.formValue("note"), "第二份");
  h.pump(500);
  EXPECT_EQ(model->tabs()->size(), tabs);
}

// A frame of another site inside a service page saves nothing, however it starts a
// download (its own attachment as a frame's page, a link with "download", a blob, a
// move to an attachment), and the user is told; the service's own page still downloads.
TEST_F(FrameDecisionTest, AnotherSitesFrameSavesNothingAndTheServicesPageStillDownloads) {
  TestService other;
  other.start();
  other.setRoute("/hweb-frame-src.pdf", [](const RecordedRequest&) { return attachment("hweb-frame-src.pdf", "%PDF-1.4"); });
  other.setRoute("/hweb-frame-nav.sh", [](const RecordedRequest&) {
    return attachment("hweb-frame-nav.sh", "#!/bin/sh\n", "application/x-sh");
  });
  other.setRoute("/hweb-frame-link.exe", [](const RecordedRequest&) {
    Reply r = Reply::text("MZ");
    r.contentType = "application/octet-stream";
    return r;
  });
  other.setRoute("/frame", [](const RecordedRequest&) {
    return Reply::html(
        "<p>广告</p><iframe src=\"/hweb-frame-src.pdf\"></iframe><iframe id=\"n\" src=\"about:blank\"></iframe>"
        "<a id=\"l\" href=\"/hweb-frame-link.exe\" download=\"hweb-frame-link.exe\">l</a><script>"
        "document.getElementById('l').click();"
        "var b = document.createElement('a');"
        "b.href = URL.createObjectURL(new Blob(['[Desktop Entry]'], {type: 'application/octet-stream'}));"
        "b.download = 'hweb-frame-blob.desktop'; document.body.appendChild(b); b.click();"
        "document.getElementById('n').src = '/hweb-frame-nav.sh';</script>");
  });
  const std::string foreign = "http://localhost:" + std::to_string(other.port());
  serveFramed(service, "/framed-downloads", foreign + "/frame", "", "<a id=\"own\" href=\"/download/attachment\">报告</a>");
  const fs::path dir = AppConfig::downloadDir();
  auto& h = openTab("/framed-downloads");
  ASSERT_TRUE(waitUntil([&] { return logCount("[Quorvel][TAB] 不下载其他网站的文件：") >= 3; }, 15000))
      << logCount("[Quorvel][TAB] 不下载其他网站的文件：");
  EXPECT_TRUE(logged("不下载其他网站的文件：" + foreign + "/hweb-frame-src.pdf（来自 " + foreign + "）"));
  EXPECT_TRUE(logged("不下载其他网站的文件：" + foreign + "/hweb-frame-nav.sh（来自 " + foreign + "）"));
  EXPECT_TRUE(logged("不下载其他网站的文件：blob:" + foreign + "/"));
  ASSERT_FALSE(dialogs.shown.empty());
  for (const auto& shown : dialogs.shown) {
    EXPECT_EQ(shown.title, "已拒绝下载");
    EXPECT_NE(shown.text.find("页面里另一个网站（" + foreign + "）的内容要保存文件，已拒绝"), std::string::npos);
    EXPECT_EQ(shown.owner.handle, static_cast<const void*>(h.view()));
  }

  // The service's own link still downloads, as before.
  h.run("document.getElementById('own').click();");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + (dir / "报告.pdf").string()); }, 15000));
  EXPECT_EQ(tab->currentPath.get(), "/framed-downloads");
  // And the tab's own load of an address the service moved to a file.
  service.setRoute("/download/moved", [&](const RecordedRequest&) { return Reply::redirect(service.url("/download/attachment")); });
  model->loadInActive("/download/moved");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + (dir / "报告-1.pdf").string()); }, 15000));
  EXPECT_EQ(entryNames(dir), (std::vector<std::string>{"报告-1.pdf", "报告.pdf"}));
}

namespace {
// Puts `uri` into the tab's view past the tab's own policy and the engine's filter, as a
// page of another site that came in some other way would stand there.
bool forceIntoTab(ServiceTabFixture& f, const std::shared_ptr<BrowserTab>& tab, WebHarness& h, const std::string& uri) {
  auto* controller = dynamic_cast<TabController*>(tab->controller());
  const auto mask = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
  const guint decidePolicy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  if (g_signal_handlers_block_matched(h.view(), mask, decidePolicy, 0, nullptr, nullptr, controller) != 1u) return false;
  webkit_user_content_manager_remove_all_filters(webkit_web_view_get_user_content_manager(h.view()));
  // The view's page may still hold the filter for one more load: that one is stopped.
  for (int i = 0; i < 3 && h.evalText("return location.href;") != uri; ++i) {
    webkit_web_view_load_uri(h.view(), uri.c_str());
    waitUntil([&] { return !webkit_web_view_is_loading(h.view()) && !tab->isLoading.get(); }, 5000);
  }
  g_signal_handlers_unblock_matched(h.view(), mask, decidePolicy, 0, nullptr, nullptr, controller);
  (void)f;
  return h.evalText("return location.href;") == uri;
}
}  // namespace

// Messages are judged by the document that sent them: another site's page that goes to
// the service while it posts has none of them honoured, though they arrive while the
// tab already shows (or loads) the service's page.
TEST_F(FrameDecisionTest, MessagesOfAPageLeavingForTheServiceStayItsOwn) {
  TestService other;
  other.start();
  other.setRoute("/page", [](const RecordedRequest&) { return Reply::html("<html><body><p>其他网站</p></body></html>"); });
  service.setRoute("/slow-dashboard", [](const RecordedRequest&) {
    Reply r = Reply::html("<html><head><title>工作台 · 墨衡台</title></head><body><p>工作台</p></body></html>");
    r.delayMs = 1500;
    return r;
  });
  auto& h = openTab("/dashboard");
  ASSERT_TRUE(waitUntil([&] { return !model->account().navItems->empty(); }, 10000));
  const auto items = model->account().navItems.get();
  // Another site: the service's page comes in a process of its own while the other
  // page's process still posts.
  const std::string foreign = "http://localhost:" + std::to_string(other.port()) + "/page";
  ASSERT_TRUE(forceIntoTab(*this, tab, h, foreign));
  h.run("setInterval(function () {"
        "  var m = window.webkit.messageHandlers;"
        "  for (var i = 0; i < 20; ++i) m.bridge.postMessage({id: 'p' + i, cmd: 'testkey'});"
        "  m.nav.postMessage(JSON.stringify([{title: '假菜单', path: '/fake'}]));"
        "}, 0);"
        "location.href = " + nlohmann::json(service.url("/slow-dashboard")).dump() + ";");
  ASSERT_TRUE(waitLoaded(tab, "/slow-dashboard"));
  EXPECT_TRUE(waitUntil([&] { return logCount("[Quorvel][BRIDGE] 丢弃来自非服务页面的 bridge 消息：" + foreign) > 0; }, 5000));
  // Nothing the other page's process still posts is heard meanwhile.
  h.pump(500);
  EXPECT_EQ(logCount("[Quorvel][BRIDGE] testkey"), 0);
  EXPECT_EQ(model->account().navItems.get(), items);
}

// Another site's frame that sends the tab to a page it made (a blob of its own, here a
// sign-in form) with a real click: the tab keeps the service's page.
TEST_F(FrameDecisionTest, AFramesBlobNeverTakesTheTabsPlace) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  TestService other;
  other.start();
  other.setRoute("/blob-frame", [](const RecordedRequest&) {
    return Reply::html(
        "<html><body style=\"margin:0\"><a id=\"go\" target=\"_top\" "
        "style=\"display:block;width:400px;height:200px;background:#c00\">登录</a><script>"
        "document.getElementById('go').href = URL.createObjectURL(new Blob("
        "['<title>墨衡台</title><input type=password>'], {type: 'text/html'}));</script></body></html>");
  });
  const std::string foreign = "http://localhost:" + std::to_string(other.port());
  serveFramed(service, "/framed-blob", foreign + "/blob-frame", "position:absolute;left:0;top:0;width:400px;height:200px;border:0");
  auto& h = openTab("/framed-blob");
  ASSERT_TRUE(other.waitForRequest("/blob-frame", 10000));
  h.pump(500);
  // A real click in the frame's link, delivered by the X server.
  ASSERT_TRUE(h.clickAt(100, 50));
  ASSERT_TRUE(waitUntil([&] { return logged("[Quorvel][NAV] 已拦截：其他网站的页面不在标签页内打开 blob:" + foreign + "/"); },
                        10000));
  h.pump(500);
  EXPECT_EQ(*tab->controller()->currentURL(), service.url("/framed-blob"));
  EXPECT_EQ(h.evalText("return String(document.querySelectorAll('input[type=password]').length);"), "0");
  EXPECT_EQ(tab->currentPath.get(), "/framed-blob");
}

namespace {
// The engine's filter of other sites' loads is compiled only once the case lets it (a
// slow start).
class HeldNavigationTest : public FrameDecisionTest {
 protected:
  HeldNavigationTest() {
    parts.beforeNavigationFilter = [this]() -> Task<void> {
      while (!filterMayCompile) co_await sleepFor(10);
    };
  }
  bool filterMayCompile = false;
};
}  // namespace

// A redirect to another site, held while the filter is compiled, still ends in its
// outcome (handed to the browser, never requested here) when the page opens a new
// window meanwhile and the engine gives the held load up.
TEST_F(HeldNavigationTest, AHeldRedirectEndsInItsOutcomeWhenThePageOpensANewWindowMeanwhile) {
  TestService other;
  other.start();
  other.setRoute("/once", [](const RecordedRequest&) { return Reply::html("<p>一次性链接</p>"); });
  service.setRoute("/away", [&](const RecordedRequest&) { return Reply::redirect(other.url("/once?from=redirect")); });
  auto& h = openTab("/dashboard");
  ASSERT_FALSE(services->webEngine().stopsOtherSitesBeforeRequest());
  h.run("location.href = '/away';");
  ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("/away").empty(); }, 10000));
  h.pump(500);
  h.run("var a = document.createElement('a'); a.href = '/cases'; a.target = '_blank';"
        "document.body.appendChild(a); a.click();");
  h.pump(500);
  EXPECT_TRUE(other.requests().empty());
  filterMayCompile = true;
  EXPECT_TRUE(waitUntil([&] { return logged("未打开外部链接 " + other.url("/once?from=redirect")); }, 15000));
  h.pump(300);
  EXPECT_TRUE(other.requests().empty());
}
