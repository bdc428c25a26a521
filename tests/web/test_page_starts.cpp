// What a page of a service tab may start: no window, tab or program without the user's
// gesture on the service's own page, no dialog of another site, only a few of the
// service's in a short time, and no download of another origin's file into a frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "core/AppConfig.h"
#include "fakes/FakeDialogs.h"
#include "fakes/RecordingDesktop.h"
#include "web/TabController.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

Reply attachment(const std::string& name, const std::string& bytes) {
  Reply r;
  r.contentType = "application/pdf";
  r.body = bytes;
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
  return r;
}

class PageStartsTest : public ServiceTabFixture {
 protected:
  PageStartsTest() {
    parts.desktop = &desktop;
    parts.dialogs = &dialogs;
  }
  void SetUp() override {
    ServiceTabFixture::SetUp();
    other.start();
    other.setRoute("/read", [](const RecordedRequest&) { return Reply::text("ok"); });
    service.setRoute("/read", [](const RecordedRequest&) { return Reply::text("ok"); });
  }
  void TearDown() override {
    ServiceTabFixture::TearDown();
    other.stop();
  }

  // Signed in, a tab on `path` shown and loaded.
  WebHarness& openTab(const std::string& path) {
    tab = openSignedInTab(path);
    return *harnesses.back();
  }
  // A service page at `path` with a frame of `frame` over its top left 400×200 pixels.
  void serveFraming(const std::string& path, const std::string& frame, const std::string& more = "") {
    const std::string page = "<html><head><title>嵌入 · 墨衡台</title></head><body style=\"margin:0\"><iframe src=\"" +
                             frame +
                             "\" style=\"position:absolute;left:0;top:0;width:400px;height:200px;border:0\"></iframe>" +
                             more + "</body></html>";
    service.setRoute(path, [page](const RecordedRequest&) { return Reply::html(page); });
  }
  // Another site's address on the service's own host.
  std::string foreign(const std::string& path) { return other.url(path); }

  RecordingDesktop desktop;
  FakeDialogs dialogs;
  TestService other;
  std::shared_ptr<BrowserTab> tab;
};

bool hasXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// The first request to `path` of `s` whose query has `key`=`value`, once it came.
std::optional<RecordedRequest> waitForQuery(TestService& s, const std::string& path, const std::string& key,
                                            const std::string& value) {
  std::optional<RecordedRequest> found;
  waitUntil([&] {
    for (const auto& r : s.requestsTo(path))
      if (r.queryValue(key) == value) found = r;
    return found.has_value();
  }, 10000);
  return found;
}

}  // namespace

// A frame of another site opens windows as it loads and when the user clicks in it:
// nothing starts, neither the browser, the mail program nor a tab at an address it chose.
// The service's own page opens nothing by itself, only on the user's gesture.
TEST_F(PageStartsTest, NoWindowTabOrProgramStartsUnlessTheUserAsksOnTheServicesPage) {
  if (!hasXdotool()) GTEST_SKIP() << "xdotool is not installed";
  const std::string opens = "for (let i = 0; i < 5; i++) window.open(" + js(foreign("/popup?i=")) +
                            " + i); window.open('mailto:office@example.com'); window.open(" +
                            js(service.url("/cases?from=frame")) + ");";
  other.setRoute("/frame", [opens](const RecordedRequest&) {
    return Reply::html("<html><body style=\"margin:0\"><a id=\"go\" target=\"_blank\" href=\"/popup?clicked=1\" "
                       "style=\"display:block;width:400px;height:200px;background:#c00\">广告</a><script>" +
                       opens + "document.getElementById('go').addEventListener('click', () => {" + opens +
                       "});</script></body></html>");
  });
  // The service's page too, as it loads: no gesture.
  serveFraming("/framing", foreign("/frame"),
               "<script>window.open('/cases?from=page'); window.open('mailto:office@example.com');</script>");
  auto& h = openTab("/framing");
  ASSERT_TRUE(other.waitForRequest("/frame", 10000));
  const size_t tabs = model->tabs()->size();
  h.pump(1000);
  ASSERT_TRUE(h.clickAt(100, 50));
  ASSERT_TRUE(waitUntil([&] { return logged("已拦截新窗口：其他网站的页面要打开 " + foreign("/popup?clicked=1")); }, 10000));
  h.pump(1000);
  EXPECT_TRUE(desktop.opened.empty()) << desktop.opened.front();
  EXPECT_EQ(model->tabs()->size(), tabs);
  EXPECT_TRUE(service.requestsTo("/cases").empty());
  EXPECT_TRUE(other.requestsTo("/popup").empty());

  // The user's own clicks on the service's page still open a tab and the mail program.
  h.run("for (const [id, top, open] of [['tab', 300, '/cases?from=user'], ['mail', 400, 'mailto:office@example.com']]) {"
        " const b = document.createElement('button'); b.textContent = id;"
        " b.style = 'position:absolute;left:0;width:200px;height:60px;top:' + top + 'px';"
        " b.onclick = () => window.open(open); document.body.appendChild(b); }");
  ASSERT_TRUE(h.clickAt(100, 330));
  ASSERT_TRUE(waitUntil([&] { return model->tabs()->size() == tabs + 1; }, 10000));
  EXPECT_EQ(model->activeTab()->currentPath.get(), "/cases");
  ASSERT_TRUE(h.clickAt(100, 430));
  ASSERT_TRUE(waitUntil([&] { return !desktop.opened.empty(); }, 10000));
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"mailto:office@example.com"}));
}

// The service's page opens a window under a name, then again under the same name: the
// second page shows in the tab the first opened, while that tab is open; another name,
// or the name once its tab is closed, opens a tab of its own.
TEST_F(PageStartsTest, AWindowNameUsedAgainLoadsInTheTabItOpened) {
  if (!hasXdotool()) GTEST_SKIP() << "xdotool is not installed";
  service.setRoute("/named", [](const RecordedRequest&) {
    return Reply::html(
        "<html><head><title>案件 · 墨衡台</title></head><body style=\"margin:0\"><script>"
        "for (const [top, url, name] of [[0, '/cases?n=1', 'caseview'], [100, '/cases?n=2', 'caseview'],"
        " [200, '/cases?n=3', 'other'], [300, '/cases?n=4', 'caseview']]) {"
        " const b = document.createElement('button'); b.textContent = url;"
        " b.style = 'position:absolute;left:800px;width:200px;height:60px;top:' + top + 'px';"
        " b.onclick = () => window.open(url, name); document.body.appendChild(b); }"
        // The engine's own window.open (a fresh frame's), the page's word of the name after it.
        "const late = document.createElement('button'); late.textContent = 'late';"
        "late.style = 'position:absolute;left:800px;width:200px;height:60px;top:400px';"
        "late.onclick = () => { const f = document.createElement('iframe'); document.body.appendChild(f);"
        " f.contentWindow.open.call(window, '/cases?n=5', 'caseview'); window.webkit.messageHandlers.nav.postMessage("
        "{windowName: 'caseview', url: new URL('/cases?n=5', location.href).href}); };"
        "document.body.appendChild(late);</script></body></html>");
  });
  auto& h = openTab("/named");
  const size_t tabs = model->tabs()->size();
  auto clickFor = [&](double y, const std::string& n) {
    model->activate(tab);
    EXPECT_TRUE(h.clickAt(900, y));
    return waitForQuery(service, "/cases", "n", n).has_value();
  };
  auto shownQuery = [](const std::shared_ptr<BrowserTab>& t) {
    auto* c = dynamic_cast<TabController*>(t->controller());
    const char* uri = c && c->view() ? webkit_web_view_get_uri(c->view()) : nullptr;
    return std::string(uri ? uri : "");
  };

  ASSERT_TRUE(clickFor(30, "1"));
  ASSERT_TRUE(waitUntil([&] { return model->tabs()->size() == tabs + 1; }, 10000));
  auto named = model->activeTab();
  ASSERT_NE(named, tab);
  ASSERT_TRUE(waitLoaded(named, "/cases"));
  // Shown, as the window shows the active tab (clear of the buttons).
  harnesses.push_back(std::make_unique<WebHarness>(TabController::viewOf(named->controller()), 300, 200));

  // The same name: no new tab, the named tab shows the page and is the active one.
  ASSERT_TRUE(clickFor(130, "2"));
  ASSERT_TRUE(waitUntil([&] { return shownQuery(named) == service.url("/cases?n=2"); }, 10000));
  h.pump(500);
  EXPECT_EQ(model->tabs()->size(), tabs + 1);
  EXPECT_EQ(model->activeTab(), named);

  // The page's word of the name comes after the engine asked for the window: still that tab.
  ASSERT_TRUE(clickFor(430, "5"));
  ASSERT_TRUE(waitUntil([&] { return shownQuery(named) == service.url("/cases?n=5"); }, 10000));
  h.pump(500);
  EXPECT_EQ(model->tabs()->size(), tabs + 1);

  // Another name opens a tab of its own.
  ASSERT_TRUE(clickFor(230, "3"));
  ASSERT_TRUE(waitUntil([&] { return model->tabs()->size() == tabs + 2; }, 10000));
  EXPECT_NE(model->activeTab(), named);
  EXPECT_EQ(shownQuery(named), service.url("/cases?n=5"));

  // Once the named tab is closed, its name opens a new tab again.
  model->close(named);
  ASSERT_EQ(model->tabs()->size(), tabs + 1);
  ASSERT_TRUE(clickFor(330, "4"));
  ASSERT_TRUE(waitUntil([&] { return model->tabs()->size() == tabs + 2; }, 10000));
  EXPECT_NE(model->activeTab(), tab);
  EXPECT_TRUE(desktop.opened.empty());
}

// A frame's own frame is sent to a local file: the engine ends the web process. The tab
// reloads once; when it ends again soon after, the tab says so with 重新载入 instead of
// reloading without end.
TEST_F(PageStartsTest, ATabWhoseProcessEndedRecentlyIsNotReloadedAgainButSaysSo) {
  const auto decoy = fs::temp_directory_path() / ("quorvel-decoy-" + std::to_string(getpid()) + ".txt");
  writeFile(decoy, "诱饵文件");
  other.setRoute("/to-file", [decoy](const RecordedRequest&) { return Reply::redirect("file://" + decoy.string()); });
  other.setRoute("/outer", [&](const RecordedRequest&) { return Reply::html("<iframe src=\"/to-file\"></iframe>"); });
  serveFraming("/nested", foreign("/outer"));
  signIn();
  model = services->makeBrowserModel();
  tab = model->newTab("/nested", "嵌套");
  auto& h = show(tab);
  int ends = 0;
  const gulong watch = g_signal_connect(
      h.view(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer n) { ++*static_cast<int*>(n); }), &ends);
  std::string reason;
  const bool said = h.waitFor([&] {
    auto r = h.call("const e = document.getElementById('qv-reason'); return e ? e.textContent : '';");
    reason = r.ok ? r.text : "";
    return reason == TabController::kEndedAgain;
  }, 30000);
  h.pump(3000);
  g_signal_handler_disconnect(h.view(), watch);
  fs::remove(decoy);
  ASSERT_TRUE(said) << reason << " after " << ends << " ends";
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(service.requestsTo("/nested").size(), 2u);
  EXPECT_EQ(h.evalText("return document.getElementById('qv-reload').textContent;"), "重新载入");
  EXPECT_EQ(h.evalText("return document.getElementById('qv-address').textContent;"), service.url("/nested"));
  EXPECT_FALSE(tab->isLoading.get());
  EXPECT_TRUE(logged("又再次退出，不再自动重新载入：" + service.url("/nested")));
}

// The service's page sets a frame's address to another origin's attachment (another
// port of its own host): nothing is saved, and the user is told. Its own file in a frame
// still downloads.
TEST_F(PageStartsTest, AnotherOriginsFileInAFrameIsRefusedWhoeverSetTheFramesAddress) {
  other.setRoute("/hweb-src.pdf", [](const RecordedRequest&) { return attachment("hweb-src.pdf", "%PDF-1.4"); });
  service.setRoute("/own.pdf", [](const RecordedRequest&) { return attachment("自己的.pdf", "%PDF-1.4 own"); });
  service.setRoute("/sets-frame", [&](const RecordedRequest&) {
    return Reply::html("<html><head><title>嵌入 · 墨衡台</title></head><body><iframe id=\"f\"></iframe><script>"
                       "document.getElementById('f').src = " + js(foreign("/hweb-src.pdf")) + ";</script></body></html>");
  });
  const fs::path dir = AppConfig::downloadDir();
  auto& h = openTab("/sets-frame");
  ASSERT_TRUE(other.waitForRequest("/hweb-src.pdf", 10000));
  ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty(); }, 10000));
  EXPECT_EQ(dialogs.shown[0].title, "已拒绝下载");
  EXPECT_NE(dialogs.shown[0].text.find("（" + other.baseUrl() + "）"), std::string::npos) << dialogs.shown[0].text;
  EXPECT_TRUE(logged("不下载其他网站的文件：" + foreign("/hweb-src.pdf") + "（来自 " + other.baseUrl() + "）"));

  h.run("document.getElementById('f').src = '/own.pdf';");
  ASSERT_TRUE(waitUntil([&] { return logged("下载完成：" + (dir / "自己的.pdf").string()); }, 15000));
  EXPECT_EQ(entryNames(dir), (std::vector<std::string>{"自己的.pdf"}));
  EXPECT_EQ(desktop.revealed, (std::vector<fs::path>{dir / "自己的.pdf"}));
}

// A judgment whose title is too long for a file name downloads under a name that fits,
// its extension kept, and so does a second copy beside it.
TEST_F(PageStartsTest, AServiceFileWhoseNameIsTooLongDownloadsUnderAShortenedName) {
  std::string title;
  for (int i = 0; i < 90; ++i) title += "判";
  service.setRoute("/download/long", [title](const RecordedRequest&) { return attachment(title + ".pdf", "%PDF-1.4"); });
  openTab("/dashboard");
  const fs::path dir = AppConfig::downloadDir();
  for (int copy = 0; copy < 2; ++copy) {
    model->loadInActive("/download/long");
    ASSERT_TRUE(waitUntil([&] { return logCount("下载完成：") == copy + 1; }, 15000)) << copy;
  }
  EXPECT_FALSE(logged("下载没有放到位置"));
  const auto names = entryNames(dir);
  ASSERT_EQ(names.size(), 2u);
  for (const auto& name : names) {
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf") << name;
    EXPECT_EQ(name.rfind("判判判", 0), 0u) << name;
    EXPECT_EQ(readAll(dir / name), "%PDF-1.4");
  }
  EXPECT_NE(names[0], names[1]);
}

// The engine's plain agent everywhere, the client's, which names the computer, only on
// the service's own requests and documents: no WebSocket handshake or worker carries it,
// and a frame of another site keeps no service worker.
TEST_F(PageStartsTest, TheComputersNameReachesOnlyTheServicesOwnRequestsAndDocuments) {
  auto plain = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  const std::string plainAgent = webkit_settings_get_user_agent(plain);
  const std::string client = AppConfig::userAgent();
  ASSERT_NE(plainAgent, client);
  const std::string socket = "ws://127.0.0.1:" + std::to_string(other.port()) + "/socket";
  const std::string ownSocket = "ws://127.0.0.1:" + std::to_string(service.port()) + "/socket";
  const std::string worker = "fetch('/read?from=worker&agent=' + encodeURIComponent(navigator.userAgent));";
  for (TestService* s : {&service, &other}) {
    s->setRoute("/socket", [](const RecordedRequest&) { return Reply::text("no", 400); });
    s->setRoute("/worker.js", [worker](const RecordedRequest&) {
      Reply r = Reply::text(worker);
      r.contentType = "text/javascript";
      return r;
    });
    s->setRoute("/sw.js", [](const RecordedRequest&) {
      Reply r = Reply::text("self.addEventListener('fetch', () => {});");
      r.contentType = "text/javascript";
      return r;
    });
  }
  other.setRoute("/frame", [socket](const RecordedRequest&) {
    return Reply::html(
        "<script>new WebSocket(" + js(socket) + "); new Worker('/worker.js');"
        "navigator.serviceWorker.register('/sw.js').then(() => 'kept', e => 'refused')"
        ".then(r => fetch('/read?from=register&result=' + r));</script>");
  });
  serveFraming("/framing", foreign("/frame"),
               "<script>new WebSocket(" + js(ownSocket) + "); new Worker('/worker.js');</script>");
  auto& h = openTab("/framing");
  auto registered = waitForQuery(other, "/read", "from", "register");
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->queryValue("result"), "refused");
  EXPECT_TRUE(other.requestsTo("/sw.js").empty());
  for (TestService* s : {&service, &other}) {
    SCOPED_TRACE(s->baseUrl());
    ASSERT_TRUE(s->waitForRequest("/socket", 10000));
    EXPECT_EQ(s->requestsTo("/socket").front().header("user-agent"), plainAgent);
    auto fromWorker = waitForQuery(*s, "/read", "from", "worker");
    ASSERT_TRUE(fromWorker);
    EXPECT_EQ(fromWorker->queryValue("agent"), plainAgent);
  }
  // The service's own page and its requests are the client's.
  EXPECT_EQ(h.evalText("return navigator.userAgent;"), client);
  EXPECT_EQ(service.requestsTo("/framing").front().header("user-agent"), client);
}

// A frame of another site asks for the client's password in a dialog, thirty times:
// none shows. The service's own page shows a few of its dialogs, then no more for a
// while, and the tab still closes.
TEST_F(PageStartsTest, AnotherSitesDialogsNeverShowAndAPageShowsOnlyAFew) {
  const std::string asks =
      "let answered = 0; for (let i = 0; i < 30; i++) if (prompt('墨衡台：会话已过期，请重新输入登录密码以继续', '默认') "
      "!== null) answered++;";
  other.setRoute("/frame", [asks](const RecordedRequest&) {
    return Reply::html("<script>" + asks + "fetch('/read?answered=' + answered);</script>");
  });
  serveFraming("/framing", foreign("/frame"));
  auto& h = openTab("/framing");
  auto framed = other.waitForRequest("/read", 10000);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->queryValue("answered"), "0");

  int prints = 0;
  const gulong watch = g_signal_connect(h.view(), "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer n) {
                                          ++*static_cast<int*>(n);
                                          return TRUE;  // no print dialog in the test
                                        }),
                                        &prints);
  EXPECT_EQ(h.evalText(asks + "return String(answered);"), "3");
  EXPECT_TRUE(logged("页面短时间内弹出太多对话框"));
  h.run("for (let i = 0; i < 5; i++) print();");
  h.pump(300);
  g_signal_handler_disconnect(h.view(), watch);
  EXPECT_EQ(prints, 0);
  const size_t tabs = model->tabs()->size();
  model->close(tab);
  EXPECT_TRUE(waitUntil([&] { return model->tabs()->size() == tabs - 1; }, 5000));
}
