#pragma once
// The privacy lock: covers the main window's content until the signed-in user proves
// who he is with his login password; locks on request or after the chosen number of
// idle minutes. The web pages stay loaded underneath. The locked state outlives the
// process: a client that ends while locked starts locked. It is kept in a small file
// of its own beside the settings, where a failed write is noticed at once; a file that
// cannot be read or says neither state counts as locked.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/AppError.h"
#include "base/GLibPtr.h"
#include "base/Published.h"
#include "base/Task.h"
#include "core/AppMode.h"

namespace quorvel {

class Authenticator;
class IdleTime;
class MainWindowHook;
class UserDefaults;

class PrivacyLock {
 public:
  static constexpr const char* kAutoLockKey = "privacy.autolock.minutes.v1";
  // Present (true) from the moment the lock engages until a successful unlock; still
  // written and read, so a client updated while locked starts locked.
  static constexpr const char* kLockedKey = "privacy.locked.v1";
  // The state file's name beside the settings file, and its two contents.
  static constexpr const char* kStateFileName = "privacy-lock.state";
  static constexpr const char* kLockedText = "locked";
  static constexpr const char* kUnlockedText = "unlocked";
  static constexpr unsigned kCheckIntervalMs = 20'000;

  // Starts locked when the last process ended locked. `mainWindow`: see setMainWindow.
  PrivacyLock(IdleTime& idle, Authenticator& auth, UserDefaults& defaults, AppMode mode,
              MainWindowHook* mainWindow = nullptr);
  ~PrivacyLock();
  PrivacyLock(const PrivacyLock&) = delete;
  PrivacyLock& operator=(const PrivacyLock&) = delete;

  Published<bool, PrivacyLock> isLocked{false};
  // Why the last unlock failed (errors::kAuth); none while nothing failed.
  Published<std::optional<AppError>, PrivacyLock> authError;
  Published<int, PrivacyLock> autoLockMinutes{0};
  // Why the locked state could not be stored as it engaged (the cover shows it);
  // empty when it was stored.
  Published<std::string, PrivacyLock> storeError;
  // A password check is under way (the cover says so).
  Published<bool, PrivacyLock> isChecking{false};
  // Why the last lock (at once, on idle, or the one the process started with) was not
  // engaged or was lifted: the system reports that no password can open it. The
  // application shows it in the window.
  Published<std::optional<AppError>, PrivacyLock> refusal;

  // The state file that belongs to `defaults`.
  static std::filesystem::path stateFile(const UserDefaults& defaults);

  // The settings change the idle limit: assigned, stored, and the idle check armed
  // at once for the new limit (none runs while it is off).
  void setAutoLockMinutes(int minutes);
  // Starts the 20-second idle check while a limit is set (nothing in diagnostic mode).
  void startMonitoring();
  // The period of the idle check (tests shorten it).
  void setCheckInterval(unsigned ms) { checkIntervalMs_ = ms; }
  bool idleCheckArmed() const { return static_cast<bool>(idleTimer_); }
  // Engages the lock as it is: clear the error, lock, log. The ways a user locks go
  // through requestLock(), which asks the system first.
  void lock();
  // Locks once the system says a password can open it; otherwise stays open and
  // publishes the reason in `refusal`.
  void requestLock();
  // The one gate of every way into the workspace from outside the cover (commands,
  // keys, hot keys, the tray, links, files handed over): true while unlocked; while
  // locked, false after logging the refusal of `what` and bringing the cover forward.
  bool admits(const std::string& what);
  // The window that shows the cover; set by the application while it has one.
  void setMainWindow(MainWindowHook* window) { mainWindow_ = window; }
  // One idle check now (the timer runs it every 20 seconds). Past the limit it locks
  // as requestLock() does; where no password can open the lock, it turns the idle
  // lock off and says why.
  void checkIdle();
  // Checks the password; opens only when it is right. A check already running makes
  // a second attempt wait for nothing (it is ignored).
  void unlock(const std::string& password);
  bool checking() const { return isChecking.get(); }
  // Turning the lock on (at once or by idle time) is allowed only where it can be
  // opened: the password was checked once in this process before the first time.
  bool needsConfirmation() const { return !confirmed_; }
  // That check: none when the system can check the password and `password` passed;
  // otherwise why not (what the system reports, or the wrong password).
  Task<std::optional<AppError>> confirm(std::string password);
  // Without a password: why the lock could not be opened now, as the system reports it.
  Task<std::optional<AppError>> blocker();
  // What the password field asks for: this computer's account, by name, so it is not
  // taken for the service's sign-in password.
  std::string passwordPrompt() const;
  // The live check opens the lock it engaged itself, without a password: only in a
  // diagnostic run, and never a lock the process started with (a client that ended
  // locked stays locked). Answers whether the lock is open afterwards.
  bool openAfterDiagnosticLock();

 private:
  Task<void> verify(std::string password);
  // The password through the authenticator, published as under way meanwhile; why it
  // was refused, if it was.
  Task<std::optional<AppError>> checkPassword(std::string password);
  // On the cover, says at once what the system reports against any password.
  Task<void> explainBlock();
  // The lock the process started with stays only where a password can open it.
  Task<void> keepStartLockIfOpenable();
  // The system asked, then locked or refused; `onIdle`: the idle limit asked.
  Task<void> lockIfOpenable(bool onIdle);
  void refuse(AppError why);
  // Opens the lock and remembers that it is open; `logText` says how.
  void open(const std::string& logText);
  void persistLocked(bool locked);
  // Writes the state file; the cover's text when the locked state was not stored.
  std::string storeState(bool locked);
  void armIdleCheck();

  IdleTime& idle_;
  Authenticator& auth_;
  UserDefaults& defaults_;
  AppMode mode_;
  MainWindowHook* mainWindow_ = nullptr;
  SourceId idleTimer_;
  unsigned checkIntervalMs_ = kCheckIntervalMs;
  bool monitoring_ = false;
  bool confirmed_ = false;
  bool startedLocked_ = false;
  bool asking_ = false;  // a lock asked the system and waits for its answer
  TaskScope scope_;
};

}  // namespace quorvel
