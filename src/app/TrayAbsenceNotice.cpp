/*
 * On a main-window close with no tray showing, tells the user once that the client still runs:
 * first by desktop notification, and if that fails by an alert over the main window, put off until
 * the window is back when whenWindowBack is set. said() stores the flag that keeps later closes
 * silent.
 */
#include "app/TrayAbsenceNotice.h"

#include "base/Log.h"
#include "base/LogTags.h"
#include "core/Dialogs.h"
#include "platform/DesktopNotifications.h"
#include "platform/UserDefaults.h"

namespace quorvel {

TrayAbsenceNotice::TrayAbsenceNotice(UserDefaults& defaults, DesktopNotifications& desktop, Dialogs& dialogs,
                                     Inputs inputs)
    : defaults_(defaults), desktop_(desktop), dialogs_(dialogs), inputs_(std::move(inputs)) {}

TrayAbsenceNotice::~TrayAbsenceNotice() = default;

std::string TrayAbsenceNotice::body(const std::vector<std::string>& hotKeys) {
  std::string text = "窗口已关闭，墨衡台仍在后台运行。再次启动墨衡台即可回到窗口";
  if (!hotKeys.empty()) {
    text += "；全局热键 ";
    // The separator goes before every key but the first: with {"A","B"} this adds "全局热键 A、B 照常可用".
    for (size_t i = 0; i < hotKeys.size(); ++i) text += (i ? "、" : "") + hotKeys[i];
    text += " 照常可用";
  }
  return text + "。";
}

void TrayAbsenceNotice::mainWindowClosed() {
  // pending_ stops a second close from starting another notice while one still waits on the
  // notification or the window.
  if (pending_ || defaults_.boolean(kSaidKey).value_or(false)) return;
  if (inputs_.trayShown && inputs_.trayShown()) return;
  pending_ = true;
  std::string text = body(inputs_.hotKeys ? inputs_.hotKeys() : std::vector<std::string>{});
  desktop_.deliver(kTitle, text, scope_.guard([this, text](std::optional<std::string> error) {
    if (!error) return said();
    // No notification server either: the window says it when the user sees it again.
    logLine(tags::kTray, "无法发出系统通知（" + *error + "），待主窗口再次显示时在窗口中提示", LogLevel::warning);
    if (!inputs_.whenWindowBack) return alertOverWindow(text);
    inputs_.whenWindowBack(scope_.guard([this, text] { alertOverWindow(text); }));
  }));
}

void TrayAbsenceNotice::alertOverWindow(const std::string& text) {
  dialogs_.alertOver(inputs_.window ? inputs_.window() : AlertOwner{}, kTitle, text, {"好"}, {});
  said();
}

void TrayAbsenceNotice::said() {
  pending_ = false;
  logLine(tags::kTray, "没有系统托盘，已提示：关闭窗口后墨衡台仍在运行");
  defaults_.set(kSaidKey, true);
}

}  // namespace quorvel
