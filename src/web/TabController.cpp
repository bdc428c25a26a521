#include "web/TabController.h"

#include "base/Url.h"
#include "core/MenuCommands.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/ErrorDomains.h"
#include "base/Async.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/ServiceOrigin.h"
#include "core/AppConfig.h"
#include "core/Dialogs.h"
#include "web/rules/LoadFailure.h"
#include "web/rules/RequestRules.h"
#include "web/rules/TabRules.h"
#include "platform/Desktop.h"
#include "platform/Http.h"
#include "platform/UserDefaults.h"
#include "web/JsValues.h"
#include "web/PagePanelPresenter.h"
#include "web/PageScripts.h"
#include "web/WebEngine.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
constexpr const char* kControllerKey = "quorvel-tab-controller";
// The engine's error for a load its content filter stopped (no name in its headers).
constexpr int kBlockedByContentFilter = 104;
constexpr unsigned kLoadTimeoutSeconds = 60;
// How long a load the view no longer runs may take to report its end, and how often a
// tab asks again for a load the engine dropped.
constexpr unsigned kDroppedLoadGraceMs = 1000;
constexpr unsigned kDroppedLoadRetries = 2;
// A web process that ends again within this time of the last end is not reloaded.
constexpr gint64 kRecentProcessEndUs = 120 * G_USEC_PER_SEC;
// A page's dialogs (and prints): a few in a short time are shown, then none for a while.
constexpr size_t kDialogsInBurst = 3;
constexpr gint64 kDialogBurstUs = 10 * G_USEC_PER_SEC;
constexpr gint64 kDialogMuteUs = 30 * G_USEC_PER_SEC;
// How long a new tab waits for the page's word of its window's name.
constexpr unsigned kWindowNameWaitMs = 500;

}  // namespace

struct TabControllerSignals {
  static void loadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer self) {
    static_cast<TabController*>(self)->onLoadChanged(e);
  }
  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    // Handled here: the engine's own error page never shows.
    return static_cast<TabController*>(self)->onLoadFailed(uri ? uri : "", error);
  }
  static void terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<TabController*>(self)->onProcessTerminated();
  }
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
    return static_cast<TabController*>(self)->onDecidePolicy(d, t);
  }
  static void titleChanged(WebKitWebView*, GParamSpec*, gpointer self) {
    static_cast<TabController*>(self)->applyPageTitle();
  }
  static void loadingChanged(WebKitWebView*, GParamSpec*, gpointer self) {
    static_cast<TabController*>(self)->onLoadingChanged();
  }
  // window.open arrives here without a policy question first.
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    if (action) static_cast<TabController*>(self)->handleNewWindow(action, true);
    return nullptr;
  }
  static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* d, gpointer self) {
    return static_cast<TabController*>(self)->onScriptDialog(d);
  }
  // window.print(): counted with the page's dialogs; true stops it.
  static gboolean print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
    return !static_cast<TabController*>(self)->admitPageDialog();
  }
  static gboolean fileChooser(WebKitWebView*, WebKitFileChooserRequest* r, gpointer self) {
    return static_cast<TabController*>(self)->onFileChooser(r);
  }
};

TabController::TabController(const std::shared_ptr<BrowserModel>& store, WebEngine& engine)
    : store_(store), engine_(engine), bridge_(std::make_shared<NativeBridge>(store, engine.pageActions())) {}

TabController::~TabController() {
  teardown();
}

TabController* TabController::fromView(WebKitWebView* view) {
  return static_cast<TabController*>(g_object_get_data(G_OBJECT(view), kControllerKey));
}

WebKitWebView* TabController::makeWebView() {
  if (view_) return view_.get();
  ucm_ = engine_.makeContentManager();
  auto settings = engine_.makeSettings();
  // Its own scripts and handlers, and a process shared with a few other tabs.
  WebKitWebView* related = engine_.joinProcessGroup(*this);
  processGroups_ = engine_.processGroups();
  if (auto* sibling = related ? fromView(related) : nullptr) committedSite_ = sibling->committedSite_;
  // A related view brings its network session along.
  view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm_.get(),
                             "settings", settings.get(), nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine_.webContext(), "network-session",
                             engine_.network(), "user-content-manager", ucm_.get(), "settings", settings.get(),
                             nullptr)));
  g_object_set_data(G_OBJECT(view_.get()), kControllerKey, this);
  // The engine may end a view after its account's web data has gone: its network
  // session lives as long as the view does.
  if (WebKitNetworkSession* network = webkit_web_view_get_network_session(view_))
    g_object_set_data_full(G_OBJECT(view_.get()), "quorvel-network-session", g_object_ref(network), g_object_unref);
  gtk_widget_set_hexpand(GTK_WIDGET(view_.get()), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view_.get()), TRUE);
  // Handlers reach this controller and the bridge only weakly.
  handlers_.emplace_back(ucm_.get(), WeakScriptMessageHandler::install(view_, "nav", weak_from_this()));
  handlers_.emplace_back(ucm_.get(), WeakScriptMessageHandler::install(view_, "bridge", bridge_));
  handlers_.emplace_back(ucm_.get(), WeakScriptMessageHandler::install(view_, "action", bridge_));

  auto connect = [this](const char* sig, GCallback cb) {
    handlers_.emplace_back(view_.get(), g_signal_connect(view_.get(), sig, cb, this));
  };
  connect("load-changed", G_CALLBACK(TabControllerSignals::loadChanged));
  connect("load-failed", G_CALLBACK(TabControllerSignals::loadFailed));
  connect("web-process-terminated", G_CALLBACK(TabControllerSignals::terminated));
  connect("decide-policy", G_CALLBACK(TabControllerSignals::decidePolicy));
  connect("create", G_CALLBACK(TabControllerSignals::create));
  connect("notify::title", G_CALLBACK(TabControllerSignals::titleChanged));
  connect("notify::is-loading", G_CALLBACK(TabControllerSignals::loadingChanged));
  connect("script-dialog", G_CALLBACK(TabControllerSignals::scriptDialog));
  connect("run-file-chooser", G_CALLBACK(TabControllerSignals::fileChooser));
  connect("print", G_CALLBACK(TabControllerSignals::print));

  // Page zoom: "webzoom" wins when it is a number (kept within 0.6 … 1.8); 0 or less
  // leaves the default.
  if (auto zoom = engine_.defaults().number("webzoom")) {
    if (*zoom > 0) webkit_web_view_set_zoom_level(view_, PageZoom::clamped(*zoom));
  } else if (auto scale = engine_.defaults().number("fontScale")) {
    // The workspace's font scale, which is remembered whenever it changes.
    if (*scale > 0) webkit_web_view_set_zoom_level(view_, *scale);
  } else {
    webkit_web_view_set_zoom_level(view_, 1.0);
  }
  return view_.get();
}

void TabController::teardown() {
  if (!view_) return;
  handlers_.clear();
  calls_.cancel();
  refuseHeldNavigations();
  if (ucm_) {
    for (const char* name : {"nav", "bridge", "action"})
      webkit_user_content_manager_unregister_script_message_handler(ucm_, name, nullptr);
    webkit_user_content_manager_remove_all_scripts(ucm_);
  }
  webkit_web_view_stop_loading(view_);
  g_object_set_data(G_OBJECT(view_.get()), kControllerKey, nullptr);
  // The engine may keep a closed page's process for reuse; a released tab must give
  // its memory back. A process other tabs still use stays.
  auto groups = processGroups_.lock();
  if (!groups || groups->leave(this)) webkit_web_view_terminate_web_process(view_);
  GtkWidget* w = GTK_WIDGET(view_.get());
  if (GtkWidget* parent = gtk_widget_get_parent(w)) {
    if (GTK_IS_BOX(parent)) gtk_box_remove(GTK_BOX(parent), w);
    else gtk_widget_unparent(w);
  }
  view_.reset();
  ucm_.reset();
}

std::optional<std::string> TabController::currentURL() const {
  if (!view_) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !*uri) return std::nullopt;
  return std::string(uri);
}
bool TabController::canGoBack() const { return view_ && webkit_web_view_can_go_back(view_); }
bool TabController::canGoForward() const { return view_ && webkit_web_view_can_go_forward(view_); }

void TabController::loadURL(const Url& url, unsigned) {
  // WebKitGTK has no per-request time-out; the engine's own network time-outs apply.
  if (!view_) return;
  if (auto t = tab_.lock()) t->intendedURL = url;
  const unsigned long load = ++loadsStarted_;
  loadOpen_ = true;
  // A page of an account asks nothing before the sign-in that proved the account is in
  // its web data; a later load or the view's end drops this one.
  engine_.whenWebDataReady([weak = weak_from_this(), load, uri = url.toString()] {
    auto self = weak.lock();
    if (self && self->view_ && self->loadsStarted_ == load) webkit_web_view_load_uri(self->view_, uri.c_str());
  });
}

void TabController::load(const std::string& path) {
  if (!view_ || tab_.expired()) return;
  if (auto url = urlForServicePath(AppConfig::homeURL(engine_.defaults()), path)) loadURL(*url, kLoadTimeoutSeconds);
}

void TabController::stopLoading() {
  if (!view_) return;
  // A stopped load leaves the page that was shown; a failed one stays the tab's aim.
  if (auto t = tab_.lock(); t && !showingFailurePage_) t->intendedURL.reset();
  loadOpen_ = false;
  webkit_web_view_stop_loading(view_);
}
void TabController::goBack() {
  if (view_ && webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
}

void TabController::goForward() {
  if (view_ && webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
}

void TabController::reload() {
  if (!view_) return;
  // The failure message stands in for the page the tab was meant to show: load that again.
  auto t = tab_.lock();
  if (showingFailurePage_ && t && t->intendedURL) {
    loadURL(*t->intendedURL, kLoadTimeoutSeconds);
    return;
  }
  webkit_web_view_reload(view_);
}

bool TabController::isInWindow() const { return view_ && gtk_widget_get_root(GTK_WIDGET(view_.get())) != nullptr; }
void TabController::focus() {
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

bool TabController::showsServicePage() const {
  if (showingFailurePage_) return false;
  auto u = currentURL();
  if (!u) return false;
  auto parsed = Url::parse(*u);
  return parsed && isServiceOrigin(*parsed, AppConfig::homeURL(engine_.defaults()));
}

void TabController::evaluate(const std::string& script) {
  if (!view_ || script.empty()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {
JsResult resultOf(JSCValue* v) {
  if (jsc_value_is_string(v)) {
    // As bytes with their length: a NUL inside the text does not end it.
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    std::string text(data ? data : "", data ? size : 0);
    if (bytes) g_bytes_unref(bytes);
    return JsResult::success(std::move(text));
  }
  if (jsc_value_is_undefined(v) || jsc_value_is_null(v)) return JsResult::success(nullptr);
  auto parsed = nlohmann::json::parse(JsValues::toJsonText(v), nullptr, false);
  return JsResult::success(parsed.is_discarded() ? nlohmann::json(nullptr) : parsed);
}

Task<void> callPageFunction(GObjectPtr<WebKitWebView> view, std::string body, GVariant* args,
                            GCancellable* cancellable, std::function<void(JsResult)> done) {
  // Ended with the engine before the page answered: the caller still hears, on a later
  // turn, so that its own chain (ended too, or not) goes on outside this one's end.
  struct Answer {
    std::function<void(JsResult)> done;
    ~Answer() {
      if (done)
        postToMain([done = std::move(done)] {
          done(JsResult::failure(errors::kQuorvel, errors::kNoPage, "页面已关闭"));
        });
    }
  } answer{std::move(done)};
  GVariantPtr arguments(g_variant_ref_sink(args));
  auto call = asyncCall<JsResult>(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, arguments.get(), nullptr, nullptr, c,
                                                       cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        GObjectPtr<JSCValue> v =
            GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, error));
        // Without a value the error is set and thrown in its place.
        return v ? resultOf(v) : JsResult::success(nullptr);
      },
      // A released tab's page may live on in a process it shared: its promise may never settle.
      cancellable, OnCancel::resumeAtOnce);
  std::optional<JsResult> r;
  try {
    r = co_await call;
  } catch (const AppError& e) {
    r = JsResult::failure(e.domain, e.code, e.message.empty() ? "脚本执行失败" : e.message);
  }
  std::exchange(answer.done, {})(std::move(*r));
}
}  // namespace

void TabController::callAsyncFunction(const std::string& body, const nlohmann::json& args,
                                      std::function<void(JsResult)> done) {
  if (!view_) {
    done(JsResult::failure(errors::kQuorvel, errors::kNoPage, "没有打开的页面（请先登录）"));
    return;
  }
  engine_.spawnPageCall(callPageFunction(view_, body, JsValues::toArguments(args), calls_.get(), std::move(done)));
}

std::string TabController::shortTitle(const std::string& title) { return TabRules::shortTitle(title); }

void TabController::syncIfActive() {
  auto m = store_.lock();
  auto t = tab_.lock();
  if (m && t && m->activeID().get() && *m->activeID().get() == t->id()) m->syncActiveState();
}

void TabController::onLoadChanged(WebKitLoadEvent event) {
  auto t = tab_.lock();
  if (!t) return;
  if (event == WEBKIT_LOAD_STARTED) {
    ++loadsStarted_;
    loadOpen_ = true;
    titlePending_ = false;
    committed_ = false;
    loadFailed_ = false;
    refusedURI_.clear();
    refusedRedirect_.reset();
    foreignRedirects_.clear();
    requestedURI_ = currentURL().value_or("");
    showingFailurePage_ = std::exchange(failurePagePending_, false);
    t->loadStarted();
    syncIfActive();
  } else if (event == WEBKIT_LOAD_REDIRECTED) {
    requestedURI_ = currentURL().value_or("");
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    committed_ = true;
    if (std::exchange(sizeToNewProcess_, false)) gtk_widget_queue_resize(GTK_WIDGET(view_.get()));
    engine_.checkRequestGuard();
    // A load the engine refuses without an error (a restricted port) commits an empty
    // page in place of the address asked for.
    if (!showingFailurePage_ && currentURL() == "about:blank" && requestedURI_ != "about:blank" &&
        Url::parse(requestedURI_)) {
      refusedURI_ = requestedURI_;
      return;
    }
    noteCommittedSite();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    loadOpen_ = false;
    if (!refusedURI_.empty()) {
      std::string uri = std::exchange(refusedURI_, "");
      failLoad(uri, LoadFailure::refusedLoadReason(uri));
      onEndedWithoutPage();
      return;
    }
    // The engine ends a failed load with FINISHED as well.
    if (!committed_ || loadFailed_ || showingFailurePage_) onEndedWithoutPage();
    else onFinished();
  }
}

// The engine can drop a load without saying so (seen with two fresh tabs sharing a
// process, their first loads starting as the navigation filter joins them): no
// failure, no end, the view idle and empty. The tab would stay blank, and loading when
// the load had started; it asks for its address again instead.
void TabController::onLoadingChanged() {
  if (!view_ || webkit_web_view_is_loading(view_) || !loadOpen_) return;
  // The load's end normally follows on the next turns; a newer load starts afresh.
  const unsigned long load = loadsStarted_;
  postToMainAfter(kDroppedLoadGraceMs, [weak = weak_from_this(), load] {
    auto self = weak.lock();
    if (self && self->view_ && self->loadOpen_ && self->loadsStarted_ == load &&
        !webkit_web_view_is_loading(self->view_))
      self->onLoadDropped();
  });
}

void TabController::onLoadDropped() {
  loadOpen_ = false;
  auto t = tab_.lock();
  if (!t) return;
  if (t->intendedURL && droppedLoadRetries_ < kDroppedLoadRetries) {
    ++droppedLoadRetries_;
    logLine(tags::kTab, "载入被网页引擎中断，重新载入 " + t->intendedURL->toString(), LogLevel::warning);
    loadURL(*t->intendedURL, kLoadTimeoutSeconds);
    return;
  }
  // Asked for by the tab: said in the tab. A page's own navigation: the page stays.
  if (t->intendedURL) return failLoad(t->intendedURL->toString(), "网页引擎中断了载入");
  logLine(tags::kTab, "载入被网页引擎中断", LogLevel::warning);
  onEndedWithoutPage();
}

bool TabController::divertsToSystem(const std::string& uri) const {
  return TabRules::decideNavigation(uri, AppConfig::homeURL(engine_.defaults())).action == TabRules::NavAction::openExternally;
}

bool TabController::onLoadFailed(const std::string& failingURI, GError* error) {
  auto t = tab_.lock();
  if (!t || !view_) return TRUE;
  // The page was sent to an address that is no web page and the tab refused it: said in
  // the tab, in place of the engine's word for the load it stopped.
  if (auto refused = std::exchange(refusedRedirect_, std::nullopt)) {
    // The address the tab asked for, else the page's (the engine may name the refused one).
    std::string asked = t->intendedURL ? t->intendedURL->toString() : failingURI;
    if (!RequestRules::isWebAddress(asked)) asked = currentURL().value_or("");
    if (RequestRules::isWebAddress(asked)) {
      failLoad(asked, RequestRules::refusedRedirectReason(*refused));
      return TRUE;
    }
  }
  // A newer load, the user's stop, a download or a refused response: no failure. (A
  // newer load may have started already, so its state stays untouched.)
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    if (t->intendedURL && t->intendedURL->toString() == failingURI) t->intendedURL.reset();
    endDroppedHeldNavigation(failingURI);
    return TRUE;
  }
  // Another site's page, stopped by the engine's filter before any request: to the
  // browser, the address asked for or the one the service redirected to.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentFilter)) {
    std::optional<std::string> elsewhere;
    if (divertsToSystem(failingURI)) elsewhere = failingURI;
    else if (foreignRedirects_.size() == 1) elsewhere = foreignRedirects_.front();
    if (elsewhere) {
      if (t->intendedURL && t->intendedURL->toString() == failingURI) t->intendedURL.reset();
      if (*elsewhere != failingURI) logLine(tags::kNav, "服务把页面转到了其他站点，交给浏览器：" + *elsewhere);
      foreignRedirects_.clear();
      openExternally(*elsewhere);
      return TRUE;
    }
  }
  std::string reason;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT))
    reason = "该端口不允许访问";
  else if (g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentFilter))
    reason = "客户端的站点规则拦截了这个页面";
  else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
    reason = "无法显示这种地址";
  else
    reason = LoadFailure::reason(error ? g_quark_to_string(error->domain) : "", error ? error->code : 0,
                                 error && error->message ? error->message : "");
  failLoad(failingURI, reason);
  return TRUE;
}

void TabController::failLoad(const std::string& failingURI, const std::string& reason) {
  auto t = tab_.lock();
  if (!t || !view_) return;
  loadFailed_ = true;
  // Only the main frame's loads fail here: this one was meant for the system.
  if (divertsToSystem(failingURI)) {
    if (t->intendedURL && t->intendedURL->toString() == failingURI) t->intendedURL.reset();
    openExternally(failingURI);
    return;
  }
  logLine(tags::kTab, "载入失败 " + failingURI + "：" + reason, LogLevel::warning);
  // The tab keeps the address it was meant to show.
  if (auto url = Url::parse(failingURI)) {
    t->intendedURL = *url;
    t->showAddress(*url, AppConfig::homeURL(engine_.defaults()));
  }
  showLoadFailure(failingURI, reason);
}

void TabController::showLoadFailure(const std::string& failingURI, const std::string& reason) {
  // The view keeps the failing address, so a reload retries it.
  failurePagePending_ = true;
  webkit_web_view_load_alternate_html(view_, LoadFailure::page(failingURI, reason).c_str(), failingURI.c_str(), nullptr);
}

void TabController::onEndedWithoutPage() {
  auto t = tab_.lock();
  if (!t || !view_) return;
  t->loadEnded(canGoBack(), canGoForward());
  syncIfActive();
}

int TabController::mainResponseStatus() const {
  WebKitWebResource* main = view_ ? webkit_web_view_get_main_resource(view_) : nullptr;
  WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
  return response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

std::string TabController::siteOf(const std::string& uri) {
  auto url = Url::parse(uri);
  if (!url) return uri;
  if (url->host.empty()) return url->scheme;
  // The registrable domain, as the engine draws its process lines; a bare host or an
  // address stands for itself.
  return url->scheme + "://" + toLowerAscii(http::registrableDomain(url->host));
}

void TabController::noteCommittedSite() {
  const char* uri = webkit_web_view_get_uri(view_);
  std::string site = siteOf(uri ? uri : "");
  // A blank document is shown in the process the view already has.
  if (site == "about") return;
  // A page that goes to another site moves to another process: it shares no more.
  if (!committedSite_.empty() && site != committedSite_)
    if (auto groups = processGroups_.lock()) groups->separate(this);
  committedSite_ = std::move(site);
}

void TabController::onProcessTerminated() {
  // Each page of an ended process starts a process of its own when it reloads.
  if (auto groups = processGroups_.lock()) groups->separate(this);
  auto t = tab_.lock();
  if (t) t->loadStopped();
  syncIfActive();
  const gint64 now = g_get_monotonic_time();
  const bool endedRecently = lastProcessEnd_ && now - *lastProcessEnd_ < kRecentProcessEndUs;
  lastProcessEnd_ = now;
  sizeToNewProcess_ = true;
  // Ended while opening a page that never came (the engine ends a page's process that
  // names a local file, a redirect to file:), or again soon after a reload: a reload
  // would only end it again. The tab says so and waits for 重新载入.
  const bool opening = loadOpen_ && !committed_ && !showingFailurePage_;
  loadOpen_ = false;
  if (!opening && !endedRecently) {
    logLine(tags::kTab, "网页进程已退出，自动重新载入");
    if (view_) webkit_web_view_reload(view_);
    return;
  }
  // The address being opened, not the page left: a page's own navigation keeps the
  // view's address until its page comes, but its main resource is the new one. (Where
  // a redirect sent it the engine never says: it ends the process first.)
  std::string opened;
  if (WebKitWebResource* main = opening && view_ ? webkit_web_view_get_main_resource(view_) : nullptr)
    if (const char* address = webkit_web_resource_get_uri(main)) opened = address;
  // Shown under a web address only: a local file's would end the next process too.
  std::string uri;
  for (const std::string& candidate : {t && t->intendedURL ? t->intendedURL->toString() : std::string(), opened,
                                       requestedURI_, currentURL().value_or(""),
                                       AppConfig::homeURL(engine_.defaults()).toString()})
    if (RequestRules::isWebAddress(candidate)) {
      uri = candidate;
      break;
    }
  logLine(tags::kTab,
          std::string(opening ? "网页进程在打开页面时退出" : "网页进程不久前刚退出过，又再次退出") +
              "，不再自动重新载入：" + uri,
          LogLevel::warning);
  if (!view_ || uri.empty()) return;
  if (auto url = Url::parse(uri); url && t) t->intendedURL = *url;
  // Once the engine has finished with the ended process: a load asked for meanwhile
  // can be dropped with it, leaving the tab blank.
  postToMain([weak = weak_from_this(), uri, reason = opening ? kEndedWhileOpening : kEndedAgain, load = loadsStarted_] {
    if (auto self = weak.lock(); self && self->view_ && self->loadsStarted_ == load) self->showLoadFailure(uri, reason);
  });
}

void TabController::onFinished() {
  auto t = tab_.lock();
  auto m = store_.lock();
  if (!t || !view_) return;
  t->intendedURL.reset();
  droppedLoadRetries_ = 0;
  t->loadEnded(canGoBack(), canGoForward());
  auto uri = currentURL();
  std::optional<Url> url = uri ? Url::parse(*uri) : std::nullopt;
  if (url && !url->path.empty()) t->showAddress(*url, AppConfig::homeURL(engine_.defaults()));
  // The engine may report the page title a moment after the load has finished.
  titlePending_ = true;
  applyPageTitle();
  syncIfActive();

  evaluate(PageScripts::resource("chrome-hiding.js"));
  if (showsServicePage()) {
    callAsyncFunction(PageScripts::resource("nav-items.js"), nlohmann::json::object(), [](JsResult) {});
  }
  // Only the service's own answer says "denied", never the text of a page.
  if (mainResponseStatus() == 403) checkForbidden();
  evaluate(PageScripts::resource("action-buttons.js"));
  if (m) m->reads().refreshBadges();
  // Another site's page finished is no page of the service (a subdomain's /dashboard too).
  if (m && url && isServiceOrigin(*url, AppConfig::homeURL(engine_.defaults()))) m->pageFinished().emit(url->decodedPath());
}

void TabController::applyPageTitle() {
  auto t = tab_.lock();
  if (!t || !view_ || !titlePending_) return;
  const char* rawTitle = webkit_web_view_get_title(view_);
  std::string title = rawTitle ? rawTitle : "";
  if (title.empty()) return;
  titlePending_ = false;
  t->showTitle(TabRules::shortTitle(title));
  if (auto id = TabRules::proceedingId(t->currentPath.get())) {
    if (auto m = store_.lock()) m->account().rememberProceeding(*id, title);
  }
}

namespace {
// Where the user's gesture is: the document that has the focus, followed down through
// the frames of the service's own origin; a frame the top document cannot reach
// (another origin, a sandbox) is another site's.
constexpr const char* kFocusedDocumentOrigin = R"JS(
let d = document;
for (;;) {
  const e = d.activeElement;
  if (!e || !['IFRAME', 'FRAME', 'OBJECT', 'EMBED'].includes(e.tagName)) return 'own';
  let inner = null;
  try { inner = e.contentDocument; } catch (x) {}
  if (!inner) return 'other';
  d = inner;
}
)JS";
}  // namespace

std::optional<bool> TabController::askedByServicePage(WebKitNavigationAction* action) const {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  auto referrer = http::headerValue(req ? webkit_uri_request_get_http_headers(req) : nullptr, "Referer");
  if (!referrer || referrer->empty()) return std::nullopt;
  auto asker = Url::parse(*referrer);
  return asker && isServiceOrigin(*asker, AppConfig::homeURL(engine_.defaults()));
}

void TabController::handleNewWindow(WebKitNavigationAction* action, bool byScript) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const std::string uri = req && webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
  const std::optional<std::string> name = byScript ? takeWindowName(uri) : std::string();
  // Nothing starts, in the client or on the desktop, unless the user asked for it on
  // the service's own page.
  if (!webkit_navigation_action_is_user_gesture(action)) {
    logLine(tags::kNav, "已拦截新窗口：页面未经用户操作要打开 " + uri, LogLevel::warning);
    return;
  }
  auto refuseForeign = [uri] { logLine(tags::kNav, "已拦截新窗口：其他网站的页面要打开 " + uri, LogLevel::warning); };
  if (!showsServicePage()) return refuseForeign();
  if (auto byService = askedByServicePage(action)) return *byService ? openNewWindow(uri, name) : refuseForeign();
  // A document that sends no referrer: judged by where the user's gesture is.
  callAsyncFunction(kFocusedDocumentOrigin, nlohmann::json::object(),
                    [weak = weak_from_this(), uri, name, refuseForeign](JsResult focused) {
                      auto self = weak.lock();
                      if (!self) return;
                      if (!focused.ok() || focused.text() != "own" || !self->showsServicePage()) return refuseForeign();
                      self->openNewWindow(uri, name);
                    });
}

std::optional<std::string> TabController::takeWindowName(const std::string& uri) {
  // The page says its call just before the engine asks for the window; the engine's
  // question may still overtake it (a question it must answer at once is served first).
  std::optional<std::string> name;
  if (!askedWindows_.empty() && askedWindows_.back().first == uri) name = askedWindows_.back().second;
  askedWindows_.clear();
  return name;
}

void TabController::onWindowNameMessage(const nlohmann::json& body) {
  auto url = body.find("url");
  auto name = body.find("windowName");
  if (url == body.end() || name == body.end() || !url->is_string() || !name->is_string()) return;
  const std::string said = name->get<std::string>().substr(0, 256);
  if (awaitingName_ && awaitingName_->uri == url->get<std::string>()) return openAwaitingWindow(said);
  // A call the engine never turns into a window (no gesture) leaves its word behind.
  constexpr size_t kKeptCalls = 8;
  if (askedWindows_.size() >= kKeptCalls) askedWindows_.pop_front();
  askedWindows_.emplace_back(url->get<std::string>(), said);
}

void TabController::openAwaitingWindow(const std::string& name) {
  awaitingNameTimer_.reset();
  if (auto awaiting = std::exchange(awaitingName_, std::nullopt)) openNamedTab(awaiting->url, name);
}

void TabController::openNewWindow(const std::string& uri, std::optional<std::string> name) {
  auto d = TabRules::decideNewWindow(uri, AppConfig::homeURL(engine_.defaults()));
  switch (d.kind) {
    case TabRules::NewWindowDecision::openTab:
      if (!name) name = takeWindowName(uri);
      if (name) return openNamedTab(*d.url, *name);
      // Its word is on its way: the tab waits for it a moment, then opens unnamed (a frame
      // or a page that replaced window.open says none).
      openAwaitingWindow("");
      awaitingName_ = AwaitingName{uri, *d.url};
      awaitingNameTimer_ = SourceId(postToMainAfter(kWindowNameWaitMs, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->awaitingNameTimer_.forget();  // ended by itself
        self->openAwaitingWindow("");
      }));
      break;
    case TabRules::NewWindowDecision::openExternally: openExternally(uri); break;
    case TabRules::NewWindowDecision::deepLink: logLine(tags::kDeepLink, "应用内链接暂不处理：" + uri); break;
    case TabRules::NewWindowDecision::ignore: logLine(tags::kNav, "已拦截新窗口：" + d.reason); break;
  }
}

void TabController::openNamedTab(const Url& url, const std::string& name) {
  auto m = store_.lock();
  if (!m) return;
  std::erase_if(namedTabs_, [](const auto& entry) { return entry.second.expired(); });
  auto named = name.empty() ? namedTabs_.end() : namedTabs_.find(name);
  auto tab = named == namedTabs_.end() ? nullptr : named->second.lock();
  // Still open: the page goes to the tab opened under that name.
  if (tab && m->tabWithID(tab->id()) == tab) {
    logLine(tags::kNav, "窗口“" + name + "”已在打开过的标签页中，改为在其中打开 " + url.toString());
    m->activate(tab);
    tab->showAddress(url, AppConfig::homeURL(engine_.defaults()));
    if (WebPage* page = tab->webView()) page->loadURL(url, kLoadTimeoutSeconds);
    m->syncActiveState();
    return;
  }
  tab = m->newTab(url, "新标签");
  if (!name.empty() && tab) namedTabs_[name] = tab;
}

void TabController::openExternally(const std::string& uri) { engine_.desktop().openURI(uri); }

bool TabController::onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  Url home = AppConfig::homeURL(engine_.defaults());
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The filter that stops other sites' top-frame loads, and the web processes' word of
    // the service's origin, follow the service's address.
    engine_.keepNavigationFilter();
    engine_.keepServiceOrigin();
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string uri = req && webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
    // The failure message's button: the tab asks for its address again. (A link to the
    // address itself never reaches us for a port the engine refuses.)
    if (uri == LoadFailure::kRetryLink) {
      webkit_policy_decision_ignore(decision);
      if (showingFailurePage_ && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) reload();
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // No second web view is ever made for a new-window request.
      webkit_policy_decision_ignore(decision);
      handleNewWindow(action, false);
      return TRUE;
    }
    decideNavigation(decision, action, uri, home);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* resp = webkit_response_policy_decision_get_response(rd);
    WebKitURIRequest* req = webkit_response_policy_decision_get_request(rd);
    const bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(rd);
    std::string uri = req && webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
    if (mainFrame) {
      if (divertsToSystem(uri)) {
        webkit_policy_decision_ignore(decision);
        openExternally(uri);
        return TRUE;
      }
      // Another site's page made in a frame never stands in the tab under the service's name.
      if (TabRules::isForeignBlob(uri, home)) {
        webkit_policy_decision_ignore(decision);
        logLine(tags::kNav, "已拦截：其他网站的页面不在标签页内打开 " + uri, LogLevel::warning);
        return TRUE;
      }
    }
    bool download = !webkit_response_policy_decision_is_mime_type_supported(rd);
    if (auto cd = http::headerValue(resp ? webkit_uri_response_get_http_headers(resp) : nullptr, "Content-Disposition"))
      if (TabRules::isAttachment(*cd)) download = true;
    if (!download) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Decided by the frame that asked for it, not by the page the tab shows; in a frame
    // by where the file comes from too, whoever set the frame's address.
    auto start = downloadStartOf(req, mainFrame);
    const std::string fileURI = resp && webkit_uri_response_get_uri(resp) ? webkit_uri_response_get_uri(resp) : uri;
    if (!mainFrame && (!isServiceFile(uri) || !isServiceFile(fileURI))) {
      webkit_policy_decision_ignore(decision);
      start.fileURI = fileURI;
      start.referrer.reset();  // the file's own origin is named
      refuseForeignDownload(start);
      return TRUE;
    }
    if (!startedByService(start)) {
      webkit_policy_decision_ignore(decision);
      refuseForeignDownload(start);
      return TRUE;
    }
    if (mainFrame && resp && webkit_uri_response_get_uri(resp)) rememberMainFrameDownload(webkit_uri_response_get_uri(resp));
    rememberJudgedDownload(uri);
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

void TabController::decideNavigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                                     const std::string& uri, const Url& home) {
  // A redirect leads only to a web page, never to a file, the system or the client.
  if (webkit_navigation_action_is_redirect(action) &&
      RequestRules::judge(uri, true, ServiceOrigin::of(home)) == RequestRules::Verdict::refuse) {
    logLine(tags::kNav, "已拦截：页面被转到非网页地址 " + uri, LogLevel::warning);
    // The main frame's load in progress ends here; a frame keeps its page.
    if (loadOpen_ && !committed_) refusedRedirect_ = uri;
    webkit_policy_decision_ignore(decision);
    return;
  }
  auto d = TabRules::decideNavigation(uri, home);
  switch (d.action) {
    case TabRules::NavAction::allow: webkit_policy_decision_use(decision); break;
    case TabRules::NavAction::openExternally:
      // The engine does not say which frame navigates. A frame keeps its own page;
      // the main frame's load is stopped by the engine's filter before any request and
      // handed to the system in onLoadFailed. Until the filter is in place the
      // navigation waits for it; without one it is decided here, never requested.
      if (engine_.compilingNavigationFilter()) return holdUntilFilterSettled(decision);
      if (!engine_.stopsOtherSitesBeforeRequest()) return decideWithoutFilter(decision, action, uri);
      if (webkit_navigation_action_is_redirect(action) && foreignRedirects_.size() < 8)
        foreignRedirects_.push_back(uri);
      webkit_policy_decision_use(decision);
      break;
    case TabRules::NavAction::deepLink:
      webkit_policy_decision_ignore(decision);
      logLine(tags::kDeepLink, "应用内链接暂不处理：" + uri);
      break;
    case TabRules::NavAction::cancel:
      webkit_policy_decision_ignore(decision);
      logLine(tags::kNav, "已拦截：" + d.reason);
      break;
  }
}

void TabController::decideWithoutFilter(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                                        const std::string& uri) {
  // Never requested from here. The engine shows a redirect of the main frame as the
  // view's address before it asks; a frame's keeps the page's.
  webkit_policy_decision_ignore(decision);
  auto handOn = [this, uri] {
    logLine(tags::kNav, "站点规则未就绪，其他站点的地址交给浏览器：" + uri);
    openExternally(uri);
  };
  const char* shown = webkit_web_view_get_uri(view_);
  if (webkit_navigation_action_is_redirect(action) && shown && uri == shown) return handOn();
  if (!webkit_navigation_action_is_user_gesture(action)) {
    logLine(tags::kNav, "未能在请求前拦截其他站点，已阻止在标签页内打开：" + uri, LogLevel::warning);
    return;
  }
  // A click inside a frame leaves the frame focused in the page: a frame's navigation
  // never reaches the system.
  callAsyncFunction("const e = document.activeElement; return e ? e.tagName : '';", nlohmann::json::object(),
                    [weak = weak_from_this(), handOn, uri](JsResult focused) {
                      auto self = weak.lock();
                      if (!self) return;
                      const std::string tag = focused.text();
                      if (!focused.ok() || tag == "IFRAME" || tag == "FRAME" || tag == "OBJECT" || tag == "EMBED") {
                        logLine(tags::kNav, "页面内框架的链接不交给浏览器：" + uri);
                        return;
                      }
                      handOn();
                    });
}

void TabController::holdUntilFilterSettled(WebKitPolicyDecision* decision) {
  heldNavigations_.push_back(GObjectPtr<WebKitPolicyDecision>::retain(decision));
  if (heldNavigations_.size() > 1) return;  // the first one asked to be woken
  engine_.whenNavigationFilterSettled([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->decideHeldNavigations();
  });
}

void TabController::decideHeldNavigations() {
  Url home = AppConfig::homeURL(engine_.defaults());
  for (auto& held : std::exchange(heldNavigations_, {})) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(held.get()));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string uri = req && webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
    decideNavigation(held, action, uri, home);
  }
}

void TabController::endDroppedHeldNavigation(const std::string& uri) {
  // The engine gave up a main-frame navigation still waiting for the filter (the page
  // asked for something else meanwhile, a new window among them): it ends here, in the
  // outcome it was waiting for, since nothing would answer it later.
  auto it = std::find_if(heldNavigations_.begin(), heldNavigations_.end(), [&](const auto& held) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(held.get()));
    WebKitURIRequest* req = action ? webkit_navigation_action_get_request(action) : nullptr;
    return req && webkit_uri_request_get_uri(req) && uri == webkit_uri_request_get_uri(req);
  });
  if (it == heldNavigations_.end()) return;
  GObjectPtr<WebKitPolicyDecision> held = std::move(*it);
  heldNavigations_.erase(it);
  webkit_policy_decision_ignore(held);
  logLine(tags::kNav, "等待中的页面被网页引擎中断，交给浏览器：" + uri);
  openExternally(uri);
}

void TabController::refuseHeldNavigations() {
  // A decision dropped undecided is taken as allowed by the engine.
  for (auto& held : std::exchange(heldNavigations_, {})) webkit_policy_decision_ignore(held);
}

bool TabController::takeMainFrameDownload(const std::string& uri) {
  auto it = std::find(mainFrameDownloads_.begin(), mainFrameDownloads_.end(), uri);
  if (it == mainFrameDownloads_.end()) return false;
  mainFrameDownloads_.erase(it);
  return true;
}

TabRules::DownloadStart TabController::downloadStartOf(WebKitURIRequest* request, bool mainFrame) {
  TabRules::DownloadStart start;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  start.fileURI = uri ? uri : "";
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  start.referrer = http::headerValue(headers, "Referer");
  start.fetchSite = http::headerValue(headers, "Sec-Fetch-Site");
  start.mainFrame = mainFrame;
  return start;
}

bool TabController::isServiceFile(const std::string& uri) const {
  const Url home = AppConfig::homeURL(engine_.defaults());
  if (TabRules::isForeignBlob(uri, home)) return false;
  if (toLowerAscii(uri).rfind("blob:", 0) == 0) return true;
  auto url = Url::parse(uri);
  return url && isServiceOrigin(*url, home);
}

bool TabController::startedByService(const TabRules::DownloadStart& start) const {
  return TabRules::startedByService(start, AppConfig::homeURL(engine_.defaults()));
}

bool TabController::takeJudgedDownload(const std::string& requestURI) {
  auto it = std::find(judgedDownloads_.begin(), judgedDownloads_.end(), requestURI);
  if (it == judgedDownloads_.end()) return false;
  judgedDownloads_.erase(it);
  return true;
}

void TabController::rememberJudgedDownload(const std::string& requestURI) {
  if (judgedDownloads_.size() >= 8) judgedDownloads_.erase(judgedDownloads_.begin());
  judgedDownloads_.push_back(requestURI);
}

void TabController::refuseForeignDownload(const TabRules::DownloadStart& start) {
  const std::string asker = TabRules::downloadAsker(start);
  logLine(tags::kTab, "不下载其他网站的文件：" + start.fileURI + "（来自 " + asker + "）", LogLevel::warning);
  // One alert for a site while it is shown, however many files it asks for.
  if (Dialogs* dialogs = engine_.dialogs())
    dialogs->alertOver(AlertOwner{view_.get()}, "已拒绝下载",
                       "页面里另一个网站（" + asker +
                           "）的内容要保存文件，已拒绝，没有保存任何文件：墨衡台只保存服务自己的文件。"
                           "需要时请在浏览器中打开该网站下载。",
                       {"好"}, {});
}

void TabController::retryDownload(const std::string& uri, bool mainFrame) {
  if (!view_) return;
  if (mainFrame) rememberMainFrameDownload(uri);
  rememberJudgedDownload(uri);
  GObjectPtr<WebKitDownload>::adopt(webkit_web_view_download_uri(view_, uri.c_str()));
}

void TabController::rememberMainFrameDownload(const std::string& uri) {
  if (mainFrameDownloads_.size() >= 8) mainFrameDownloads_.erase(mainFrameDownloads_.begin());
  mainFrameDownloads_.push_back(uri);
}

void TabController::didReceive(WebKitUserContentManager*, const ScriptMessage& message) {
  if (message.name != "nav") return;
  if (!message.topFrame) {
    logLine(tags::kBridge, "丢弃来自页面内框架的 nav 消息");
    return;
  }
  if (!sentByServicePage(message)) {
    logLine(tags::kBridge, "丢弃来自非服务页面的 nav 消息");
    return;
  }
  if (message.body && jsc_value_is_object(message.body) && !jsc_value_is_array(message.body)) {
    auto body = nlohmann::json::parse(JsValues::toJsonText(message.body), nullptr, false);
    if (body.is_object()) onWindowNameMessage(body);
    return;
  }
  onNavMessage(message.body);
}

bool TabController::sentByServicePage(const ScriptMessage& message) const {
  // The sender's own origin, fixed when its document started: a page that is leaving
  // for the service is still not the service's.
  if (!message.topFrame || showingFailurePage_) return false;
  auto origin = Url::parse(message.senderOrigin);
  return origin && isServiceOrigin(*origin, AppConfig::homeURL(engine_.defaults()));
}

void TabController::onNavMessage(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return;
  gchar* s = jsc_value_to_string(value);
  std::string body = s ? s : "";
  g_free(s);
  auto items = TabRules::parseNavMessage(body);
  if (items.empty()) return;
  std::weak_ptr<BrowserModel> weak = store_;
  postToMain([weak, items] {
    if (auto m = weak.lock()) m->account().setNavItems(items);
  });
}

void TabController::checkForbidden() {
  std::weak_ptr<TabController> weak = weak_from_this();
  callAsyncFunction(PageScripts::resource("forbidden-probe.js"), nlohmann::json::object(), [weak](JsResult r) {
    auto self = weak.lock();
    if (!self || !r.isText()) return;
    auto hit = TabRules::parseForbiddenProbe(r.text());
    if (!hit) return;
    logLine(tags::kNav, "403：" + hit->path + " —— " + hit->text);
    if (auto m = self->store_.lock()) m->account().markForbidden(hit->path);
    self->renderDeniedPage(hit->path, hit->text);
  });
}

void TabController::renderDeniedPage(const std::string& path, const std::string& detail) {
  auto m = store_.lock();
  std::string account = m ? TabRules::accountLine(m->account().badges.get()) : "当前账号";
  // The values travel as arguments and are inserted as text, never as markup.
  callAsyncFunction(PageScripts::resource("denied-page.js"),
                    nlohmann::json{{"account", account}, {"path", path}, {"detail", detail}}, [](JsResult) {});
}

bool TabController::onScriptDialog(WebKitScriptDialog* dialog) {
  if (admitPageDialog()) {
    engine_.panels().showScriptDialog(view_, dialog, dialogTitle());
    return TRUE;
  }
  // Dropped: the engine closes it as the handler returns (a confirm is "no", a prompt
  // has no text); leaving the page is never held up.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

bool TabController::admitPageDialog() {
  const gint64 now = g_get_monotonic_time();
  if (now < dialogsMutedUntil_) return false;
  while (!dialogTimes_.empty() && now - dialogTimes_.front() > kDialogBurstUs) dialogTimes_.pop_front();
  if (dialogTimes_.size() >= kDialogsInBurst) {
    dialogsMutedUntil_ = now + kDialogMuteUs;
    dialogTimes_.clear();
    logLine(tags::kTab, "页面短时间内弹出太多对话框，暂不再显示它的对话框和打印", LogLevel::warning);
    return false;
  }
  dialogTimes_.push_back(now);
  return true;
}

std::string TabController::dialogTitle() const {
  if (showsServicePage()) return "墨衡台";
  auto url = Url::parse(currentURL().value_or(""));
  if (!url || url->host.empty()) return "网页";
  return "网页 " + url->scheme + "://" + url->host + (url->port > 0 ? ":" + std::to_string(url->port) : "");
}

bool TabController::onFileChooser(WebKitFileChooserRequest* request) {
  engine_.panels().chooseFiles(view_, request);
  return TRUE;
}

WebKitWebView* TabController::viewOf(WebPage* page) {
  auto* c = dynamic_cast<TabController*>(page);
  return c ? c->view() : nullptr;
}

}  // namespace quorvel
