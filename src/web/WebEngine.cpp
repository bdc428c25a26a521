#include "web/WebEngine.h"

#include "base/Async.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/ModulePlaces.h"
#include "base/ServiceOrigin.h"
#include "core/AppConfig.h"
#include "core/Dialogs.h"
#include "core/RendererChoice.h"
#include "platform/FileOps.h"
#include "platform/Http.h"
#include "platform/XdgDirs.h"
#include "web/Downloads.h"
#include "web/MessageSeal.h"
#include "web/PageScripts.h"
#include "web/TabController.h"
#include "web/rules/RequestRules.h"
#include "web/rules/TabRules.h"

namespace quorvel {
namespace {
constexpr const char* kNavigationFilterId = "service-navigation";
// The folders of the web data kept before each account had its own.
AccountWebData::Folders earlierFolders() {
  return {AppConfig::dataDir() / "web", xdg::cacheHome() / "Quorvel" / "web", AppConfig::dataDir() / "cookies.sqlite"};
}

// Beside the earlier ones, named by the account: the folders hold no word of the key.
AccountWebData::Folders accountFolders(const std::string& accountKey) {
  const std::string name = AccountWebData::folderName(accountKey);
  return {AppConfig::dataDir() / ("web-" + name), xdg::cacheHome() / "Quorvel" / ("web-" + name),
          AppConfig::dataDir() / ("cookies-" + name + ".sqlite")};
}

// The account known before each account had its own web data keeps what it had then:
// its sign-in and its pages' storage move into its folders (never over what is there).
void adoptEarlierData(const AccountWebData::Folders& to) {
  const AccountWebData::Folders from = earlierFolders();
  auto move = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code e;
    if (!std::filesystem::exists(a, e) || std::filesystem::exists(b, e)) return;
    if (int err = FileOps::moveNoReplace(a, b))
      logLine(tags::kApp, "未能移动网页数据 " + a.string() + "：" + FileOps::errorText(err), LogLevel::warning);
  };
  move(from.cookies, to.cookies);
  move(from.data, to.data);
  move(from.cache, to.cache);
}

constexpr const char* kRequestGuardFile = "libquorvel-web-extension.so";
constexpr const char* kWithoutRequestGuard = "服务将收到网页引擎的通用标识，而不是客户端标识";

// The folder holding the tabs' web-process extension, if there is one.
std::optional<std::filesystem::path> requestGuardFolder(const WebEngine::Options& options) {
  std::error_code ec;
  if (options.webExtensions) {
    if (std::filesystem::exists(*options.webExtensions / kRequestGuardFile, ec)) return options.webExtensions;
    return std::nullopt;
  }
  const std::string file = std::string(QUORVEL_WEB_EXTENSIONS_FOLDER) + "/" + kRequestGuardFile;
  for (const auto& place : modulePlaces(QUORVEL_MODULES_FROM_BIN, file))
    if (std::filesystem::exists(place, ec)) return place.parent_path();
  return std::nullopt;
}

std::string serviceOriginText(const UserDefaults& defaults) {
  auto origin = ServiceOrigin::of(AppConfig::homeURL(defaults));
  return origin ? origin->toString() : "";
}
}  // namespace

struct WebEngineSignals {
  // Each web process starts with the service's origin as it is then.
  static void initialize(WebKitWebContext* context, gpointer self) {
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, static_cast<WebEngine*>(self)->requestGuardStart());
  }
  static gboolean message(WebKitWebContext*, WebKitUserMessage* message, gpointer self) {
    if (g_strcmp0(webkit_user_message_get_name(message), RequestRules::kLoadedMessage) != 0) return FALSE;
    static_cast<WebEngine*>(self)->requestGuardLoaded_ = true;
    return TRUE;
  }
};

WebEngine::WebEngine(Options options, UserDefaults& defaults, PageActions& actions, PagePanelPresenter& panels,
                     Desktop& desktop)
    : options_(options), defaults_(defaults), actions_(actions), panels_(panels), desktop_(desktop) {
  setUpRequestGuard();

  auto addSource = [this](const std::string& src, WebKitUserScriptInjectionTime when) {
    if (src.empty()) return;
    scripts_.push_back(
        webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr));
  };
  auto addScript = [&](const char* file, WebKitUserScriptInjectionTime when) {
    addSource(PageScripts::resource(file), when);
  };
  // First, before any page script can reach the handlers.
  addSource(MessageSeal::script(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  addScript("chrome-hiding.js", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  addScript("bridge.js", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  addScript("form-target.js", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  addScript("window-names.js", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  addScript("action-buttons.js", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  if (options.dragAndDrop) addScript("drag-drop.js", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);

  downloads_ = std::make_unique<Downloads>(*this);
  keepNavigationFilter();
}

// Without the extension the tabs still work; the service gets the engine's plain agent.
void WebEngine::setUpRequestGuard() {
  context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  auto folder = requestGuardFolder(options_);
  if (!folder) {
    toldRequestGuardMissing_ = true;
    logLine(tags::kTab, std::string("找不到网页进程扩展 ") + kRequestGuardFile + "：" + kWithoutRequestGuard,
            LogLevel::error);
    return;
  }
  requestGuardFolder_ = *folder;
  webkit_web_context_set_web_process_extensions_directory(context_, folder->c_str());
  contextSignals_.emplace_back(context_.get(), g_signal_connect(context_.get(), "initialize-web-process-extensions",
                                                                G_CALLBACK(WebEngineSignals::initialize), this));
  contextSignals_.emplace_back(context_.get(), g_signal_connect(context_.get(), "user-message-received",
                                                                G_CALLBACK(WebEngineSignals::message), this));
}

GVariant* WebEngine::requestGuardStart() {
  toldOrigin_ = serviceOriginText(defaults_);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "service", g_variant_new_string(toldOrigin_.c_str()));
  auto plain = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  const char* agent = webkit_settings_get_user_agent(plain);
  g_variant_builder_add(&b, "{sv}", "plainAgent", g_variant_new_string(agent ? agent : ""));
  g_variant_builder_add(&b, "{sv}", "clientAgent", g_variant_new_string(AppConfig::userAgent().c_str()));
  return g_variant_builder_end(&b);
}

void WebEngine::checkRequestGuard() {
  if (requestGuardLoaded_ || std::exchange(toldRequestGuardMissing_, true)) return;
  logLine(tags::kTab, "网页进程未能加载扩展 " + (requestGuardFolder_ / kRequestGuardFile).string() + "：" +
                          kWithoutRequestGuard,
          LogLevel::error);
}

void WebEngine::keepServiceOrigin() {
  std::string origin = serviceOriginText(defaults_);
  if (origin == toldOrigin_ || contextSignals_.empty()) return;
  toldOrigin_ = origin;
  // Sent ahead of the navigation that asked: the web process hears it first.
  webkit_web_context_send_message_to_all_extensions(
      context_, webkit_user_message_new(RequestRules::kServiceOriginMessage, g_variant_new_string(origin.c_str())));
}

WebEngine::~WebEngine() {
  // A page that outlives the engine (its model is still held elsewhere) loses its view
  // now, so no late signal or script message reaches the engine through it.
  current_ = nullptr;
  own_.reset();
  downloads_.reset();
  for (WebKitUserScript* s : scripts_) webkit_user_script_unref(s);
}

GObjectPtr<WebKitUserContentManager> WebEngine::makeContentManager() const {
  auto ucm = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (WebKitUserScript* s : scripts_) webkit_user_content_manager_add_script(ucm, s);
  if (navigationFilter_) webkit_user_content_manager_add_filter(ucm, navigationFilter_.get());
  return ucm;
}

// A link, script or redirect of a service page that leads the tab to another site is
// handed to the browser; the engine stops its load before any request, so the other
// site never sees the client's user agent or the service's cookie, and a one-time link
// stays unused. Until the filter is compiled, tabs hold such navigations.
void WebEngine::keepNavigationFilter() {
  std::string rules = TabRules::foreignTopFrameRules(AppConfig::homeURL(defaults_));
  if (rules == filterRules_) return;
  filterRules_ = rules;
  navigationFilter_.reset();
  forEachTabContentManager([](WebKitUserContentManager* ucm) {
    webkit_user_content_manager_remove_filter_by_id(ucm, kNavigationFilterId);
  });
  if (rules.empty()) {
    tellFilterMissing("服务器地址无法写成站点规则");
    return settleNavigationFilter();
  }
  if (!filterStore_) {
    auto dir = (xdg::cacheHome() / "Quorvel" / "content-filters").string();
    filterStore_ = GObjectPtr<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(dir.c_str()));
  }
  compiling_ = true;
  scope_.spawn(compileNavigationFilter(std::move(rules)));
}

void WebEngine::whenNavigationFilterSettled(std::function<void()> then) {
  if (!compiling_) return then();
  onFilterSettled_.push_back(std::move(then));
}

void WebEngine::settleNavigationFilter() {
  compiling_ = false;
  // A waiter may start another compilation (an address changed meanwhile).
  for (auto& then : std::exchange(onFilterSettled_, {})) then();
}

void WebEngine::forEachTabContentManager(const std::function<void(WebKitUserContentManager*)>& fn) const {
  for (const void* member : webData().processGroups()->members())
    if (WebKitWebView* view = static_cast<const TabController*>(member)->view())
      fn(webkit_web_view_get_user_content_manager(view));
}

Task<void> WebEngine::compileNavigationFilter(std::string rules) {
  using Filter = std::shared_ptr<WebKitUserContentFilter>;
  WebKitUserContentFilterStore* store = filterStore_;
  auto bytes = std::shared_ptr<GBytes>(g_bytes_new(rules.data(), rules.size()), g_bytes_unref);
  if (options_.beforeNavigationFilter) co_await options_.beforeNavigationFilter();
  auto compiling = asyncCall<Filter>(
      [store, bytes](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        webkit_user_content_filter_store_save(store, kNavigationFilterId, bytes.get(), c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        WebKitUserContentFilter* f =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(src), res, error);
        return f ? Filter(f, webkit_user_content_filter_unref) : Filter();
      });
  Filter filter;
  try {
    filter = co_await compiling;
  } catch (const AppError& e) {
    logLine(tags::kNav, "无法准备拦截其他站点的规则（" + e.message + "），不再在标签页内打开其他站点",
            LogLevel::warning);
  }
  // The address changed meanwhile: a later compilation brings its own.
  if (rules != filterRules_) co_return;
  if (!filter) tellFilterMissing("规则未能编译");
  navigationFilter_ = filter;
  if (filter)
    forEachTabContentManager(
        [&filter](WebKitUserContentManager* ucm) { webkit_user_content_manager_add_filter(ucm, filter.get()); });
  settleNavigationFilter();
}

void WebEngine::tellFilterMissing(const std::string& why) {
  if (std::exchange(toldFilterMissing_, true) || !options_.dialogs) return;
  options_.dialogs->alert("无法准备站点规则",
                          "墨衡台未能准备标签页的站点规则（" + why +
                              "）。指向其他站点的链接仍不会在标签页中打开：你在页面中点击的链接交给浏览器打开，"
                              "其他站点的内嵌页面不会显示。");
}

GObjectPtr<WebKitSettings> WebEngine::makeSettings() const {
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  // No window without the user's gesture.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);
  // The engine's plain agent: the web processes' extension gives the client's, which
  // names the computer, to the service's own requests and documents only.
  // Where OpenGL runs in software, compositing a page through it costs about 80 MiB
  // per page once shown, and nothing is faster for it: the page draws the same without.
  if (options_.softwareGL.value_or(false))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

PageFactory WebEngine::pageFactory() {
  return [this](const std::shared_ptr<BrowserModel>& model,
                const std::shared_ptr<BrowserTab>& tab) -> std::shared_ptr<WebPage> {
    auto c = std::make_shared<TabController>(model, *this);
    c->makeWebView();
    c->setTab(tab);
    return c;
  };
}

WebKitWebView* WebEngine::joinProcessGroup(const TabController& tab) {
  const void* other = webData().processGroups()->join(&tab);
  return other ? static_cast<const TabController*>(other)->view() : nullptr;
}

AccountWebData& WebEngine::webData() const {
  if (current_) return *current_;
  if (!own_) {
    // No account's: folders of their own, never those kept from before.
    own_ = std::make_unique<AccountWebData>(options_.ephemeral ? std::nullopt : std::optional(accountFolders("")),
                                            kTabsPerWebProcess);
    if (downloads_) own_->keep(downloads_->follow(own_->network()));
  }
  return *own_;
}

std::unique_ptr<AccountWebData> WebEngine::makeAccountWebData(const std::string& accountKey, bool adoptEarlier) {
  std::optional<AccountWebData::Folders> folders;
  if (!options_.ephemeral && !accountKey.empty()) {
    folders = accountFolders(accountKey);
    if (adoptEarlier) adoptEarlierData(*folders);
  }
  auto data = std::make_unique<AccountWebData>(std::move(folders), kTabsPerWebProcess);
  data->keep(downloads_->follow(data->network()));
  return data;
}

Task<std::vector<NativeCookie>> WebEngine::cookies() {
  // The sign-in being carried into the account's data is what the request needs; the
  // account changed meanwhile, its cookies are no other account's to send.
  auto settling = webDataSettled();
  if (!co_await settling) co_return std::vector<NativeCookie>{};
  WebKitCookieManager* cm = webkit_network_session_get_cookie_manager(network());
  auto read = asyncCall<std::vector<NativeCookie>>(
      [cm](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        webkit_cookie_manager_get_all_cookies(cm, c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        std::vector<NativeCookie> out;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(src), res, error);
        for (auto& c : http::takeCookies(list)) out.push_back(NativeCookie{c.name, c.value, c.domain, c.secure});
        return out;
      });
  try {
    co_return co_await read;
  } catch (const AppError& e) {
    logLine(tags::kCookie, "读取 Cookie 失败：" + e.message, LogLevel::warning);
    co_return std::vector<NativeCookie>{};
  }
}

Task<bool> WebEngine::webDataSettled() {
  if (webData().ready()) co_return true;
  co_return co_await CallbackAwaiter<bool>([this](auto answer) { webData().whenSettled(answer); });
}

Task<void> WebEngine::clearWebData() {
  // A sign-in still being carried in would come after the clearing.
  auto settling = webDataSettled();
  co_await settling;
  WebKitWebsiteDataManager* mgr = webkit_network_session_get_website_data_manager(network());
  auto clear = asyncCall<bool>(
      [mgr](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        webkit_website_data_manager_clear(mgr, WEBKIT_WEBSITE_DATA_ALL, 0, c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        return static_cast<bool>(webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(src), res, error));
      });
  try {
    co_await clear;
    logLine(tags::kApp, "已清除网页数据（登录态）");
  } catch (const AppError& e) {
    logLine(tags::kApp, "清除网页数据失败：" + e.message, LogLevel::warning);
    throw;
  }
}

}  // namespace quorvel
