/*
 * Shows the case volume and its offline mirror: a header with a status pill and close button, the
 * volume bar, a mount-mismatch warning, a searchable contract list on the left, the chosen
 * contract's folders and differences on the right, and a footer with progress and old-version
 * backups. All data lives in the shared MirrorStore. Each store field the sheet watches marks the
 * list and/or detail dirty and schedules one idle render. render() rebuilds the header, volume
 * bar, failure note and footer every time, but the two lists only when dirty. Both lists reuse row
 * views that are re-filled by bind(). Long work runs as store tasks, and callbacks that touch the
 * sheet go through scope_.guard.
 */
#include "ui/components/LawStyle.h"
#include "ui/mirror/MirrorSheet.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <glibmm/main.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <algorithm>

#include "base/ByteCount.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "core/BrowserModel.h"
#include "features/volume/LocalVolume.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/WidgetHelpers.h"
#include "ui/floating/ToolWindowContent.h"
#include "ui/model/TextOnTint.h"
#include "ui/model/UnicodeText.h"
#include "ui/theme/Theme.h"
#include "ui/todos/TodoGlyphs.h"
#include "ui/windows/LockCurtain.h"

namespace quorvel {

namespace {

// Builds the sheet's whole style sheet text from the theme's colours, one rule per line.
// installStyle passes the function itself, not its result, so the text is only built when the
// display sheet is actually added.
std::string sheetCss() {
  auto c = [](const LawColor& col) { return col.css(); };
  std::string s;
  s += ".law-mirror-sheet { background: " + c(LawTheme::canvasBg) + "; }\n";
  s += ".law-mirror-volume { background: " + c(LawTheme::surfaceMuted) + "; border-bottom: 1px solid " +
       c(LawTheme::borderLight) + "; padding: 9px 16px; }\n";
  s += ".law-mirror-volume-icon { color: " + c(LawTheme::primary) + "; }\n";
  s += ".law-mirror-path { font-family: monospace; font-size: 11.5px; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-mirror-pill { border-radius: 999px; padding: 4px 9px; font-size: 11.5px; font-weight: 600; }\n";
  // The pill's text colour comes from lawTextOnTint against the soft background it sits on, so the
  // text stays readable on that tint; the mirror pill does the same with the warning colours.
  s += ".law-mirror-pill.mounted { color: " + c(lawTextOnTint(LawTheme::success, LawTheme::successSoft)) + "; background: " + c(LawTheme::successSoft) +
       "; border: 1px solid " + c(LawTheme::successBorder) + "; }\n";
  s += ".law-mirror-pill.mirror { color: " + c(lawTextOnTint(LawTheme::warning, LawTheme::warningSoft)) + "; background: " + c(LawTheme::warningSoft) +
       "; border: 1px solid " + c(LawTheme::warningBorder) + "; }\n";
  s += ".law-mirror-dot { border-radius: 999px; min-width: 7px; min-height: 7px; background: currentColor; }\n";
  s += ".law-mirror-mismatch { background: " + c(LawTheme::warningSoft) + "; border-bottom: 1px solid " +
       c(LawTheme::warningBorder) + "; padding: 8px 16px; }\n";
  s += ".law-mirror-mismatch-icon { color: " + c(LawTheme::warning) + "; }\n";
  s += ".law-mirror-mismatch label { font-size: 12px; font-weight: 500; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-mirror-failure { background: " + c(LawTheme::dangerSoft) + "; border-bottom: 1px solid " +
       c(LawTheme::dangerBorder) + "; padding: 8px 14px; }\n";
  s += ".law-mirror-failure label { font-size: 12px; color: " + c(LawTheme::dangerText) + "; }\n";
  s += ".law-mirror-left { background: " + c(LawTheme::surface) + "; }\n";
  s += ".law-mirror-search { margin: 10px; padding: 0 9px; border-radius: 6px; border: 1px solid " +
       c(LawTheme::border) + "; background: " + c(LawTheme::surface) + "; }\n";
  s += ".law-mirror-search entry, .law-mirror-search text { background: transparent; border: none; box-shadow: none; "
       "outline: none; font-size: 12px; min-height: 26px; }\n";
  s += ".law-mirror-muted { color: " + c(LawTheme::textMuted) + "; }\n";
  s += ".law-mirror-list-title { font-size: 11px; font-weight: 600; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-mirror-icon-button { background: none; border: none; box-shadow: none; padding: 2px; min-height: 0; "
       "min-width: 0; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-mirror-row { border-radius: 8px; padding: 8px 10px; border: 1px solid transparent; }\n";
  s += ".law-mirror-row:hover { background: " + c(LawTheme::surfaceMuted) + "; }\n";
  s += ".law-mirror-row.selected { background: " + c(LawTheme::primarySoft) + "; border-color: " +
       c(LawColor::rgb8(27, 58, 92, 0.22)) + "; }\n";
  s += ".law-mirror-row-title { font-size: 12.5px; font-weight: 600; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-mirror-row-sub { font-size: 11px; color: " + c(LawTheme::textMuted) + "; }\n";
  s += ".law-mirror-folder-icon { color: " + c(LawTheme::gold) + "; }\n";
  s += ".law-mirror-error { font-size: 11.5px; color: " + c(LawTheme::dangerText) + "; margin: 10px; }\n";
  s += ".law-mirror-empty { font-size: 12px; color: " + c(LawTheme::textMuted) + "; margin: 30px 0; }\n";
  s += ".law-mirror-rule { background: " + c(LawTheme::borderLight) + "; min-width: 1px; min-height: 1px; }\n";
  s += ".law-mirror-detail-bar { background: " + c(LawTheme::surface) + "; border-bottom: 1px solid " +
       c(LawTheme::borderLight) + "; padding: 11px 14px; }\n";
  s += ".law-mirror-detail-title { font-size: 13px; font-weight: 700; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-mirror-detail-sub { font-size: 11px; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-mirror-placeholder { font-size: 13px; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-mirror-card-title { font-size: 12.5px; font-weight: 700; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-mirror-badge { border-radius: 999px; padding: 2px 6px; font-size: 10px; font-weight: 700; }\n";
  s += ".law-mirror-badge.missing { color: " + c(LawTheme::dangerText) + "; background: " + c(LawTheme::dangerSoft) + "; }\n";
  s += ".law-mirror-badge.newer { color: " + c(LawTheme::warning) + "; background: " + c(LawTheme::warningSoft) + "; }\n";
  s += ".law-mirror-diff-rel { font-size: 11.5px; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-mirror-size { font-family: monospace; font-size: 11px; color: " + c(LawTheme::textMuted) + "; }\n";
  s += ".law-mirror-footer { background: " + c(LawTheme::surface) + "; padding: 9px 16px; }\n";
  s += ".law-mirror-footer label { font-size: 11.5px; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-mirror-check { border-radius: 4px; min-width: 14px; min-height: 14px; border: 1.5px solid " +
       c(LawTheme::border) + "; }\n";
  // No left padding: the selection bar is the first child of a contract row and sits against the
  // row's start.
  s += ".law-mirror-contract { padding: 7px 10px 7px 0; border-radius: 6px; }\n";
  s += ".law-mirror-selection-bar { background: " + c(LawTheme::primary) + "; border-radius: 1.5px; }\n";
  s += ".law-mirror-contract-no { font-size: 12.5px; font-weight: 500; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-mirror-contract:hover .law-mirror-contract-no { color: " + c(LawTheme::primary) + "; }\n";
  s += ".law-mirror-contract.selected .law-mirror-contract-no { font-weight: 600; color: " + c(LawTheme::primary) +
       "; }\n";
  // The chevron is invisible and pulled 3px left until the row is hovered (half opacity) or
  // selected (full), so it appears to slide into place.
  s += ".law-mirror-chevron { color: " + c(LawTheme::primary) + "; opacity: 0; margin-left: -3px; }\n";
  s += ".law-mirror-contract:hover .law-mirror-chevron { opacity: 0.55; margin-left: 0; }\n";
  s += ".law-mirror-contract.selected .law-mirror-chevron { opacity: 1; margin-left: 0; }\n";
  // A ticked folder row gets only a faint tint; on hover it takes the fuller primarySoft used by
  // selected rows.
  s += ".law-mirror-row.checked { background: " + c(LawColor::rgb8(27, 58, 92, 0.052)) + "; }\n";
  s += ".law-mirror-row.checked:hover { background: " + c(LawTheme::primarySoft) + "; }\n";
  s += ".law-mirror-folder-name { font-size: 12.5px; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-mirror-folder-bytes { font-family: monospace; font-size: 11px; color: " + c(LawTheme::textSecondary) +
       "; }\n";
  s += ".law-mirror-tick { font-size: 10px; margin-left: 2px; font-weight: 800; color: white; }\n";
  // A ticked box is filled with the primary colour, and the white tick label drawn inside it
  // becomes visible.
  s += ".law-mirror-check.on { background: " + c(LawTheme::primary) + "; border-color: " + c(LawTheme::primary) +
       "; color: white; }\n";
  // The detail's cards drawn row by row: each row is a piece of its card (sides; the
  // first the top, the last the bottom and the card's shadow), so the rows can be
  // recycled and the cards still look whole.
  std::string shadows;
  // Joins every card shadow into one comma-separated box-shadow value; the first entry gets no
  // leading comma.
  for (const auto& sh : lawCardShadows()) shadows += (shadows.empty() ? "" : ", ") + lawShadowCss(sh);
  // The radius is truncated to whole pixels, so a radius of 10.5 would be written as "10px".
  const std::string radius = std::to_string(static_cast<int>(LawMetrics::cardRadius)) + "px";
  // Every piece carries the card's side borders. Only the first adds the top border and top
  // corners, and only the last adds the bottom border, bottom corners and the shadow, so middle
  // pieces stacked between them read as one card.
  s += ".law-mirror-piece { background: " + c(LawTheme::surface) + "; border-left: 1px solid " +
       c(LawTheme::borderLight) + "; border-right: 1px solid " + c(LawTheme::borderLight) + "; }\n";
  s += ".law-mirror-piece.first { border-top: 1px solid " + c(LawTheme::borderLight) + "; border-top-left-radius: " +
       radius + "; border-top-right-radius: " + radius + "; }\n";
  s += ".law-mirror-piece.last { border-bottom: 1px solid " + c(LawTheme::borderLight) +
       "; border-bottom-left-radius: " + radius + "; border-bottom-right-radius: " + radius + "; box-shadow: " +
       shadows + "; }\n";
  return s;
}

// The base sheet and the high-contrast sheet are both registered under the key "mirror-sheet". The
// high-contrast one only redefines the two pill text colours.
void installStyle() {
  addDisplayCssOnce("mirror-sheet", sheetCss);
  addHighContrastCssOnce(
      "mirror-sheet",
      [] {
        auto strong = [](const LawColor& c, const LawColor& soft) { return lawTextOnTint(c, soft, soft, 7).css(); };
        return ".law-mirror-pill.mounted { color: " + strong(LawTheme::success, LawTheme::successSoft) +
               "; }\n.law-mirror-pill.mirror { color: " + strong(LawTheme::warning, LawTheme::warningSoft) + "; }\n";
      },
      1);
}

// Makes a managed, left-aligned label with the given class. With ellipsizeMiddle the label stays
// on one line and cuts the middle, so a long path or contract number keeps both its start and end.
Gtk::Label* label(const std::string& text, const char* cls, bool ellipsizeMiddle = false) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->add_css_class(cls);
  l->set_xalign(0);
  if (ellipsizeMiddle) {
    l->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    l->set_single_line_mode(true);
  }
  return l;
}

// A symbol glyph of the given size, tagged with a class so its colour comes from the sheet.
Gtk::Widget* glyph(const char* symbol, double size, const char* cls) {
  auto* g = makeSymbolGlyph(symbol, size);
  g->add_css_class(cls);
  return g;
}

// Removes children one at a time until the box is empty; the render functions use this to rebuild
// a box's contents from scratch.
void clear(Gtk::Box& box) {
  while (auto* child = box.get_first_child()) box.remove(*child);
}

}  // namespace

// A contract of the list, built once and shown other contracts as the list scrolls:
// the selection bar, the number and the counts; a click selects it.
class MirrorContractRow : public Gtk::Box, public ListRow {
 public:
  // Built once per recycled slot of the contract list; only bind() changes what it shows.
  explicit MirrorContractRow(MirrorSheet& sheet)
      : Gtk::Box(Gtk::Orientation::HORIZONTAL, 9), texts_(Gtk::Orientation::VERTICAL, 2) {
    add_css_class("law-mirror-row");
    add_css_class("law-mirror-contract");
    set_hexpand(true);
    // The column's margins and the gap between rows.
    set_margin_start(8);
    set_margin_end(8);
    set_margin_bottom(4);
    auto click = Gtk::GestureClick::create();
    // The handler reads the member id_ when the click happens, not when the row is built, so a
    // recycled row always selects the contract it is showing now.
    click->signal_released().connect([this, &sheet](int, double, double) { sheet.store_->selection().selectContract(id_); });
    add_controller(click);
    lawHandCursor(*this, true);
    bar_.add_css_class("law-mirror-selection-bar");
    // A 3×22 bar. bind() shows it by opacity rather than visibility, so its space stays and the
    // text does not shift when selection changes.
    bar_.set_size_request(3, 22);
    bar_.set_valign(Gtk::Align::CENTER);
    append(bar_);
    texts_.set_hexpand(true);
    // A minimum width of 180 for the number and counts, so the ellipsized number keeps a usable
    // width.
    texts_.set_size_request(180, -1);
    no_ = label("", "law-mirror-contract-no", true);
    sub_ = label("", "law-mirror-row-sub");
    texts_.append(*no_);
    texts_.append(*sub_);
    append(texts_);
    append(*glyph("chevron.right", 10, "law-mirror-chevron"));
  }

  // Sets every shown value from the given row, so nothing from the contract this view showed
  // before is left behind.
  void bind(const MirrorSheet::ContractRow& row) {
    id_ = row.node.id;
    bar_.set_opacity(row.selected ? 1 : 0);
    setCssClass(*this, "selected", row.selected);
    no_->set_text(row.node.no);
    // The count line, e.g. 3 clients and 5 procedures gives "3 客户 · 5 程序".
    sub_->set_text(std::to_string(row.node.clients) + " 客户 · " + std::to_string(row.node.procs) + " 程序");
    setAccessibleLabel(*this, row.node.no);
  }

 private:
  long long id_ = 0;
  Gtk::Box bar_;
  Gtk::Box texts_;
  Gtk::Label* no_ = nullptr;
  Gtk::Label* sub_ = nullptr;
};

// A row of the detail's list, built once and shown other rows as the list scrolls: a
// piece of the folder card (a folder with its tick, or the no-files line) or of the
// difference card (its head with "一键补齐差异", a difference, the overflow line). Only
// the part of its kind is visible; the others keep no text.
class MirrorDetailRowView : public Gtk::Box, public ListRow {
 public:
  // All four parts are built once; bind() shows the one matching the row's kind and empties the
  // text of the rest.
  explicit MirrorDetailRowView(MirrorSheet& sheet)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
        folder_(Gtk::Orientation::HORIZONTAL, 9),
        head_(Gtk::Orientation::VERTICAL, 0),
        headRow_(Gtk::Orientation::HORIZONTAL, 8),
        diff_(Gtk::Orientation::HORIZONTAL, 8) {
    add_css_class("law-mirror-piece");
    set_hexpand(true);
    set_margin_start(14);
    set_margin_end(14);

    // The folder: the whole row takes the click.
    folder_.add_css_class("law-mirror-row");
    folder_.set_hexpand(true);
    // Checks kind_ when it runs, so a recycled view now bound to a non-folder row never toggles a
    // stale folder id.
    auto toggle = [this, &sheet] {
      if (kind_ == MirrorDetailRow::Kind::folder) sheet.store_->selection().toggleFolder(id_);
    };
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([toggle](int, double, double) { toggle(); });
    folder_.add_controller(click);
    makeCheckBox(folder_, false);
    // The keyboard runs the same toggle as the click, so both paths share the kind check.
    activateByKeys(folder_, toggle);
    lawHandCursor(folder_, true);
    check_.add_css_class("law-mirror-check");
    check_.set_valign(Gtk::Align::CENTER);
    check_.set_halign(Gtk::Align::START);
    check_.set_hexpand(false);
    // The box is drawn by CSS as a 16×16 square; the tick label inside is only visible while the
    // folder is ticked.
    check_.set_size_request(16, 16);
    tick_.set_text("✓");
    tick_.add_css_class("law-mirror-tick");
    tick_.set_halign(Gtk::Align::CENTER);
    check_.append(tick_);
    folder_.append(check_);
    folder_.append(*glyph("folder.fill", 13, "law-mirror-folder-icon"));
    folderName_ = label("", "law-mirror-folder-name", true);
    folderName_->set_hexpand(true);
    folder_.append(*folderName_);
    folderCount_ = label("", "law-mirror-row-sub");
    folder_.append(*folderCount_);
    folderBytes_ = label("", "law-mirror-folder-bytes");
    folderBytes_->set_xalign(1);
    // Right-aligned with a 72px minimum so the sizes line up in a column across folder rows.
    folderBytes_->set_size_request(72, -1);
    folder_.append(*folderBytes_);
    append(folder_);

    note_.set_xalign(0);
    append(note_);

    headTitle_ = label("", "law-mirror-card-title");
    headTitle_->set_hexpand(true);
    headRow_.append(*headTitle_);
    fill_ = makeLawPrimaryButton("一键补齐差异", true);
    // Downloads the differences, then re-reads the old-version count once that task ends, so the
    // footer shows the new total.
    fill_->signal_clicked().connect([&sheet] {
      sheet.recountOldAfter(sheet.store_->transfers().downloadDiffs());
    });
    headRow_.append(*fill_);
    head_.append(headRow_);
    // The rule under the difference card's head, with cardSpacing above and below it.
    auto* rule = Gtk::make_managed<Gtk::Box>();
    rule->add_css_class("law-mirror-rule");
    rule->set_margin_top(static_cast<int>(LawMetrics::cardSpacing));
    rule->set_margin_bottom(static_cast<int>(LawMetrics::cardSpacing));
    head_.append(*rule);
    append(head_);

    badge_ = label("", "law-mirror-badge");
    badge_->set_valign(Gtk::Align::CENTER);
    diff_.append(*badge_);
    rel_ = label("", "law-mirror-diff-rel", true);
    rel_->set_hexpand(true);
    diff_.append(*rel_);
    size_ = label("", "law-mirror-size");
    diff_.append(*size_);
    append(diff_);
  }

  // Works out this piece's margins from its place in its card and in the list, then fills only the
  // part its kind uses.
  void bind(const MirrorDetailRow& row) {
    using Kind = MirrorDetailRow::Kind;
    kind_ = row.kind;
    id_ = row.id;
    setCssClass(*this, "first", row.firstInCard);
    setCssClass(*this, "last", row.lastInCard);
    // The card's inset: 10 around the folder rows, 14 around the no-files line, 12
    // around the difference card; rows 4 (folders) and 6 (differences) apart.
    const bool folderCard = row.kind == Kind::folder || row.kind == Kind::noFiles;
    // Inner padding: 14 for the no-files line, 10 for folders, and 12 for every difference-card
    // kind (head, difference, overflow line). The gap is 4 in the folder card and 6 in the
    // difference card.
    const int pad = row.kind == Kind::noFiles ? 14 : folderCard ? 10 : 12;
    const int gap = folderCard ? 4 : 6;
    // Only a card's first piece has outer top space: 12 when it starts the second card, 14
    // otherwise. Every other piece has 0, so pieces touch and draw as one card.
    set_margin_top(row.firstInCard ? (row.secondCard ? 12 : 14) : 0);
    set_margin_bottom(row.lastInList ? 14 : 0);
    // The folder, head and difference kinds get their own part; any other kind (no-files,
    // overflow) uses the note label.
    Gtk::Widget* shown = row.kind == Kind::folder ? static_cast<Gtk::Widget*>(&folder_)
                         : row.kind == Kind::diffHead ? static_cast<Gtk::Widget*>(&head_)
                         : row.kind == Kind::diff     ? static_cast<Gtk::Widget*>(&diff_)
                                                      : static_cast<Gtk::Widget*>(&note_);
    // Every part gets the same side padding, so switching kinds on a recycled view never leaves an
    // old inset behind.
    for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&folder_), static_cast<Gtk::Widget*>(&head_),
                              static_cast<Gtk::Widget*>(&diff_), static_cast<Gtk::Widget*>(&note_)}) {
      part->set_visible(part == shown);
      part->set_margin_start(pad);
      part->set_margin_end(pad);
    }
    // Example: a middle folder row gets top 0 and bottom 4; the last folder row gets bottom 10; a
    // card's only row gets the padding on both sides.
    shown->set_margin_top(row.firstInCard ? pad : 0);
    shown->set_margin_bottom(row.lastInCard ? pad : gap);

    const bool folder = row.kind == Kind::folder;
    folderName_->set_text(folder ? row.text : "");
    folderCount_->set_text(folder ? std::to_string(row.count) + " 个文件" : "");
    folderBytes_->set_text(folder ? byteCountText(row.bytes) : "");
    tick_.set_visible(folder && row.checked);
    setCssClass(check_, "on", folder && row.checked);
    setCssClass(folder_, "checked", folder && row.checked);
    // A ticked folder's name switches from the folder-name class to the bolder row-title class;
    // the two calls keep exactly one of the two applied.
    setCssClass(*folderName_, "law-mirror-row-title", folder && row.checked);
    setCssClass(*folderName_, "law-mirror-folder-name", !(folder && row.checked));
    setAccessibleLabel(folder_, folder ? row.text : "");
    setTicked(folder_, folder && row.checked);

    const bool note = row.kind == Kind::noFiles || row.kind == Kind::diffMore;
    note_.set_text(note ? row.text : "");
    setCssClass(note_, "law-mirror-muted", row.kind == Kind::noFiles);
    setCssClass(note_, "law-mirror-row-sub", row.kind == Kind::diffMore);

    headTitle_->set_text(row.kind == Kind::diffHead ? row.text : "");
    // Only a head row can enable the button, and only when the row says filling is possible.
    fill_->set_sensitive(row.kind == Kind::diffHead && row.enabled);

    const bool diff = row.kind == Kind::diff;
    // The badge shows the kind's raw text. Any kind other than missing takes the "newer" colours.
    badge_->set_text(diff ? rawValue(row.diffKind) : "");
    setCssClass(*badge_, "missing", diff && row.diffKind == MirrorDiffKind::missing);
    setCssClass(*badge_, "newer", diff && row.diffKind != MirrorDiffKind::missing);
    rel_->set_text(diff ? row.text : "");
    size_->set_text(diff ? byteCountText(row.bytes) : "");
  }

 private:
  MirrorDetailRow::Kind kind_ = MirrorDetailRow::Kind::noFiles;
  std::string id_;
  Gtk::Box folder_;
  Gtk::Box check_;
  Gtk::Label tick_;
  Gtk::Label* folderName_ = nullptr;
  Gtk::Label* folderCount_ = nullptr;
  Gtk::Label* folderBytes_ = nullptr;
  Gtk::Label note_;
  Gtk::Box head_;
  Gtk::Box headRow_;
  Gtk::Label* headTitle_ = nullptr;
  Gtk::Button* fill_ = nullptr;
  Gtk::Box diff_;
  Gtk::Label* badge_ = nullptr;
  Gtk::Label* rel_ = nullptr;
  Gtk::Label* size_ = nullptr;
};

// Builds every part of the sheet once, connects it to the store's fields and renders the current
// state before returning.
MirrorSheet::MirrorSheet(std::shared_ptr<MirrorStore> store, std::shared_ptr<BrowserModel> browser,
                         std::function<void()> onClose)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      store_(std::move(store)),
      browser_(browser),
      onClose_(std::move(onClose)),
      header_("本地卷宗与离线镜像", "", "externaldrive.connected.to.line.below"),
      pill_(Gtk::Orientation::HORIZONTAL, 5),
      volumeBar_(Gtk::Orientation::HORIZONTAL, 10),
      mismatch_(Gtk::Orientation::HORIZONTAL, 8),
      rows_([](const ContractRow& r) {
        // The key the contract list compares rows by: id, number, both counts and the selected
        // flag, joined with a 0x1f separator. A row changes when any shown value changes, and the
        // separator keeps id 1 with number "23" distinct from id 12 with number "3".
        return std::to_string(r.node.id) + '\x1f' + r.node.no + '\x1f' + std::to_string(r.node.clients) + '\x1f' +
               std::to_string(r.node.procs) + (r.selected ? "\x1fS" : "\x1f-");
      }),
      detail_(Gtk::Orientation::VERTICAL, 0),
      placeholder_(Gtk::Orientation::VERTICAL, 8),
      detailBar_(Gtk::Orientation::HORIZONTAL, 8),
      failureNote_(Gtk::Orientation::HORIZONTAL, 8),
      footer_(Gtk::Orientation::HORIZONTAL, 10) {
  // Called on each construction; the style helpers add the sheet only once.
  installStyle();
  add_css_class("law-mirror-sheet");
  // The sheet's minimum size, 740×460.
  set_size_request(740, 460);

  // Header: status pill and "关闭" (Escape presses it).
  pill_.add_css_class("law-mirror-pill");
  header_.addTrailing(pill_);
  auto* closeButton = makeLawPrimaryButton("关闭", true);
  closeButton->signal_clicked().connect([this] { close(); });
  header_.addTrailing(*closeButton);
  append(header_);
  auto keys = Gtk::EventControllerKey::create();
  // Only Escape is consumed; any other key returns false and keeps propagating. The handler is
  // connected to run before the default handler.
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType) {
        if (key != GDK_KEY_Escape) return false;
        close();
        return true;
      },
      false);
  add_controller(keys);

  volumeBar_.add_css_class("law-mirror-volume");
  append(volumeBar_);
  // Shows a failure reported by the volume bar's "open in file manager" button, directly under the
  // bar.
  append(openFailure_);

  // The mount-mismatch strip: its visibility and text are set in render() from mountMismatch and
  // mountCheckNote. Its button starts a disconnect of the volume.
  mismatch_.add_css_class("law-mirror-mismatch");
  auto* warn = Gtk::make_managed<Gtk::Label>("⚠");
  warn->add_css_class("law-mirror-mismatch-icon");
  mismatch_.append(*warn);
  mismatchText_.set_hexpand(true);
  mismatchText_.set_xalign(0);
  mismatch_.append(mismatchText_);
  auto* reconnect = makeLawSecondaryButton("断开重连", true);
  reconnect->signal_clicked().connect([this] { disconnectVolume(); });
  mismatch_.append(*reconnect);
  append(mismatch_);

  // Main area: contracts | rule | detail.
  auto* main = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  main->set_vexpand(true);
  auto* left = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  left->add_css_class("law-mirror-left");
  // A fixed 268px contract column that does not take extra width; the detail gets the rest.
  left->set_size_request(268, -1);
  left->set_hexpand(false);
  auto* searchRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  searchRow->add_css_class("law-mirror-search");
  searchRow->append(*glyph("magnifyingglass", 11, "law-mirror-muted"));
  search_.set_placeholder_text("筛选合同编号…");
  setAccessibleLabel(search_, "筛选合同编号");
  search_.set_hexpand(true);
  // A small minimum width so the entry can shrink inside the fixed column.
  search_.set_width_chars(8);
  searchRow->append(search_);
  auto* clearSearch = Gtk::make_managed<Gtk::Button>();
  clearSearch->add_css_class("law-mirror-icon-button");
  clearSearch->set_child(*glyph("xmark.circle.fill", 11, "law-mirror-muted"));
  setAccessibleLabel(*clearSearch, "清除筛选");
  // Emptying the text raises signal_changed, which hides this button and re-renders the list.
  clearSearch->signal_clicked().connect([this] { search_.set_text(""); });
  searchRow->append(*clearSearch);
  // Only the list depends on the filter, so only it is marked dirty.
  search_.signal_changed().connect([this, clearSearch] {
    clearSearch->set_visible(!search_.get_text().empty());
    listDirty_ = true;
    scheduleRender();
  });
  // Hidden at the start, since the entry starts empty and no change signal has fired yet.
  clearSearch->set_visible(false);
  left->append(*searchRow);
  auto* listHead = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  listHead->set_margin_start(12);
  listHead->set_margin_end(12);
  listHead->set_margin_bottom(6);
  listTitle_.add_css_class("law-mirror-list-title");
  listTitle_.set_hexpand(true);
  listTitle_.set_xalign(0);
  listHead->append(listTitle_);
  auto* reload = Gtk::make_managed<Gtk::Button>();
  reload->add_css_class("law-mirror-icon-button");
  reload->set_child(*glyph("arrow.clockwise", 10.5, "law-mirror-list-title"));
  setTooltip(*reload, "刷新合同列表");
  setAccessibleLabel(*reload, "刷新合同列表");
  // The reload only starts the task; the new contracts arrive through the contracts field's change
  // signal.
  reload->signal_clicked().connect([this] { store_->spawn(store_->listing().loadNodes()); });
  listHead->append(*reload);
  left->append(*listHead);
  // The line shown in place of the list for an error, loading or no contracts; renderList picks
  // its text and style.
  listState_.set_wrap(true);
  listState_.set_xalign(0);
  listState_.set_margin_start(8);
  listState_.set_margin_end(8);
  left->append(listState_);
  // Each recycled slot of the list gets its own MirrorContractRow bound to this sheet.
  list_ = makeRowListView<ContractRow, MirrorContractRow>(
      rows_, [this] { return Gtk::make_managed<MirrorContractRow>(*this); }, "law-mirror-contracts");
  listScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  listScroll_.set_vexpand(true);
  listScroll_.set_child(*list_);
  left->append(listScroll_);
  main->append(*left);
  auto* rule = Gtk::make_managed<Gtk::Box>();
  rule->add_css_class("law-mirror-rule");
  main->append(*rule);
  buildDetail();
  main->append(detail_);
  append(*main);
  auto* hrule = Gtk::make_managed<Gtk::Box>();
  hrule->add_css_class("law-mirror-rule");
  append(*hrule);
  footer_.add_css_class("law-mirror-footer");
  append(footer_);

  // Each field marks the parts that show it; the others are left as they are.
  auto watch = [this](sigc::signal<void()>& s, bool list, bool detail) {
    connections_.emplace_back(s.connect([this, list, detail] {
      listDirty_ = listDirty_ || list;
      detailDirty_ = detailDirty_ || detail;
      scheduleRender();
    }));
  };
  // A contracts change invalidates the cached search keys, so filteredContracts rebuilds them
  // before its next match.
  connections_.emplace_back(store_->listing().contracts.changed().connect([this] { contractKeysValid_ = false; }));
  watch(store_->listing().contracts.changed(), true, false);
  watch(store_->selection().diffs.changed(), false, true);
  watch(store_->selection().folders.changed(), false, true);
  watch(store_->selection().selectedFolders.changed(), false, true);
  watch(store_->selection().folderList.changed(), false, true);
  // A new selection changes the list's highlighted row and the whole detail.
  watch(store_->selection().selectedContract.changed(), true, true);
  // Busy changes the list's empty-state text and the detail bar's enabled buttons.
  watch(store_->activity().busy.changed(), true, true);
  watch(store_->activity().progressText.changed(), false, false);
  watch(store_->activity().lastError.changed(), true, false);
  watch(store_->activity().contractFailure.changed(), false, false);
  watch(store_->location().volumeRevision.changed(), false, false);
  watch(store_->location().mountMismatch.changed(), false, false);
  watch(store_->location().mountCheckNote.changed(), false, false);
  watch(store_->location().config.changed(), false, false);

  // Each time the sheet is mapped it reads the store again.
  signal_map().connect([this] { appear(); });
  // Shown across an account change, it lists the next account's contracts once its page is there.
  if (browser)
    connections_.emplace_back(browser->accountPageReady().connect([this] {
      // Only a sheet that is shown reloads for the new account; a hidden one waits for its next
      // map.
      if (get_mapped()) appear();
    }));
  // The first render runs at once, so the sheet has content before any idle callback.
  render();
}

MirrorSheet::~MirrorSheet() = default;

namespace {
// Waits for the work, then runs the follow-up in the same task.
template <class T>
Task<void> awaitThen(Task<T> work, std::function<void()> then) {
  co_await work;
  then();
}
}  // namespace

// The work runs as a store task; the follow-up goes through scope_.guard before it refreshes the
// old-version info and re-renders.
template <class T>
void MirrorSheet::recountOldAfter(Task<T> work) {
  store_->spawn(awaitThen(std::move(work), scope_.guard([this] {
    oldInfo_ = store_->maintenance().oldVersionInfo();
    scheduleRender();
  })));
}

// Refreshes the old-version figures, then reloads contracts and checks the mount unless work is
// still running.
void MirrorSheet::appear() {
  oldInfo_ = store_->maintenance().oldVersionInfo();
  // Work still running from an earlier showing (a cache, a check) keeps its status line
  // and its busy state; the list is read again when the sheet next comes up idle.
  if (store_->activity().busy.get()) return scheduleRender();
  store_->location().refreshVolume();
  // The store is passed into the coroutine as a parameter, not captured. A lambda's captures die
  // with the temporary lambda at the end of this statement, while its parameters live in the
  // coroutine frame until the task ends.
  auto store = store_;
  store_->spawn([](std::shared_ptr<MirrorStore> s) -> Task<void> {
    // The steps run in order: load the contracts, verify the mount, then select the first contract
    // when none is selected and the list is not empty.
    Task<void> load = s->listing().loadNodes();
    co_await load;
    Task<void> verify = s->location().verifyMount();
    co_await verify;
    MirrorSelection& selection = s->selection();
    const auto& contracts = s->listing().contracts.get();
    if (!selection.selectedContract.get() && !contracts.empty()) selection.selectContract(contracts.front().id);
  }(store));
  scheduleRender();
}

// Returns the contracts matching the trimmed search text, e.g. "  A12 " searches "A12"; an empty
// query returns them all. The key index is rebuilt only after the contracts have changed.
std::vector<MirrorNode> MirrorSheet::filteredContracts() const {
  const auto& contracts = store_->listing().contracts.get();
  if (!contractKeysValid_) {
    std::vector<std::string> numbers;
    numbers.reserve(contracts.size());
    for (const auto& n : contracts) numbers.push_back(n.no);
    contractKeys_.reset(numbers);
    contractKeysValid_ = true;
  }
  const std::string q = trimmedWhitespace(search_.get_text());
  if (q.empty()) return contracts;
  return elementsAt(contracts, contractKeys_.matching(q));
}

// Merges render requests: while one idle callback is pending, further calls do nothing.
void MirrorSheet::scheduleRender() {
  if (pending_) return;
  pending_ = SourceId(g_idle_add(
      [](gpointer self) -> gboolean {
        auto* sheet = static_cast<MirrorSheet*>(self);
        // The source is forgotten before rendering because returning G_SOURCE_REMOVE already
        // removes it. This also lets a change made during render() schedule a fresh render.
        sheet->pending_.forget();
        sheet->render();
        return G_SOURCE_REMOVE;
      },
      this));
}

// Redraws the always-rebuilt parts each time and the two lists only when marked dirty.
void MirrorSheet::render() {
  // The connection as it is now, with or without a local path.
  auto mode = store_->location().accessMode();
  // The subtitle and pill depend only on whether the volume is connected.
  header_.subtitleLabel().set_text(mode.connected ? "卷宗盘已挂载（直连模式），可直接在文件管理器浏览或按需做离线副本"
                                                  : "当前使用本地镜像目录，可勾选子目录离线缓存到本地");
  // The pill is emptied and rebuilt with a dot and its text, and exactly one of its two state
  // classes is left on it.
  clear(pill_);
  pill_.remove_css_class("mounted");
  pill_.remove_css_class("mirror");
  pill_.add_css_class(mode.connected ? "mounted" : "mirror");
  auto* dot = Gtk::make_managed<Gtk::Box>();
  dot->add_css_class("law-mirror-dot");
  dot->set_valign(Gtk::Align::CENTER);
  pill_.append(*dot);
  pill_.append(*Gtk::make_managed<Gtk::Label>(mode.connected ? "卷宗盘已连接" : "本地镜像模式"));
  renderVolumeBar();
  mismatch_.set_visible(store_->location().mountMismatch.get());
  mismatchText_.set_text(store_->location().mountCheckNote.get());
  // Each flag is cleared after its check, so a part that was not dirty stays clean.
  if (listDirty_) renderList();
  listDirty_ = false;
  if (detailDirty_) renderDetail();
  detailDirty_ = false;
  renderFailure();
  renderFooter();
}

// The failure note is shown only while there is a failure and a contract is selected. Retry stays
// disabled while the store is busy.
void MirrorSheet::renderFailure() {
  const auto& failed = store_->activity().contractFailure.get();
  const bool shown = failed && store_->selection().selectedContract.get();
  failureNote_.set_visible(shown);
  failureText_.set_text(shown ? failed->text : "");
  retry_->set_sensitive(!store_->activity().busy.get());
}

// Rebuilt on every render, so its buttons are new each time and their labels and enabled state
// follow volumeBusy_.
void MirrorSheet::renderVolumeBar() {
  clear(volumeBar_);
  auto mode = store_->location().accessMode();
  volumeBar_.append(*glyph(mode.connected ? "externaldrive" : "folder.fill", 12.5,
                           "law-mirror-volume-icon"));
  // A mounted share by its name and server; its local folder (or its address) on hover.
  auto* path = label(mode.connected ? store_->location().volume().mountedLabel() : mode.root.string(),
                     "law-mirror-path", true);
  // The tooltip is the local root when it is mounted or in mirror mode. A connected share without
  // a mount shows its share address instead.
  setTooltip(*path, mode.mounted || !mode.connected ? mode.root.string() : store_->location().volume().shareURI());
  path->set_hexpand(true);
  path->set_margin_end(8);
  volumeBar_.append(*path);
  auto* open = makeLawSecondaryButton("文件管理器打开", true);
  open->signal_clicked().connect([this] { openFailure_.report(store_->location().openRoot()); });
  volumeBar_.append(*open);
  if (mode.connected) {
    auto* b = makeLawSecondaryButton(volumeBusy_ ? "断开中…" : "断开卷宗盘", true);
    b->set_sensitive(!volumeBusy_);
    b->signal_clicked().connect([this] { disconnectVolume(); });
    volumeBar_.append(*b);
  } else {
    auto* b = makeLawPrimaryButton(volumeBusy_ ? "连接中…" : "连接卷宗盘", true);
    b->set_sensitive(!volumeBusy_);
    b->signal_clicked().connect([this] { connectVolume(); });
    volumeBar_.append(*b);
    auto* change = makeLawSecondaryButton("更改目录…", true);
    change->signal_clicked().connect([this] { pickRoot(); });
    volumeBar_.append(*change);
  }
}

// Decides what the list shows: an error first, then a loading or empty line when nothing matches,
// otherwise one row per matching contract.
void MirrorSheet::renderList() {
  auto shown = filteredContracts();
  listTitle_.set_text("案件合同（" + std::to_string(shown.size()) + "）");
  std::optional<std::string> state;
  if (auto err = store_->activity().lastError.get()) state = *err;
  else if (shown.empty()) state = store_->activity().busy.get() ? "加载中…" : "暂无可同步的合同";
  std::vector<ContractRow> rows;
  if (!state) {
    rows.reserve(shown.size());
    const auto selected = store_->selection().selectedContract.get();
    for (auto& node : shown) {
      const bool isSelected = selected == node.id;
      // filteredContracts returns its own vector, so each node can be moved into its row.
      rows.push_back(ContractRow{std::move(node), isSelected});
    }
  }
  // With any state line, an empty row set is assigned, so no stale rows remain behind the line.
  rows_.assign(rows);
  listScroll_.set_visible(!state);
  listState_.set_visible(state.has_value());
  listState_.set_text(state.value_or(""));
  const bool error = store_->activity().lastError.get().has_value();
  setCssClass(listState_, "law-mirror-error", error);
  setCssClass(listState_, "law-mirror-empty", !error);
  // An error fills the width and wraps on the left; the loading and empty lines are centred.
  listState_.set_halign(error ? Gtk::Align::FILL : Gtk::Align::CENTER);
}

// Builds the right column once: placeholder, action bar, failure note and the recycled detail
// list. renderDetail switches between them.
void MirrorSheet::buildDetail() {
  detail_.set_hexpand(true);
  detail_.set_vexpand(true);

  // No contract chosen: the placeholder, centred in the whole area.
  placeholder_.set_valign(Gtk::Align::CENTER);
  placeholder_.set_halign(Gtk::Align::CENTER);
  placeholder_.set_vexpand(true);
  placeholder_.append(*glyph("folder.badge.gearshape", 30, "law-mirror-muted"));
  placeholder_.append(*label("从左侧选择一个合同查看子目录与本地差异", "law-mirror-placeholder"));
  detail_.append(placeholder_);

  detailBar_.add_css_class("law-mirror-detail-bar");
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  titles->set_hexpand(true);
  titles->append(*label("勾选要缓存的子目录", "law-mirror-detail-title"));
  summary_.add_css_class("law-mirror-detail-sub");
  summary_.set_xalign(0);
  titles->append(summary_);
  detailBar_.append(*titles);
  selectAll_ = makeLawSecondaryButton("全选", true);
  selectAll_->signal_clicked().connect([this] { store_->selection().selectAllFolders(); });
  detailBar_.append(*selectAll_);
  check_ = makeLawSecondaryButton("检查差异", true);
  check_->signal_clicked().connect([this] { store_->spawn(store_->selection().check()); });
  detailBar_.append(*check_);
  cache_ = makeLawPrimaryButton("缓存所选目录", true);
  // Caches the ticked folders, then recounts the old versions when done.
  cache_->signal_clicked().connect([this] { recountOldAfter(store_->transfers().cacheAll()); });
  detailBar_.append(*cache_);
  detail_.append(detailBar_);

  failureNote_.add_css_class("law-mirror-failure");
  failureText_.set_xalign(0);
  failureText_.set_hexpand(true);
  failureText_.set_wrap(true);
  failureNote_.append(failureText_);
  retry_ = makeLawSecondaryButton("重试", true);
  retry_->set_valign(Gtk::Align::CENTER);
  // Repeats whatever failed: a failed cache runs the cache again, a failed load reloads the
  // selection, and anything else (including no failure) runs the difference check.
  retry_->signal_clicked().connect([this] {
    auto failed = store_->activity().contractFailure.get();
    if (failed && failed->retry == MirrorActivity::ContractFailure::Retry::cache)
      recountOldAfter(store_->transfers().cacheAll());
    else if (failed && failed->retry == MirrorActivity::ContractFailure::Retry::load)
      store_->selection().reload();
    else
      store_->spawn(store_->selection().check());
  });
  failureNote_.append(*retry_);
  failureNote_.set_visible(false);
  detail_.append(failureNote_);

  detailList_ = makeRowListView<MirrorDetailRow, MirrorDetailRowView>(
      detailRows_,
      [this] {
        // Counts each view built, which shows how many recycled views the list needed.
        ++detailRowsMade_;
        return Gtk::make_managed<MirrorDetailRowView>(*this);
      },
      "law-mirror-detail-list");
  detailScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  detailScroll_.set_vexpand(true);
  detailScroll_.set_child(*detailList_);
  detail_.append(detailScroll_);
}

// Only what changed is redrawn: the bar when its shown values differ, the rows by the
// splices of those that differ.
void MirrorSheet::renderDetail() {
  // Works out the bar from the selection and busy state, and the rows from the folders, ticks,
  // differences and folder list.
  const auto chosen = store_->selection().selectedContract.get();
  const bool busy = store_->activity().busy.get();
  const auto& folders = store_->selection().folders.get();
  const auto& ticks = store_->selection().selectedFolders.get();
  const auto bar = mirrorDetailBar(chosen.has_value(), folders, ticks, chosen ? store_->selection().selectedFoldersBytes() : 0, busy);
  // The bar is written the first time and afterwards only when its values differ from those last
  // shown.
  if (detailBarUpdates_ == 0 || !(bar == shownBar_)) {
    placeholder_.set_visible(!bar.contractChosen);
    detailBar_.set_visible(bar.contractChosen);
    detailScroll_.set_visible(bar.contractChosen);
    summary_.set_text(bar.summary);
    selectAll_->set_sensitive(bar.selectAllEnabled);
    check_->set_sensitive(bar.checkEnabled);
    cache_->set_sensitive(bar.cacheEnabled);
    shownBar_ = bar;
    ++detailBarUpdates_;
  }
  // Another contract starts at the top of its folders; the same one keeps its place.
  if (chosen != shownContract_) {
    shownContract_ = chosen;
    detailScroll_.get_vadjustment()->set_value(0);
  }
  // With no contract, the rows are emptied and the placeholder, shown above, takes the space.
  if (!chosen) {
    detailRows_.assign({});
    return;
  }
  detailRows_.assign(
      mirrorDetailRows(folders, ticks, store_->selection().diffs.get(), busy, store_->selection().folderList.get()));
}

// Rebuilt on every render: a spinner while busy, the progress text or "就绪", the old-version count
// and size, and a clear button only when at least 1 old version exists.
void MirrorSheet::renderFooter() {
  clear(footer_);
  if (store_->activity().busy.get()) {
    auto* spin = Gtk::make_managed<Gtk::Spinner>();
    spin->start();
    footer_.append(*spin);
  }
  const std::string& text = store_->activity().progressText.get();
  auto* status = label(text.empty() ? "就绪" : text, "law-mirror-footer", true);
  status->set_hexpand(true);
  status->set_margin_end(10);
  footer_.append(*status);
  footer_.append(*label("旧版本备份：" + std::to_string(oldInfo_.count) + " 个（" +
                            byteCountText(oldInfo_.bytes) + "）",
                        "law-mirror-row-sub"));
  if (oldInfo_.count >= 1) {
    auto* clearOld = makeLawSecondaryButton("清空旧版本", true, true);
    clearOld->signal_clicked().connect([this] {
      // Clears the old versions, then re-reads their count so the button disappears once the count
      // is 0.
      recountOldAfter(store_->maintenance().clearOldVersions(true));
    });
    footer_.append(*clearOld);
  }
}

// The store hears the outcome even when the sheet is gone.
void MirrorSheet::connectVolume() {
  // Marks the volume busy, so the rebuilt bar shows "连接中…" with its button disabled until
  // volumeEnded.
  volumeBusy_ = true;
  scheduleRender();
  store_->location().volume().connect(
      [sheetDone = scope_.guard([this] { volumeEnded(); }), store = store_](bool ok, const std::string& message) {
        // On success it reports the mounted label, otherwise the volume's message; the second
        // argument marks a failure.
        store->volumeChanged(ok ? "已连接卷宗盘：" + store->location().volume().mountedLabel() : message, !ok);
        // The mount is verified after every connect attempt, whether it succeeded or failed.
        store->spawn(store->location().verifyMount());
        sheetDone();
      });
}

// Same busy handling as connecting, with the label "断开中…". Only a failed disconnect has a prefix
// added to its message.
void MirrorSheet::disconnectVolume() {
  volumeBusy_ = true;
  scheduleRender();
  store_->location().volume().disconnect(
      [sheetDone = scope_.guard([this] { volumeEnded(); }), store = store_](bool ok, const std::string& message) {
        store->volumeChanged(ok ? message : "断开失败：" + message, !ok);
        sheetDone();
      });
}

void MirrorSheet::volumeEnded() {
  volumeBusy_ = false;
  scheduleRender();
}

// Lets the user pick a new mirror root folder with a native chooser; the store receives the chosen
// path.
void MirrorSheet::pickRoot() {
  // Folders only; the chooser lets the user create one.
  auto chooser = Gtk::FileChooserNative::create("", Gtk::FileChooser::Action::SELECT_FOLDER, "用这个文件夹", "取消");
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) chooser->set_transient_for(*window);
  chooser->set_modal(true);
  chooser->set_create_folders(true);
  std::error_code ec;
  // Opens at the current root only if it is an existing directory. The error_code overload keeps
  // an unreadable path from throwing.
  if (std::filesystem::is_directory(store_->location().root(), ec))
    chooser->set_current_folder(Gio::File::create_for_path(store_->location().root().string()));
  auto store = store_;
  Gtk::FileChooserNative* raw = chooser.get();
  // The handler holds a reference to the chooser, which keeps it alive until the response; raw is
  // used for the calls. mutable lets the reference be moved out below.
  chooser->signal_response().connect([raw, chooser, store](int response) mutable {
    if (response == Gtk::ResponseType::ACCEPT)
      if (auto file = raw->get_file(); file && !file->get_path().empty()) store->chooseRoot(file->get_path());
    // A cancelled choice, or one without a local path, changes nothing; the chooser is hidden in
    // every case.
    raw->hide();
    // Released after its signal emission is over.
    Glib::signal_idle().connect_once([keep = std::move(chooser)] {});
  });
  chooser->show();
}

// A caller-given close action wins; otherwise the window holding the sheet is hidden.
void MirrorSheet::close() {
  if (onClose_) return onClose_();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) hideWindow(*window);
}

// Each time the "mirror" content is made, a new managed sheet shares the store via
// shared_from_this, so the store must already be owned by a shared_ptr.
void registerMirrorSheet(ToolWindowContent& contents, MirrorStore& store) {
  contents.registerFactory("mirror", [&store](const std::shared_ptr<BrowserModel>& model, std::function<void()> close) {
    return Gtk::make_managed<MirrorSheet>(store.shared_from_this(), model, std::move(close));
  });
}

}  // namespace quorvel
