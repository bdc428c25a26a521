/*
 * Builds the privacy lock's cover: a backdrop with a centred card holding the badge, the title
 * texts, a password field, an unlock button, a progress row and two error labels. Return in the
 * field and the button both go through submit, which hands the typed text to the lock. Every
 * change to the lock's auth error, store error, lock state or checking state reruns sync, which
 * redraws the whole card from the lock's current values. The view keeps only a reference to the
 * lock, so the lock has to outlive it.
 */
#include "ui/main/LockOverlayView.h"

#include "ui/components/HandCursor.h"
#include "ui/components/LawBadges.h"
#include "ui/components/LawPrecisionIcon.h"

namespace quorvel {

LockOverlayView::LockOverlayView(PrivacyLock& lock) : Gtk::Box(Gtk::Orientation::VERTICAL), lock_(lock) {
  add_css_class("law-lock-backdrop");
  set_hexpand(true);
  set_vexpand(true);

  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
  card->add_css_class("law-lock-card");
  card->set_halign(Gtk::Align::CENTER);
  card->set_valign(Gtk::Align::CENTER);
  card->set_vexpand(true);
  append(*card);

  auto* badge = Gtk::make_managed<BrandBadge>(60, 34);
  badge->set_halign(Gtk::Align::CENTER);
  card->append(*badge);

  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
  auto* title = Gtk::make_managed<Gtk::Label>("衡石同舟·墨衡台已隐私锁定");
  title->add_css_class("law-lock-title");
  auto* subtitle = Gtk::make_managed<Gtk::Label>("案件卷宗与客户信息已隐藏保护，验证身份后立即恢复当前标签");
  subtitle->add_css_class("law-lock-subtitle");
  texts->append(*title);
  texts->append(*subtitle);
  card->append(*texts);

  password_.set_show_peek_icon(true);
  // The same prompt becomes both the placeholder and the accessible label, so a screen reader
  // names the field by what it asks for.
  const std::string prompt = lock_.passwordPrompt();
  password_.set_property("placeholder-text", Glib::ustring(prompt));
  password_.add_css_class("law-lock-entry");
  password_.set_halign(Gtk::Align::CENTER);
  gtk_accessible_update_property(GTK_ACCESSIBLE(password_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, prompt.c_str(), -1);
  // Return in the field unlocks.
  g_signal_connect(password_.gobj(), "activate", G_CALLBACK(+[](GtkPasswordEntry*, gpointer self) {
                     // GTK's C signal needs a plain function pointer, so the view travels as user
                     // data and is cast back here; the entry is a member, so it goes away together
                     // with the view.
                     static_cast<LockOverlayView*>(self)->submit();
                   }),
                   this);
  card->append(password_);

  unlock_ = Gtk::make_managed<Gtk::Button>();
  unlock_->add_css_class("law-lock-button");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->append(*Gtk::make_managed<LawPrecisionIcon>(LawIconKind::lock, 16, LawTheme::gold));
  row->append(*Gtk::make_managed<Gtk::Label>("密码解锁"));
  unlock_->set_child(*row);
  unlock_->set_halign(Gtk::Align::CENTER);
  // The button's child is an icon and label row, so its accessible name is given explicitly as the
  // same text.
  gtk_accessible_update_property(GTK_ACCESSIBLE(unlock_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "密码解锁", -1);
  lawHandCursor(*unlock_);
  unlock_->signal_clicked().connect([this] { submit(); });
  card->append(*unlock_);

  // The check takes seconds (a wrong password waits out the system's delay).
  auto* checkingText = Gtk::make_managed<Gtk::Label>("正在验证…");
  checkingText->add_css_class("law-lock-subtitle");
  progress_.append(spinner_);
  progress_.append(*checkingText);
  progress_.set_halign(Gtk::Align::CENTER);
  card->append(progress_);

  error_.add_css_class("law-lock-error");
  error_.set_wrap(true);
  error_.set_max_width_chars(40);
  card->append(error_);
  storeError_.add_css_class("law-lock-error");
  storeError_.set_wrap(true);
  storeError_.set_max_width_chars(40);
  card->append(storeError_);

  // Each of the four lock values triggers the full sync, so the card never depends on which value
  // changed first; the call after the subscriptions fills the card for the state the lock already
  // has.
  connections_.emplace_back(lock_.authError.changed().connect([this] { sync(); }));
  connections_.emplace_back(lock_.storeError.changed().connect([this] { sync(); }));
  connections_.emplace_back(lock_.isLocked.changed().connect([this] { sync(); }));
  connections_.emplace_back(lock_.isChecking.changed().connect([this] { sync(); }));
  sync();
}

void LockOverlayView::focusPassword() { password_.grab_focus(); }

void LockOverlayView::submit() {
  std::string typed = password_.get_text();
  // The typed password is not kept in the field once it was handed on.
  password_.set_text("");
  // The field is emptied before unlock runs, so it is already clear even if unlock changes the
  // lock's state at once.
  lock_.unlock(typed);
}

void LockOverlayView::sync() {
  const std::optional<AppError>& refused = lock_.authError.get();
  // With no refusal the text is empty, and an empty text hides the label.
  const std::string error = refused ? describe(*refused) : std::string();
  error_.set_text(error);
  error_.set_visible(!error.empty());
  const std::string& notStored = lock_.storeError.get();
  storeError_.set_text(notStored);
  storeError_.set_visible(!notStored.empty());
  // Once unlocked, any text left in the field is dropped, so the next lock starts with an empty
  // field.
  if (!lock_.isLocked.get()) password_.set_text("");
  const bool checking = lock_.isChecking.get();
  progress_.set_visible(checking);
  if (checking) spinner_.start();
  else spinner_.stop();
  // While a check runs, both controls are insensitive, so neither Return nor a click can start a
  // second unlock during the delay.
  unlock_->set_sensitive(!checking);
  password_.set_sensitive(!checking);
  // The field lost the focus while it was insensitive; the next try starts there.
  if (wasChecking_ && !checking && lock_.isLocked.get()) password_.grab_focus();
  // The focus is grabbed only when checking goes from true to false: if checking ends while the
  // lock stays engaged, the field gets focus once, and a later store error changes nothing.
  wasChecking_ = checking;
}

}  // namespace quorvel
