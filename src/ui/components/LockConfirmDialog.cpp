/*
 * A modal window that asks for the login password before the privacy lock is turned on. The
 * constructor spawns probe(), which asks the lock whether any password could pass at all. submit()
 * hands the typed text to check(), which awaits lock_.confirm. showBusy shows the spinner row and
 * locks the inputs around each await, and refuse() shows the reason and, when final, sets blocked_
 * so no further attempt is accepted. finish() runs proceed only on success, then deletes the
 * dialog on a later main-loop turn.
 */
#include "ui/components/LockConfirmDialog.h"

#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/PrivacyLock.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/LawSheetHeader.h"

namespace quorvel {

LockConfirmDialog::LockConfirmDialog(PrivacyLock& lock, std::function<void()> proceed)
    : lock_(lock), proceed_(std::move(proceed)), body_(Gtk::Orientation::VERTICAL, 10),
      progress_(Gtk::Orientation::HORIZONTAL, 8) {
  set_title("开启隐私锁屏");
  set_modal(true);
  set_resizable(false);
  set_default_size(420, -1);
  // Becomes transient for an active toplevel other than itself; if several are active the last one
  // listed wins, and with none it has no parent.
  for (auto* w : Gtk::Window::list_toplevels())
    if (w != this && w->is_active()) set_transient_for(*w);
  auto* header = Gtk::make_managed<LawSheetHeader>("开启隐私锁屏", "确认能够解锁", "lock", LawIconKind::lock);
  set_titlebar(*header);
  add_css_class("law-canvas");

  body_.set_margin(18);
  const std::string prompt = lock_.passwordPrompt();
  auto* intro = Gtk::make_managed<Gtk::Label>("锁定后需要用" + prompt + "解锁。开启前请输入一次，确认它能通过系统验证。");
  intro->set_xalign(0);
  intro->set_wrap(true);
  intro->set_max_width_chars(40);
  body_.append(*intro);

  password_.set_show_peek_icon(true);
  password_.set_hexpand(true);
  password_.set_property("placeholder-text", Glib::ustring(prompt));
  // The placeholder disappears once typing starts, so the prompt is also given as the entry's
  // accessible label.
  gtk_accessible_update_property(GTK_ACCESSIBLE(password_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, prompt.c_str(), -1);
  body_.append(password_);

  progress_.append(spinner_);
  progress_.append(*Gtk::make_managed<Gtk::Label>("正在验证…"));
  progress_.set_visible(false);
  body_.append(progress_);

  error_.add_css_class("law-form-error");
  error_.set_xalign(0);
  error_.set_wrap(true);
  error_.set_max_width_chars(40);
  error_.set_visible(false);
  body_.append(error_);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::END);
  buttons->set_margin_top(6);
  auto* cancelButton = makeLawSecondaryButton("取消");
  confirm_ = makeLawPrimaryButton("确认并锁定");
  lawHandCursor(*cancelButton);
  lawHandCursor(*confirm_);
  cancelButton->signal_clicked().connect([this] { cancel(); });
  confirm_->signal_clicked().connect([this] { submit(); });
  buttons->append(*cancelButton);
  buttons->append(*confirm_);
  body_.append(*buttons);
  set_child(body_);
  set_default_widget(*confirm_);
  // Enter in the field activates the default widget, the confirm button, which calls submit().
  g_object_set(password_.gobj(), "activates-default", TRUE, nullptr);
  // Closing goes through cancel(); returning true stops GTK's own close handling, so finish()
  // alone hides and deletes the window.
  signal_close_request().connect(
      [this] {
        cancel();
        return true;
      },
      false);
  password_.grab_focus();
  // While the probe runs, showBusy disables the field and the button, so nothing can be submitted
  // before the system answers.
  scope_.spawn(probe());
}

LockConfirmDialog::~LockConfirmDialog() = default;

// What the system says before anything is typed: no one types a password for a
// lock that no password can open.
Task<void> LockConfirmDialog::probe() {
  showBusy(true);
  auto ask = lock_.blocker();
  std::optional<AppError> block = co_await ask;
  showBusy(false);
  if (block) refuse(block->message, true);
}

void LockConfirmDialog::submit() {
  // Ignored while the probe or a check is running, after finish, and after a final refusal.
  if (busy_ || finished_ || blocked_) return;
  std::string typed = password_.get_text();
  // The field is cleared at once; after a non-final refusal the password must be typed again.
  password_.set_text("");
  scope_.spawn(check(std::move(typed)));
}

Task<void> LockConfirmDialog::check(std::string password) {
  showBusy(true);
  error_.set_visible(false);
  auto confirmation = lock_.confirm(std::move(password));
  std::optional<AppError> refused = co_await confirmation;
  showBusy(false);
  if (!refused) {
    finish(true);
    co_return;
  }
  // A wrong password may be typed again; what the system reports against every
  // password ends the attempt.
  const bool final = refused->code == errors::kAuthAccountLocked || refused->code == errors::kAuthAccountWithoutPassword ||
                     refused->code == errors::kAuthNoService || refused->code == errors::kAuthUnavailable;
  // A wrong password is non-final: its message is shown as is and focus returns to the field. A
  // locked account is final: the message gets the prefix and the inputs stay disabled until the
  // dialog is closed.
  refuse(refused->message, final);
}

void LockConfirmDialog::showBusy(bool busy) {
  busy_ = busy;
  progress_.set_visible(busy);
  if (busy) spinner_.start();
  else spinner_.stop();
  // Nothing is typed or sent while the system is asked.
  const bool open = !busy && !blocked_;
  password_.set_sensitive(open);
  confirm_->set_sensitive(open);
}

void LockConfirmDialog::refuse(const std::string& reason, bool final) {
  error_.set_text(final ? "未开启隐私锁屏：" + reason : reason);
  error_.set_visible(true);
  if (final) {
    blocked_ = true;
    // Disabled here directly because showBusy(false) has already run before refuse.
    confirm_->set_sensitive(false);
    password_.set_sensitive(false);
  } else {
    password_.grab_focus();
  }
}

void LockConfirmDialog::cancel() {
  // Only a real cancel is logged; after a successful finish this call is a no-op.
  if (!finished_) logLine(tags::kLock, "未开启隐私锁屏：已取消");
  finish(false);
}

void LockConfirmDialog::finish(bool confirmed) {
  if (finished_) return;
  finished_ = true;
  set_visible(false);
  // proceed_ is moved out before it runs, so it runs at most once even if proceed re-enters the
  // dialog.
  auto proceed = std::move(proceed_);
  if (confirmed && proceed) proceed();
  // Freed on a later turn: this may run inside one of its own handlers.
  postToMain([self = this] { delete self; });
}

// When no confirmation is needed, proceed runs synchronously and no dialog is made. Otherwise the
// dialog is created with new and deletes itself in finish.
void confirmLockThen(PrivacyLock& lock, std::function<void()> proceed) {
  if (!lock.needsConfirmation()) {
    proceed();
    return;
  }
  auto* dialog = new LockConfirmDialog(lock, std::move(proceed));
  dialog->present();
}

}  // namespace quorvel
