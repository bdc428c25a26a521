/*
 * Turns the arguments and the environment into launch switches and drives the launch through
 * LaunchSteps: immediate steps run in call order, delayed ones go through the Scheduler, and the
 * ones that can wait are handed to afterFirstPage. FirstPageGate holds such work until a page load
 * ends or a cap passes. The remaining functions handle opened addresses, a damaged settings file
 * and the tutorial tour.
 */
#include "app/LaunchSequence.h"

#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "base/ShownText.h"
#include "base/LogTags.h"
#include "core/BrowserModel.h"
#include "ui/model/WorkspaceViewState.h"
#include "core/Dialogs.h"
#include "platform/UserDefaults.h"

namespace quorvel {

// So "true", "01" and an unset variable all leave the switch off.
bool environmentSwitchOn(const std::optional<std::string>& value) { return value && *value == "1"; }

LaunchSwitches LaunchSwitches::parse(const std::vector<std::string>& args,
                                     const std::function<std::optional<std::string>(const char*)>& env) {
  LaunchSwitches s;
  auto has = [&](const char* sw) { return std::find(args.begin(), args.end(), sw) != args.end(); };
  // The program name is not a switch, and neither is a value after "--open".
  auto first = std::find(args.begin(), args.end(), "--open");
  if (first != args.end() && std::next(first) != args.end()) s.openTarget = *std::next(first);
  s.domDump = has("--domdump");
  s.editTest = has("--edittest");
  s.selfTest = has("--selftest");
  s.liveTest = has("--livetest");
  s.tutorial = environmentSwitchOn(env("TUT"));
  s.renderAll = environmentSwitchOn(env("RENDER_ALL"));
  s.renderSheets = environmentSwitchOn(env("RENDER_SHEETS"));
  s.renderSettings = environmentSwitchOn(env("RENDER_SETTINGS"));
  s.renderSidebar = environmentSwitchOn(env("RENDER_SIDEBAR"));
  return s;
}

// Every scheduled lambda holds steps by reference, so steps must outlive the last delay (the DOM
// dump at 10 s) and the first-page callback.
void runLaunchSequence(const LaunchSwitches& s, LaunchSteps& steps, Scheduler& scheduler, bool hotKeysEnabled) {
  steps.activate();
  steps.reportDamagedSettings();
  // The delays, not this order, decide when each step fires: the sidebar render at 0.8 s, the
  // other renders at 1 s, open at 6 s, the search index at 7 s and the edit test at 8 s.
  if (s.openTarget) scheduler.after(LaunchDelays::open, [&steps, target = *s.openTarget] { steps.openTarget(target); });
  if (s.domDump) scheduler.after(LaunchDelays::domDump, [&steps] { steps.runDomDump(); });
  if (s.editTest) scheduler.after(LaunchDelays::editTest, [&steps] { steps.runEditTest(); });
  if (s.tutorial) steps.runTutorial();
  if (s.renderAll) scheduler.after(LaunchDelays::render, [&steps] { steps.renderAll(); });
  if (s.renderSheets) scheduler.after(LaunchDelays::render, [&steps] { steps.renderSheets(); });
  if (s.renderSettings) scheduler.after(LaunchDelays::render, [&steps] { steps.renderSettings(); });
  if (s.renderSidebar) scheduler.after(LaunchDelays::renderSidebar, [&steps] { steps.renderSidebar(); });
  steps.attachWindowMemory();
  if (!s.diagnostic()) scheduler.after(LaunchDelays::searchIndex, [&steps] { steps.indexForSearch(); });
  steps.installShortcuts();
  // setUpHotKeys still runs when this is false, so the actions are wired even when the keys stay
  // unregistered.
  const bool registerKeys = !s.diagnostic() && hotKeysEnabled;
  // The self-check is offline: it asks the service for no update and shows the
  // desktop no notification. Nor does the edit-and-upload check, a run no one works in:
  // a daily reminder would stand over its window.
  const bool offline = s.selfTest;
  // An edit test is quiet but not offline, so it still checks for an update.
  const bool quiet = offline || s.editTest;
  steps.afterFirstPage([&steps, registerKeys, offline, quiet] {
    if (!quiet) steps.setUpNotifications();
    steps.warmUpRecognition();
    if (!offline) steps.checkForUpdateIfDue();
    steps.startBackgroundServices();
    steps.setUpHotKeys(registerKeys);
    steps.startDiagnostics();
  });
}

// The gate's callbacks hold this only weakly, so destroying the gate makes every pending one a
// no-op; done stops the signal and the cap timer from both releasing.
struct FirstPageGate::State {
  std::function<void()> rest;
  sigc::connection watch;
  bool sawLoading = false;
  bool done = false;
};

FirstPageGate::FirstPageGate(const detail::PublishedValue<bool>& loading, Scheduler& scheduler, double cap,
                             std::function<void()> rest)
    : state_(std::make_shared<State>()) {
  state_->rest = std::move(rest);
  // A page already loading when the gate is built needs only its end to release.
  state_->sawLoading = loading.get();
  std::weak_ptr<State> weak = state_;
  // Runs on a later turn: the page's own handlers finish first.
  auto release = [weak, &scheduler] {
    auto st = weak.lock();
    if (!st || st->done) return;
    st->done = true;
    st->watch.disconnect();
    // The zero-delay step locks the state again, so a gate destroyed in between runs nothing.
    scheduler.after(0, [weak] {
      if (auto st = weak.lock(); st && st->rest) std::exchange(st->rest, nullptr)();
    });
  };
  // loading is captured by reference and must outlive the gate, whose destructor disconnects this
  // handler.
  state_->watch = loading.changed().connect([weak, &loading, release] {
    auto st = weak.lock();
    if (!st) return;
    if (loading.get())
      st->sawLoading = true;
    else if (st->sawLoading)
      release();
  });
  // With a 4 s cap: loading on at 1 s and off at 2.5 s releases at 2.5 s, and the 4 s timer then
  // finds done; with no load at all it releases at 4 s.
  scheduler.after(cap, release);
}

FirstPageGate::~FirstPageGate() { state_->watch.disconnect(); }

OpenedItems partitionOpened(const std::vector<std::string>& uris) {
  OpenedItems items;
  for (const auto& uri : uris) {
    std::string scheme = uri.substr(0, uri.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (uri.find(':') != std::string::npos && scheme == "file")
      items.files.push_back(uri);
    else
      items.links.push_back(uri);
  }
  return items;
}

void askBeforeStaging(Dialogs& dialogs, const std::vector<std::string>& paths, std::function<void()> stage) {
  if (paths.empty()) return;
  constexpr size_t kNamed = 10;
  std::string list;
  // One path a line: a name cannot start a line of its own or turn the text around.
  for (size_t i = 0; i < paths.size() && i < kNamed; ++i) list += "\n" + escapeControls(paths[i]);
  // With 12 paths, the first 10 are listed, then a line giving the total of 12.
  if (paths.size() > kNamed) list += "\n……等共 " + std::to_string(paths.size()) + " 个文件";
  const std::string text = "以下本机文件被交给了墨衡台，要打开快速归档准备上传吗？" + list;
  dialogs.alert("上传这些文件？", text, {"打开快速归档", "取消"}, [stage = std::move(stage), count = paths.size()](int answer) {
    // Only the first button stages; any other answer just logs the count.
    if (answer == 0) {
      stage();
      return;
    }
    logLine(tags::kArchive, "未打开快速归档：交来的 " + std::to_string(count) + " 个文件未上传");
  });
}

bool isAbsoluteAddress(const std::string& target) {
  auto colon = target.find(':');
  // The scheme must be a letter followed by letters, digits, "+", "-" or ".": "quorvel:page"
  // passes, while "/dashboard", ":x" and "1a:b" fail.
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = target[i];
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

void reportDamagedSettings(const UserDefaults& defaults, Dialogs& dialogs, const std::string& server) {
  auto damage = defaults.damage();
  if (!damage) return;
  if (damage->keptAs)
    dialogs.alert("设置文件已损坏", "设置文件无法读取，已另存为：\n" + damage->keptAs->string() +
                                         "\n现在使用默认设置，服务器：" + server + "。");
  else
    dialogs.alert("设置文件已损坏", "设置文件无法读取，也未能另存，已原样保留：\n" + damage->file.string() +
                                         "\n本次使用默认设置（服务器：" + server + "），设置不会保存。");
}

void runTutorialSequence(std::shared_ptr<BrowserModel> model, std::shared_ptr<WorkspaceViewState> view,
                         Scheduler& scheduler) {
  struct Step {
    double at;
    Published<bool> WorkspaceViewState::*flag;
    bool value;
  };
  // Offsets count from this call: each tool window shows for 7 s (the mirror for 8 s) with 1 s
  // gaps, and the tour is done at 47 s.
  scheduler.after(0.5, [model] { model->loadInActive("/dashboard"); });
  const Step steps[] = {
      {7, &WorkspaceViewState::showSettings, true},  {14, &WorkspaceViewState::showSettings, false},
      {15, &WorkspaceViewState::showPalette, true},  {22, &WorkspaceViewState::showPalette, false},
      {23, &WorkspaceViewState::showShortcuts, true}, {30, &WorkspaceViewState::showShortcuts, false},
      {31, &WorkspaceViewState::showTodo, true},     {38, &WorkspaceViewState::showTodo, false},
      {39, &WorkspaceViewState::showMirror, true},   {47, &WorkspaceViewState::showMirror, false},
  };
  // Each lambda keeps its own shared_ptr to the view and applies the member pointer to it.
  for (const auto& step : steps)
    scheduler.after(step.at, [view, flag = step.flag, value = step.value] { ((*view).*flag).setIfChanged(value); });
  logLine(tags::kTutorial, "教程序列开始");
}

}  // namespace quorvel
