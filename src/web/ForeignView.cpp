#include "web/ForeignView.h"

#include <webkit/webkit.h>

#include <memory>

#include "base/Log.h"
#include "base/ShownText.h"
#include "core/Recents.h"
#include "platform/Desktop.h"
#include "platform/Http.h"
#include "web/rules/CaptureRules.h"

namespace quorvel::ForeignView {
namespace {

constexpr const char* kRulesKey = "quorvel-foreign-view-rules";
constexpr const char* kTagKey = "quorvel-foreign-view-tag";

// Lives as long as the view (its data); the view's handlers go before it.
struct Rules {
  Options options;

  void log(const std::string& line) const { logLine(options.logTag, line); }
  void tell(const std::string& text) const {
    if (options.kind == Kind::shown && options.told) options.told(text);
  }
};

Rules* rulesOf(WebKitWebView* view) {
  return view ? static_cast<Rules*>(g_object_get_data(G_OBJECT(view), kRulesKey)) : nullptr;
}

std::string uriOf(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Outside text on one line of the window, not longer than the line.
std::string shownText(const std::string& text) { return clippedText(escapeControls(text), 120); }

// What the person knows a refused file by: its name, else its address.
std::string fileText(const std::string& name, const std::string& uri) {
  return shownText(name.empty() ? uri : name);
}

void refuseDownloadOf(const Rules& rules, const std::string& uri, const std::string& name) {
  rules.log("不下载：" + uri);
  rules.tell("已拒绝这个网页的下载（" + fileText(name, uri) + "）：核对窗口不保存网站的文件，需要时请在浏览器中打开该网站下载。");
}

// A new window: never a second view of ours; from a shown page, when the person asked,
// the browser (or mail, phone program) gets it.
void newWindow(const Rules& rules, WebKitNavigationAction* action) {
  const std::string uri = uriOf(action ? webkit_navigation_action_get_request(action) : nullptr);
  const bool byPerson = action && webkit_navigation_action_is_user_gesture(action);
  if (rules.options.kind == Kind::shown && byPerson && rules.options.desktop && CaptureRules::opensInBrowser(uri)) {
    rules.log("新窗口交给系统打开：" + uri);
    rules.options.desktop->openURI(uri);
  } else {
    rules.log("不打开新窗口：" + uri);
  }
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  const auto& rules = *static_cast<Rules*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
    auto disposition =
        http::headerValue(response ? webkit_uri_response_get_http_headers(response) : nullptr, "Content-Disposition");
    if (CaptureRules::isDownload(webkit_response_policy_decision_is_mime_type_supported(rd),
                                 disposition.value_or(""))) {
      const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
      const char* name = response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
      webkit_policy_decision_ignore(decision);
      refuseDownloadOf(rules, uri ? uri : "", name ? name : "");
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    newWindow(rules, action);
    return TRUE;
  }
  const std::string uri = uriOf(action ? webkit_navigation_action_get_request(action) : nullptr);
  const bool byPerson = action && webkit_navigation_action_is_user_gesture(action);
  if (CaptureRules::allowsNavigation(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    // The engine does not say which frame asks: nothing is handed on from here.
    webkit_policy_decision_ignore(decision);
    rules.log("不打开：" + uri);
    if (byPerson) rules.tell("这个链接不在核对窗口中打开：" + shownText(uri));
  }
  return TRUE;
}

// window.open asks here without a policy question first.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  newWindow(*static_cast<Rules*>(data), action);
  return nullptr;
}

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  static_cast<Rules*>(data)->log(std::string("拒绝权限请求：") + G_OBJECT_TYPE_NAME(request));
  webkit_permission_request_deny(request);
  return TRUE;
}

// A page asking ahead whether it may is told it may not, so it does not ask at all.
gboolean onQueryPermission(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  const auto& rules = *static_cast<Rules*>(data);
  rules.log("不打开文件选择");
  webkit_file_chooser_request_cancel(request);
  rules.tell("核对窗口不向网站上传文件。");
  return TRUE;
}

gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  static_cast<Rules*>(data)->log("不打印");
  return TRUE;
}

// Full screen is off in the view's settings, so the engine itself refuses the page (a
// page the engine let in would stand full screen in a window that is not, and crash
// the client when the window goes); this only stops a request that still comes.
gboolean onFullscreen(WebKitWebView*, gpointer data) {
  static_cast<Rules*>(data)->log("不进入全屏");
  return TRUE;
}

// alert, confirm and prompt are closed at once, unanswered (a confirm is "no", a prompt
// has no text): nobody reads them, and the page goes on. (The engine closes a dialog
// the handler keeps no reference to as soon as the handler returns.)
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);  // leaving is never held up
  else static_cast<Rules*>(data)->log("不显示网页对话框");
  return TRUE;
}

// Nobody can answer a password question of a hidden page.
gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  static_cast<Rules*>(data)->log("不回答登录询问");
  webkit_authentication_request_cancel(request);
  return TRUE;
}

// A download started any way at all (a link with "download", a script) is cancelled
// before it chooses a place. The session is the view's own, but may outlive it.
void onDownloadStarted(WebKitNetworkSession* session, WebKitDownload* download, gpointer) {
  const std::string uri = uriOf(webkit_download_get_request(download));
  webkit_download_cancel(download);
  if (const Rules* rules = rulesOf(webkit_download_get_web_view(download))) {
    refuseDownloadOf(*rules, uri, {});
    return;
  }
  logLine(static_cast<const char*>(g_object_get_data(G_OBJECT(session), kTagKey)), "不下载：" + uri);
}

}  // namespace

GObjectPtr<WebKitWebView> create(Options options) {
  // Its own ephemeral session: no cookie or storage of the workspace reaches the page,
  // and nothing of the page stays.
  auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  g_object_set_data(G_OBJECT(session.get()), kTagKey, const_cast<char*>(options.logTag));
  g_signal_connect(session.get(), "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  auto view = GObjectPtr<WebKitWebView>::retain(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), nullptr)));

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_user_agent(settings, kUserAgent);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);

  const bool hidden = options.kind == Kind::hidden;
  auto* rules = new Rules{std::move(options)};
  g_object_set_data_full(G_OBJECT(view.get()), kRulesKey, rules, [](gpointer p) { delete static_cast<Rules*>(p); });
  g_signal_connect(view.get(), "decide-policy", G_CALLBACK(onDecidePolicy), rules);
  g_signal_connect(view.get(), "create", G_CALLBACK(onCreate), rules);
  g_signal_connect(view.get(), "permission-request", G_CALLBACK(onPermissionRequest), rules);
  g_signal_connect(view.get(), "query-permission-state", G_CALLBACK(onQueryPermission), rules);
  g_signal_connect(view.get(), "run-file-chooser", G_CALLBACK(onFileChooser), rules);
  g_signal_connect(view.get(), "print", G_CALLBACK(onPrint), rules);
  g_signal_connect(view.get(), "enter-fullscreen", G_CALLBACK(onFullscreen), rules);
  g_signal_connect(view.get(), "script-dialog", G_CALLBACK(onScriptDialog), rules);
  if (hidden) g_signal_connect(view.get(), "authenticate", G_CALLBACK(onAuthenticate), rules);
  return view;
}

}  // namespace quorvel::ForeignView
