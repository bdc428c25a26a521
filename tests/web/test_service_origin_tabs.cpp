// The service's origin as the tabs meet it: written in any form the settings accept,
// with the engine's filter or without it, and changed to another port of the same host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "base/MainQueue.h"
#include "core/AppConfig.h"
#include "platform/XdgDirs.h"
#include "web/TabController.h"
#include "web/WebEngine.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {
// Fixture for the origin tests: `rebuild` swaps in new services after the settings change,
// `filterSettled` waits for the engine's filter, and `click` follows a link as the user would.
class ServiceOriginTabsTest : public ServiceTabFixture {
 protected:
  // The services again, over the settings as they are now.
  void rebuild() {
    // Tear down in dependency order: harness views first, then the model, then the services.
    // Draining the main loop between steps lets queued callbacks that still use an object run
    // before the next one is released.
    harnesses.clear();
    model.reset();
    drainMainLoop();
    services.reset();
    drainMainLoop();
    // New services read `defaults` afresh, so a server URL set after SetUp only takes effect from
    // here.
    services = makeTestServices(defaults, parts);
  }
  bool filterSettled() {
    // Returns false once 20 s pass with a filter still compiling. Callers assert on it, so a
    // filter that never finishes fails the test.
    return waitUntil([&] { return !services->webEngine().compilingNavigationFilter(); }, 20000);
  }
  // A link the user clicks on the page `h` shows.
  static void click(WebHarness& h, const std::string& href) {
    // The href is encoded as a JSON string, which is also a valid JS string literal, so quotes or
    // backslashes in a URL cannot break the injected script.
    h.run("{ const a = document.createElement('a'); a.href = " + nlohmann::json(href).dump() +
          "; a.textContent = 'x'; document.body.appendChild(a); a.click(); }");
  }
};
}  // namespace

// `service` on 127.0.0.1 stands for another site: it counts every request that reaches it.
TEST_F(ServiceOriginTabsTest, AServiceAtAnIPv6AddressShowsItsPagesAndHandsOtherSitesOn) {
  TestService v6;
  v6.start(0, TestService::Loopback::ipv6);
  AppConfig::setServerURL(defaults, v6.baseUrl());
  rebuild();
  model = services->makeBrowserModel();
  auto tab = model->newTab("/new-window", "新窗口");
  auto& h = show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/new-window"));
  // Even for a bracketed IPv6 origin, the engine's filter must be in place.
  ASSERT_TRUE(services->webEngine().stopsOtherSitesBeforeRequest());
  EXPECT_FALSE(logged("载入失败"));
  EXPECT_TRUE(dynamic_cast<TabController*>(tab->controller())->showsServicePage());
  EXPECT_EQ(*tab->controller()->currentURL(), v6.url("/new-window"));

  const std::string elsewhere = service.url("/once");
  click(h, elsewhere);
  ASSERT_TRUE(waitUntil([&] { return logged("未打开外部链接 " + elsewhere); }, 10000));
  // Gives a late request time to reach `service` before checking that none arrived.
  h.pump(300);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(tab->currentPath.get(), "/new-window");
}

// Every address the settings accept gets the engine's filter.
TEST_F(ServiceOriginTabsTest, TheFilterIsMadeForEveryAddressTheSettingsAccept) {
  const std::string port = std::to_string(service.port());
  // Four forms: a host name with an underscore, an internationalised https host with no port, a
  // bracketed IPv6 literal, and the short IPv4 form 127.1.
  const std::vector<std::string> addresses = {"http://law_firm:" + port, "https://律所.cn", "http://[::1]:" + port,
                                              "http://127.1:" + port};
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(AppConfig::validServerURL(address));
    AppConfig::setServerURL(defaults, address);
    // Setting the URL alone does not remake the filter; this asks for it to be rebuilt for the new
    // origin.
    services->webEngine().keepNavigationFilter();
    ASSERT_TRUE(filterSettled());
    EXPECT_TRUE(services->webEngine().stopsOtherSitesBeforeRequest());
  }
  // Checked once after the loop, so no address in the list may have failed to prepare.
  EXPECT_FALSE(logged("无法准备"));
}

TEST_F(ServiceOriginTabsTest, AShortIPv4FormOfTheAddressIsTheServiceItself) {
  AppConfig::setServerURL(defaults, "http://127.1:" + std::to_string(service.port()));
  rebuild();
  signIn();
  model = services->makeBrowserModel();
  auto tab = model->activeTab();
  show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/dashboard"));
  EXPECT_FALSE(logged("未打开外部链接"));
  EXPECT_FALSE(logged("载入失败"));
  EXPECT_TRUE(dynamic_cast<TabController*>(tab->controller())->showsServicePage());
  EXPECT_TRUE(waitUntil([&] { return tab->title.get() == "个人工作台"; }, 5000)) << tab->title.get();
}

// The filter's folder is taken by a file: the tabs still decide by the origin, hand what
// the user clicks and where the service redirects to the browser, and say once why.
TEST_F(ServiceOriginTabsTest, WithoutTheFilterLinksToOtherSitesStillReachTheBrowserUnrequested) {
  const fs::path folder = xdg::cacheHome() / "Quorvel" / "content-filters";
  ASSERT_TRUE(filterSettled());  // the first services' filter is made before the folder goes
  // A regular file now sits where the filter folder should be, so the filter cannot be stored.
  fs::remove_all(folder);
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
  struct Unblock {
    fs::path file;
    // Runs even when an ASSERT returns early, so the file never outlives the test.
    ~Unblock() { fs::remove(file); }
  } unblock{folder};
  rebuild();
  TestService other;
  other.start();
  service.setRoute("/away", [&](const RecordedRequest&) { return Reply::redirect(other.url("/once?from=redirect")); });
  model = services->makeBrowserModel();
  auto tab = model->newTab("/new-window", "新窗口");
  auto& h = show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/new-window"));
  ASSERT_TRUE(filterSettled());
  // With no filter, any blocking must be done by the tabs' own origin checks.
  ASSERT_FALSE(services->webEngine().stopsOtherSitesBeforeRequest());

  click(h, other.url("/once?clicked=1"));
  ASSERT_TRUE(waitUntil([&] { return logged("未打开外部链接 " + other.url("/once?clicked=1")); }, 10000));
  // A link the user clicks inside a frame stays out of the browser.
  h.run("{ const f = document.createElement('iframe');"
        "f.srcdoc = " + nlohmann::json("<a id='away' href='" + other.url("/once?from=frame") + "'>x</a>").dump() + ";"
        "document.body.appendChild(f); }");
  // The iframe's srcdoc loads asynchronously, so wait until its anchor exists before clicking it.
  ASSERT_TRUE(h.waitFor([&] {
    return h.evalText("const d = document.querySelector('iframe').contentDocument;"
                      "return String(!!(d && d.getElementById('away')));") == "true";
  }, 10000)) << h.evalText("return document.body.innerHTML;");
  h.run("{ const a = document.querySelector('iframe').contentDocument.getElementById('away'); a.focus(); a.click(); }");
  ASSERT_TRUE(waitUntil([&] { return logged("页面内框架的链接不交给浏览器：" + other.url("/once?from=frame")); }, 10000));
  h.run("location.href = '/away';");
  ASSERT_TRUE(waitUntil([&] { return logged("未打开外部链接 " + other.url("/once?from=redirect")); }, 10000));
  h.pump(300);
  // A frame's link is refused outright, not handed to the browser like a top-level click.
  EXPECT_FALSE(logged("未打开外部链接 " + other.url("/once?from=frame")));
  // None of the three ways out (click, frame link, redirect) may reach the other site.
  EXPECT_TRUE(other.requests().empty()) << other.requests().front().path;
  // Exactly one log line, however many navigations were checked against the missing filter.
  EXPECT_EQ(logCount("无法准备站点规则"), 1);
  EXPECT_EQ(tab->currentPath.get(), "/new-window");
}

TEST_F(ServiceOriginTabsTest, AnotherPortOfTheSameHostStartsWithoutTheOldServicesCookies) {
  signIn();
  model = services->makeBrowserModel();
  auto tab = model->activeTab();
  show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/dashboard"));
  // Proves the old service really held a session cookie before the switch.
  ASSERT_TRUE(service.requestsTo("/dashboard").back().cookie(TestService::kSessionCookie));

  TestService next;
  next.start();
  AppConfig::setServerURL(defaults, next.baseUrl());
  // Browser cookies are not separated by port, so a same-host service would see the old cookies
  // unless the model forgets them.
  model->forgetService();
  auto first = next.waitForRequest("/dashboard", 15000);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->cookie(TestService::kSessionCookie)) << *first->cookie(TestService::kSessionCookie);
  // An empty header means no cookie at all was sent, not just no session cookie.
  EXPECT_EQ(first->header("cookie"), "");
}

TEST_F(ServiceOriginTabsTest, ANewTabKeepsTheEscapesOfItsAddress) {
  service.setRoute("/blank-echo", [](const RecordedRequest&) {
    return Reply::html("<a id=\"echo\" target=\"_blank\" href=\"/hw/echo%3Fq%3D%E4%B8%AD\">回显</a>");
  });
  service.setPrefixRoute("/hw/", [](const RecordedRequest&) { return Reply::html("<p>echo</p>"); });
  model = services->makeBrowserModel();
  auto tab = model->newTab("/blank-echo", "回显");
  auto& h = show(tab);
  ASSERT_TRUE(waitLoaded(tab, "/blank-echo"));
  // Count the tabs first, so the new one is detected by the size growing by one.
  const size_t before = model->tabs()->size();
  h.run("document.getElementById('echo').click();");
  ASSERT_TRUE(waitUntil([&] { return model->tabs()->size() == before + 1; }, 5000));
  auto echo = service.waitForRequest("/hw/echo?q=中", 10000);
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->query, "");
  EXPECT_TRUE(service.requestsTo("/hw/echo").empty());
  ASSERT_TRUE(waitUntil([&] { return model->activeTab()->controller()->currentURL().has_value(); }, 5000));
  EXPECT_EQ(*model->activeTab()->controller()->currentURL(), service.url("/hw/echo%3Fq%3D%E4%B8%AD"));
}
