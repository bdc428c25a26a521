/*
 * Builds the settings sheet: a header with the done button, a save-failure banner with retry, and
 * the six cards in a vertical scroller, each card's refresh kept in refreshers_ and run on every
 * map. SettingsSaveAlert raises an alert for a failed settings save while the sheet is not shown,
 * and settingsLetQuit is the quit-time loop of saving and asking. Done goes through the close
 * callback when one is given, else closes the root window; registerSettingsView adds the sheet's
 * factory under "settings".
 */
#include "ui/settings/SettingsView.h"

#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "base/Log.h"
#include "base/LogTags.h"
#include "core/Dialogs.h"
#include "ui/components/LawButtons.h"
#include "ui/components/LawCard.h"
#include "ui/components/LawSectionTitle.h"
#include "ui/components/WidgetHelpers.h"
#include "ui/floating/ToolWindowContent.h"
#include "ui/model/SettingsSheet.h"
#include "ui/model/WorkspaceViewState.h"
#include "ui/settings/AccountCard.h"
#include "ui/settings/AppearanceCard.h"
#include "ui/settings/MaintenanceCard.h"
#include "ui/settings/StorageCard.h"
#include "ui/settings/VolumeMirrorCard.h"

namespace quorvel {

namespace {
constexpr int kCardGap = 10;
constexpr int kColumnInset = 14;

}  // namespace

SettingsView::SettingsView(std::shared_ptr<BrowserModel> browser, std::function<void()> close,
                           const SettingsServices& services)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      close_(std::move(close)),
      defaults_(services.defaults),
      header_(kSettingsSheetTitle, kSettingsSheetSubtitle, kSettingsSheetIcon),
      column_(Gtk::Orientation::VERTICAL, kCardGap),
      escape_(*this, [this] { done(); }) {
  add_css_class("law-settings-sheet");
  done_ = makeLawPrimaryButton(kSettingsSheetDone, true);
  done_->signal_clicked().connect([this] { done(); });
  header_.addTrailing(*done_);
  append(header_);

  saveFailure_.set_orientation(Gtk::Orientation::HORIZONTAL);
  saveFailure_.set_spacing(8);
  saveFailure_.set_margin_start(kColumnInset);
  saveFailure_.set_margin_end(kColumnInset);
  saveFailure_.set_margin_top(8);
  saveFailure_.add_css_class("law-open-failure");
  saveFailureMessage_.add_css_class("law-open-failure-message");
  saveFailureMessage_.set_xalign(0);
  saveFailureMessage_.set_wrap(true);
  saveFailureMessage_.set_hexpand(true);
  saveFailure_.append(saveFailureMessage_);
  saveRetry_ = makeLawSecondaryButton("重试", true);
  setAccessibleLabel(*saveRetry_, "重试保存设置");
  // Retry asks the defaults to save again; the banner follows the result through the saveFailure
  // signal.
  saveRetry_->signal_clicked().connect([this] { defaults_.retrySave(); });
  saveFailure_.append(*saveRetry_);
  append(saveFailure_);
  defaults_.saveFailure().changed().connect(sigc::mem_fun(*this, &SettingsView::showSaveFailure));
  showSaveFailure();

  account_ = Gtk::make_managed<AccountCard>(
      AccountCard::Services{*browser, services.defaults, services.dialogs, services.volume,
                            &services.integration.spotlight}, [this] { done(); });
  // Each card goes into the slot of its SettingsCard value, so the column's order comes from that
  // enum, not from the order built here.
  cards_[static_cast<size_t>(SettingsCard::account)] = account_;
  refreshers_.push_back([this] { account_->refresh(); });

  integration_ = Gtk::make_managed<SystemIntegrationCard>(services.integration);
  cards_[static_cast<size_t>(SettingsCard::system)] = integration_;
  refreshers_.push_back([this] { integration_->refresh(); });

  appearance_ = Gtk::make_managed<AppearanceCard>(AppearanceCard::Services{*browser, services.defaults, services.view,
                                                                             services.loginItemUnavailable});
  cards_[static_cast<size_t>(SettingsCard::appearance)] = appearance_;
  refreshers_.push_back([this] { appearance_->refresh(); });

  volume_ = Gtk::make_managed<VolumeMirrorCard>(VolumeMirrorCard::Services{services.volume, services.defaults});
  cards_[static_cast<size_t>(SettingsCard::volume)] = volume_;
  refreshers_.push_back([this] { volume_->refresh(); });

  storage_ = Gtk::make_managed<StorageCard>(
      StorageCard::Services{services.defaults, services.workers, services.desktop, services.mirror, services.audit});
  cards_[static_cast<size_t>(SettingsCard::storage)] = storage_;
  refreshers_.push_back([this] { storage_->refresh(); });

  maintenance_ = Gtk::make_managed<MaintenanceCard>(
      std::move(browser), MaintenanceCard::Services{services.desktop, services.dialogs, services.updates},
      [this] { done(); });
  cards_[static_cast<size_t>(SettingsCard::maintenance)] = maintenance_;
  refreshers_.push_back([this] { maintenance_->refresh(); });

  for (auto* card : cards_) column_.append(*card);
  column_.set_margin(kColumnInset);
  column_.set_valign(Gtk::Align::START);
  scroller_.set_child(column_);
  // Never scrolls sideways; vertically only when the cards are taller than the window.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  // The scroll bar stays in view: the sheet is longer than its window.
  scroller_.set_overlay_scrolling(false);
  scroller_.set_vexpand(true);
  scroller_.add_css_class("law-canvas");
  append(scroller_);

  // The sheet stays with its window; what it shows may have changed while it was hidden.
  // The focus starts on "完成", not on the first control of the cards (switching the
  // account), where a stray Enter would act.
  signal_map().connect([this] {
    refreshCards();
    done_->grab_focus();
  });
}

// Attempt 1 gets no count; attempt 3 ends with "（已连续 3 次未能保存）".
std::string settingsSaveFailureText(const UserDefaults::SaveFailure& failure) {
  std::string text = "设置未能保存：" + failure.cause + "。更改在本次运行中仍然有效，问题解决后会自动重试保存。";
  // A later write that failed too is told apart from the first.
  if (failure.attempt > 1) text += "（已连续 " + std::to_string(failure.attempt) + " 次未能保存）";
  return text;
}

void SettingsView::showSaveFailure() {
  const auto& failure = defaults_.saveFailure().get();
  // With no failure the banner is only hidden; its old text stays until the next failure replaces
  // it.
  if (failure) saveFailureMessage_.set_text(settingsSaveFailureText(*failure));
  saveFailure_.set_visible(failure.has_value());
}

SettingsSaveAlert::SettingsSaveAlert(UserDefaults& defaults, WorkspaceViewState& view, Dialogs& dialogs)
    : defaults_(defaults), view_(view), dialogs_(dialogs) {
  defaults_.saveFailure().changed().connect(sigc::mem_fun(*this, &SettingsSaveAlert::changed));
}

void SettingsSaveAlert::changed() {
  const auto& failure = defaults_.saveFailure().get();
  // Said for every failed write that held changes not said yet; the timer's retries of
  // the same values are said only in the settings window's note.
  if (!failure || failure->changes <= said_) return;
  // Raised before the checks below, so a failure suppressed there is not said later either.
  said_ = failure->changes;
  // The open settings window says it in its own note, the quit question while quitting,
  // and an alert still up says it already: alerts do not stack.
  if (view_.showSettings.get() || quitting_ || alertUp_) return;
  // Cleared when the alert is answered; answer 0 ("重试") saves again.
  alertUp_ = true;
  dialogs_.alert("设置未能保存", settingsSaveFailureText(*failure), {"重试", "好"},
                 scope_.guard([this](int answer) {
                   alertUp_ = false;
                   if (answer == 0) defaults_.retrySave();
                 }));
}

Task<bool> SettingsSaveAlert::letQuit() {
  // Done's destructor clears quitting_ when the coroutine ends, whichever way it returns.
  quitting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{quitting_};
  co_return co_await settingsLetQuit(defaults_, dialogs_);
}

Task<bool> settingsLetQuit(UserDefaults& defaults, Dialogs& dialogs) {
  for (;;) {
    // Each pass saves first; a successful save lets the quit go on with no question.
    if (co_await defaults.saveNow()) co_return true;
    const auto& failure = defaults.saveFailure().get();
    // A fallback cause when the save failed with no failure recorded.
    const std::string cause = failure ? failure->cause : "设置文件无法写入";
    logLine(tags::kSettings, "退出前设置未能保存（" + cause + "），询问是否仍然退出", LogLevel::warning);
    std::string title = "设置未能保存";
    std::string text = "设置未能保存：" + cause + "。现在退出，本次运行中更改的设置和标签页会话将会丢失。";
    std::vector<std::string> buttons{"重试", "仍然退出"};
    const int answer = co_await ask(dialogs, std::move(title), std::move(text), std::move(buttons));
    // Answer 1 quits unsaved, answer 0 loops to save again, and any other answer cancels the quit.
    if (answer == 1) {
      logLine(tags::kSettings, "未保存设置，仍然退出", LogLevel::warning);
      co_return true;
    }
    // Dismissed: the client stays, with the values it has.
    if (answer != 0) {
      logLine(tags::kSettings, "退出已取消，设置仍未保存");
      co_return false;
    }
    logLine(tags::kSettings, "重试保存设置");
  }
}

void SettingsView::refreshCards() {
  for (const auto& refresh : refreshers_) refresh();
}

void SettingsView::done() {
  if (close_) {
    close_();
    return;
  }
  // With no close callback the sheet closes the window it sits in, if its root is a window.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->close();
}

void registerSettingsView(ToolWindowContent& contents, const SettingsServices& services) {
  // Each call makes a new SettingsView with the model and close callback it is handed, over the
  // services given at registration.
  contents.registerFactory("settings", [services](const std::shared_ptr<BrowserModel>& model,
                                                  std::function<void()> close) {
    return Gtk::make_managed<SettingsView>(model, std::move(close), services);
  });
}

}  // namespace quorvel
