#include "web/Downloads.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "core/AppConfig.h"
#include "core/Dialogs.h"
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
  PageActions* actions = nullptr;
  Desktop* desktop = nullptr;
  UserDefaults* defaults = nullptr;
  Dialogs* dialogs = nullptr;
  TaskScope* scope = nullptr;
  OwnerToken owner;  // `scope` is there while this is alive
  std::shared_ptr<DownloadPlace> place;
  bool failed = false;
  bool refused = false;
  // The tab's view that started it, the file's address and name, and whether the tab's
  // own page turned its response into it (for a retry that lands where this would have).
  GWeakPtr<WebKitWebView> view;
  std::string uri;
  std::string name;
  bool mainFrame = false;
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
  if (!place.nameAt) place.nameAt = [name](int n) { return TabRules::downloadNameAt(name, n); };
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
  st->uri = uri;
  st->mainFrame = mainFrame;
  st->name = TabRules::safeDownloadName(suggested ? suggested : "");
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

// Why a download broke off, in the user's words (the engine's own follows).
std::string failureReason(const GError* error) {
  std::string why = "下载出错";
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK)) why = "网络连接中断";
  else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) why = "无法写入下载位置";
  if (error && error->message && *error->message) why += std::string("（") + error->message + "）";
  return why;
}

// Said over the window of the tab that started it, with "重试", which asks the tab for
// the file again.
void tellFailure(const StatePtr& st, const std::string& reason) {
  if (!st->dialogs) return;
  WebKitWebView* view = st->view.get();
  std::string name = st->name.empty() ? st->uri : st->name;
  st->dialogs->alertOver(AlertOwner{view}, "下载失败",
                         "「" + name + "」没有下载完：" + reason + "。\n\n没有留下不完整的文件，可以重试。",
                         {"重试", "好"}, [st](int answer) {
                           if (answer != 0) return;
                           TabController* tab = st->view.get() ? TabController::fromView(st->view.get()) : nullptr;
                           if (!tab || st->uri.empty()) {
                             logLine(tags::kTab, "无法重试下载：标签页已关闭", LogLevel::warning);
                             return;
                           }
                           logLine(tags::kTab, "重试下载：" + st->uri);
                           tab->retryDownload(st->uri, st->mainFrame);
                         });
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
  // Our own cancellations (a refusal, the engine going) are no failure of the download.
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) && st->owner)
    tellFailure(st, failureReason(error));
}

void finished(WebKitDownload*, gpointer data) {
  StatePtr& st = stateOf(data);
  if (st->failed || !st->place || !st->owner) return;
  st->scope->spawn(putInPlace(st));
}
}  // namespace

Downloads::Downloads(WebEngine& engine) : engine_(engine) {}

SignalHandler Downloads::follow(WebKitNetworkSession* session) {
  gulong id = g_signal_connect(session, "download-started",
                               G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
                                 static_cast<Downloads*>(self)->onStarted(download);
                               }),
                               this);
  return SignalHandler(session, id);
}

void Downloads::onStarted(WebKitDownload* download) {
  // Only downloads of our tabs are ours to place.
  WebKitWebView* view = webkit_download_get_web_view(download);
  TabController* tab = view ? TabController::fromView(view) : nullptr;
  if (!tab) return;
  // One a page started by itself (a link with "download", a blob) is judged here by who
  // asked for it; a response the tab turned into one was judged already.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!tab->takeJudgedDownload(uri ? uri : "")) {
    auto start = TabController::downloadStartOf(request, false);
    if (!tab->startedByService(start)) {
      webkit_download_cancel(download);
      tab->refuseForeignDownload(start);
      return;
    }
  }
  auto st = std::make_shared<DownloadState>();
  st->actions = &engine_.pageActions();
  st->desktop = &engine_.desktop();
  st->defaults = &engine_.defaults();
  st->dialogs = engine_.dialogs();
  st->scope = &scope_;
  st->owner = scope_.token();
  st->view.set(view);
  st->uri = uri ? uri : "";  // until its response says where it came from
  auto* state = new StatePtr(std::move(st));
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), state);
  g_signal_connect(download, "failed", G_CALLBACK(failed), state);
  // The last closure to go frees the state (the download drops its handlers when it is freed).
  g_signal_connect_data(download, "finished", G_CALLBACK(finished), state,
                        [](gpointer data, GClosure*) { delete static_cast<StatePtr*>(data); }, GConnectFlags(0));
}

}  // namespace quorvel
