// The service under a host name, and a page of a subdomain of that name in its tab: both
// reach the one test service through a loopback proxy, which answers whichever host it is
// asked for. The subdomain's page may stand in the tab, as any other site's page would.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "base/MainQueue.h"
#include "core/AppConfig.h"
#include "core/PageReads.h"
#include "core/ServiceReads.h"
#include "web/TabController.h"
#include "web/WebEngine.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {
constexpr const char* kAttachmentPath = "/download_file?path=%E5%8D%B7%E5%AE%97/%E5%8D%8E%E7%9B%9B/a.pdf&action=download";

class SubdomainPageTest : public ServiceTabFixture {
 protected:
  void SetUp() override {
    ServiceTabFixture::SetUp();
    const std::string port = std::to_string(service.port());
    home = "http://svc.test:" + port;
    subdomain = "http://evil.svc.test:" + port;
    AppConfig::setServerURL(defaults, home);
    services.reset();
    drainMainLoop();
    services = makeTestServices(defaults, parts);
    const char* direct[] = {"127.0.0.1", "localhost", "::1", nullptr};
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(service.baseUrl().c_str(), direct);
    webkit_network_session_set_proxy_settings(services->webEngine().network(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    service.setRoute("/evil", [](const RecordedRequest&) {
      return Reply::html(std::string("<html><body><a id=\"att\" href=\"") + kAttachmentPath + "\">起诉状</a></body></html>");
    });
    service.setRoute("/download_file", [](const RecordedRequest&) {
      Reply r = Reply::text("subdomain bytes");
      r.contentType = "application/pdf";
      r.headers.emplace_back("Content-Disposition", "attachment; filename=\"a.pdf\"");
      return r;
    });
    addWebCookie(*services, TestService::kSessionCookie, service.issueSession(), "svc.test");
  }

  // The signed-in dashboard of the service at its name, in a shown tab.
  WebHarness& openDashboard() {
    model = services->makeBrowserModel();
    tab = model->activeTab();
    auto& h = show(tab);
    EXPECT_TRUE(waitLoaded(tab, "/dashboard"));
    EXPECT_EQ(*tab->controller()->currentURL(), home + "/dashboard");
    EXPECT_TRUE(waitUntil([&] { return model->account().badges->user == "张律师"; }, 15000));
    return h;
  }

  // The user follows a link of the page to `address`, which stays in the tab.
  void follow(WebHarness& h, const std::string& address) {
    h.run("{ const a = document.createElement('a'); a.href = " + nlohmann::json(address).dump() +
          "; a.textContent = 'x'; document.body.appendChild(a); a.click(); }");
    ASSERT_TRUE(waitUntil([&] { return tab->controller()->currentURL() == address && !tab->isLoading.get(); }, 15000))
        << tab->controller()->currentURL().value_or("");
    drainMainLoop();
  }

  std::vector<RecordedRequest> requestsOf(const std::string& host, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : service.requestsTo(path))
      if (r.header("host").rfind(host + ":", 0) == 0) out.push_back(r);
    return out;
  }

  std::string home, subdomain;
  std::shared_ptr<BrowserTab> tab;
};
}  // namespace

TEST_F(SubdomainPageTest, ASubdomainsPageGetsNoBridgeNoReadsNoDownloadAndNotTheClientsAgent) {
  auto& h = openDashboard();
  gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), "before");
  const std::string page = subdomain + "/evil";
  follow(h, page);
  auto* controller = dynamic_cast<TabController*>(tab->controller());
  EXPECT_FALSE(controller->showsServicePage());
  EXPECT_FALSE(logged("未打开外部链接"));
  auto fetched = requestsOf("evil.svc.test", "/evil");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_NE(fetched[0].header("user-agent"), AppConfig::userAgent());
  EXPECT_FALSE(fetched[0].cookie(TestService::kSessionCookie));

  // Its commands and file actions reach nothing, and nothing answers it.
  h.evalText("window.__replies = [];"
             "window.__zivEzozorReply = function(id, payload) { window.__replies.push([id, payload]); };"
             "window.webkit.messageHandlers.bridge.postMessage({id: 'e1', cmd: 'testKey'});"
             "window.webkit.messageHandlers.action.postMessage('clip:stolen');"
             "window.webkit.messageHandlers.action.postMessage('openfolder:');"
             "return '';");
  ASSERT_TRUE(waitUntil([&] { return logCount("丢弃来自非服务页面的") >= 3; }, 5000));
  EXPECT_EQ(logCount("丢弃来自非服务页面的 bridge 消息：" + page), 1);
  EXPECT_EQ(logCount("丢弃来自非服务页面的 action 消息：" + page), 2);
  h.pump(300);
  EXPECT_EQ(h.evalText("return String(window.__replies.length);"), "0");
  EXPECT_EQ(logCount("[Quorvel][BRIDGE] testKey"), 0);

  // No read of the service runs in it.
  auto read = runToEnd(model->reads().fetchJSON("/api/desktop/nodes"));
  ASSERT_TRUE(read->error);
  EXPECT_EQ(read->error->message, "没有打开的页面（请先登录）");
  EXPECT_TRUE(service.requestsTo("/api/desktop/nodes").empty());

  // Its attachment is no file of the service's.
  h.run("document.getElementById('att').click();");
  ASSERT_TRUE(waitUntil([&] { return logged("不下载其他网站的文件：" + subdomain + kAttachmentPath); }, 10000));
  h.pump(300);
  EXPECT_FALSE(fs::exists(AppConfig::downloadDir() / "a.pdf"));
  EXPECT_FALSE(logged("下载到 "));
  EXPECT_EQ(tab->controller()->currentURL(), page);
}

TEST_F(SubdomainPageTest, ASubdomainsSignInPageInTheTabNeverSignsTheClientOut) {
  auto& h = openDashboard();
  const auto counts = model->account().badges.get();
  const size_t tabs = model->tabs()->size();
  // The subdomain's own sign-in page: the service's cookie is not its.
  follow(h, subdomain + "/login");
  service.clearRequests();
  for (int i = 0; i < 3; ++i) {
    model->reads().refreshBadges();
    h.pump(400);
  }
  // The read itself, asked of that document, fetches nothing there.
  auto asked = runToEnd(PageReads::read(tab->webViewPtr(), serviceOriginText(*Url::parse(home)),
                                        "/api/desktop/badges", PageReads::Limits{}, /*loginCheck=*/true));
  ASSERT_TRUE(asked->value);
  EXPECT_EQ(asked->value->kind, PageReads::Reply::Kind::elsewhere);
  h.pump(300);
  EXPECT_TRUE(service.requestsTo("/api/desktop/badges").empty());
  EXPECT_FALSE(logged("账号已变更"));
  EXPECT_EQ(model->account().badges.get(), counts);
  EXPECT_FALSE(model->account().badgeFailure.get());
  EXPECT_EQ(model->tabs()->size(), tabs);
}

// A subdomain's page at a service path stands on no path of the service: the sidebar
// selects nothing for it, its title is no recent proceeding and no page of the service
// is said to have finished.
TEST_F(SubdomainPageTest, ASubdomainsPageAtAServicePathIsNoPageOfTheService) {
  auto& h = openDashboard();
  EXPECT_EQ(model->activePath().get(), "/dashboard");
  service.setRoute("/proceeding/88", [](const RecordedRequest&) {
    return Reply::html("<html><head><title>华盛案二审 - 程序详情</title></head><body>假冒</body></html>");
  });
  std::vector<std::string> finished;
  ScopedConnection heard(model->pageFinished().connect([&](const std::string& path) { finished.push_back(path); }));
  const auto recents = model->account().recents.get();

  follow(h, subdomain + "/proceeding/88");
  ASSERT_TRUE(waitUntil([&] { return tab->title.get() == "华盛案二审"; }, 10000))
      << tab->title.get() << " | " << h.evalText("return document.title + ' ' + location.href;");
  EXPECT_EQ(tab->currentPath.get(), "");
  EXPECT_EQ(model->activePath().get(), "");
  EXPECT_EQ(model->account().recents.get(), recents);
  EXPECT_TRUE(finished.empty()) << finished.front();

  // The service's own page at that path is one.
  follow(h, home + "/proceeding/88");
  EXPECT_EQ(model->activePath().get(), "/proceeding/88");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], "/proceeding/88");
}
