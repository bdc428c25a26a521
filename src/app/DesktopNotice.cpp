/*
 * Tries a desktop notification and, when delivery reports an error, logs it and falls back to an
 * alert with the same title and text.
 */
#include "app/DesktopNotice.h"

#include "base/Log.h"
#include "base/Task.h"
#include "core/Dialogs.h"
#include "platform/DesktopNotifications.h"

namespace quorvel {

void notifyOrAlert(DesktopNotifications& desktop, Dialogs& dialogs, const TaskScope& scope, const char* tag,
                   const std::string& title, const std::string& text, std::function<void()> said) {
  // The title, the text and said are copied into the callback, which can outlive this call.
  desktop.deliver(title, text, scope.guard([&dialogs, tag, title, text, said](std::optional<std::string> error) {
    if (error) {
      logLine(tag, "无法发出系统通知（" + *error + "），改用提示框", LogLevel::warning);
      dialogs.alert(title, text);
    }
    if (said) said();
  }));
}

}  // namespace quorvel
