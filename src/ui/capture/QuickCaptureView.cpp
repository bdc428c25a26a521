/*
 * Builds and runs the quick to-do form: a text entry that re-derives the due date and hint on
 * every change, type chips, a day picker in a popover, a proceeding dropdown, and a footer with
 * cancel and save. The per-account state (choices offered, chosen proceeding, save under way, last
 * feedback) lives in an AccountSlot part, so an account switch swaps it. The leaving signal
 * records whether the form held anything, and the changed signal then refills and clears the form.
 * Nearly every state change ends in refreshControls, which re-syncs the date label, the save
 * button and the footer from that state. Submit stamps the part with a save number and spawns a
 * post; its reply reaches finishSave only while the view's scope lives and the number still
 * matches.
 */
#include "ui/capture/QuickCaptureView.h"

#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>

#include "base/MainQueue.h"
#include "base/Task.h"
#include "core/ShortcutText.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/LawPrecisionIcon.h"
#include "ui/components/LawSheetHeader.h"
#include "ui/components/LawStyle.h"
#include "ui/components/WidgetHelpers.h"
#include "ui/model/TabStripRules.h"
#include "ui/theme/Theme.h"

namespace quorvel {
namespace QC = QuickCapture;

namespace {

// Read afresh on every use, so a recognised date counts from the moment of typing, not from when
// the form opened.
TimePoint now() { return std::chrono::system_clock::now(); }

// A one-line label per title; `cut` for the dropdown's button, which has a fixed width.
Glib::RefPtr<Gtk::ListItemFactory> titleFactory(bool cut) {
  // Setup makes one label per row widget. Bind refills it each time GTK reuses that row for
  // another item, so the text must be set in bind, not setup.
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([cut](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_xalign(0);
    label->set_single_line_mode(true);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    // 18 characters on the dropdown's button, which has a fixed 150px request, and 40 in the open
    // list; longer titles end in an ellipsis.
    label->set_max_width_chars(cut ? 18 : 40);
    item->set_child(*label);
  });
  factory->signal_bind().connect([cut](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
    auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
    // A row whose child is not a Label, or whose item is not a StringObject, is left as it is.
    if (!label || !text) return;
    // Cut, a case number shows from its case type, so the cut falls in the parties.
    const std::string title = text->get_string();
    label->set_text(cut ? TabStripRules::chipText(title).shown : title);
  });
  return factory;
}

// The post runs on after the view may have gone (the panel replaced meanwhile); `done`
// is bound to the view.
Task<void> postQuickTodo(BrowserModel& model, std::map<std::string, std::string> fields,
                         std::function<void(const FormResult&)> done) {
  // The fields are taken by value into the coroutine frame, so they outlive the submit call that
  // built them.
  auto request = model.requests().postForm(QC::kPostPath, fields);
  // Suspends until the reply. `done` runs on resume whether or not the post succeeded; the
  // caller's guard decides whether it reaches the view.
  FormResult result = co_await request;
  done(result);
}

}  // namespace

namespace {
// Built from the theme colours each time it is called; installQuickCaptureCss hands over the
// function itself, not its string.
std::string quickCaptureCss() {
  return
      ".law-capture { background-color: " + LawTheme::canvasBg.css() + "; }\n"
      ".law-capture-body { background-color: " + LawTheme::canvasBg.css() + "; }\n"
      ".law-capture-input { background-color: " + LawTheme::surface.css() + "; border-radius: 6px; border: 1.2px solid " +
      LawTheme::primary.opacity(0.4).css() + "; padding: 10px 12px; " + lawTransitionCss(LawMotion::hover) + " }\n"
      ".law-capture-input:focus-within { border-color: " + LawTheme::primary.opacity(0.7).css() + "; box-shadow: 0 0 0 3px " +
      LawTheme::primary.opacity(0.08).css() + "; }\n"
      ".law-capture-input entry, .law-capture-input text { background: none; border: none; box-shadow: none; outline: none;"
      " min-height: 0; padding: 0; font-size: 14px; color: " + LawTheme::textPrimary.css() + "; }\n"
      ".law-capture-input entry > text > placeholder { color: " + LawTheme::textMuted.css() + "; }\n"
      ".law-capture-caption { font-size: 11.5px; color: " + LawTheme::textSecondary.css() + "; }\n"
      ".law-capture-hint { font-size: 10.5px; color: " + LawTheme::success.css() + "; }\n"
      ".law-capture-rule { background-color: " + LawTheme::borderLight.css() + "; min-height: 1px; }\n"
      ".law-capture-footer { background-color: " + LawTheme::surface.css() + "; padding: 10px 14px; }\n"
      ".law-capture-keys { font-size: 11px; color: " + LawTheme::textMuted.css() + "; }\n"
      ".law-capture-feedback { font-size: 11.5px; }\n"
      ".law-capture-feedback.law-success { color: " + LawTheme::success.css() + "; }\n"
      ".law-capture-feedback.law-failure { color: " + LawTheme::dangerText.css() + "; }\n"
      ".law-capture-date { padding: 3px 9px; min-height: 0; font-size: 12px; font-feature-settings: \"tnum\"; }\n"
      ".law-capture-picker { min-height: 0; }\n"
      ".law-capture-picker > button { padding: 3px 9px; min-height: 0; font-size: 12px; border-radius: 6px;"
      " background: " + LawTheme::surface.css() + "; border: 1px solid " + LawTheme::border.css() +
      "; box-shadow: none; color: " + LawTheme::textPrimary.css() + "; }\n"
      "calendar.law-capture-calendar { border: none; background: none; color: " + LawTheme::textPrimary.css() + "; }\n"
      "calendar.law-capture-calendar > grid > label.day-number { border-radius: 6px; padding: 3px 6px; }\n"
      "calendar.law-capture-calendar > grid > label.day-number:hover { background-color: " + LawTheme::primarySoft.css() + "; }\n"
      "calendar.law-capture-calendar > grid > label.day-number:selected { background-color: " + LawTheme::primary.css() +
      "; color: " + LawTheme::surface.css() + "; }\n"
      "calendar.law-capture-calendar > grid > label.today { box-shadow: inset 0 -2px " + LawTheme::gold.css() + "; }\n"
      "calendar.law-capture-calendar > grid > label.day-name { color: " + LawTheme::textTertiary.css() + "; font-size: 11px; }\n"
      ".law-capture-picker > button:hover { border-color: " + LawTheme::primary.opacity(0.45).css() + "; }\n";
}
}  // namespace

void installQuickCaptureCss() {
  // The shared law style goes in before the form's own sheet is added under the "quick-capture"
  // key.
  installLawStyle();
  addDisplayCssOnce("quick-capture", quickCaptureCss);
}

QuickCaptureView::QuickCaptureView(std::shared_ptr<BrowserModel> model, std::string initialText,
                                   std::optional<TimePoint> initialDate, std::function<void()> onDismiss,
                                   std::function<void()> onSaved)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(std::move(model)),
      onDismiss_(std::move(onDismiss)),
      onSaved_(std::move(onSaved)),
      account_(&model_->accountOwner(), Carry::toFirstAccount) {
  installQuickCaptureCss();
  add_css_class("law-capture");
  set_size_request(kWidth, kHeight);

  // Appearance: text, due date, the most recent proceeding; no hint yet.
  dueDate_ = QC::initialDueDate(initialDate, initialText, now());
  chosenDate_ = initialDate.value_or(QC::addingDays(now(), 1));
  const auto& recents = model_->account().recents.get();
  // Replaces the part wholesale, so saving returns to 0 and feedback to empty for the current
  // account.
  account() = {QC::proceedingChoices(recents), QC::initialProcID(recents)};

  auto* header = Gtk::make_managed<LawSheetHeader>(
      "快捷录入待办", "支持「明天 / 后天 / 下周五 / 12月5日」自动识别日期，保存后同步本机日历", "bolt.fill");
  append(*header);

  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  body->add_css_class("law-capture-body");
  body->set_margin(0);
  body->set_vexpand(true);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  inner->set_margin(14);
  inner->append(*buildInputRow());
  inner->append(*buildTypeRow());
  inner->append(*buildProceedingRow());
  body->append(*inner);
  append(*body);

  auto* rule = Gtk::make_managed<Gtk::Box>();
  rule->add_css_class("law-capture-rule");
  append(*rule);
  append(*buildFooter());

  // Set before signal_changed is connected, so the prefill does not run textChanged; its date was
  // already taken from initialDueDate above.
  entry_.set_text(initialText);
  entry_.signal_changed().connect([this] { textChanged(); });
  entry_.signal_activate().connect([this] { submit(); });
  // After the prefill, so the save button's sensitivity reflects the text already there.
  refreshControls();
  AccountOwner& owner = model_->accountOwner();
  // Runs before the changed signal. It only records whether a real previous account's part held
  // anything, so showNextAccount can say the account changed.
  leaving_ = owner.leaving().connect([this](const AccountChange& change) {
    if (!change.last.empty()) heldAtLeaving_ = holdsAccount();
  });
  changed_ = owner.changed().connect([this](const AccountChange& change) { showNextAccount(change); });
  // Once someone is signed in, a failure feedback from before no longer applies. Only that
  // feedback is cleared; success feedback and the typed text stay.
  signedIn_ = ScopedConnection(owner.current.changed().connect([this] {
    if (!model_->accountOwner().signedIn() || !QC::isFailureFeedback(account().feedback)) return;
    account().feedback = {};  // what was typed stays, for the save to be tried again
    refreshControls();
  }));
  signal_map().connect([this] {
    // The caret after the prefill, nothing selected: the user goes on typing.
    entry_.grab_focus_without_selecting();
    // -1 puts the caret after the last character.
    entry_.set_position(-1);
  });
}

QuickCaptureView::~QuickCaptureView() = default;

Gtk::Widget* QuickCaptureView::buildInputRow() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->add_css_class("law-capture-input");
  auto* bolt = Gtk::make_managed<LawPrecisionIcon>(LawIconKind::bolt, 13, LawTheme::gold);
  bolt->set_valign(Gtk::Align::CENTER);
  row->append(*bolt);
  entry_.set_has_frame(false);
  entry_.set_hexpand(true);
  entry_.set_placeholder_text("例如：明天前提交华盛案补充质证意见…");
  setAccessibleLabel(entry_, "待办内容");
  row->append(entry_);
  return row;
}

Gtk::Widget* QuickCaptureView::buildTypeRow() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  auto* chips = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
  // chips_ is filled in kAllTodoTypeOptions order; setTodoType pairs them by index and relies on
  // this order.
  for (auto option : QC::kAllTodoTypeOptions) {
    auto* chip = Gtk::make_managed<LawSelectableChip>(QC::chipTitle(option), option == todoType_, QC::chipColor(option),
                                                      true, true, [this, option] { setTodoType(option); });
    chip->set_valign(Gtk::Align::CENTER);
    chips_.push_back(chip);
    chips->append(*chip);
  }
  row->append(*chips);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  row->append(*spacer);

  // The day-only date picker: the day on a button, a month calendar in its popover.
  dateButton_ = Gtk::make_managed<Gtk::Button>();
  LawSecondaryButtonStyle{true}.apply(*dateButton_);
  dateButton_->add_css_class("law-capture-date");
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  face->append(*Gtk::make_managed<LawPrecisionIcon>(LawIconKind::calendar, 13, LawTheme::textTertiary));
  face->append(dateLabel_);
  dateButton_->set_child(*face);
  // Named by the day it shows, kept in step with it.
  labelBy(*dateButton_, dateLabel_);
  dateButton_->set_valign(Gtk::Align::CENTER);
  lawHandCursor(*dateButton_);
  calendar_ = Gtk::make_managed<Gtk::Calendar>();
  calendar_->add_css_class("law-capture-calendar");
  datePopover_ = Gtk::make_managed<Gtk::Popover>();
  datePopover_->set_child(*calendar_);
  datePopover_->set_parent(*dateButton_);
  datePopover_->set_position(Gtk::PositionType::BOTTOM);
  // A button does not know of a popover child: it goes with the button.
  dateButton_->signal_destroy().connect([popover = datePopover_] { popover->unparent(); });
  dateButton_->signal_clicked().connect([this] {
    QC::CivilDay d = QC::civilDay(dueDate_);
    // select_day would emit day-selected, and the handler below would take the programmatic sync
    // as a user pick. The flag makes that handler return early.
    syncingCalendar_ = true;
    calendar_->select_day(Glib::DateTime::create_local(d.year, d.month, d.day, 12, 0, 0));
    syncingCalendar_ = false;
    datePopover_->popup();
  });
  calendar_->signal_day_selected().connect([this] {
    if (syncingCalendar_) return;
    Glib::DateTime picked = calendar_->get_date();
    // chosenDate_ moves too, so later text without a date falls back to this picked day rather
    // than the earlier one.
    chosenDate_ = QC::withDay(dueDate_, {picked.get_year(), picked.get_month(), picked.get_day_of_month()});
    setDueDate(chosenDate_);
    datePopover_->popdown();
  });
  row->append(*dateButton_);
  return row;
}

Gtk::Widget* QuickCaptureView::buildProceedingRow() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* caption = Gtk::make_managed<Gtk::Label>("关联程序：");
  caption->add_css_class("law-capture-caption");
  row->append(*caption);

  picker_ = Gtk::make_managed<Gtk::DropDown>();
  // Titles are whole: the button cuts the chosen one where it ends, the list shows each
  // in full up to a generous width; the tooltip has the chosen one whole.
  picker_->set_factory(titleFactory(true));
  picker_->set_list_factory(titleFactory(false));
  picker_->add_css_class("law-capture-picker");
  picker_->set_size_request(150, -1);
  picker_->set_halign(Gtk::Align::START);
  picker_->set_hexpand(false);
  lawHandCursor(*picker_);
  nameIconControl(*picker_, "关联程序");
  fillProceedings();
  // Not while the view goes: its part may be gone before the picker is.
  picker_->property_selected().signal_changed().connect(scope_.guard([this] {
    // get_selected returns GTK_INVALID_LIST_POSITION when nothing is selected; it is never below
    // the size, so both checks leave the id unchanged and clear the tooltip.
    guint i = picker_->get_selected();
    AccountPart& a = account();
    if (i < a.choices.size()) a.selectedProcID = a.choices[i].id;
    setTooltip(*picker_, i < a.choices.size() ? a.choices[i].title : "");
  }));
  row->append(*picker_);

  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  row->append(*spacer);
  hint_.add_css_class("law-capture-hint");
  hint_.set_visible(false);
  row->append(hint_);
  return row;
}

Gtk::Widget* QuickCaptureView::buildFooter() {
  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  footer->add_css_class("law-capture-footer");
  footer_.set_xalign(0);
  // A failure's 40 characters of explanation take a second line rather than an ellipsis.
  footer_.set_wrap(true);
  footer_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  footer_.set_lines(2);
  footer_.set_ellipsize(Pango::EllipsizeMode::END);
  footer_.set_hexpand(true);
  footer_.set_max_width_chars(40);
  footer->append(footer_);
  cancel_ = makeLawSecondaryButton("取消", true);
  lawHandCursor(*cancel_);
  cancel_->signal_clicked().connect([this] { dismiss(); });
  save_ = makeLawPrimaryButton("保存并同步", true);
  lawHandCursor(*save_);
  save_->signal_clicked().connect([this] { submit(); });
  // Cancel is appended first, so save sits at the far right.
  for (auto* b : {cancel_, save_}) {
    b->set_valign(Gtk::Align::CENTER);
    footer->append(*b);
  }
  return footer;
}

// The picker lists the account's choices with its chosen one; the tooltip has it whole.
void QuickCaptureView::fillProceedings() {
  AccountPart& a = account();
  // Kept first because set_model resets the selection, and the selected-changed handler then
  // overwrites selectedProcID with whatever the new model selects. The next lines put it back.
  const long long chosen = a.selectedProcID;
  std::vector<Glib::ustring> titles;
  for (const auto& c : a.choices) titles.push_back(c.title);
  picker_->set_model(Gtk::StringList::create(titles));
  a.selectedProcID = chosen;
  guint at = 0;
  // With no matching id, `at` stays 0 and the first choice is selected. Duplicate ids select the
  // last match.
  for (size_t i = 0; i < a.choices.size(); ++i)
    if (a.choices[i].id == chosen) at = guint(i);
  picker_->set_selected(at);
  // With no choices, `at` is 0 but not below the size, so the tooltip is cleared.
  setTooltip(*picker_, at < a.choices.size() ? a.choices[at].title : "");
}

void QuickCaptureView::showNextAccount(const AccountChange& change) {
  // Runs for every change, so the picker shows the new account's part.
  fillProceedings();
  if (!change.last.empty()) {
    // Setting the text runs textChanged, which resets dueDate_ to chosenDate_. The next lines then
    // clear the hint again and replace the due date with the default for empty text.
    entry_.set_text("");
    hint_.set_text("");
    hint_.set_visible(false);
    setTodoType(QC::TodoTypeOption::routine);
    dueDate_ = QC::initialDueDate(std::nullopt, "", now());
    // Said only when the leaving account's part held something, so a switch from an untouched form
    // stays quiet.
    if (heldAtLeaving_) account().feedback = {kAccountChangedText, false};
  }
  heldAtLeaving_ = false;
  refreshControls();
}

bool QuickCaptureView::holdsAccount() const {
  const AccountPart& a = account();
  // Any chosen proceeding, more choices than one, typed text or a save under way counts as holding
  // the account.
  return a.selectedProcID != 0 || a.choices.size() > 1 || !content().empty() || a.saving != 0;
}

std::string QuickCaptureView::content() const { return entry_.get_text(); }

void QuickCaptureView::setTodoType(QC::TodoTypeOption option) {
  todoType_ = option;
  // Assumes chips_ has one chip per option in kAllTodoTypeOptions order, as buildTypeRow makes it.
  for (size_t i = 0; i < chips_.size(); ++i) chips_[i]->setActive(QC::kAllTodoTypeOptions[i] == option);
}

void QuickCaptureView::setDueDate(TimePoint date) {
  dueDate_ = date;
  dateLabel_.set_text(QC::dayText(date));
}

void QuickCaptureView::selectProceeding(long long procID) {
  const AccountPart& a = account();
  // An id not in the choices leaves the selection as it is. For a found id, set_selected fires the
  // picker handler, which stores the id and sets the tooltip.
  for (size_t i = 0; i < a.choices.size(); ++i)
    if (a.choices[i].id == procID) picker_->set_selected(guint(i));
}

// The hint and the due date say what the text holds now: a recognised date replaces
// both; text without one hides the hint and goes back to the date chosen without it.
void QuickCaptureView::textChanged() {
  // Run on each keystroke. A recognised date sets the due date and a time is looked for only then;
  // without a date, the due date returns to chosenDate_ and the hint hides.
  const auto found = QC::detectDate(content(), now());
  setDueDate(found.value_or(chosenDate_));
  const auto time = found ? QC::detectTime(content()) : std::nullopt;
  hint_.set_text(found ? QC::dateHint(*found, time) : "");
  setTooltip(hint_, found ? QC::timeHelp(time) : "");
  hint_.set_visible(found.has_value());
  refreshControls();
}

void QuickCaptureView::refreshControls() {
  // Re-applied so the date label follows dueDate_ even when it was assigned directly, as
  // showNextAccount does.
  setDueDate(dueDate_);
  const AccountPart& a = account();
  save_->set_label(a.saving ? "保存中…" : "保存并同步");
  save_->set_sensitive(QC::canSubmit(content(), a.saving != 0));
  // All four classes are removed first, so switching between keys, success and failure never
  // leaves two states styled at once.
  footer_.remove_css_class("law-capture-keys");
  footer_.remove_css_class("law-capture-feedback");
  footer_.remove_css_class("law-success");
  footer_.remove_css_class("law-failure");
  if (a.feedback.text.empty()) {
    footer_.set_text(linuxShortcutText("按 ⏎ 保存 · Esc 关闭"));
    footer_.add_css_class("law-capture-keys");
  } else {
    footer_.set_text(a.feedback.text);
    footer_.add_css_class("law-capture-feedback");
    footer_.add_css_class(a.feedback.success ? "law-success" : "law-failure");
  }
}

void QuickCaptureView::dismiss() {
  if (onDismiss_) onDismiss_();
}

void QuickCaptureView::submit() {
  // Trimmed first, so text of only spaces submits nothing.
  const std::string text = QC::trimmedText(content());
  AccountPart& a = account();
  // A second press while a save is under way is ignored.
  if (text.empty() || a.saving) return;
  // ++saves_ gives each save of this view a distinct number from 1 up, never 0. For example, the
  // third save stamps 3, and only a reply carrying 3 is accepted while the part still holds 3.
  a.saving = ++saves_;
  a.feedback = {};
  refreshControls();
  // The fields are taken now, so edits made while the post runs do not change what is sent.
  auto fields = QC::formFields(text, dueDate_, todoType_, a.selectedProcID);
  // The post runs to its end whatever happens meanwhile; its reply shows only while
  // the account's part it was made in is the form's.
  model_->spawn(postQuickTodo(*model_, std::move(fields), scope_.guard([this, save = a.saving](const FormResult& r) {
    // The guard drops the reply once the view is gone. The comparison drops it when the current
    // part is another account's: for example, a save stamped 2 under one account, with a switch to
    // a part whose saving is 0.
    if (account().saving == save) finishSave(r);
  })));
}

void QuickCaptureView::finishSave(const FormResult& result) {
  AccountPart& a = account();
  // Cleared before refreshControls, so the button reads and acts as save again.
  a.saving = 0;
  if (!result.ok) {
    // The panel stays with everything as typed, for a correction and a retry.
    a.feedback = QC::failureFeedback(result.error ? describe(*result.error) : describe(nullptr));
    refreshControls();
    return;
  }
  a.feedback = QC::savedFeedback();
  refreshControls();
  // Badges refresh and onSaved runs before the close, which waits kCloseDelaySeconds so the
  // success text can be read. The guard keeps the delayed dismiss from touching a view already
  // destroyed.
  model_->reads().refreshBadges();
  if (onSaved_) onSaved_();
  postToMainAfter(unsigned(QC::kCloseDelaySeconds * 1000), scope_.guard([this] { dismiss(); }));
}

}  // namespace quorvel
