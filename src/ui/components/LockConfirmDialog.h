#pragma once
// Before the privacy lock is turned on for the first time in a run, the user types
// his login password once: the lock engages only where that password can open it.
// Where the system reports that no password can be checked (a locked password, none,
// no authentication service), it says so and the lock stays off.
#include <gtkmm.h>

#include <functional>

#include "base/GLibPtr.h"
#include "base/Task.h"
#include "ui/components/WindowEscapeKey.h"

namespace quorvel {

class PrivacyLock;

class LockConfirmDialog : public Gtk::Window {
 public:
  // `proceed` runs once the password passed; never when refused or cancelled.
  LockConfirmDialog(PrivacyLock& lock, std::function<void()> proceed);
  ~LockConfirmDialog() override;

  Gtk::PasswordEntry& passwordField() { return password_; }
  Gtk::Button& confirmButton() { return *confirm_; }
  const Gtk::Label& errorLabel() const { return error_; }
  // "正在验证…" with its spinner, while a check runs.
  const Gtk::Box& progressRow() const { return progress_; }
  void submit();
  void cancel();

 private:
  Task<void> probe();
  Task<void> check(std::string password);
  void showBusy(bool busy);
  void refuse(const std::string& reason, bool final);
  void finish(bool confirmed);

  PrivacyLock& lock_;
  std::function<void()> proceed_;
  Gtk::Box body_;
  Gtk::PasswordEntry password_;
  Gtk::Box progress_;
  Gtk::Spinner spinner_;
  Gtk::Label error_;
  Gtk::Button* confirm_ = nullptr;
  bool busy_ = false;
  bool blocked_ = false;  // the system said no password can pass
  bool finished_ = false;
  WindowEscapeKey escape_{body_, [this] { cancel(); }};
  TaskScope scope_;
};

// Turns the lock on through `proceed` at once where the password was already checked in
// this run; otherwise asks for it first (LockConfirmDialog).
void confirmLockThen(PrivacyLock& lock, std::function<void()> proceed);

}  // namespace quorvel
