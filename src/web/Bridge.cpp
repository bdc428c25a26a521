/*
 * Receives script messages from a tab's pages and answers them. WeakScriptMessageHandler::install
 * registers a message name on the view's content manager and connects a heap forwarder that is
 * freed when its handler goes. forward unseals the body with MessageSeal and hands a ScriptMessage
 * to its target if the target is still alive. NativeBridge::didReceive keeps only "bridge" and
 * "action" messages sent by a top document of the service page. handleBridge parses a JSON command
 * with an id and replies through sendReply, while handleAction dispatches on a text prefix and
 * sends no reply. Replies hold the view weakly through ViewRef and are dropped when the view is
 * gone, no longer shows the service, or the asking document was replaced.
 */
#include "web/Bridge.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <optional>

#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/Task.h"
#include "base/Async.h"
#include "base/Cancellation.h"
#include "core/PageActions.h"
#include "web/JsValues.h"
#include "web/MessageSeal.h"
#include "web/TabController.h"

namespace quorvel {
namespace {

// The page end resolves the pending promise, only in the document that asked (its name
// is fixed when it starts and unknown to any other); a page without the function
// ignores the reply.
constexpr const char* kReplyBody =
    "if (!doc || window.__quorvelDocument !== doc) return false;"
    "if (typeof window.__zivEzozorReply === 'function') window.__zivEzozorReply(id, payload);"
    "return true;";
// Gives the page's folderRelPath when that global exists and an empty string otherwise, so a page
// without it yields "" rather than a script error.
constexpr const char* kFolderScript = "(typeof folderRelPath !== 'undefined' ? folderRelPath : '')";

// A weak reference to the view a request came from and the name of the document that
// asked, for replies that arrive later.
class ViewRef {
 public:
  // Holds the view only weakly, so a reply still waiting on recognition or tracking never keeps a
  // closed tab's view alive.
  ViewRef(WebKitWebView* view, std::string document) : document_(std::move(document)) {
    g_weak_ref_init(&ref_, view);
  }
  ~ViewRef() { g_weak_ref_clear(&ref_); }
  ViewRef(const ViewRef&) = delete;
  ViewRef& operator=(const ViewRef&) = delete;
  // A strong reference, or nullptr when the view is gone (caller unrefs).
  WebKitWebView* lock() { return static_cast<WebKitWebView*>(g_weak_ref_get(&ref_)); }
  const std::string& document() const { return document_; }

 private:
  GWeakRef ref_;
  std::string document_;
};

// Lowers ASCII letters byte by byte, and the unsigned char cast keeps bytes above 127 out of
// tolower as negative values. Commands are matched without regard to case this way: "OcrImage"
// becomes "ocrimage".
std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string viewURI(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

bool showsServicePage(WebKitWebView* view) {
  TabController* c = view ? TabController::fromView(view) : nullptr;
  return c && c->showsServicePage();
}

bool sentByServicePage(const ScriptMessage& message) {
  TabController* c = message.webView ? TabController::fromView(message.webView) : nullptr;
  return c && c->sentByServicePage(message);
}

// Only object bodies are accepted; the parse is told not to throw, and text it discards gives
// nullopt.
std::optional<nlohmann::json> bodyAsJson(JSCValue* body) {
  if (!body || !jsc_value_is_object(body)) return std::nullopt;
  auto j = nlohmann::json::parse(JsValues::toJsonText(body), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

void sendReply(WebKitWebView* view, const std::string& document, const std::string& id,
               const nlohmann::json& payload) {
  // A reply meant for the service's page never goes to a page that replaced it.
  if (!showsServicePage(view)) {
    logLine(tags::kBridge, "页面已离开服务，回复未送出：" + id);
    return;
  }
  // The payload travels as one JSON string; `doc`, `id` and `payload` become the named arguments
  // that kReplyBody reads.
  std::string text = bridgeReplyText(payload);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "doc", g_variant_new_string(document.c_str()));
  g_variant_builder_add(&b, "{sv}", "id", g_variant_new_string(id.c_str()));
  g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(text.c_str()));
  // The reply id is copied to the heap as the callback's user data, and the unique_ptr in the
  // callback frees it.
  webkit_web_view_call_async_javascript_function(
      view, kReplyBody, -1, g_variant_builder_end(&b), nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::string> id(static_cast<std::string*>(data));
        // Errors of the reply script are of no interest; a document that did not ask is.
        GError* err = nullptr;
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err)) {
          // kReplyBody returns false only when the document check fails; any other result, and any
          // error, is released without a log line.
          if (jsc_value_is_boolean(v) && !jsc_value_to_boolean(v))
            logLine(tags::kBridge, "提问的页面已被替换，回复未送出：" + *id);
          g_object_unref(v);
        }
        g_clear_error(&err);
      },
      new std::string(id));
}

// Locks the weak view for the length of the send; if the view is already freed, the reply is
// dropped silently.
void sendReplyLater(const std::shared_ptr<ViewRef>& ref, const std::string& id, const nlohmann::json& payload) {
  if (WebKitWebView* view = ref->lock()) {
    sendReply(view, ref->document(), id, payload);
    g_object_unref(view);
  }
}

// Arguments are taken by value because the coroutine outlives its caller's frame.
Task<void> recogniseAndReply(PageActions& actions, std::shared_ptr<ViewRef> ref, std::string id, std::string image) {
  auto work = actions.recogniseWaybill(std::move(image));
  nlohmann::json result = co_await work;
  sendReplyLater(ref, id, result);
}

void copyToClipboard(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    logLine(tags::kBridge, "没有显示，无法复制", LogLevel::warning);
    return;
  }
  gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
}

// rfind from position 0 tests only the start of the text: "clip:abc" with "clip:" sets rest to
// "abc", and text without the prefix leaves rest untouched.
bool takePrefix(const std::string& text, const char* prefix, std::string& rest) {
  std::string p(prefix);
  if (text.rfind(p, 0) != 0) return false;
  rest = text.substr(p.size());
  return true;
}

}  // namespace

std::string bridgeReplyText(const nlohmann::json& payload) {
  try {
    // dump can throw, for example on text that is not UTF-8; the page then gets an empty object
    // instead of no reply at all.
    return payload.dump();
  } catch (const std::exception&) {
    return "{}";  // not writable (e.g. text that is not UTF-8)
  }
}

// ---- NativeBridge: the page's folder ----

Task<void> NativeBridge::openFolderOfPage(GObjectPtr<WebKitWebView> view) {
  // Keeps "no string came back" (value stays empty) apart from an empty string (value set to "").
  struct Answer {
    std::optional<std::string> value;
  };
  // Bound to calls_, so cancelling it ends this read, and the catch below treats that as the
  // bridge being gone.
  auto eval = asyncCall<Answer>(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        webkit_web_view_evaluate_javascript(view, kFolderScript, -1, nullptr, nullptr, c, cb, data);
      },
      [](GObject* src, GAsyncResult* res, GError** error) {
        Answer a;
        GObjectPtr<JSCValue> v =
            GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, error));
        if (v && jsc_value_is_string(v)) {
          GCharPtr s(jsc_value_to_string(v));
          a.value = s ? s.get() : "";
        }
        return a;
      },
      calls_.get(), OnCancel::resumeAtOnce);
  std::optional<std::string> value, error;
  try {
    value = (co_await eval).value;
  } catch (const AppError& e) {
    if (isCancellation(e)) co_return;  // bridge gone
    // Any other failure is passed on as a message, with a fixed text when the engine gave none.
    // openProceedingFolder receives either a value or an error, or neither when the result was not
    // a string.
    error = e.message.empty() ? "脚本执行失败" : e.message;
  }
  actions_.openProceedingFolder(value, error);
}

// ---- WeakScriptMessageHandler ----

WeakScriptMessageHandler::WeakScriptMessageHandler(WebKitWebView* view, std::string name,
                                                   std::weak_ptr<ScriptMessageHandler> target)
    : name_(std::move(name)), target_(std::move(target)) {
  g_weak_ref_init(&view_, view);
}

WeakScriptMessageHandler::~WeakScriptMessageHandler() { g_weak_ref_clear(&view_); }

gulong WeakScriptMessageHandler::install(WebKitWebView* view, const std::string& name,
                                         std::weak_ptr<ScriptMessageHandler> target) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  // Registered with no world name, so the handler serves the default script world.
  webkit_user_content_manager_register_script_message_handler(ucm, name.c_str(), nullptr);
  auto* forwarder = new WeakScriptMessageHandler(view, name, std::move(target));
  std::string signal = "script-message-received::" + name;
  // The destroy notify deletes the forwarder when this handler is disconnected, so the content
  // manager's signal alone owns it.
  return g_signal_connect_data(
      ucm, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager* m, JSCValue* body, gpointer data) {
        static_cast<WeakScriptMessageHandler*>(data)->forward(m, body);
      }),
      forwarder, [](gpointer data, GClosure*) { delete static_cast<WeakScriptMessageHandler*>(data); },
      GConnectFlags(0));
}

void WeakScriptMessageHandler::forward(WebKitUserContentManager* contentManager, JSCValue* body) {
  // Once the target is gone, the message is dropped before anything is unsealed.
  auto target = target_.lock();
  if (!target) return;
  // A strong reference or nullptr, released only after didReceive, so the view stays valid for the
  // whole call.
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
  auto sealed = MessageSeal::open(body);
  // A body that is not sealed goes through as it came, with topFrame false and no sender, and
  // NativeBridge then refuses it.
  ScriptMessage message{name_, body, view, false, {}, {}};
  if (sealed) {
    // The inner message is owned by `sealed`, which lives to the end of this function and so
    // covers didReceive.
    message.body = sealed->message.get();
    message.topFrame = true;
    message.senderOrigin = sealed->origin;
    message.senderAddress = sealed->address;
    message.senderDocument = sealed->document;
  }
  target->didReceive(contentManager, message);
  if (view) g_object_unref(view);
}

// ---- NativeBridge ----

NativeBridge::NativeBridge(std::weak_ptr<BrowserModel> store, PageActions& actions)
    : store_(std::move(store)), actions_(actions) {}

void NativeBridge::didReceive(WebKitUserContentManager*, const ScriptMessage& message) {
  if (message.name != "bridge" && message.name != "action") return;
  if (!message.webView) return;
  // Only sealed messages from the top document pass; messages from frames and unsealed bodies are
  // logged and dropped.
  if (!message.topFrame) {
    logLine(tags::kBridge, "丢弃来自页面内框架的 " + message.name + " 消息：" + viewURI(message.webView));
    return;
  }
  // Judged by the document that sent it, not by the page the view shows now.
  if (!sentByServicePage(message)) {
    logLine(tags::kBridge, "丢弃来自非服务页面的 " + message.name + " 消息：" + message.senderAddress);
    return;
  }
  if (message.name == "bridge") handleBridge(message);
  else handleAction(message);
}

void NativeBridge::handleBridge(const ScriptMessage& message) {
  auto body = bodyAsJson(message.body);
  if (!body || !body->is_object()) return;
  auto id = body->find("id");
  auto cmd = body->find("cmd");
  // Both id and cmd must be strings; otherwise the message is dropped with no reply, since there
  // is no id to answer.
  if (id == body->end() || cmd == body->end() || !id->is_string() || !cmd->is_string()) return;
  std::string requestId = id->get<std::string>();
  std::string command = cmd->get<std::string>();
  std::string a;
  // `a` is the single argument; if it is missing or not a string, an empty string is passed on
  // instead.
  if (auto it = body->find("a"); it != body->end() && it->is_string()) a = it->get<std::string>();

  logLine(tags::kBridge, command);
  // Captures the sender's document now, so the reply is checked against the document that asked,
  // even after the view has navigated.
  auto ref = std::make_shared<ViewRef>(message.webView, message.senderDocument);
  std::string key = lowerAscii(command);
  if (key == "ocrimage") {
    // Recognition runs as a task in scope_ and replies when it ends; tracking replies from its
    // callback, and the other commands reply at once.
    scope_.spawn(recogniseAndReply(actions_, ref, requestId, a));
  } else if (key == "querytracking") {
    actions_.queryTracking(a, [ref, requestId](nlohmann::json result) { sendReplyLater(ref, requestId, result); });
  } else if (key == "testkey") {
    sendReplyLater(ref, requestId, nlohmann::json{{"ok", true}, {"msg", "本地识别已就绪（无需 API Key）"}});
  } else {
    // An unknown command still gets a reply, so the page's pending promise is settled with an
    // error.
    sendReplyLater(ref, requestId, nlohmann::json{{"error", "未知命令: " + command}});
  }
}

void NativeBridge::handleAction(const ScriptMessage& message) {
  if (!message.body || !jsc_value_is_string(message.body)) return;
  // jsc_value_to_string returns a newly allocated string, which is freed right after the copy.
  gchar* raw = jsc_value_to_string(message.body);
  std::string text = raw ? raw : "";
  g_free(raw);
  std::string arg;
  if (takePrefix(text, "clip:", arg)) {
    // The clipboard write and the edit are posted to the main queue; the edit keeps the bridge
    // alive with shared_from_this until it runs, because it reaches actions_ through `this`.
    postToMain([arg] { copyToClipboard(arg); });
  } else if (takePrefix(text, "reveal:", arg)) {
    actions_.reveal(arg);
  } else if (takePrefix(text, "edit:", arg)) {
    postToMain([this, keep = shared_from_this(), arg] { actions_.edit(arg); });
  } else if (takePrefix(text, "preview:", arg)) {
    actions_.preview(arg);
  } else if (takePrefix(text, "openfolder:", arg)) {
    // The view is retained strongly for the page read; a text with none of these prefixes does
    // nothing.
    scope_.spawn(openFolderOfPage(GObjectPtr<WebKitWebView>::retain(message.webView)));
  }
}

}  // namespace quorvel
