#pragma once
// The one owner of the web engine: the page scripts and script-message wiring of every
// tab, the downloads, and the web data the tabs' pages are made on: the signed-in
// account's (an AccountWebData it is given), else a session of its own (persistent in
// the data folder, ephemeral in tests).
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "base/Task.h"
#include "web/AccountWebData.h"
#include "core/AppMode.h"
#include "core/BrowserModel.h"
#include "web/rules/WebProcessGroups.h"
#include "core/WebStore.h"

namespace quorvel {

class Desktop;
class Dialogs;
class Downloads;
class UserDefaults;
class PageActions;
class PagePanelPresenter;
class TabController;

class WebEngine : public WebStore {
 public:
  struct Options {
    AppMode mode = AppMode::normal;
    // No data on disk: cookies and caches live as long as the engine.
    bool ephemeral = false;
    // The drag-and-drop page script ("NO_DRAG_INJECT=1" turns it off).
    bool dragAndDrop = true;
    // OpenGL runs in software: pages draw without compositing. Nothing: the engine's
    // own default.
    std::optional<bool> softwareGL;
    // Tests: awaited before the navigation filter is compiled (a slow first start).
    std::function<Task<void>()> beforeNavigationFilter;
    // Where the user learns that the filter could not be made, and what became of a tab's
    // download (a failure, a refusal); none: the log only.
    Dialogs* dialogs = nullptr;
    // The folder holding the tabs' web-process extension; none: found from the program's
    // place (installed, or the build tree).
    std::optional<std::filesystem::path> webExtensions;
  };

  WebEngine(Options options, UserDefaults& defaults, PageActions& actions, PagePanelPresenter& panels,
            Desktop& desktop);
  ~WebEngine() override;
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // The session new tabs' pages are made on, native requests read the cookies of.
  WebKitNetworkSession* network() const { return webData().network(); }
  // One account's web data in its own folders (in memory with ephemeral data, or for
  // no account); its downloads are this engine's. `adoptEarlier`: the account known at
  // start takes the web data kept before accounts had their own.
  std::unique_ptr<AccountWebData> makeAccountWebData(const std::string& accountKey, bool adoptEarlier = false);
  // Tabs are made on `data` from now on (nullptr: the engine's own); the caller keeps
  // it until it is replaced.
  void useWebData(AccountWebData* data) { current_ = data; }
  // Runs `then` once the current web data holds the sign-in it is waiting for.
  void whenWebDataReady(std::function<void()> then) { webData().whenReady(std::move(then)); }
  // The web data tabs are made on now.
  AccountWebData& webData() const;
  // The tabs' web processes: their extension judges each request of their pages.
  WebKitWebContext* webContext() const { return context_.get(); }
  // The extension answered from a web process (it was found and loaded).
  bool requestGuardLoaded() const { return requestGuardLoaded_; }
  // A tab's page committed: its web process's extension has answered by then, unless it
  // could not be loaded (said once in the log).
  void checkRequestGuard();
  AppMode mode() const { return options_.mode; }
  // The settings the tabs read (the service's address, the zoom).
  UserDefaults& defaults() const { return defaults_; }
  PageActions& pageActions() const { return actions_; }
  PagePanelPresenter& panels() const { return panels_; }
  Desktop& desktop() const { return desktop_; }
  Dialogs* dialogs() const { return options_.dialogs; }

  // WebStore
  Task<std::vector<NativeCookie>> cookies() override;
  Task<void> clearWebData() override;

  // A content manager carrying the page scripts every tab gets, and the filter that
  // stops other sites' top-frame loads once it is compiled.
  GObjectPtr<WebKitUserContentManager> makeContentManager() const;
  // Keeps that filter for the service's current address: a filter for another address
  // leaves every tab at once, the new one joins them when compiled (a tab's navigations
  // call this first).
  void keepNavigationFilter();
  // Tells the tabs' web processes the service's current origin when it changed (a tab's
  // navigations call this first, as they do keepNavigationFilter).
  void keepServiceOrigin();
  // The filter for the current address is in every tab.
  bool stopsOtherSitesBeforeRequest() const { return navigationFilter_ != nullptr; }
  // The filter for the current address is being compiled: until it is in every tab no
  // navigation to another site may start.
  bool compilingNavigationFilter() const { return compiling_; }
  // Runs `then` once the compilation under way has ended, with the filter in every tab
  // or without one (it could not be made); at once when none is under way.
  void whenNavigationFilterSettled(std::function<void()> then);
  // The settings every tab's view gets (user agent, scripts, gestures).
  GObjectPtr<WebKitSettings> makeSettings() const;

  // Makes tabs' pages: a configured web view under a controller of this engine.
  PageFactory pageFactory();
  // Runs a page function call of a tab: it answers its caller even when the tab is
  // released meanwhile (the tab cancels it), and ends with the engine.
  template <class T>
  void spawnPageCall(Task<T>&& t) {
    scope_.spawn(std::move(t));
  }

  // Tabs share web processes, a few to each: a process costs far more than a page in
  // it (about 70 MiB against 8 here), and a crash still reaches only the tabs of one
  // process.
  static constexpr size_t kTabsPerWebProcess = 4;
  // The view whose process a new tab's view joins; nullptr for a process of its own.
  WebKitWebView* joinProcessGroup(const TabController& tab);
  // Tabs leave through this (it may outlive the engine): `leave` is true when the tab
  // was the last of its process.
  std::weak_ptr<WebProcessGroups> processGroups() const { return webData().processGroups(); }

 private:
  Options options_;
  UserDefaults& defaults_;
  PageActions& actions_;
  PagePanelPresenter& panels_;
  Desktop& desktop_;
  // Ends once the current web data holds the sign-in it waits for (false: it went first).
  Task<bool> webDataSettled();
  // Made when tabs are made with no account's data given.
  mutable std::unique_ptr<AccountWebData> own_;
  AccountWebData* current_ = nullptr;
  GObjectPtr<WebKitWebContext> context_;
  // The service's origin as the web processes last heard it.
  std::string toldOrigin_;
  bool requestGuardLoaded_ = false;
  bool toldRequestGuardMissing_ = false;
  std::filesystem::path requestGuardFolder_;
  std::vector<SignalHandler> contextSignals_;
  void setUpRequestGuard();
  GVariant* requestGuardStart();
  friend struct WebEngineSignals;
  std::vector<WebKitUserScript*> scripts_;
  std::unique_ptr<Downloads> downloads_;
  Task<void> compileNavigationFilter(std::string rules);
  void settleNavigationFilter();
  // Says once that tabs go without the filter, and what that means.
  void tellFilterMissing(const std::string& why);
  bool toldFilterMissing_ = false;
  void forEachTabContentManager(const std::function<void(WebKitUserContentManager*)>& fn) const;
  // The rules the filter holds or is being compiled from, and the filter when ready.
  std::string filterRules_;
  std::shared_ptr<WebKitUserContentFilter> navigationFilter_;
  bool compiling_ = false;
  std::vector<std::function<void()>> onFilterSettled_;
  GObjectPtr<WebKitUserContentFilterStore> filterStore_;
  TaskScope scope_;
};

}  // namespace quorvel
