/*
 * Helpers for tests that drive real web views against the local test service. SetUp starts the
 * service, clears stored tabs and recents, points the server address at it, builds test-mode
 * services and captures every log line; TearDown takes these down in reverse order. Tabs are shown
 * through WebHarness objects kept in `harnesses`. Loads are awaited either by polling the tab and
 * its view (waitLoaded) or by a TabLoadWatch that needs the tab's loading flag to rise and then
 * fall.
 */
#include "TestEnv.h"
#include "ServiceTabFixture.h"

#include <libsoup/soup.h>

#include "TestHelpers.h"
#include "core/AppConfig.h"
#include "core/AccountOwner.h"
#include "core/BrowserModel.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "platform/UserDefaults.h"
#include "web/TabController.h"
#include "web/WebEngine.h"

namespace quorvel::test {

// Returns true once the cookie manager's callback has fired within the scaled wait. A max age of
// -1 makes it a session cookie, and the cookie is freed right after the add call.
bool addWebCookie(AppServices& services, const std::string& name, const std::string& value,
                  const std::string& domain, unsigned ms, bool httpOnly) {
  SoupCookie* c = soup_cookie_new(name.c_str(), value.c_str(), domain.c_str(), "/", -1);
  soup_cookie_set_http_only(c, httpOnly);
  bool added = false;
  webkit_cookie_manager_add_cookie(
      webkit_network_session_get_cookie_manager(services.webEngine().network()), c, nullptr,
      [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &added);
  soup_cookie_free(c);
  return runMainLoopUntil([&] { return added; }, scaledWait(ms));
}

// The given parts are copied, then their defaults replaced with `defaults`, so the services read
// and write the caller's store.
std::unique_ptr<AppServices> makeTestServices(UserDefaults& defaults, const AppServices::Parts& parts,
                                              std::optional<bool> softwareGL) {
  AppServices::Options o;
  o.softwareGL = softwareGL;
  o.parts = parts;
  o.parts.defaults = &defaults;
  o.mode = AppMode::test;
  o.ephemeralWebData = true;
  return std::make_unique<AppServices>(o);
}

// `rose_` starts as the tab's current loading state, so a load already under way counts as risen.
// The flags are shared pointers, so the connected lambda never touches the watch itself.
TabLoadWatch::TabLoadWatch(std::shared_ptr<BrowserTab> tab)
    : tab_(std::move(tab)), rose_(std::make_shared<bool>(tab_->isLoading.get())), finished_(std::make_shared<bool>(false)) {
  conn_ = tab_->isLoading.changed().connect([t = tab_.get(), rose = rose_, finished = finished_] {
    if (t->isLoading.get()) *rose = true;
    else if (*rose) *finished = true;
  });
}

// Disconnecting here stops the lambda from firing once the tab outlives the watch.
TabLoadWatch::~TabLoadWatch() { conn_.disconnect(); }

// A finish seen earlier is not enough: the tab must also be idle now and showing `path`.
bool TabLoadWatch::finished(const std::string& path) const {
  return *finished_ && !tab_->isLoading.get() && tab_->currentPath.get() == path;
}

// Returns false on timeout. The connection is dropped either way, so later loads are not counted.
bool TabLoadWatch::wait(const std::string& path, unsigned ms) {
  bool ok = runMainLoopUntil([&] { return finished(path); }, scaledWait(ms));
  conn_.disconnect();
  // The finish steps (title, scripts) run in the same turn; let replies arrive.
  drainMainLoop();
  return ok;
}

// The service must be running before its base address is stored. The tab and recents keys are
// removed so a previous test's session does not restore tabs.
void ServiceTabFixture::SetUp() {
  service.start();
  defaults.remove("session.tabs.v1");
  defaults.remove("session.tabs.v1.active");
  defaults.remove("recents.v1");
  AppConfig::setServerURL(defaults, service.baseUrl());
  services = makeTestServices(defaults, parts);
  setLogSink([this](const std::string& line) { logs.push_back(line); });
}

// The log sink is cleared first because its lambda captures `this`. Views, model and services are
// released in that order, with the main loop drained after each so queued callbacks run while what
// they use still exists.
void ServiceTabFixture::TearDown() {
  setLogSink({});
  harnesses.clear();
  model.reset();
  drainMainLoop();
  services.reset();
  drainMainLoop();
  service.stop();
}

void ServiceTabFixture::signIn() {
  addWebCookie(*services, TestService::kSessionCookie, service.issueSession(), "127.0.0.1", 5000, true);
}

// The returned reference stays valid while `harnesses` holds the harness, which is until TearDown.
WebHarness& ServiceTabFixture::show(const std::shared_ptr<BrowserTab>& tab) {
  harnesses.push_back(std::make_unique<WebHarness>(TabController::viewOf(tab->controller())));
  return *harnesses.back();
}

bool ServiceTabFixture::waitLoaded(const std::shared_ptr<BrowserTab>& tab, const std::string& path, unsigned ms) {
  TabLoadWatch watch(tab);
  // Loaded: nothing asked for is pending (a failed load keeps its address as intended)
  // and the view finished a page at `path`. Asked on every turn, not only at the start:
  // the view's own state can settle after the tab's flag dropped, with no edge to see.
  auto loaded = [&] {
    WebKitWebView* view = tab->controller() ? TabController::viewOf(tab->controller()) : nullptr;
    return view && !tab->isLoading.get() && !tab->intendedURL && tab->currentPath.get() == path &&
           !webkit_web_view_is_loading(view) && webkit_web_view_get_main_resource(view) &&
           webkit_web_view_get_estimated_load_progress(view) == 1.0;
  };
  // Either sign of completion ends the wait.
  bool ok = runMainLoopUntil([&] { return loaded() || watch.finished(path); }, scaledWait(ms));
  drainMainLoop();
  return ok;
}

// Waits up to 20000 for the account to be signed in and no longer changing before the page load is
// checked.
WebHarness& ServiceTabFixture::showSignedInPage(const std::string& path) {
  if (!model) model = services->browser();
  show(model->activeTab());
  AccountOwner& owner = model->accountOwner();
  EXPECT_TRUE(waitUntil([&] { return owner.current->phase == AccountNow::Phase::signedIn && !owner.changing(); }, 20000));
  auto tab = model->activeTab();
  EXPECT_TRUE(waitLoaded(tab, path));
  // The first page was made again when the account became known.
  if (harnesses.back()->view() != TabController::viewOf(tab->controller())) show(tab);
  return *harnesses.back();
}

// The watch is made before the view is shown, so the load's rise is not missed.
bool ServiceTabFixture::openWorkspace(const std::string& path) {
  model = services->makeBrowserModel();
  auto tab = model->activeTab();
  TabLoadWatch load(tab);
  show(tab);
  return load.wait(path);
}

// The cookie is set before the model is built, so the new tab's first request is signed in.
std::shared_ptr<BrowserTab> ServiceTabFixture::openSignedInTab(const std::string& path) {
  signIn();
  model = services->makeBrowserModel();
  auto tab = model->newTab(path, "页面");
  show(tab);
  EXPECT_TRUE(waitLoaded(tab, path));
  return tab;
}

// Counts captured log lines that contain `part`.
int ServiceTabFixture::logCount(const std::string& part) const { return countContaining(logs, part); }

}  // namespace quorvel::test
