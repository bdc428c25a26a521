// What a service tab's page may ask for: a redirect only to a web page, refused in the
// tab otherwise, and the client's user agent only on the service's own requests.
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "base/GObjectPtr.h"
#include "base/MainQueue.h"
#include "base/Url.h"
#include "core/AppConfig.h"
#include "web/TabController.h"
#include "web/WebEngine.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

class PageRequestsTest : public ServiceTabFixture {
 protected:
  static WebKitWebView* viewOf(const std::shared_ptr<BrowserTab>& tab) {
    return dynamic_cast<TabController*>(tab->controller())->view();
  }

  // Counts the ends of the web process behind `view` from now on.
  void watchProcess(WebKitWebView* view) {
    signals_.emplace_back(view, g_signal_connect(view, "web-process-terminated",
                                                 G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                                                gpointer ended) { ++*static_cast<int*>(ended); }),
                                                 &processEnds));
  }
  // Signed in, the first tab shown on the dashboard and its process watched; the
  // service's "/away-file" sends a page to a decoy local file (removed at the end).
  std::shared_ptr<BrowserTab> signedInBesideADecoy() {
    writeFile(decoy, "诱饵文件");
    service.setRoute("/away-file", [target = "file://" + decoy.string()](const RecordedRequest&) {
      return Reply::redirect(target);
    });
    signIn();
    model = services->makeBrowserModel();
    auto tab = model->activeTab();
    show(tab);
    if (!waitLoaded(tab, "/dashboard")) return nullptr;
    watchProcess(viewOf(tab));
    return tab;
  }
  void TearDown() override {
    for (auto& [view, id] : signals_) g_signal_handler_disconnect(view, id);
    ServiceTabFixture::TearDown();
    std::filesystem::remove(decoy);
  }

  // The text of the tab's failure message once it says `expected` (what it says then).
  static std::string failureReason(WebHarness& h, const std::shared_ptr<BrowserTab>& tab, const std::string& expected) {
    std::string reason;
    h.waitFor([&] {
      if (tab->isLoading.get()) return false;
      auto r = h.call("const e = document.getElementById('qv-reason'); return e ? e.textContent : '';");
      reason = r.ok ? r.text : "";
      return reason == expected;
    }, 15000);
    return reason;
  }

  int processEnds = 0;
  std::vector<std::pair<WebKitWebView*, gulong>> signals_;
  const std::filesystem::path decoy =
      std::filesystem::temp_directory_path() / ("quorvel-decoy-" + std::to_string(getpid()) + ".txt");
};

}  // namespace

// Two tabs share a web process; the service sends one of them to the system's programs
// and to the client's own links.
TEST_F(PageRequestsTest, ARedirectToAnAddressThatIsNoWebPageIsRefusedInTheTab) {
  const std::vector<std::string> targets = {"mailto:office@example.com?subject=x", "tel:+861012345678",
                                            "quorvel://open?path=%2Fcases"};
  for (size_t i = 0; i < targets.size(); ++i)
    service.setRoute("/away-" + std::to_string(i),
                     [target = targets[i]](const RecordedRequest&) { return Reply::redirect(target); });
  signIn();
  model = services->makeBrowserModel();
  auto first = model->activeTab();
  auto& h = show(first);
  ASSERT_TRUE(waitLoaded(first, "/dashboard"));
  auto second = model->newTab("/cases", "案件");
  ASSERT_TRUE(waitLoaded(second, "/cases"));
  watchProcess(viewOf(first));
  watchProcess(viewOf(second));
  model->selectTab(0);

  // The page itself goes there first; then the tab asks for the addresses (a link of the
  // sidebar): the message names the address asked for, or else the page shown.
  for (size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    const std::string path = "/away-" + std::to_string(i);
    if (i == 0) h.run("location.href = " + nlohmann::json(path).dump() + ";");
    else model->loadInActive(path);
    ASSERT_TRUE(service.waitForRequest(path, 10000));
    const std::string expected = "已拒绝打开：页面被转到了非网页地址 " + targets[i];
    EXPECT_EQ(failureReason(h, first, expected), expected);
    const std::string shown = i == 0 ? "/dashboard" : path;
    EXPECT_EQ(h.evalText("return document.getElementById('qv-address').textContent;"), service.url(shown));
    EXPECT_EQ(first->currentPath.get(), shown);
  }
  h.pump(300);
  EXPECT_FALSE(logged("未打开外部链接"));
  EXPECT_FALSE(logged("应用内链接"));
  EXPECT_EQ(processEnds, 0);
  // The other tab kept its page.
  EXPECT_EQ(second->currentPath.get(), "/cases");
  EXPECT_FALSE(second->isLoading.get());
}

// The service sends the tab to a local file. The engine ends the page's process for
// naming a file it was never given; the tab does not reload into the same end again and
// again, but says why and waits, and the decoy is never shown.
TEST_F(PageRequestsTest, ARedirectToALocalFileEndsInTheTabsMessageNotInReloadsWithoutEnd) {
  auto tab = signedInBesideADecoy();
  ASSERT_TRUE(tab);
  auto& h = *harnesses.back();
  model->loadInActive("/away-file");
  ASSERT_TRUE(service.waitForRequest("/away-file", 10000));
  const std::string expected = TabController::kEndedWhileOpening;
  EXPECT_EQ(failureReason(h, tab, expected), expected);
  h.pump(3000);
  EXPECT_LE(processEnds, 1) << "reloaded into the same end";
  EXPECT_LE(service.requestsTo("/away-file").size(), 1u);
  EXPECT_EQ(h.evalText("return document.body.textContent.includes('诱饵文件') ? 'shown' : 'not shown';"), "not shown");
  EXPECT_FALSE(tab->isLoading.get());
}

// The page's own link leads to an address that sends it to a local file: the tab's
// message names that address, as text, not the page it left.
TEST_F(PageRequestsTest, APagesOwnWayToALocalFileIsNamedInTheMessageNotThePageLeft) {
  auto tab = signedInBesideADecoy();
  ASSERT_TRUE(tab);
  auto& h = *harnesses.back();
  const std::string way = "/away-file?to=<b>x</b>&q='1'";
  h.run("location.href = " + nlohmann::json(way).dump() + ";");
  ASSERT_TRUE(service.waitForRequest("/away-file", 10000));
  const std::string expected = TabController::kEndedWhileOpening;
  EXPECT_EQ(failureReason(h, tab, expected), expected);
  // As the engine writes the address, and no markup of it.
  EXPECT_EQ(h.evalText("return document.getElementById('qv-address').textContent;"),
            service.url("/away-file?to=%3Cb%3Ex%3C/b%3E&q=%271%27"));
  EXPECT_EQ(h.evalText("return String(document.querySelectorAll('#qv-address *').length);"), "0");
  h.pump(2000);
  EXPECT_LE(processEnds, 1);
  EXPECT_EQ(service.requestsTo("/away-file").size(), 1u);
}

// The service's page frames a page of another origin (another port), each with an image
// of its own, the framed page reporting the agent it reads; then the service moves to that
// other origin (更换并清除) and frames the old one.
TEST_F(PageRequestsTest, OnlyTheServicesOwnRequestsCarryTheClientsUserAgent) {
  TestService other;
  other.start();
  auto framing = [](const std::string& frame) {
    return Reply::html("<html><body><img src=\"/own.png\"><iframe src=\"" + frame + "\"></iframe></body></html>");
  };
  // The framed page also says which agent it reads.
  const Reply framed = Reply::html(
      "<html><body><img src=\"/framed.png\"><p>外站</p>"
      "<script>new Image().src = '/read?agent=' + encodeURIComponent(navigator.userAgent);</script></body></html>");
  for (TestService* s : {&service, &other}) {
    s->setRoute("/own.png", [](const RecordedRequest&) { return Reply::text("png"); });
    s->setRoute("/framed.png", [](const RecordedRequest&) { return Reply::text("png"); });
    s->setRoute("/framed", [framed](const RecordedRequest&) { return framed; });
    s->setRoute("/read", [](const RecordedRequest&) { return Reply::text("ok"); });
  }
  service.setRoute("/with-frame", [&](const RecordedRequest&) { return framing(other.url("/framed")); });
  other.setRoute("/with-frame", [&](const RecordedRequest&) { return framing(service.url("/framed")); });
  auto plain = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  const std::string plainAgent = webkit_settings_get_user_agent(plain);
  ASSERT_EQ(plainAgent.find("Quorvel"), std::string::npos) << plainAgent;
  auto agentsAt = [](TestService& s, const std::vector<std::string>& paths) {
    std::vector<std::string> agents;
    for (const auto& path : paths)
      for (const auto& r : s.requestsTo(path)) agents.push_back(path + " " + r.header("user-agent"));
    return agents;
  };
  auto allWith = [](const std::vector<std::string>& paths, const std::string& agent) {
    std::vector<std::string> agents;
    for (const auto& path : paths) agents.push_back(path + " " + agent);
    return agents;
  };

  signIn();
  model = services->makeBrowserModel();
  auto tab = model->newTab("/with-frame", "嵌入");
  auto& h = show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/with-frame"));
  ASSERT_TRUE(other.waitForRequest("/framed.png", 10000));
  ASSERT_TRUE(service.waitForRequest("/own.png", 10000));
  EXPECT_EQ(agentsAt(service, {"/with-frame", "/own.png"}), allWith({"/with-frame", "/own.png"}, AppConfig::userAgent()));
  EXPECT_EQ(agentsAt(other, {"/framed", "/framed.png"}), allWith({"/framed", "/framed.png"}, plainAgent));
  auto read = other.waitForRequest("/read", 10000);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->queryValue("agent"), plainAgent);
  EXPECT_EQ(h.evalText("return navigator.userAgent;"), AppConfig::userAgent());
  EXPECT_TRUE(services->webEngine().requestGuardLoaded());
  EXPECT_FALSE(logged("网页进程扩展"));

  // The other origin is the service now: the web processes learn it before its first page.
  service.clearRequests();
  other.clearRequests();
  AppConfig::setServerURL(defaults, other.baseUrl());
  model->forgetService();
  ASSERT_TRUE(other.waitForRequest("/dashboard", 15000));
  model->loadInActive("/with-frame");
  ASSERT_TRUE(service.waitForRequest("/framed.png", 15000));
  ASSERT_TRUE(other.waitForRequest("/own.png", 10000));
  EXPECT_EQ(agentsAt(other, {"/dashboard", "/with-frame", "/own.png"}),
            allWith({"/dashboard", "/with-frame", "/own.png"}, AppConfig::userAgent()));
  EXPECT_EQ(agentsAt(service, {"/framed", "/framed.png"}), allWith({"/framed", "/framed.png"}, plainAgent));
}


// The extension is not where the engine looks: the tabs work as before, and the log says
// what the user does without.
TEST_F(PageRequestsTest, WithoutTheExtensionTheTabsWorkAndTheLogSaysWhy) {
  parts.webExtensions = "/nonexistent/quorvel-web-extensions";
  services.reset();
  drainMainLoop();
  services = makeTestServices(defaults, parts);
  signIn();
  model = services->makeBrowserModel();
  auto tab = model->activeTab();
  show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/dashboard"));
  EXPECT_EQ(logCount("[Quorvel][TAB] 找不到网页进程扩展 libquorvel-web-extension.so：服务将收到网页引擎的通用标识，而不是客户端标识"), 1);
  EXPECT_FALSE(services->webEngine().requestGuardLoaded());
  EXPECT_TRUE(waitUntil([&] { return tab->title.get() == "个人工作台"; }, 5000)) << tab->title.get();
}
