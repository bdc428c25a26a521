/*
 * Builds the storage card and keeps its figures in step with a stats refresher. The constructor
 * lays out the header with the recount button, two tiles whose title, value and sub lines each
 * share a vertical size group, the place line and the button row. It then connects showStats to
 * the refresher's stats and shows them once. refresh writes the place line and asks for a count of
 * the mirror's real root. Every published change redraws the tiles and decides whether the clear
 * button is visible.
 */
#include "ui/settings/StorageCard.h"

#include <glib.h>

#include <fstream>

#include "base/GLibPtr.h"
#include "core/AppConfig.h"
#include "core/AuditLog.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "platform/Desktop.h"
#include "platform/UserDefaults.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/LawSectionTitle.h"
#include "ui/model/SettingsSheet.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
constexpr double kCardPadding = 14;
constexpr int kTileGap = 12;
constexpr int kTileLineGap = 3;
constexpr int kButtonGap = 8;

Gtk::Label* tileLabel(const char* cssClass) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class(cssClass);
  label->set_xalign(0);
  return label;
}

// An empty box that takes the spare width and pushes whatever follows to the row's right end: the
// recount button in the header and the clear button in the button row.
Gtk::Widget* spacer() {
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_hexpand(true);
  return box;
}

// The backups are emptied after the store's own confirmation, and counted again
// whatever the answer was. Runs without the card: a confirmed clear is not cut short.
Task<void> clearThenRecount(MirrorMaintenance& maintenance, std::function<void()> recount) {
  // clearing is the store's own task. recount is whatever callable clearOldVersions passes, here
  // the card's refresh wrapped by scope_.guard.
  auto clearing = maintenance.clearOldVersions(true);
  co_await clearing;
  recount();
}
}  // namespace

StorageCard::StorageCard(const Services& services)
    : LawCard(kCardPadding),
      services_(services),
      refresher_(services.workers) {
  const auto& heading = settingsCardHeading(SettingsCard::storage);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  head->set_hexpand(true);
  auto* title = Gtk::make_managed<LawSectionTitle>(heading.title, heading.icon);
  title->set_valign(Gtk::Align::CENTER);
  head->append(*title);
  head->append(*spacer());
  recount_ = makeLawSecondaryButton("重新统计", true);
  recount_->set_valign(Gtk::Align::CENTER);
  lawHandCursor(*recount_);
  recount_->signal_clicked().connect([this] { refresh(); });
  head->append(*recount_);
  addContent(*head);

  auto* tileRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, kTileGap);
  tileRow->set_hexpand(true);
  // Homogeneous, so the two tiles get the same width whatever their text.
  tileRow->set_homogeneous(true);
  // A line of one tile stands level with the same line of the other, whatever script
  // its text is in ("5 KB" beside "0 字节": the Chinese font's line is taller).
  lineHeights_ = {Gtk::SizeGroup::create(Gtk::SizeGroup::Mode::VERTICAL),
                  Gtk::SizeGroup::create(Gtk::SizeGroup::Mode::VERTICAL),
                  Gtk::SizeGroup::create(Gtk::SizeGroup::Mode::VERTICAL)};
  for (auto& tile : tiles_) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, kTileLineGap);
    box->add_css_class("law-stat-tile");
    box->set_hexpand(true);
    tile = {tileLabel("law-stat-title"), tileLabel("law-stat-value"), tileLabel("law-stat-sub")};
    lineHeights_[0]->add_widget(*tile.title);
    lineHeights_[1]->add_widget(*tile.value);
    lineHeights_[2]->add_widget(*tile.sub);
    box->append(*tile.title);
    box->append(*tile.value);
    box->append(*tile.sub);
    tileRow->append(*box);
  }
  addContent(*tileRow);
  // The place line is set only in refresh, so it stays empty until the first refresh call.
  // Wrapping and selection let a long path fit and be copied.
  place_ = tileLabel("law-stat-sub");
  place_->set_wrap(true);
  place_->set_selectable(true);
  addContent(*place_);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, kButtonGap);
  buttons->set_hexpand(true);
  auto add = [&](Gtk::Button* button, auto action) {
    button->set_valign(Gtk::Align::CENTER);
    lawHandCursor(*button);
    button->signal_clicked().connect(action);
    buttons->append(*button);
  };
  // The root is read at each click, so the button opens the folder the store uses at that moment.
  add(makeLawSecondaryButton("打开镜像目录", true), [this] { openFolder(services_.mirror.location().root()); });
  add(makeLawSecondaryButton("打开上传审计日志", true), [this] { openAuditLog(); });
  add(makeLawSecondaryButton("打开下载目录", true), [this] { openFolder(AppConfig::downloadDir()); });
  buttons->append(*spacer());
  clearOld_ = makeLawSecondaryButton("清空旧版本", true, true);
  add(clearOld_, [this] { clearOldVersions(); });
  addContent(*buttons);
  addContent(openFailure_);

  // The first showStats draws whatever the refresher already holds, before this card has asked for
  // any count.
  refresher_.stats.changed().connect([this] { showStats(); });
  showStats();
}

StorageCard::~StorageCard() = default;

void StorageCard::refresh() {
  // Counted, named and opened where the store works: the folder's real location.
  const MirrorLocation& location = services_.mirror.location();
  const fs::path real = location.root();
  // Both the configured root and the store's real root are passed, so the line can tell them apart
  // when the mirror folder is linked elsewhere.
  place_->set_text(storagePlaceLine(MirrorRules::rootOf(location.config.get()), real));
  refresher_.refresh(real);
}

void StorageCard::showStats() {
  // texts is indexed by tile position, so storageTiles must return at least one entry per tile,
  // two here.
  auto texts = storageTiles(refresher_.stats.get());
  for (size_t i = 0; i < tiles_.size(); ++i) {
    tiles_[i].title->set_text(texts[i].title);
    tiles_[i].value->set_text(texts[i].value);
    tiles_[i].sub->set_text(texts[i].sub);
  }
  clearOld_->set_visible(offersClearOldVersions(refresher_.stats.get()));
}

void StorageCard::openFolder(const fs::path& folder) {
  std::error_code ec;
  // With the error_code overload, a failed directory check yields false instead of throwing. A
  // null URI takes the same failure branch, so a failed conversion never reaches the desktop.
  GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (!fs::is_directory(folder, ec) || !uri) {
    // A folder that is not there opens nothing; the card says so rather than staying silent.
    logLine(tags::kOpen, "无法打开 " + folder.string() + "：文件夹不存在", LogLevel::warning);
    openFailure_.report(missingFolder(folder.string()));
    return;
  }
  openFailure_.open(services_.desktop, uri.get());
}

void StorageCard::openAuditLog() {
  auto revealing = services_.audit.reveal(services_.desktop, services_.workers);
  // The card pointer is a coroutine parameter rather than a lambda capture. Parameters live in the
  // coroutine frame, while the temporary lambda and its captures are destroyed after this
  // statement, with the coroutine still awaiting.
  scope_.spawn([](Task<std::optional<OpenFailure>> revealing, StorageCard* card) -> Task<void> {
    auto failure = co_await revealing;
    if (failure) card->openFailure_.report(failure);
  }(std::move(revealing), this));
}

void StorageCard::clearOldVersions() {
  services_.mirror.spawn(clearThenRecount(services_.mirror.maintenance(), scope_.guard([this] { refresh(); })));
}

}  // namespace quorvel
