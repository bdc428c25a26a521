#pragma once
// Turns each new set of badge counts into the launcher badge (the overdue count),
// a notification when the overdue count rose since the same account's last counts, and
// one daily summary per account after 09:00.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Task.h"
#include "core/BadgeCounts.h"
#include "platform/DesktopNotifications.h"

namespace quorvel {

class Clock;
class Dialogs;
class UserDefaults;

// Shows a notification; where the desktop has no notification server (the delivery
// fails), says the same title and text in the window instead, as an alert. `shown`
// then runs with why the notification failed, if it did. Both run only while `scope`
// lives; logged under `tag`.
void notifyOrAlert(DesktopNotifications& desktop, Dialogs& dialogs, const TaskScope& scope, const char* tag,
                   const std::string& title, const std::string& body,
                   std::function<void(const std::optional<std::string>& failure)> shown = {});

class Notifier {
 public:
  // Starts as a fresh process does: "notify.lastDaily" read from `defaults`. The daily
  // summary goes by `clock`'s local day and hour. With `dialogs`, what post() cannot
  // show as a notification (no notification server) is said in the window instead.
  Notifier(DesktopNotifications& desktop, UserDefaults& defaults, const Clock& clock, Dialogs* dialogs = nullptr);
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Asks whether notifications may be shown; the answer is stored on the main loop.
  // Without one, each post() and each day's summary ask again first.
  void setup();
  // Copies the counts and applies them on a later turn of the main loop (any thread).
  void update(const BadgeCounts& counts);
  void post(const std::string& title, const std::string& body);
  // Removes the launcher badge (signed out, sign-in required) and forgets the last
  // overdue count.
  void clearBadge();
  // The account whose counts and files were told of has left: what was posted goes from
  // the screen (the notifications and the alerts said in the window instead), and a
  // post still waiting for its answer is not shown.
  void leaveAccount();

  bool authorized() const { return authorized_; }
  bool warned() const { return warned_; }
  long long lastOverdue() const { return lastOverdue_; }
  const std::string& lastDaily() const { return lastDaily_; }

 private:
  void apply(const BadgeCounts& c);
  // Asks whether notifications may be shown and stores the answer, then runs `then`
  // on the main loop. `again`: a repeated question logs only a changed answer.
  void ask(bool again, std::function<void()> then);
  void storeAuthorization(bool granted, const std::optional<std::string>& error);
  // Said in the window instead of as a notification: kept so that leaveAccount() can
  // take it back, at once when the account left while it was under way.
  void saidInWindow(unsigned long postedIn, const std::string& title, const std::string& body);

  DesktopNotifications& desktop_;
  UserDefaults& defaults_;
  const Clock& clock_;
  Dialogs* dialogs_;
  bool authorized_ = false;
  bool answered_ = false;  // the authorisation's answer came
  bool setUp_ = false;     // setup() ran: notifications are wanted in this run
  bool warned_ = false;
  long long lastOverdue_ = -1;
  // The account `lastOverdue_` was counted for.
  std::string baselineAccount_;
  std::string lastDaily_;
  // The accounts given the summary on `lastDaily_`; none stored (an older client's
  // day): the day counts as given for every account.
  std::optional<std::vector<std::string>> dailyAccounts_;
  // Bumped by leaveAccount(): a post begun before it shows nothing.
  unsigned long accountEpoch_ = 0;
  std::vector<std::pair<std::string, std::string>> inWindow_;
  // Answers and counts posted to the main loop find the notifier gone after it is.
  TaskScope scope_;
};

}  // namespace quorvel
