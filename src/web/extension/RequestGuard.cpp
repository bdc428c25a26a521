// The tabs' web-process extension: every request a service tab's page makes passes
// here before it leaves the web process. Another site's request gets the engine's plain
// user agent instead of the client's, which names the computer, and another site's
// document reads that agent too; a redirect to an address that is no web page is not
// followed.
#include <webkit/webkit-web-process-extension.h>

#include <optional>
#include <string>

#include "base/ServiceOrigin.h"
#include "web/rules/RequestRules.h"

namespace {
using namespace quorvel;

// What the engine handed over at start and has said since; it lives as long as the
// web process.
struct Guard {
  std::optional<ServiceOrigin> service;
  std::string plainAgent;
};

void readService(Guard& guard, const char* origin) {
  guard.service = origin ? ServiceOrigin::parse(origin) : std::nullopt;
}

gboolean sendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  const char* raw = webkit_uri_request_get_uri(request);
  const std::string uri = raw ? raw : "";
  switch (RequestRules::judge(uri, redirected != nullptr, guard->service)) {
    case RequestRules::Verdict::refuse: return TRUE;  // a sub-request's redirect; the tab refuses the page's own
    case RequestRules::Verdict::sendPlainAgent:
      if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
          headers && !guard->plainAgent.empty())
        soup_message_headers_replace(headers, "User-Agent", guard->plainAgent.c_str());
      return FALSE;
    case RequestRules::Verdict::send: return FALSE;
  }
  return FALSE;
}

// Another site's document reads the same agent its requests carry.
void windowCleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  const char* uri = webkit_frame_get_uri(frame);
  if (guard->plainAgent.empty() ||
      RequestRules::judge(uri ? uri : "", false, guard->service) == RequestRules::Verdict::send)
    return;
  JSCContext* js = webkit_frame_get_js_context(frame);
  if (!js) return;
  JSCValue* hide = jsc_context_evaluate(
      js,
      "(agent) => { for (const [name, value] of [['userAgent', agent], ['appVersion', agent.replace(/^Mozilla\\//, '')]])"
      " Object.defineProperty(Navigator.prototype, name, { get: () => value, configurable: false }); }",
      -1);
  if (hide && jsc_value_is_function(hide)) {
    JSCValue* done = jsc_value_function_call(hide, G_TYPE_STRING, guard->plainAgent.c_str(), G_TYPE_NONE);
    if (done) g_object_unref(done);
  }
  if (hide) g_object_unref(hide);
  g_object_unref(js);
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer data) {
  g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), data);
}

gboolean messageReceived(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), RequestRules::kServiceOriginMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING))
    readService(*static_cast<Guard*>(data), g_variant_get_string(params, nullptr));
  return TRUE;
}

}  // namespace

// Called by the engine once, as the web process starts: `data` is a dictionary with the
// service's origin ("service") and the engine's plain user agent ("plainAgent").
extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
  auto* guard = new Guard;  // the process's own, never released
  auto* dict = const_cast<GVariant*>(data);
  if (dict && g_variant_is_of_type(dict, G_VARIANT_TYPE_VARDICT)) {
    const char* text = nullptr;
    if (g_variant_lookup(dict, "service", "&s", &text)) readService(*guard, text);
    if (g_variant_lookup(dict, "plainAgent", "&s", &text) && text) guard->plainAgent = text;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), guard);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowCleared), guard);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(messageReceived), guard);
  webkit_web_process_extension_send_message_to_context(
      extension, webkit_user_message_new(RequestRules::kLoadedMessage, nullptr), nullptr, nullptr, nullptr);
}
