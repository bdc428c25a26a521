/*
 * Routes the application's entry points (launch, opened addresses, tray menu actions, launch steps
 * and diagnostics) to the services held in AppServices. launch hands the launch sequence to this
 * delegate and to a scheduler built on GLib timeouts, and that sequence calls back into the
 * launch-step methods. Opened links and files pass the privacy lock first and then reach the
 * deep-link router or the quick-archive window on later main-loop turns. terminate stops the
 * services in a set order before the windows go, and the diagnostic runs end by quitting the
 * application.
 */
#include "app/AppDelegate.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <fstream>

#include "app/AppServices.h"
#include "app/AppWindows.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/ShownText.h"
#include "core/AppConfig.h"
#include "core/AuditLog.h"
#include "core/BrowserModel.h"
#include "ui/model/WorkspaceViewState.h"
#include "core/Dialogs.h"
#include "core/Notifier.h"
#include "core/PrivacyLock.h"
#include "diagnostics/PreviewRenders.h"
#include "diagnostics/DomDump.h"
#include "diagnostics/EditUploadTest.h"
#include "diagnostics/LiveFeatureTest.h"
#include "diagnostics/Reports.h"
#include "diagnostics/SelfTest.h"
#include "features/calendar/AppleCalendarSync.h"
#include "features/editing/HotFolderWatcher.h"
#include "features/editing/NaturalOrder.h"
#include "features/mirror/MirrorStore.h"
#include "features/recognition/OcrEngine.h"
#include "features/recognition/ScannerOCR.h"
#include "features/recognition/ScreenCaptureOCR.h"
#include "features/workspace/DeepLinkRouter.h"
#include "features/workspace/GlobalHotKeyManager.h"
#include "features/workspace/SpotlightIndexer.h"
#include "features/workspace/UpdateChecker.h"
#include "platform/Desktop.h"
#include "platform/OpenedFiles.h"
#include "platform/UserDefaults.h"
#include "ui/calendar/DesktopCalendarWindow.h"
#include "ui/capture/QuickCapturePanel.h"
#include "ui/editing/QuickArchiveWindow.h"
#include "ui/floating/FloatingWindowManager.h"
#include "ui/recognition/ScanProgressWindow.h"
#include "ui/main/TabKeys.h"
#include "ui/windows/MainWindowController.h"
#include "web/WebEngine.h"

namespace quorvel {

namespace {
// What the view renders show of the application's own services.
PreviewRenders::Services renderServices(AppServices& services) {
  return {services.settingsServices(),
          QuickArchiveServices{services.filePanels(), services.inbox(), services.scanner(), services.workers(),
                               services.audit()},
          services.mirrorServices()};
}
}  // namespace

void GLibScheduler::after(double seconds, std::function<void()> step) {
  // Each call gets a fresh token, so a step can find and remove only its own pending entry.
  unsigned token = ++next_;
  // Rounds to the nearest millisecond: 0.25 s gives 250.5, which becomes 250, and 1.0004 s gives
  // 1000.9, which becomes 1000.
  auto ms = static_cast<unsigned>(seconds * 1000.0 + 0.5);
  auto id = postToMainAfter(ms, [this, token, step = std::move(step)] {
    // The source ends after this call; forget it before the step may destroy us.
    if (auto it = pending_.find(token); it != pending_.end()) {
      it->second->forget();
      pending_.erase(it);
    }
    // The step runs last, after the entry is gone, so nothing of this scheduler is touched after
    // it returns.
    step();
  });
  pending_[token] = std::make_unique<SourceId>(id);
}

AppDelegate::AppDelegate(Gtk::Application& app, AppServices& services, LaunchSwitches switches,
                         std::function<void()> showMainWindow)
    : app_(app),
      services_(services),
      browser_(services.browser()),
      view_(services.viewState()),
      showMainWindow_(std::move(showMainWindow)),
      switches_(std::move(switches)),
      router_(std::make_unique<DeepLinkRouter>(services_.defaults(), *this, services_.dialogs())) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch() {
  // Runs at most once; a second activation does not restart the launch steps.
  if (launched_) return;
  launched_ = true;
  runLaunchSequence(switches_, *this, scheduler_, services_.hotKeys().isEnabled());
}

void AppDelegate::open(const std::vector<std::string>& uris) {
  auto items = partitionOpened(uris);
  if (items.links.empty() && items.files.empty()) return;
  // One check covers the whole batch, and its text carries the number of links and files. A
  // refusal drops all of them.
  if (!services_.privacyLock().admits("交来的 " + std::to_string(items.links.size()) + " 个链接、" +
                                      std::to_string(items.files.size()) + " 个文件"))
    return;
  // Each link, then the files, on later turns in this order.
  for (const auto& link : items.links) postToMain([this, link] { routeLink(link); });
  // Only links were given, so there is nothing to stage or report.
  if (items.files.empty()) return;
  // Handed over as addresses; the archive reads local paths, and lists them (as the
  // question does) in the natural order of their names.
  std::vector<std::filesystem::path> local;
  // Addresses that are not local files. They cannot be archived and are only reported.
  std::vector<std::string> elsewhere;
  for (const auto& uri : items.files) {
    auto path = OpenedFiles::localPath(uri);
    // A file the client just handed to the default program, given back by it: not the
    // user's wish to archive it.
    if (auto back = path ? services_.desktop().handedBack(*path) : std::nullopt)
      alertOpenFailure(services_.dialogs(), back);
    else if (path) local.push_back(*path);
    else elsewhere.push_back(uri);
  }
  // Sorts the names naturally, so "scan2" comes before "scan10".
  sortByNameNaturally(local);
  // items.files now holds local paths instead of the addresses it was given.
  items.files.assign(local.begin(), local.end());
  // A link or another program may name any file of this machine: nothing is staged unasked.
  if (!items.files.empty())
    askBeforeStaging(services_.dialogs(), items.files,
                     [this, files = items.files] { openQuickArchive(files, {}, false); });
  if (elsewhere.empty()) return;
  std::string list;
  for (const auto& uri : elsewhere) {
    // Control characters are escaped in both the log and the alert, so an address cannot break
    // their lines.
    logLine(tags::kArchive, "无法打开（不是本机文件）：" + escapeControls(uri), LogLevel::warning);
    list += "\n" + escapeControls(uri);
  }
  // Over the archive window, which opens first.
  postToMain([&dialogs = services_.dialogs(), list] { dialogs.alert("无法打开文件", "以下地址不是本机文件，未能归档：" + list); });
}

void AppDelegate::terminate() {
  // Nothing presents recognition results once the windows go.
  services_.screenCapture().configure({});
  // The session is saved only when a browser model exists.
  if (browser_) browser_->saveSession();
  services_.quickCapture().reset();
  services_.quickArchive().reset();
  services_.inbox().stopWatching();
  services_.hotKeys().unregisterAll();
  tabKeys_.reset();
}

// ---- Tray and task-bar menu -----------------------------------------------------------

void AppDelegate::dockOpenTodo() {
  showMainWindow_();
  // The to-do view is raised after the window is shown, and only when it is not already showing.
  view_->showTodo.setIfChanged(true);
}

void AppDelegate::dockOpenDashboard() {
  showMainWindow_();
  browser_->loadInActive("/dashboard");
}

void AppDelegate::dockCheckUpdate() {
  showMainWindow_();
  checkForUpdateManually();
}

// ---- Entry points ---------------------------------------------------------------------

bool AppDelegate::routeLink(const std::string& url) {
  // Besides the URL and the browser, the router gets the view's to-do, palette and mirror toggles,
  // so a link can open those panels.
  return router_->handle(url, *browser_, {view_->showTodo, view_->showPalette, view_->showMirror});
}

void AppDelegate::toggleQuickCapture() {
  logLine(tags::kApp, "快捷记待办入口已触发");
  services_.quickCapture().toggle();
}

void AppDelegate::captureAndAnalyze() { services_.screenCapture().captureAndAnalyze(); }

void AppDelegate::openQuickArchive(const std::vector<std::string>& files, const std::string& hint,
                                   bool fromHotFolder) {
  std::vector<std::filesystem::path> paths(files.begin(), files.end());
  services_.quickArchive().open(paths, hint, fromHotFolder);
}

void AppDelegate::toggleDesktopCalendar() { services_.desktopCalendar().toggle(); }

void AppDelegate::pickAndRunScanner() { services_.scannerOCR().pickAndRun(); }

void AppDelegate::checkForUpdateManually() { services_.updates().checkManually(); }

void AppDelegate::syncCalendarNow() {
  auto& sync = services_.calendarSync();
  // The sync task is handed to the sync object's own spawn, which keeps it running beyond this
  // call.
  sync.spawn(sync.syncNow(true));
}

void AppDelegate::lockNow() {
  showMainWindow_();
  // Locks at once, only where the system says a password can open it.
  services_.privacyLock().requestLock();
}

void AppDelegate::revealAuditLog() {
  auto revealing = services_.audit().reveal(services_.desktop(), services_.workers());
  // The task and the dialogs arrive as parameters, not captures. A coroutine's parameters are kept
  // in its frame, while this lambda temporary is gone once spawn takes the task.
  diagnostics_.spawn([](Task<std::optional<OpenFailure>> revealing, Dialogs& dialogs) -> Task<void> {
    alertOpenFailure(dialogs, co_await revealing);
  }(std::move(revealing), services_.dialogs()));
}

void AppDelegate::openDataFolder() {
  auto dir = AppConfig::dataDir();
  std::error_code ec;
  // Errors are swallowed here. If the folder cannot be made, opening it fails and tryOpen's
  // failure is what gets shown.
  std::filesystem::create_directories(dir, ec);
  alertOpenFailure(services_.dialogs(), services_.desktop().tryOpen(Gio::File::create_for_path(dir.string())->get_uri()));
}

// ---- Launch steps ---------------------------------------------------------------------

void AppDelegate::activate() { showMainWindow_(); }

void AppDelegate::reportDamagedSettings() {
  quorvel::reportDamagedSettings(services_.defaults(), services_.dialogs(), AppConfig::serverURL(services_.defaults()));
}

void AppDelegate::setUpNotifications() { services_.notifier().setup(); }

void AppDelegate::warmUpRecognition() { OcrEngine::warmUp(services_.ocrPools(), services_.workers()); }

void AppDelegate::openTarget(const std::string& target) {
  // A target the lock refuses is dropped and is not logged.
  if (!services_.privacyLock().admits("打开 " + target)) return;
  // An absolute address is a link (the service's own pages or the application's);
  // anything else is a page path.
  if (isAbsoluteAddress(target))
    routeLink(target);
  else
    browser_->loadInActive(target);
  // Logged only once the target has been routed or loaded.
  logLine(tags::kOpen, target);
}

void AppDelegate::runDomDump() {
  // The report is written before the application quits.
  diagnostics_.spawn(DomDump::run(*browser_, diagnostics_.guard([this](nlohmann::json report) {
    writeDiagnosticReport(report, "dom-dump.json", "[DOMDUMP]");
    quitApp();
  })));
}

void AppDelegate::runEditTest() {
  EditUploadTest::Services check{*browser_,          services_.mirrorStore().transfers(), services_.defaults(),
                                 services_.clock(), services_.webEngine(),                diagnostics_};
  // The check gets the browser, mirror transfers, defaults, clock and web engine. It writes its
  // report and then quits.
  EditUploadTest::run(check, [this](nlohmann::json report) {
    writeDiagnosticReport(report, "edit-upload-test.json", "[EDIT-TEST]");
    quitApp();
  });
}

void AppDelegate::runTutorial() {
  showMainWindow_();
  runTutorialSequence(browser_, view_, scheduler_);
}

void AppDelegate::renderAll() {
  // Each render run ends by quitting through the callback it is given.
  PreviewRenders::renderAllAndExit(renderServices(services_), [this] { quitApp(); });
}
void AppDelegate::renderSheets() {
  PreviewRenders::renderSheetsAndExit(renderServices(services_), [this] { quitApp(); });
}
void AppDelegate::renderSettings() {
  PreviewRenders::renderSettingsAndExit(renderServices(services_), [this] { quitApp(); });
}
void AppDelegate::renderSidebar() {
  PreviewRenders::renderSidebarAndExit(renderServices(services_), [this] { quitApp(); });
}

void AppDelegate::attachWindowMemory() { services_.mainWindow().memory().attach(); }

void AppDelegate::checkForUpdateIfDue() { services_.updates().checkAtLaunchIfDue(); }

void AppDelegate::startBackgroundServices() {
  // Turning indexing on in the settings indexes this workspace at once.
  services_.spotlight().setWorkspace([weak = std::weak_ptr<BrowserModel>(browser_)] { return weak.lock(); });
  // The remaining services start on a later main-loop turn, not inside this launch step.
  postToMain([this] {
    // Leftovers of an earlier run and old versions past their days go first (on a worker).
    MirrorStore& mirror = services_.mirrorStore();
    mirror.spawn(mirror.maintenance().atLaunch());
    services_.calendarSync().startIfEnabled();
    services_.desktopCalendar().startIfEnabled(services_.mode());
    // The inbox is told whether the client runs in diagnostic mode.
    services_.inbox().startIfEnabled(services_.mode() == AppMode::diagnostic);
    services_.privacyLock().startMonitoring();
  });
}

void AppDelegate::setUpHotKeys(bool registerKeys) {
  // What the keys do was wired with the services.
  if (registerKeys) services_.hotKeys().registerAll();
}

void AppDelegate::indexForSearch() {
  // Indexing is keyed to the signed-in account's owner and the current browser.
  services_.spotlight().indexForAccount(browser_->accountOwner(), SpotlightIndexer::sourceOf(browser_));
}

void AppDelegate::installShortcuts() {
  // Each new quick-capture panel, the desktop calendar and each quick-archive window
  // belong to the application.
  captureWindows_ = ScopedConnection(services_.quickCapture().signalWindowCreated().connect(
      [this](Gtk::Window& window) { addApplicationWindow(app_, window); }));
  calendarWindow_ = ScopedConnection(services_.desktopCalendar().signalWindowCreated().connect(
      [this](Gtk::Window& window) { addApplicationWindow(app_, window); }));
  archiveWindows_ = ScopedConnection(services_.quickArchive().signalWindowCreated().connect(
      [this](Gtk::Window& window) { addApplicationWindow(app_, window); }));
  auto& toolWindows = services_.toolWindows();
  windowAdded_ = ScopedConnection(toolWindows.signalWindowCreated().connect(
      [this](Gtk::Window& window) { addApplicationWindow(app_, window); }));
  // Tool windows that already exist are added here as well, alongside those announced later
  // through the signal.
  for (const std::string name : {"settings", "palette", "shortcuts", "todo", "mirror"})
    if (auto* w = toolWindows.window(name)) addApplicationWindow(app_, *w);
  // The tab keys in every window, the tray panel's too; under the lock they pass on.
  tabKeys_ = std::make_unique<WindowTabKeys>(browser_, [lock = &services_.privacyLock()] {
    // Tab keys are handled only while the privacy lock is not locked.
    return !lock->isLocked.get();
  });
}

void AppDelegate::startDiagnostics() {
  // The self test runs only when the services provide one.
  if (auto* selfTest = services_.selfTest()) selfTest->start();
  LiveFeatureTest::start(switches_.liveTest,
                         services_.liveCheckServices([this](const std::string& url) { return routeLink(url); },
                                                     [this] { quitApp(); }, diagnostics_));
}

void AppDelegate::afterFirstPage(std::function<void()> rest) {
  // Replacing the gate drops any earlier one. rest runs once the active tab's first page loads, or
  // once firstPageCap passes.
  firstPage_ = std::make_unique<FirstPageGate>(browser_->activeLoading(), scheduler_, LaunchDelays::firstPageCap,
                                               std::move(rest));
}

void AppDelegate::quitApp() { app_.quit(); }

}  // namespace quorvel
