/*
 * Builds the appearance card: one zoom chip per kZoomChoices entry and the start-at-login switch
 * with its status line. A chip click sets the font scale through PageZoomActions, and the chips
 * redraw from the view state's font scale whenever it changes, whoever changed it. showLoginItem
 * records in shownOn_ where it puts the switch before setting it, so the switch's handler calls
 * userSwitched only when the switch differs from that record. userSwitched stores the setter's
 * error, or clears it, then reads the system's status back into the switch.
 */
#include "ui/components/LawSectionTitle.h"
#include "ui/model/SettingsSheet.h"
#include "ui/settings/AppearanceCard.h"

#include "features/workspace/LoginItem.h"
#include "ui/components/LawSelectableChip.h"
#include "ui/model/SettingsCards.h"
#include "ui/model/WorkspaceViewState.h"
#include "ui/settings/SettingsCardParts.h"
#include "web/PageZoom.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {

AppearanceCard::AppearanceCard(const Services& services) : LawCard(14), services_(services) {
  const auto& heading = settingsCardHeading(SettingsCard::appearance);
  addContent(*Gtk::make_managed<LawSectionTitle>(heading.title, heading.icon));

  auto* zoom = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  zoom->set_hexpand(true);
  zoom->append(*makeSettingsRowTexts(*Gtk::make_managed<Gtk::Label>("界面与网页字号"),
                                     *Gtk::make_managed<Gtk::Label>("侧边栏与网页缩放同步调整，适合大屏或高分屏阅读")));
  auto* chips = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  chips->set_valign(Gtk::Align::CENTER);
  for (const ZoomChoice& choice : kZoomChoices) {
    // Each chip's callback keeps its own scale.
    double scale = choice.scale;
    auto* chip = Gtk::make_managed<LawSelectableChip>(choice.title, false, LawTheme::primary, false, false, [this, scale] {
      PageZoomActions::setFontScale(services_.browser, services_.defaults, services_.view.fontScale, scale);
    });
    chips_.push_back(chip);
    chips->append(*chip);
  }
  zoom->append(*chips);
  addContent(*zoom);
  addContent(*makeSettingsDivider());

  auto* login = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  login->set_hexpand(true);
  login->append(*makeSettingsRowTexts(loginTitle_, status_));
  switch_.set_valign(Gtk::Align::CENTER);
  labelBy(switch_, loginTitle_);
  login->append(switch_);
  addContent(*login);

  switch_.property_active().signal_changed().connect([this] {
    // The card's own assignments may be announced late (after a click, GTK delivers
    // them once its handler has returned), so they are told apart by the position.
    if (switch_.get_active() != shownOn_) userSwitched(switch_.get_active());
  });
  // The menu's zoom commands change the same scale.
  connections_.emplace_back(services_.view.fontScale.changed().connect([this] { showChips(); }));
  refresh();
}

void AppearanceCard::refresh() {
  showChips();
  showLoginItem();
}

void AppearanceCard::showChips() {
  const double current = services_.view.fontScale.get();
  // chips_[i] belongs to kZoomChoices[i] because the chips were built in that order.
  for (size_t i = 0; i < chips_.size(); ++i) chips_[i]->setActive(zoomChipActive(current, kZoomChoices[i].scale));
}

void AppearanceCard::showLoginItem() {
  if (!services_.loginItemUnavailable.empty()) {
    // An entry in a folder no desktop reads starts nothing: never shown as on.
    shownOn_ = false;
    switch_.set_active(false);
    switch_.set_sensitive(false);
    status_.set_text(services_.loginItemUnavailable);
    styleSettingsLabel(status_, 11, Pango::Weight::NORMAL, LawTheme::textMuted);
    return;
  }
  const LoginItemStatus status = LoginItem::status();
  shownOn_ = status == LoginItemStatus::enabled;
  switch_.set_active(shownOn_);
  status_.set_text(loginStatusLine(LoginItem::statusText(status), loginErr_));
  // A stored error turns the status line to the danger text colour.
  styleSettingsLabel(status_, 11, Pango::Weight::NORMAL, loginErr_.empty() ? LawTheme::textMuted : LawTheme::dangerText);
}

void AppearanceCard::userSwitched(bool on) {
  // With the login item unavailable, a flip does nothing but put the switch back off.
  if (!services_.loginItemUnavailable.empty()) return showLoginItem();
  // An empty string means success, which clears the previous error.
  loginErr_ = LoginItem::set(on).value_or("");
  // The switch ends in the system's real state.
  showLoginItem();
}

}  // namespace quorvel
