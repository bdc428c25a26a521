#pragma once
// The quick to-do form: one line of text whose due date is recognised while typing,
// the to-do type chips, a date picker, the proceeding picker from the recents and the
// save that posts to the service.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/calendar.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "core/BrowserModel.h"
#include "core/AccountSlot.h"
#include "ui/model/QuickCapture.h"
#include "ui/components/LawSelectableChip.h"

namespace quorvel {

class QuickCaptureView : public Gtk::Box {
 public:
  static constexpr int kWidth = 540;
  static constexpr int kHeight = 270;
  // Said in the footer when the account changed under an open form.
  static constexpr const char* kAccountChangedText = "登录账号已变更，关联程序已清除";

  // `onDismiss` closes the panel; `onSaved` runs after a successful save, before the
  // delayed close (badges are refreshed here already).
  QuickCaptureView(std::shared_ptr<BrowserModel> model, std::string initialText, std::optional<TimePoint> initialDate,
                   std::function<void()> onDismiss, std::function<void()> onSaved = {});
  ~QuickCaptureView() override;

  // Return in the text field and the primary button.
  void submit();
  // Escape and the cancel button.
  void dismiss();

  // The form's state, for its tests and renders.
  std::string content() const;
  TimePoint dueDate() const { return dueDate_; }
  QuickCapture::TodoTypeOption todoType() const { return todoType_; }
  long long selectedProcID() const { return account().selectedProcID; }
  bool submitting() const { return account().saving != 0; }
  const QuickCapture::Feedback& feedback() const { return account().feedback; }
  std::string detectedHint() const { return hint_.get_text(); }
  Gtk::Entry& entry() { return entry_; }
  Gtk::Calendar& calendar() { return *calendar_; }
  Gtk::Button& saveButton() { return *save_; }
  Gtk::Button& cancelButton() { return *cancel_; }
  Gtk::Button& dateButton() { return *dateButton_; }
  Gtk::DropDown& proceedingPicker() { return *picker_; }
  Gtk::Label& footerText() { return footer_; }
  void setTodoType(QuickCapture::TodoTypeOption option);
  void setDueDate(TimePoint date);
  void selectProceeding(long long procID);

 private:
  Gtk::Widget* buildInputRow();
  Gtk::Widget* buildTypeRow();
  Gtk::Widget* buildProceedingRow();
  Gtk::Widget* buildFooter();
  void textChanged();
  void refreshControls();
  void finishSave(const FormResult& result);
  // After an account change: the form shows the next session's part, and whatever was
  // typed under the last account goes.
  void showNextAccount(const AccountChange& change);
  bool holdsAccount() const;
  void fillProceedings();

  // What the form holds of the account: the proceedings offered, the one chosen, a
  // save under way and what the last save said.
  struct AccountPart {
    std::vector<QuickCapture::ProceedingChoice> choices = QuickCapture::proceedingChoices({});
    long long selectedProcID = 0;
    // The save under way (0: none): its reply shows only where it is still the one.
    unsigned long saving = 0;
    QuickCapture::Feedback feedback;
  };
  AccountPart& account() const { return account_.get(); }

  std::shared_ptr<BrowserModel> model_;
  std::function<void()> onDismiss_;
  std::function<void()> onSaved_;

  TimePoint dueDate_;
  // The due date not taken from the text: handed in, tomorrow, or picked by hand.
  TimePoint chosenDate_;
  QuickCapture::TodoTypeOption todoType_ = QuickCapture::TodoTypeOption::routine;
  // In the account's session: it goes with it, and a save's reply of an earlier session
  // is not shown. From no account nothing was held: it passes to the first account.
  AccountSlot<AccountPart> account_;

  Gtk::Entry entry_;
  std::vector<LawSelectableChip*> chips_;
  Gtk::Button* dateButton_ = nullptr;
  Gtk::Label dateLabel_;
  Gtk::Popover* datePopover_ = nullptr;
  Gtk::Calendar* calendar_ = nullptr;
  Gtk::DropDown* picker_ = nullptr;
  Gtk::Label hint_;
  Gtk::Label footer_;
  Gtk::Button* cancel_ = nullptr;
  Gtk::Button* save_ = nullptr;
  bool syncingCalendar_ = false;
  // Whether the form held anything of the last account when its session went.
  bool heldAtLeaving_ = false;
  unsigned long saves_ = 0;
  ScopedConnection leaving_;
  ScopedConnection changed_;
  // A save that failed before an account signed in says nothing true after it.
  ScopedConnection signedIn_;
  // Ends when the view goes, so a reply arriving later touches nothing.
  TaskScope scope_;
};

// Adds the form's style sheet to the display once.
void installQuickCaptureCss();

}  // namespace quorvel
