// The tabs' web-process extension: every request a service tab's page makes passes
// here before it leaves the web process. The engine's plain user agent is every
// request's and every document's; only the service's own requests get the client's,
// which names the computer, and only the service's own documents read it. Another
// site's document shows no dialog and keeps no service worker; a redirect to an
// address that is no web page is not followed.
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
  std::string clientAgent;
};

void readService(Guard& guard, const char* origin) {
  guard.service = origin ? ServiceOrigin::parse(origin) : std::nullopt;
}

gboolean sendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  const char* raw = webkit_uri_request_get_uri(request);
  const std::string uri = raw ? raw : "";
  auto setAgent = [request](const std::string& agent) {
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request); headers && !agent.empty())
      soup_message_headers_replace(headers, "User-Agent", agent.c_str());
  };
  switch (RequestRules::judge(uri, redirected != nullptr, guard->service)) {
    case RequestRules::Verdict::refuse: return TRUE;  // a sub-request's redirect; the tab refuses the page's own
    case RequestRules::Verdict::sendPlainAgent: setAgent(guard->plainAgent); return FALSE;
    case RequestRules::Verdict::send: setAgent(guard->clientAgent); return FALSE;
  }
  return FALSE;
}

// Runs `source`, a function of one text argument, in the frame's page.
void callInFrame(JSCContext* js, const char* source, const std::string& argument) {
  JSCValue* fn = jsc_context_evaluate(js, source, -1);
  if (fn && jsc_value_is_function(fn)) {
    JSCValue* done = jsc_value_function_call(fn, G_TYPE_STRING, argument.c_str(), G_TYPE_NONE);
    if (done) g_object_unref(done);
  }
  if (fn) g_object_unref(fn);
}

// The agent a document reads, fixed for it.
constexpr const char* kShowAgent =
    "(agent) => { for (const [name, value] of [['userAgent', agent], ['appVersion', agent.replace(/^Mozilla\\//, '')]])"
    " Object.defineProperty(Navigator.prototype, name, { get: () => value, configurable: false }); }";

// Another site's document: its dialogs and printing do nothing (a confirm is "no", a
// prompt has no text), and it registers no service worker.
constexpr const char* kForeignDocument = R"JS((unused) => {
  const none = { alert: () => undefined, confirm: () => false, prompt: () => null, print: () => undefined };
  for (const [name, fn] of Object.entries(none)) {
    for (const owner of [window, Window.prototype])
      if (owner === window || Object.prototype.hasOwnProperty.call(owner, name))
        Object.defineProperty(owner, name, { value: fn, writable: false, configurable: false });
  }
  if (typeof ServiceWorkerContainer !== 'undefined')
    Object.defineProperty(ServiceWorkerContainer.prototype, 'register', {
      value: () => Promise.reject(new DOMException('refused', 'SecurityError')), writable: false, configurable: false });
})JS";

void windowCleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  const char* uri = webkit_frame_get_uri(frame);
  const bool service = RequestRules::judge(uri ? uri : "", false, guard->service) == RequestRules::Verdict::send;
  JSCContext* js = webkit_frame_get_js_context(frame);
  if (!js) return;
  if (!service) callInFrame(js, kForeignDocument, "");
  else if (!guard->clientAgent.empty()) callInFrame(js, kShowAgent, guard->clientAgent);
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
// service's origin ("service"), the engine's plain user agent ("plainAgent") and the
// client's ("clientAgent").
extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
  auto* guard = new Guard;  // the process's own, never released
  auto* dict = const_cast<GVariant*>(data);
  if (dict && g_variant_is_of_type(dict, G_VARIANT_TYPE_VARDICT)) {
    const char* text = nullptr;
    if (g_variant_lookup(dict, "service", "&s", &text)) readService(*guard, text);
    if (g_variant_lookup(dict, "plainAgent", "&s", &text) && text) guard->plainAgent = text;
    if (g_variant_lookup(dict, "clientAgent", "&s", &text) && text) guard->clientAgent = text;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), guard);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowCleared), guard);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(messageReceived), guard);
  webkit_web_process_extension_send_message_to_context(
      extension, webkit_user_message_new(RequestRules::kLoadedMessage, nullptr), nullptr, nullptr, nullptr);
}
