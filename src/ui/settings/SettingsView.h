#pragma once
// The client-settings sheet: a header with "完成" (Escape presses it), then the six
// cards in one scrolling column. Each time the sheet comes on screen every card reads
// its figures again.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <string>
#include <gtkmm/scrolledwindow.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "features/mirror/MirrorStore.h"
#include "platform/UserDefaults.h"
#include "ui/components/LawSheetHeader.h"
#include "ui/components/WindowEscapeKey.h"

#include "ui/settings/SystemIntegrationCard.h"

namespace quorvel {

class AccountCard;
class AppearanceCard;
class BrowserModel;
class AuditLog;
class Desktop;
class Dialogs;
class LocalVolume;
class MaintenanceCard;
class StorageCard;
class ToolWindowContent;
class UpdateChecker;
class VolumeMirrorCard;
class WorkerPool;
class WorkspaceViewState;

// The services the cards show and change; all of them outlive the sheet.
struct SettingsServices {
  LocalVolume& volume;
  SystemIntegrationCard::Services integration;
  UserDefaults& defaults;
  WorkerPool& workers;
  Desktop& desktop;
  Dialogs& dialogs;
  UpdateChecker& updates;
  MirrorStore& mirror;
  AuditLog& audit;
  WorkspaceViewState& view;
  // See AppearanceCard::Services.
  std::string loginItemUnavailable = {};
};

class SettingsView : public Gtk::Box {
 public:
  // `close` is the host's: it drops the window's flag and hides the window.
  SettingsView(std::shared_ptr<BrowserModel> browser, std::function<void()> close, const SettingsServices& services);

  // Every card reads what it shows again.
  void refreshCards();

  LawSheetHeader& header() { return header_; }
  Gtk::Button& doneButton() { return *done_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  // The six cards' places, top to bottom (SettingsCard order).
  const std::array<Gtk::Widget*, 6>& cards() const { return cards_; }
  AccountCard& accountCard() { return *account_; }
  AppearanceCard& appearanceCard() { return *appearance_; }
  VolumeMirrorCard& volumeCard() { return *volume_; }
  StorageCard& storageCard() { return *storage_; }
  MaintenanceCard& maintenanceCard() { return *maintenance_; }
  SystemIntegrationCard& integrationCard() { return *integration_; }
  // Shown while the settings could not be written to disk.
  Gtk::Box& saveFailureNote() { return saveFailure_; }
  Gtk::Label& saveFailureMessage() { return saveFailureMessage_; }
  Gtk::Button& saveRetryButton() { return *saveRetry_; }

 private:
  void done();
  void showSaveFailure();

  std::function<void()> close_;
  UserDefaults& defaults_;
  LawSheetHeader header_;
  Gtk::Box saveFailure_;
  Gtk::Label saveFailureMessage_;
  Gtk::Button* saveRetry_ = nullptr;
  Gtk::Button* done_ = nullptr;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_;
  std::array<Gtk::Widget*, 6> cards_{};
  std::vector<std::function<void()>> refreshers_;
  AccountCard* account_ = nullptr;
  AppearanceCard* appearance_ = nullptr;
  VolumeMirrorCard* volume_ = nullptr;
  SystemIntegrationCard* integration_ = nullptr;
  StorageCard* storage_ = nullptr;
  MaintenanceCard* maintenance_ = nullptr;
  WindowEscapeKey escape_;
};

// What the user is told when the settings could not be written.
std::string settingsSaveFailureText(const UserDefaults::SaveFailure& failure);

// Says a failed save in an alert when the settings window is not on screen (the change
// came from elsewhere): each failed write that held changes not said before (the
// timer's retries of the same values are not), one alert at a time; "重试" writes again.
class SettingsSaveAlert : public sigc::trackable {
 public:
  SettingsSaveAlert(UserDefaults& defaults, WorkspaceViewState& view, Dialogs& dialogs);

  // settingsLetQuit over this alert's store and dialogs; meanwhile its question is the
  // only one asked.
  Task<bool> letQuit();

 private:
  void changed();

  UserDefaults& defaults_;
  WorkspaceViewState& view_;
  Dialogs& dialogs_;
  // The changes of the newest failed write said.
  std::uint64_t said_ = 0;
  bool quitting_ = false;
  bool alertUp_ = false;
  TaskScope scope_;
};

// Before the client quits on the person's command (not on a signal): writes the
// settings, the tab session among them, and when they cannot be written asks "重试" /
// "仍然退出" in an awaited alert. True: quit; false: the alert was dismissed, stay.
Task<bool> settingsLetQuit(UserDefaults& defaults, Dialogs& dialogs);

// Makes the "settings" tool window show this view over the services.
void registerSettingsView(ToolWindowContent& contents, const SettingsServices& services);

}  // namespace quorvel
