/*
 * Builds the settings card that shows whether the case volume is mounted, offers connect,
 * disconnect and open-folder buttons, and holds the switch for automatic pruning of old mirror
 * copies. A button click marks the card busy and starts a volume call whose callback passes
 * through scope_.guard; ended then clears the busy state and rewrites the status line. refresh
 * reloads the status text and the MirrorConfig from defaults. showMount only repaints the dot and
 * swaps the connect and disconnect buttons, so mount changes made elsewhere update those without
 * touching the text.
 */
#include "ui/components/LawSectionTitle.h"
#include "ui/model/SettingsSheet.h"
#include "ui/settings/VolumeMirrorCard.h"


#include "base/Log.h"
#include "base/LogTags.h"
#include "features/volume/LocalVolume.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/LawStyle.h"
#include "ui/model/SettingsCards.h"
#include "ui/settings/SettingsCardParts.h"
#include "ui/components/Alerts.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {

VolumeMirrorCard::VolumeMirrorCard(const Services& services)
    : LawCard(14), services_(services) {
  const auto& heading = settingsCardHeading(SettingsCard::volume);
  addContent(*Gtk::make_managed<LawSectionTitle>(heading.title, heading.icon));

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  row->set_hexpand(true);
  dot_.set_size_request(8, 8);
  dot_.set_valign(Gtk::Align::CENTER);
  row->append(dot_);
  status_.set_xalign(0);
  status_.set_hexpand(true);
  status_.set_single_line_mode(true);
  status_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  styleSettingsLabel(status_, 12, Pango::Weight::NORMAL, LawTheme::textPrimary);
  row->append(status_);
  connect_ = makeLawPrimaryButton("连接卷宗盘", true);
  disconnect_ = makeLawSecondaryButton("断开卷宗盘", true);
  open_ = makeLawSecondaryButton("打开目录", true);
  for (Gtk::Button* b : {connect_, disconnect_, open_}) {
    lawHandCursor(*b);
    b->set_valign(Gtk::Align::CENTER);
    row->append(*b);
  }
  addContent(*row);
  addContent(openFailure_);
  addContent(*makeSettingsDivider());

  auto* clean = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  clean->set_hexpand(true);
  clean->append(*makeSettingsRowTexts(pruneTitle_,
                                      *Gtk::make_managed<Gtk::Label>("启动时自动清理超过保留天数的旧版本副本，节省磁盘空间")));
  prune_.set_valign(Gtk::Align::CENTER);
  labelBy(prune_, pruneTitle_);
  clean->append(prune_);
  addContent(*clean);

  // A mount or unmount may end after the card is gone.
  connect_->signal_clicked().connect([this] {
    // Both buttons lose sensitivity before the call starts, so a second click cannot start another
    // mount or unmount while one is running.
    setBusy(true);
    services_.volume.connect(
        scope_.guard([this](bool ok, const std::string& message) { ended(ok, message, false); }));
  });
  disconnect_->signal_clicked().connect([this] {
    setBusy(true);
    // Only a disconnect passes true, so only its message is written to the log; a connect's
    // message is shown on the card and not logged.
    services_.volume.disconnect(
        scope_.guard([this](bool ok, const std::string& message) { ended(ok, message, true); }));
  });
  open_->signal_clicked().connect([this] { openFailure_.report(services_.volume.openRoot(alertOwner(*open_))); });
  prune_.property_active().signal_changed().connect([this] {
    if (prune_.get_active() == config_.autoPruneOld) return;  // shown, not changed
    // The rest of config_ is written back as it was loaded at the last refresh, with only this one
    // field changed.
    config_.autoPruneOld = prune_.get_active();
    config_.save(services_.defaults);
  });
  // Mounted or unmounted elsewhere: the dot and the button follow, the text waits for a refresh.
  mountChanged_ = services_.volume.stateChanged().connect([this] { showMount(); });
  refresh();
}

VolumeMirrorCard::~VolumeMirrorCard() = default;

void VolumeMirrorCard::refresh() {
  status_.set_text(services_.volume.statusText());
  setTooltip(status_, status_.get_text());
  // The config must be loaded before set_active below: set_active fires the changed handler, which
  // returns early only when the switch already matches config_. Loading it afterwards would save a
  // stale value.
  config_ = MirrorConfig::load(services_.defaults);
  pruneTitle_.set_text(quorvel::pruneTitle(config_.keepOldDays));
  prune_.set_active(config_.autoPruneOld);
  showMount();
}

void VolumeMirrorCard::showMount() {
  // A GVfs mount without a local path (no FUSE) is connected too.
  dotMounted_ = services_.volume.isMounted();
  addWidgetCss(dot_, dotColor_,
               "box { border-radius: 4px; background-color: " +
                   (dotMounted_ ? LawTheme::success : LawTheme::warning).css() + "; }");
  // Exactly one of the two buttons is visible at a time: connect while unmounted, disconnect while
  // mounted.
  connect_->set_visible(!dotMounted_);
  disconnect_->set_visible(dotMounted_);
}

void VolumeMirrorCard::setBusy(bool on) {
  busy_ = on;
  setLawButtonLabel(*connect_, on ? "连接中…" : "连接卷宗盘");
  setLawButtonLabel(*disconnect_, on ? "断开中…" : "断开卷宗盘");
  connect_->set_sensitive(!on);
  disconnect_->set_sensitive(!on);
}

void VolumeMirrorCard::ended(bool ok, const std::string& message, bool logMessage) {
  setBusy(false);
  // A failure (or a cancelled sign-in) is said after the state until the next refresh.
  std::string text = services_.volume.statusText();
  // A status text S and a failure message M become "S（M）". A success, or a failure with an empty
  // message, shows the state alone.
  if (!ok && !message.empty()) text += "（" + message + "）";
  status_.set_text(text);
  setTooltip(status_, status_.get_text());
  showMount();
  if (logMessage && !message.empty()) logLine(tags::kSettings, message);
}

}  // namespace quorvel
