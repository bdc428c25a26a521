#pragma once
// What the user must learn of while perhaps looking elsewhere: said with a desktop
// notification, or in an alert of the window where no notification service answers.
#include <functional>
#include <string>

namespace quorvel {

class DesktopNotifications;
class Dialogs;
class TaskScope;

// `said` runs once it was said either way. Nothing runs after `scope` ended.
void notifyOrAlert(DesktopNotifications& desktop, Dialogs& dialogs, const TaskScope& scope, const char* tag,
                   const std::string& title, const std::string& text, std::function<void()> said = {});

}  // namespace quorvel
