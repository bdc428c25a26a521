#include "web/Downloads.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "core/AppConfig.h"
#include "core/PageActions.h"
#include "platform/Desktop.h"
#include "web/TabController.h"
#include "web/WebEngine.h"
#include "web/rules/TabRules.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
// One download's course, shared by its signal handlers and the chains they start.
struct DownloadState {
  PageActions* actions;
  Desktop* desktop;
  UserDefaults* defaults;
  TaskScope* scope;
  OwnerToken owner;  // `scope` is there while this is alive
  std::shared_ptr<DownloadPlace> place;
  bool failed = false;
  bool refused = false;
};
using StatePtr = std::shared_ptr<DownloadState>;

StatePtr& stateOf(gpointer data) { return *static_cast<StatePtr*>(data); }

Task<void> decide(StatePtr st, GObjectPtr<WebKitDownload> d, std::optional<std::string> rel, std::string name) {
  DownloadPlace place;
  try {
    Task<DownloadPlace> deciding = st->actions->downloadDestination(std::move(rel), name);
    place = co_await deciding;
  } catch (const AppError& e) {
    // The engine waits for an answer: it gets one.
    logLine(tags::kTab, "下载位置没能决定：" + e.message, LogLevel::warning);
    place.kind = DownloadPlace::Kind::refused;
  }
  if (place.kind == DownloadPlace::Kind::refused) {
    st->refused = true;
    logLine(tags::kTab, "下载已拒绝：" + name, LogLevel::warning);
    webkit_download_cancel(d.get());
    co_return;
  }
  // The download folder's names: name, stem-1.ext, stem-2.ext, …
  place.nameAt = [name](int n) { return TabRules::downloadNameAt(name, n); };
  st->place = std::make_shared<DownloadPlace>(std::move(place));
  if (st->failed) {
    // Cancelled while its place was being decided.
    st->actions->discardDownload(std::exchange(st->place, nullptr));
    co_return;
  }
  webkit_download_set_allow_overwrite(d.get(), FALSE);
  webkit_download_set_destination(d.get(), st->place->engineFile.c_str());
  logLine(tags::kTab, "下载到 " + st->place->path.string());
}

Task<void> putInPlace(StatePtr st) {
  auto p = std::exchange(st->place, nullptr);
  Task<Result<fs::path>> placing = st->actions->finishDownload(p);
  Result<fs::path> placed = co_await placing;
  if (!placed.ok()) {
    logLine(tags::kTab, "下载没能放到位置：" + p->path.string() + "：" + placed.error().message, LogLevel::warning);
    co_return;
  }
  logLine(tags::kTab, "下载完成：" + placed.value().string());
  st->desktop->revealFile(placed.value());
}

gboolean decideDestination(WebKitDownload* d, gchar* suggested, gpointer data) {
  StatePtr st = stateOf(data);
  WebKitURIResponse* resp = webkit_download_get_response(d);
  const std::string uri = resp && webkit_uri_response_get_uri(resp) ? webkit_uri_response_get_uri(resp) : "";
  WebKitWebView* view = webkit_download_get_web_view(d);
  TabController* tab = view ? TabController::fromView(view) : nullptr;
  const bool mainFrame = tab && !uri.empty() && tab->takeMainFrameDownload(uri);
  std::optional<std::string> rel = TabRules::caseFileOfDownload(uri, mainFrame, AppConfig::homeURL(*st->defaults));
  if (!rel)
    if (auto u = Url::parse(uri); u && u->queryItem("path"))
      logLine(tags::kTab, "不是服务页面本身的下载，不放进卷宗副本：" + uri);
  if (!st->owner) {
    webkit_download_cancel(d);
    return TRUE;
  }
  // The folders are reached off the main thread; the engine waits for the answer.
  st->scope->spawn(decide(st, GObjectPtr<WebKitDownload>::retain(d), std::move(rel),
                          TabRules::safeDownloadName(suggested ? suggested : "")));
  return TRUE;
}

void failed(WebKitDownload*, GError* error, gpointer data) {
  StatePtr& st = stateOf(data);
  st->failed = true;
  if (st->refused) return;
  logLine(tags::kTab, "下载失败：" + std::string(error ? error->message : "未知错误") +
                          (st->place ? "（" + st->place->path.string() + "）" : ""),
          LogLevel::warning);
  // Only our own partial file goes: the file at the destination was never touched.
  if (st->place) st->actions->discardDownload(std::exchange(st->place, nullptr));
}

void finished(WebKitDownload*, gpointer data) {
  StatePtr& st = stateOf(data);
  if (st->failed || !st->place || !st->owner) return;
  st->scope->spawn(putInPlace(st));
}
}  // namespace

Downloads::Downloads(WebEngine& engine) : engine_(engine) {
  gulong id = g_signal_connect(engine.network(), "download-started",
                               G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
                                 static_cast<Downloads*>(self)->onStarted(download);
                               }),
                               this);
  started_ = SignalHandler(engine.network(), id);
}

void Downloads::onStarted(WebKitDownload* download) {
  // Only downloads of our tabs are ours to place.
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view || !TabController::fromView(view)) return;
  auto* state = new StatePtr(std::make_shared<DownloadState>(
      DownloadState{&engine_.pageActions(), &engine_.desktop(), &engine_.defaults(), &scope_, scope_.token()}));
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), state);
  g_signal_connect(download, "failed", G_CALLBACK(failed), state);
  // The last closure to go frees the state (the download drops its handlers when it is freed).
  g_signal_connect_data(download, "finished", G_CALLBACK(finished), state,
                        [](gpointer data, GClosure*) { delete static_cast<StatePtr*>(data); }, GConnectFlags(0));
}

}  // namespace quorvel
