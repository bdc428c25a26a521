#pragma once
#include <webkit/webkit.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "core/BrowserModel.h"
#include "core/WebPage.h"
#include "web/rules/TabRules.h"
#include "web/rules/WebProcessGroups.h"
#include "base/Async.h"
#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "web/Bridge.h"

namespace quorvel {

class WebEngine;

// Drives one tab's web view: policies, downloads, page panels, injected scripts,
// the "nav" message and the permission-denied card.
class TabController : public WebPage,
                      public ScriptMessageHandler,
                      public std::enable_shared_from_this<TabController> {
 public:
  // Said in the tab when its page's process ended before the page came.
  static constexpr const char* kEndedWhileOpening = "网页进程在打开页面时退出（页面可能被转到了本机文件等不允许的地址）";
  // Said in the tab when its page's process ended again soon after the last end.
  static constexpr const char* kEndedAgain =
      "网页进程刚退出过又再次退出，已停止自动重新载入（页面或其中的内嵌页面可能被转到了本机文件等不允许的地址）";
  TabController(const std::shared_ptr<BrowserModel>& store, WebEngine& engine);
  ~TabController() override;

  // Builds the configured web view (called once, right after construction).
  WebKitWebView* makeWebView();
  void setTab(const std::shared_ptr<BrowserTab>& tab) { tab_ = tab; }
  WebKitWebView* view() const { return view_.get(); }
  static TabController* fromView(WebKitWebView* view);
  // The web view of a tab's live page; nullptr for a page of another kind.
  static WebKitWebView* viewOf(WebPage* page);

  // WebPage
  std::optional<std::string> currentURL() const override;
  bool canGoBack() const override;
  bool canGoForward() const override;
  void loadURL(const Url& url, unsigned timeoutSeconds) override;
  void load(const std::string& path) override;
  void stopLoading() override;
  void goBack() override;
  void goForward() override;
  void reload() override;
  bool isInWindow() const override;
  void focus() override;
  void teardown() override;
  void callAsyncFunction(const std::string& body, const nlohmann::json& args,
                         std::function<void(JsResult)> done) override;

  // ScriptMessageHandler: the "nav" message.
  void didReceive(WebKitUserContentManager* contentManager, const ScriptMessage& message) override;

  // Runs a script without waiting for its result.
  void evaluate(const std::string& script);
  // True when the page shown is of the service's origin.
  bool showsServicePage() const;
  // True for a message the service's own top document sent (messages are honoured only then).
  bool sentByServicePage(const ScriptMessage& message) const;
  // True once for a download this tab's main frame turned its response at `uri` into
  // (the engine's download does not say which frame it came from).
  bool takeMainFrameDownload(const std::string& uri);
  // Who started a download, from its request.
  static TabRules::DownloadStart downloadStartOf(WebKitURIRequest* request, bool mainFrame);
  // The service's own document started it (only such downloads are saved).
  bool startedByService(const TabRules::DownloadStart& start) const;
  // The file at `uri` comes from the service's origin.
  bool isServiceFile(const std::string& uri) const;
  // True once for a download this tab already judged as the service's (its response, a retry).
  bool takeJudgedDownload(const std::string& requestURI);
  // Another site's download: nothing is saved, and the user is told over the tab's window.
  void refuseForeignDownload(const TabRules::DownloadStart& start);
  // Asks for the file at `uri` again, placed as the tab's own page's download would be
  // when `mainFrame` (the "重试" of a failed download).
  void retryDownload(const std::string& uri, bool mainFrame);

  static std::string shortTitle(const std::string& title);
  // The site a page address belongs to (scheme and registrable domain): the engine
  // gives pages of different sites different processes.
  static std::string siteOf(const std::string& uri);

 private:
  friend struct TabControllerSignals;
  void onLoadChanged(WebKitLoadEvent event);
  void onLoadingChanged();
  void onLoadDropped();
  bool onLoadFailed(const std::string& failingURI, GError* error);
  void onFinished();
  // The end of a load that left no new page of the service (failed, cancelled, diverted
  // or the in-tab failure message): none of the finish steps run.
  void onEndedWithoutPage();
  // A main-frame load that showed nothing: handed to the system when it was meant for
  // it, otherwise logged and replaced by the in-tab failure message.
  void failLoad(const std::string& failingURI, const std::string& reason);
  void showLoadFailure(const std::string& failingURI, const std::string& reason);
  // A navigation the tab hands to the system, seen in the main frame.
  bool divertsToSystem(const std::string& uri) const;
  int mainResponseStatus() const;
  void onProcessTerminated();
  void noteCommittedSite();
  bool onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void decideNavigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action, const std::string& uri,
                        const Url& home);
  // A navigation to another site asked before the engine's filter is in place waits for
  // it: nothing else stops the main frame's request before it leaves.
  void holdUntilFilterSettled(WebKitPolicyDecision* decision);
  // Without the filter nothing stops a main frame's request once allowed: another site
  // is never requested; what the user clicked in the page itself, or the service
  // redirected the page to, goes to the browser.
  void decideWithoutFilter(WebKitPolicyDecision* decision, WebKitNavigationAction* action, const std::string& uri);
  void decideHeldNavigations();
  void refuseHeldNavigations();
  // A held navigation of the main frame that the engine ended undecided.
  void endDroppedHeldNavigation(const std::string& uri);
  void onNavMessage(JSCValue* value);
  bool onScriptDialog(WebKitScriptDialog* dialog);
  // False for a dialog past the few a page may show in a short time.
  bool admitPageDialog();
  // What the page's dialogs are titled: the client's name only for the service's page.
  std::string dialogTitle() const;
  bool onFileChooser(WebKitFileChooserRequest* request);
  void applyPageTitle();
  // `byScript`: a window.open of the page (the "create" signal), which may have said its
  // window's name.
  void handleNewWindow(WebKitNavigationAction* action, bool byScript);
  // The document that asked for the navigation is of the service's origin, as its
  // referrer says; nothing when it sent none.
  std::optional<bool> askedByServicePage(WebKitNavigationAction* action) const;
  // `name`: the window's name the page asked for ("" for a new window), nothing while
  // the page's word of it has not come yet.
  void openNewWindow(const std::string& uri, std::optional<std::string> name);
  // A tab this tab opened under `name` and still open shows `url`, else a new tab.
  void openNamedTab(const Url& url, const std::string& name);
  void onWindowNameMessage(const nlohmann::json& body);
  // The name the page's last window.open asked for, when it opened `uri`; the names
  // said before it are forgotten. Nothing when its word has not come.
  std::optional<std::string> takeWindowName(const std::string& uri);
  void openAwaitingWindow(const std::string& name);
  void checkForbidden();
  void renderDeniedPage(const std::string& path, const std::string& detail);
  void syncIfActive();
  void openExternally(const std::string& uri);
  void rememberMainFrameDownload(const std::string& uri);
  void rememberJudgedDownload(const std::string& requestURI);

  std::weak_ptr<BrowserModel> store_;
  std::weak_ptr<WebProcessGroups> processGroups_;  // the engine's, once the view is made
  std::string committedSite_;                      // of the last page committed here
  WebEngine& engine_;
  std::weak_ptr<BrowserTab> tab_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> ucm_;
  std::shared_ptr<NativeBridge> bridge_;
  std::vector<SignalHandler> handlers_;
  // Page functions in flight; cancelled when the page is released.
  Cancellable calls_;
  bool titlePending_ = false;
  // Loads asked for or started in the view, one of them has not reported its end,
  // and loads the engine dropped that were asked for again since the last finished page.
  unsigned long loadsStarted_ = 0;
  bool loadOpen_ = false;
  unsigned droppedLoadRetries_ = 0;
  // The load in progress (reset when one starts): it showed a document, it failed.
  bool committed_ = false;
  bool loadFailed_ = false;
  // The address the load in progress asked for, and the one the engine refused.
  std::string requestedURI_;
  std::string refusedURI_;
  // Where the tab refused to follow a redirect in the load in progress (said in the tab
  // once the load has ended).
  std::optional<std::string> refusedRedirect_;
  // The failure message was asked for / is what the view shows.
  bool failurePagePending_ = false;
  bool showingFailurePage_ = false;
  // When the page's last dialogs were shown, and until when further ones are dropped
  // (monotonic microseconds).
  std::deque<gint64> dialogTimes_;
  gint64 dialogsMutedUntil_ = 0;
  // When the view's web process last ended (monotonic microseconds).
  std::optional<gint64> lastProcessEnd_;
  // The view is laid out again when the next web process's first page commits: that
  // process otherwise drew nothing on the screen until the window changed size.
  bool sizeToNewProcess_ = false;
  // Other sites a redirect led to since the load in progress started (the engine does
  // not say which frame was redirected; the main frame's is stopped before its request).
  std::vector<std::string> foreignRedirects_;
  // Response addresses of the main frame's downloads not yet placed (a few at most).
  std::vector<std::string> mainFrameDownloads_;
  // Request addresses of downloads judged the service's whose start has not been seen yet.
  std::vector<std::string> judgedDownloads_;
  // What the service's page said of its window.open calls not yet seen by the engine
  // (address, name), the last one last; and the tabs it opened under a name.
  std::deque<std::pair<std::string, std::string>> askedWindows_;
  std::map<std::string, std::weak_ptr<BrowserTab>> namedTabs_;
  // A new tab waiting for the page's word of its name, for a short while at most.
  struct AwaitingName {
    std::string uri;  // as the engine asked for it
    Url url;
  };
  std::optional<AwaitingName> awaitingName_;
  SourceId awaitingNameTimer_;
  // Navigations waiting for the engine's filter, in the order they were asked.
  std::vector<GObjectPtr<WebKitPolicyDecision>> heldNavigations_;
};

}  // namespace quorvel
