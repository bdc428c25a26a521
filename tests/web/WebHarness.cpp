/*
 * Gives tests a real web view in a window of its own. Either constructor ends in build(), which
 * shows the view and connects the load signals to a shared LoadState; loads and waits then compare
 * that state's finished count with the count taken before they started. Script runs go through
 * awaitScript, which iterates the main context until the engine's callback fills a Pending.
 * Message capture records each posted value as text, and the destructor disconnects the recorded
 * handlers before it lets go of the view and the window.
 */
#include "TestEnv.h"
#include "WebHarness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After gtest: X11's headers define None.
#include <gdk/x11/gdkx.h>

#include <cmath>
#include <cstdlib>

#include "base/MainQueue.h"
#include "web/JsValues.h"

namespace quorvel::test {
namespace {

// Created on first use and never released, so every harness that is not given a session shares
// this one's cookies and cache for the whole process.
WebKitNetworkSession* sharedEphemeralSession() {
  static WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  return session;
}

// Null and undefined both give "undefined", a string comes back without quotes, and any other
// value becomes JSON text: the number 3 and the string "3" both give "3".
std::string valueText(JSCValue* v) {
  if (!v || jsc_value_is_undefined(v)) return "undefined";
  if (jsc_value_is_string(v)) {
    gchar* s = jsc_value_to_string(v);
    std::string out = s ? s : "";
    g_free(s);
    return out;
  }
  return JsValues::toJsonText(v);
}

struct Pending {
  bool done = false;
  WebHarness::Result result;
};

// On failure the engine's message is used, or "script failed" when there is none; on success the
// value's reference is dropped here once it is turned into text.
void finishCall(JSCValue* v, GError* err, Pending& p) {
  p.done = true;
  if (!v) {
    p.result.ok = false;
    p.result.error = err && err->message ? err->message : "script failed";
    return;
  }
  p.result.ok = true;
  p.result.text = valueText(v);
  g_object_unref(v);
}

using FinishScript = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// Starts a script with `start(callback, data)` and waits for its result; `finish` is
// the matching *_finish function.
template <FinishScript finish, class Start>
WebHarness::Result awaitScript(Start&& start, unsigned timeoutMs) {
  // The callback gets a heap copy of this shared_ptr, so a reply that arrives after a time-out
  // still writes into a live Pending.
  auto pending = std::make_shared<Pending>();
  start(
      [](GObject* src, GAsyncResult* res, gpointer data) {
        // Owning the heap copy here frees it on every path out of the callback.
        std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
        GError* err = nullptr;
        JSCValue* v = finish(WEBKIT_WEB_VIEW(src), res, &err);
        finishCall(v, err, **p);
        g_clear_error(&err);
      },
      new std::shared_ptr<Pending>(pending));
  // The message names the unscaled timeoutMs; ok keeps its default of false.
  if (!runMainLoopUntil([&] { return pending->done; }, scaledWait(timeoutMs))) {
    WebHarness::Result r;
    r.error = "timed out after " + std::to_string(timeoutMs) + " ms";
    return r;
  }
  return pending->result;
}

}  // namespace

WebHarness::WebHarness() : WebHarness(Options{}) {}

WebHarness::WebHarness(const Options& options) {
  WebKitUserContentManager* ucm =
      options.contentManager ? WEBKIT_USER_CONTENT_MANAGER(g_object_ref(options.contentManager))
                             : webkit_user_content_manager_new();
  WebKitNetworkSession* session = options.networkSession ? options.networkSession : sharedEphemeralSession();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager", ucm, nullptr));
  // The view holds the content manager now, so this reference is no longer needed.
  g_object_unref(ucm);
  // Turns the new view's floating reference into the harness's own, which the destructor drops,
  // just as it drops the reference taken for an adopted view.
  g_object_ref_sink(view);
  build(view, options.width, options.height);
}

WebHarness::WebHarness(WebKitWebView* adopt, int width, int height) {
  g_object_ref(adopt);
  build(adopt, width, height);
}

void WebHarness::build(WebKitWebView* view, int width, int height) {
  view_ = view;
  window_ = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window_, width, height);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
  // Inside a box, so the view can later be taken out with gtk_box_remove.
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(view_));
  gtk_window_set_child(window_, box);
  gtk_window_present(window_);

  // The handlers get state_'s raw pointer, so they are disconnected in the destructor.
  signals_.push_back({view_, g_signal_connect(view_, "load-changed",
                                              G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                                                // Failed loads also end with LOAD_FINISHED and are
                                                // counted too.
                                                if (e == WEBKIT_LOAD_FINISHED) static_cast<LoadState*>(data)->finished++;
                                              }),
                                              state_.get())});
  signals_.push_back(
      {view_, g_signal_connect(view_, "load-failed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* err,
                                              gpointer data) -> gboolean {
                                 auto* st = static_cast<LoadState*>(data);
                                 // A load replaced by the next one is not a failure of the test.
                                 if (g_error_matches(err, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
                                   return FALSE;
                                 st->failed = true;
                                 st->failure = std::string(uri ? uri : "") + ": " + (err ? err->message : "");
                                 return FALSE;
                               }),
                               state_.get())});
  // Lets the window appear before the first load is asked for.
  drainMainLoop();
}

WebHarness::~WebHarness() {
  // Handlers are removed only while their object is still a GObject and the handler is still
  // connected.
  for (auto& [obj, id] : signals_)
    if (G_IS_OBJECT(obj) && g_signal_handler_is_connected(obj, id)) g_signal_handler_disconnect(obj, id);
  signals_.clear();
  if (view_) {
    // As the client's own tab teardown does: the engine crashes when a view is taken out
    // of its window while a page is still loading into it.
    webkit_web_view_stop_loading(view_);
    GtkWidget* w = GTK_WIDGET(view_);
    if (GtkWidget* parent = gtk_widget_get_parent(w); parent && GTK_IS_BOX(parent)) gtk_box_remove(GTK_BOX(parent), w);
    g_object_unref(view_);
    view_ = nullptr;
  }
  if (window_) gtk_window_destroy(window_);
  window_ = nullptr;
  // Lets the destruction run before the next harness or test starts.
  drainMainLoop();
}

WebKitUserContentManager* WebHarness::contentManager() const {
  return webkit_web_view_get_user_content_manager(view_);
}

void WebHarness::addUserScript(const std::string& source, WebKitUserScriptInjectionTime when) {
  WebKitUserScript* s =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(contentManager(), s);
  webkit_user_script_unref(s);
}

void WebHarness::captureMessages(const std::string& name) {
  // A second call for the same name adds no second handler, so each message is recorded once.
  if (captures_.count(name)) return;
  auto capture = std::make_shared<Capture>();
  captures_[name] = capture;
  WebKitUserContentManager* ucm = contentManager();
  // FALSE just means the owner registered it already; listening works either way.
  webkit_user_content_manager_register_script_message_handler(ucm, name.c_str(), nullptr);
  std::string signal = "script-message-received::" + name;
  // The capture stays alive in captures_ for as long as the harness, which keeps the raw pointer
  // valid.
  signals_.push_back({ucm, g_signal_connect(ucm, signal.c_str(),
                                            G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v, gpointer data) {
                                              static_cast<Capture*>(data)->messages.push_back(valueText(v));
                                            }),
                                            capture.get())});
}

std::vector<std::string> WebHarness::messages(const std::string& name) {
  captureMessages(name);
  return captures_[name]->messages;
}

void WebHarness::clearMessages(const std::string& name) {
  if (auto it = captures_.find(name); it != captures_.end()) it->second->messages.clear();
}

// Example with before = 2: load-failed sets failed while finished is still 2, so it waits up to
// 2000 ms more for the count to reach 3 and then reports. If finished has already reached 3 when
// the failure is seen, the load counts as finished and true is returned.
bool WebHarness::waitForFinished(int before, const std::string& what, unsigned timeoutMs) {
  state_->failed = false;
  bool ok = runMainLoopUntil([&] { return state_->finished > before || state_->failed; }, scaledWait(timeoutMs));
  if (!ok) {
    ADD_FAILURE() << "timed out after " << timeoutMs << " ms waiting for " << what << " to finish loading";
    return false;
  }
  if (state_->failed && state_->finished <= before) {
    // A failed load still ends with LOAD_FINISHED; let it arrive, then report.
    runMainLoopUntil([&] { return state_->finished > before; }, 2000);
    ADD_FAILURE() << "loading " << what << " failed: " << state_->failure;
    return false;
  }
  return true;
}

bool WebHarness::loadURI(const std::string& uri, unsigned timeoutMs) {
  // The count is taken before the load starts, so a load that finishes at once still counts.
  int before = state_->finished;
  state_->failed = false;
  webkit_web_view_load_uri(view_, uri.c_str());
  return waitForFinished(before, uri, timeoutMs);
}

bool WebHarness::loadHTML(const std::string& html, const std::string& baseURI, unsigned timeoutMs) {
  int before = state_->finished;
  state_->failed = false;
  webkit_web_view_load_html(view_, html.c_str(), baseURI.c_str());
  return waitForFinished(before, "HTML at " + baseURI, timeoutMs);
}

bool WebHarness::waitForLoad(unsigned timeoutMs) {
  // Only a load that finishes after this call counts.
  return waitForFinished(state_->finished, "the next page", timeoutMs);
}

WebHarness::Result WebHarness::call(const std::string& body, const nlohmann::json& args, unsigned timeoutMs) {
  return callIn(view_, body, args, timeoutMs);
}

WebHarness::Result WebHarness::callIn(WebKitWebView* view, const std::string& body, const nlohmann::json& args,
                                      unsigned timeoutMs) {
  return awaitScript<webkit_web_view_call_async_javascript_function_finish>(
      [&](GAsyncReadyCallback done, gpointer data) {
        // A length of -1 takes the body up to its terminating NUL.
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, JsValues::toArguments(args), nullptr, nullptr,
                                                       nullptr, done, data);
      },
      timeoutMs);
}

std::string WebHarness::evalText(const std::string& body, const nlohmann::json& args, unsigned timeoutMs) {
  Result r = call(body, args, timeoutMs);
  if (!r.ok) {
    ADD_FAILURE() << "page function failed: " << r.error << "\n--- body ---\n" << body.substr(0, 400);
    return "";
  }
  return r.text;
}

WebHarness::Result WebHarness::run(const std::string& script, unsigned timeoutMs) {
  return awaitScript<webkit_web_view_evaluate_javascript_finish>(
      [&](GAsyncReadyCallback done, gpointer data) {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, done, data);
      },
      timeoutMs);
}

// This wait is scaled; pump's duration is not.
bool WebHarness::waitFor(const std::function<bool()>& pred, unsigned ms) { return runMainLoopUntil(pred, scaledWait(ms)); }

void WebHarness::pump(unsigned ms) {
  // The predicate never holds, so the context is iterated for the whole ms.
  runMainLoopUntil([] { return false; }, ms);
}

// The view point is mapped into window coordinates, shifted by the surface offset and rounded, and
// then the pointer moves relative to the X window. False when the mapping fails or the command
// exits non-zero.
bool WebHarness::clickAt(double x, double y) {
  graphene_point_t from{static_cast<float>(x), static_cast<float>(y)}, at{};
  if (!gtk_widget_compute_point(GTK_WIDGET(view_), GTK_WIDGET(window_), &from, &at)) return false;
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
  const unsigned long xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window_)));
  const std::string click = "xdotool mousemove --window " + std::to_string(xid) + " " +
                            std::to_string(std::lround(at.x + sx)) + " " + std::to_string(std::lround(at.y + sy)) +
                            " click 1";
  return std::system(click.c_str()) == 0;
}

// g_value_take_boxed gives the new file list to the value; the local list and the references it
// holds are released afterwards.
Glib::ValueBase fileListValue(const std::vector<std::filesystem::path>& paths) {
  GSList* files = nullptr;
  for (const auto& p : paths) files = g_slist_append(files, g_file_new_for_path(p.c_str()));
  Glib::ValueBase v;
  v.init(GDK_TYPE_FILE_LIST);
  g_value_take_boxed(v.gobj(), gdk_file_list_new_from_list(files));
  g_slist_free_full(files, g_object_unref);
  return v;
}

}  // namespace quorvel::test
