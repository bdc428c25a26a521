/*
 * Collects files for upload and sends them to one chosen case proceeding. Files come from the
 * initial list, drops, the file picker, and the scan or paste button. The target comes from a list
 * built from the main window's page, tab title, recents and deadlines, or from a typed id. State
 * tied to the signed-in account lives in the part returned by account(), while files_ and sources_
 * hold what is listed; each refresh method rebuilds its widgets from that state. uploadAll starts
 * a polling task in the view's scope and the upload itself on the browser model; the upload
 * reports back through a guarded callback that drops results once the account's upload number has
 * moved on.
 */
#include "ui/components/LawStyle.h"
#include "ui/editing/QuickArchiveView.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/AppError.h"
#include "base/ByteCount.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/ShownText.h"
#include "core/AuditLog.h"
#include "core/FilePanels.h"
#include "core/NativeRequests.h"
#include "core/ServiceRequests.h"
#include "features/editing/HotFolderWatcher.h"
#include "features/editing/NaturalOrder.h"
#include "features/mirror/MirrorFormats.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/WidgetHelpers.h"
#include "ui/editing/QuickArchiveStyle.h"
#include "ui/theme/Theme.h"
#include "ui/todos/TodoGlyphs.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace QA = QuickArchiveRules;

namespace {

// Builds the stylesheet from theme colours. The modifier classes it defines are switched by code
// below: "targeted" by setDropTargeted, "active" on the chosen target row, "unknown" on the
// manual-id note, and "success" on the footer status.
std::string styleCss() {
  auto c = [](const LawColor& col) { return col.css(); };
  std::string s;
  s += ".law-archive-body { background: " + c(LawTheme::canvasBg) + "; }\n";
  s += ".law-archive-card-title { font-size: 13px; font-weight: 700; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-archive-drop { border: 1.2px dashed " + c(LawTheme::border) + "; border-radius: 6px; padding: 22px 0; }\n";
  s += ".law-archive-drop.targeted { border-color: " + c(LawTheme::primary) + "; background: " +
       c(LawTheme::primarySoft) + "; }\n";
  s += ".law-archive-drop-icon { color: " + c(LawTheme::primary) + "; }\n";
  s += ".law-archive-drop-text { font-size: 12px; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-archive-card.targeted { border-color: " + c(LawColor::rgb8(27, 58, 92, 0.35)) + "; }\n";
  s += ".law-archive-file { background: " + c(LawTheme::surfaceMuted) + "; border-radius: 5px; padding: 5px 8px; }\n";
  s += ".law-archive-file-name { font-size: 12px; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-archive-file-size { font-family: monospace; font-size: 11px; color: " + c(LawTheme::textMuted) + "; }\n";
  s += ".law-archive-remove { background: none; border: none; box-shadow: none; padding: 0 2px; min-height: 0; "
       "min-width: 0; color: " + c(LawTheme::textMuted) + "; }\n";
  s += ".law-archive-remove:hover { color: " + c(LawTheme::dangerText) + "; }\n";
  // Locked while an upload runs: visibly out of reach.
  s += ".law-archive-remove:disabled { opacity: 0.3; }\n";
  s += "button.law-archive-target:disabled { opacity: 0.55; }\n";
  s += ".law-archive-search { background: " + c(LawTheme::surfaceMuted) + "; border-radius: 5px; border: 0.8px solid " +
       c(LawTheme::border) + "; padding: 0 7px; }\n";
  s += ".law-archive-search-icon { color: " + c(LawTheme::textMuted) + "; }\n";
  s += ".law-archive-search entry, .law-archive-search text { background: transparent; border: none; box-shadow: none; "
       "outline: none; font-size: 11.5px; min-height: 24px; padding: 0; }\n";
  s += "entry.law-archive-manual { font-family: monospace; font-size: 11.5px; min-height: 24px; padding: 0 7px; "
       "border-radius: 5px; border: 1px solid " + c(LawTheme::border) + "; background: " + c(LawTheme::surface) +
       "; box-shadow: none; }\n";
  s += "entry.law-archive-manual:focus-within { border-color: " + c(LawTheme::primary) + "; }\n";
  // The fields are drawn light whatever the desktop's theme: their text is too.
  s += ".law-archive-search entry, entry.law-archive-manual { color: " + c(LawTheme::textPrimary) +
       "; caret-color: " + c(LawTheme::textPrimary) + "; }\n";
  s += ".law-archive-search entry placeholder, entry.law-archive-manual placeholder { color: " +
       c(LawTheme::textMuted) + "; }\n";
  s += ".law-archive-note { font-size: 11px; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-archive-note.unknown { color: " + c(LawTheme::dangerText) + "; }\n";
  s += "progressbar.law-archive-progress { font-size: 10.5px; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += "progressbar.law-archive-progress > trough, progressbar.law-archive-progress > trough > progress { "
       "min-height: 4px; border-radius: 2px; }\n";
  s += "progressbar.law-archive-progress > trough > progress { background: " + c(LawTheme::primary) + "; }\n";
  s += ".law-archive-empty { font-size: 11.5px; color: " + c(LawTheme::textMuted) + "; padding: 16px 0; }\n";
  s += "button.law-archive-target { background: transparent; border: 1px solid transparent; box-shadow: none; "
       "border-radius: 6px; padding: 6px 9px; min-height: 0; transition: all 140ms ease-out; }\n";
  s += "button.law-archive-target:hover { background: " + c(LawTheme::surfaceMuted) + "; border-color: " +
       c(LawTheme::borderLight) + "; }\n";
  s += "button.law-archive-target.active { background: " + c(LawTheme::primarySoft) + "; border-color: " +
       c(LawColor::rgb8(27, 58, 92, 0.32)) + "; }\n";
  s += ".law-archive-check { color: " + c(LawTheme::textMuted) + "; }\n";
  s += "button.law-archive-target:hover .law-archive-check { color: " + c(LawColor::rgb8(27, 58, 92, 0.65)) + "; }\n";
  s += "button.law-archive-target.active .law-archive-check { color: " + c(LawTheme::primary) + "; }\n";
  s += ".law-archive-target-title { font-size: 12.5px; color: " + c(LawTheme::textPrimary) + "; }\n";
  s += "button.law-archive-target.active .law-archive-target-title { font-weight: 600; color: " +
       c(LawTheme::primary) + "; }\n";
  s += ".law-archive-target-sub { font-size: 10.5px; color: " + c(LawTheme::textMuted) + "; }\n";
  // The muted grey reads under 4.5:1 on the chosen row's tint.
  s += "button.law-archive-target.active .law-archive-target-sub { color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-archive-target-id { font-family: monospace; font-size: 10.5px; color: " + c(LawTheme::textMuted) + "; }\n";
  s += "button.law-archive-target.active .law-archive-target-id { color: " + c(LawTheme::primary) + "; }\n";
  s += ".law-archive-rule { background: " + c(LawTheme::borderLight) + "; min-height: 1px; }\n";
  s += ".law-archive-footer { background: " + c(LawTheme::surface) + "; padding: 10px 14px; }\n";
  s += ".law-archive-status { font-size: 11.5px; color: " + c(LawTheme::textSecondary) + "; }\n";
  s += ".law-archive-status.success { color: " + c(LawTheme::success) + "; }\n";
  s += ".law-archive-menu { padding: 6px; }\n";
  s += ".law-archive-menu-title { font-size: 11px; font-weight: 600; color: " + c(LawTheme::textMuted) +
       "; padding: 2px 8px 4px; }\n";
  s += "button.law-archive-menu-item { font-size: 12.5px; color: " + c(LawTheme::textPrimary) +
       "; padding: 6px 8px; border-radius: 5px; min-height: 0; }\n";
  s += "button.law-archive-menu-item:hover { background: " + c(LawTheme::primarySoft) + "; }\n";
  s += "button.law-archive-menu-item:disabled { color: " + c(LawTheme::textMuted) + "; }\n";
  s += ".law-archive-menu-hint { font-size: 10.5px; color: " + c(LawTheme::textMuted) + "; padding: 0 8px 6px; }\n";
  s += ".law-archive-menu-separator { margin: 2px 4px 4px; }\n";
  return s;
}

// A managed, left-aligned label carrying one CSS class.
Gtk::Label* label(const std::string& text, const char* cls) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->add_css_class(cls);
  l->set_xalign(0);
  return l;
}

// An empty box that expands horizontally, pushing the siblings after it to the row's far end.
Gtk::Box* spacer() {
  auto* s = Gtk::make_managed<Gtk::Box>();
  s->set_hexpand(true);
  return s;
}

// Detaches children one at a time until the box is empty; the refresh methods call this before
// rebuilding their rows.
void clear(Gtk::Box& box) {
  while (auto* child = box.get_first_child()) box.remove(*child);
}

// The workspace's icon for a file's type.
Gtk::Widget* fileIcon(const fs::path& path) {
  // The guess uses the file name alone, with no data, so nothing is read from disk; when it yields
  // nothing the generic binary type's icon is used.
  gchar* type = g_content_type_guess(path.filename().c_str(), nullptr, 0, nullptr);
  GIcon* icon = g_content_type_get_icon(type ? type : "application/octet-stream");
  g_free(type);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set(Glib::wrap(icon));  // takes over our reference
  image->set_pixel_size(18);
  image->set_size_request(18, 18);
  return image;
}

// The byte-count text, or empty when the file cannot be read now.
std::string sizeText(const fs::path& path) {
  // The error_code overload makes a missing or unreadable file yield empty text instead of
  // throwing; refreshFiles then shows no size label.
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  if (ec) return {};
  return byteCountText(static_cast<long long>(n));
}

// Files with no local path are skipped. The list itself is not freed here; the caller does that.
std::vector<fs::path> pathsOfFiles(GSList* files) {
  std::vector<fs::path> out;
  for (GSList* l = files; l; l = l->next)
    if (gchar* p = g_file_get_path(G_FILE(l->data))) {
      out.emplace_back(p);
      g_free(p);
    }
  return out;
}

}  // namespace

// Adds this file's stylesheet to the display under the key "quick-archive"; the view's constructor
// calls it before building any widget.
void installQuickArchiveStyle() {
  addDisplayCssOnce("quick-archive", styleCss);
}

// One selectable target proceeding as a frameless button. When active, it shows a checked glyph
// and the "active" class; a click runs action, which the view binds to selectTarget.
ArchiveTargetRow::ArchiveTargetRow(const QuickArchiveTarget& target, bool active, std::function<void()> action)
    : target_(target), active_(active) {
  add_css_class("law-archive-target");
  if (active) add_css_class("active");
  set_has_frame(false);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* check = Gtk::make_managed<TodoGlyph>(
      active ? TodoGlyph::Shape::checkCircle : TodoGlyph::Shape::circle, 14);
  check->add_css_class("law-archive-check");
  box->append(*check);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
  auto* title = label(target.title, "law-archive-target-title");
  title->set_ellipsize(Pango::EllipsizeMode::END);
  title->set_single_line_mode(true);
  title->set_hexpand(true);
  // Caps the title's natural width so a very long title does not widen the window; the ellipsis
  // cuts it instead.
  title->set_max_width_chars(80);
  // Cut only where the row ends; the whole title is in the tooltip and the name.
  setTooltip(*title, target.title);
  texts->append(*title);
  if (!target.subtitle.empty()) {
    auto* sub = label(target.subtitle, "law-archive-target-sub");
    sub->set_ellipsize(Pango::EllipsizeMode::END);
    texts->append(*sub);
  }
  texts->set_hexpand(true);
  texts->set_valign(Gtk::Align::CENTER);
  box->append(*texts);
  // The id is shown with a leading "#", and the accessible name below ends the same way.
  auto* id = label("#" + std::to_string(target.id), "law-archive-target-id");
  id->set_valign(Gtk::Align::CENTER);
  box->append(*id);
  set_child(*box);
  // Its words are in child labels; a screen reader says what a sighted user reads.
  std::string name = target.title + (target.subtitle.empty() ? "" : " " + target.subtitle) + " #" +
                     std::to_string(target.id);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
  makeOption(*this, active);
  signal_clicked().connect(std::move(action));
  lawHandCursor(*this, true);
}

// Construction order matters: all widgets exist before addFiles and the refresh calls touch them.
// Initial files count as inbox files only when opened from the hot folder, and sourceHint is kept
// as the inbox label only then. Account and main-window signals are connected only when a browser
// model is given.
QuickArchiveView::QuickArchiveView(const QuickArchiveServices& services, std::shared_ptr<BrowserModel> browser,
                                   std::vector<fs::path> initialFiles, std::string sourceHint, bool fromHotFolder,
                                   std::function<void()> onClose)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      services_(services),
      browser_(std::move(browser)),
      fromHotFolder_(fromHotFolder),
      onClose_(std::move(onClose)),
      account_(browser_ ? &browser_->accountOwner() : nullptr, Carry::toFirstAccount),
      inboxLabel_(fromHotFolder ? std::move(sourceHint) : std::string()),
      header_("快速归档到卷宗（00_手头材料）", QA::kIdleSubtitle, "tray.and.arrow.up.fill"),
      body_(Gtk::Orientation::VERTICAL, 12),
      fileCard_(12),
      dropZone_(Gtk::Orientation::VERTICAL, 6),
      fileRows_(Gtk::Orientation::VERTICAL, 5),
      targetCard_(12),
      targetRows_(Gtk::Orientation::VERTICAL, 4),
      footer_(Gtk::Orientation::HORIZONTAL, 8) {
  installQuickArchiveStyle();
  add_css_class("law-archive-view");
  // The smallest size the window's cards are laid out for.
  set_size_request(560, 440);

  // Header with "关闭".
  closeButton_ = makeLawSecondaryButton("关闭", true);
  // Closing only runs the owner's callback; the view does not destroy itself.
  closeButton_->signal_clicked().connect([this] { close(); });
  lawHandCursor(*closeButton_, true);
  header_.addTrailing(*closeButton_);
  append(header_);

  body_.add_css_class("law-archive-body");
  body_.set_margin(0);
  body_.set_vexpand(true);
  auto* inset = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  inset->set_margin(14);
  inset->set_vexpand(true);
  body_.append(*inset);

  // The file card.
  fileCard_.add_css_class("law-archive-card");
  auto* fileLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  fileLine->set_hexpand(true);
  fileTitle_.add_css_class("law-archive-card-title");
  fileLine->append(fileTitle_);
  fileLine->append(*spacer());
  addButton_ = makeLawSecondaryButton("添加文件…", true);
  addButton_->signal_clicked().connect([this] { pickFiles(); });
  lawHandCursor(*addButton_, true);
  fileLine->append(*addButton_);
  // Received scans go to receiveScannedFile, and the button's messages go to the footer status.
  scanButton_ = Gtk::make_managed<ScanImportButton>(
      services_.scanner, services_.workers, [this](const fs::path& p, ScanImportButton::Source s) { receiveScannedFile(p, s); },
      [this](const std::string& text) { setStatus(text); });
  fileLine->append(*scanButton_);
  fileCard_.addContent(*fileLine);

  dropZone_.add_css_class("law-archive-drop");
  dropZone_.set_hexpand(true);
  auto* dropIcon = Gtk::make_managed<TodoGlyph>(TodoGlyph::Shape::arrowDownDoc, 22);
  dropIcon->add_css_class("law-archive-drop-icon");
  dropZone_.append(*dropIcon);
  auto* dropText = label("把微信/桌面文件拖到这里，或点击右上角「扫描 / 粘贴…」", "law-archive-drop-text");
  dropText->set_xalign(0.5);
  dropZone_.append(*dropText);
  // The list takes the height the window gives the card and scrolls inside it: a
  // taller window shows more files, a shorter one scrolls sooner; never fewer than
  // kFileRowsShown rows, and the drop zone it replaces is as tall.
  dropZone_.set_vexpand(true);
  // The drop zone and the file list share one minimum height. refreshFiles shows exactly one of
  // them, so the card keeps its height when the first file arrives or the last one leaves.
  dropZone_.set_size_request(-1, kFileListMinHeight);
  fileCard_.addContent(dropZone_);
  fileScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  fileScroll_.set_min_content_height(kFileListMinHeight);
  fileScroll_.set_vexpand(true);
  fileScroll_.set_hexpand(true);
  fileScroll_.set_child(fileRows_);
  fileCard_.addContent(fileScroll_);
  inset->append(fileCard_);

  // Accepts a file list or a string; the string is read as a URI list in handleDrop.
  drop_ = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
  drop_->set_gtypes({GDK_TYPE_FILE_LIST, G_TYPE_STRING});
  // Entering highlights the zone and offers a copy; the handler runs before the default one.
  drop_->signal_enter().connect(
      [this](double, double) {
        setDropTargeted(true);
        return Gdk::DragAction::COPY;
      },
      false);
  drop_->signal_leave().connect([this] { setDropTargeted(false); });
  // The bool returned tells the drag source whether the drop was taken.
  drop_->signal_drop().connect([this](const Glib::ValueBase& v, double, double) { return handleDrop(v); }, false);
  fileCard_.add_controller(drop_);

  // The target card.
  targetCard_.add_css_class("law-archive-card");
  auto* targetLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  targetLine->set_hexpand(true);
  targetLine->append(*label("选择目标案件程序", "law-archive-card-title"));
  targetLine->append(*spacer());
  auto* search = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
  search->add_css_class("law-archive-search");
  auto* mag = makeSymbolGlyph("magnifyingglass", 10.5);
  mag->add_css_class("law-archive-search-icon");
  search->append(*mag);
  filter_.set_placeholder_text("筛选程序/客户…");
  filter_.set_has_frame(false);
  filter_.set_size_request(140, -1);
  // With a one-character natural width, the entry's width comes from its size request rather than
  // from its text.
  filter_.set_width_chars(1);
  filter_.set_max_width_chars(1);
  filter_.signal_changed().connect([this] { refreshTargets(); });
  search->append(filter_);
  targetLine->append(*search);
  manual_.add_css_class("law-archive-manual");
  manual_.set_placeholder_text("或输程序ID");
  manual_.set_size_request(96, -1);
  manual_.set_width_chars(1);
  manual_.set_max_width_chars(1);
  // The order matters. refreshTargets drops the active mark while text is typed. lookUpManual
  // clears the last unknown id and starts a new lookup. refreshFooter then recomputes the
  // destination and the upload button from the freshly cleared state.
  manual_.signal_changed().connect([this] {
    refreshTargets();
    lookUpManual();
    refreshFooter();
  });
  targetLine->append(manual_);
  targetCard_.addContent(*targetLine);
  manualNote_.add_css_class("law-archive-note");
  manualNote_.set_xalign(0);
  manualNote_.set_hexpand(true);
  manualNote_.set_ellipsize(Pango::EllipsizeMode::END);
  manualNote_.set_single_line_mode(true);
  // Its line is kept while it has nothing to say, so the file list above does not
  // jump when a typed id is named; empty, a screen reader does not meet it.
  targetCard_.addContent(manualNote_);
  // Hides the note from assistive technology while it is empty; it runs once at once because the
  // note starts empty.
  auto sayWhenNotEmpty = [this] {
    gtk_accessible_update_state(GTK_ACCESSIBLE(manualNote_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                                manualNote_.get_text().empty() ? TRUE : FALSE, -1);
  };
  manualNote_.property_label().signal_changed().connect(sayWhenNotEmpty);
  sayWhenNotEmpty();
  emptyTargets_.set_text("暂无近期程序缓存，可先在上方输入程序 ID 或打开一次案件程序");
  emptyTargets_.add_css_class("law-archive-empty");
  emptyTargets_.set_xalign(0);
  emptyTargets_.set_yalign(0);
  emptyTargets_.set_wrap(true);
  emptyTargets_.set_hexpand(true);
  // The empty-list message and the target list share one fixed height, so switching between them
  // moves nothing below.
  emptyTargets_.set_size_request(-1, kTargetAreaHeight);
  targetCard_.addContent(emptyTargets_);
  // One height whatever the filter leaves: the file list keeps its rows.
  targetScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  targetScroll_.set_min_content_height(kTargetAreaHeight);
  targetScroll_.set_max_content_height(kTargetAreaHeight);
  targetScroll_.set_hexpand(true);
  targetScroll_.set_child(targetRows_);
  targetCard_.addContent(targetScroll_);
  inset->append(targetCard_);
  append(body_);

  auto* rule = Gtk::make_managed<Gtk::Box>();
  rule->add_css_class("law-archive-rule");
  append(*rule);

  // Footer.
  footer_.add_css_class("law-archive-footer");
  spinner_.set_size_request(12, 12);
  footer_.append(spinner_);
  status_.add_css_class("law-archive-status");
  status_.set_xalign(0);
  // Where the files go is read whole: a long case title wraps onto a second line
  // instead of losing its end (the case number's, or the folder's).
  status_.set_wrap(true);
  status_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  status_.set_hexpand(true);
  footer_.append(status_);
  progress_.add_css_class("law-archive-progress");
  progress_.set_show_text(true);
  progress_.set_ellipsize(Pango::EllipsizeMode::END);
  progress_.set_size_request(230, -1);
  progress_.set_valign(Gtk::Align::CENTER);
  progress_.set_visible(false);
  // The progress bar's name stays fixed, and refreshProgress updates its value text.
  gtk_accessible_update_property(GTK_ACCESSIBLE(progress_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "上传进度", -1);
  footer_.append(progress_);
  uploadButton_ = makeLawPrimaryButton("立即归档上传");
  uploadButton_->signal_clicked().connect([this] { uploadAll(); });
  lawHandCursor(*uploadButton_, true);
  footer_.append(*uploadButton_);
  append(footer_);

  // Adding files first lets the first refresh below show them; addFiles returns early on an empty
  // list.
  addFiles(initialFiles, fromHotFolder ? QA::FileSource::inbox : QA::FileSource::opened);
  refreshSubtitle();
  buildTargets();
  if (browser_) {
    AccountOwner& owner = browser_->accountOwner();
    // From no account nothing is held: what the window holds is the next account's.
    accountLeaving_ = owner.leaving().connect([this](const AccountChange& change) {
      if (!change.last.empty()) heldAtLeaving_ = holdsAccount();
    });
    accountChanged_ = owner.changed().connect([this](const AccountChange& change) { showNextAccount(change); });
    // Tracked slots: nothing reaches the view once it is gone.
    browser_->activePath().changed().connect(sigc::mem_fun(*this, &QuickArchiveView::followMainWindow));
    // A finished page load may change the path or title the targets are built from, so the list is
    // rebuilt then too.
    browser_->pageFinished().connect(sigc::hide(sigc::mem_fun(*this, &QuickArchiveView::followMainWindow)));
    browser_->activeID().changed().connect(sigc::mem_fun(*this, &QuickArchiveView::watchActiveTitle));
    // Hooks the current tab's title and builds the targets once for the state at opening.
    watchActiveTitle();
  }
  // Shows the initial state, since addFiles and buildTargets above do not refresh every widget.
  refreshFiles();
  refreshTargets();
  refreshFooter();
}

QuickArchiveView::~QuickArchiveView() = default;

// Recomputes the account's target list and selection from the main window's state. A current
// selection is passed on as chosen only when the user picked it by hand or an upload is running,
// and only if it is still in the list; otherwise QA::buildTargets chooses. With no browser model,
// the list is empty and the selection is the TargetList default.
void QuickArchiveView::buildTargets() {
  auto tab = browser_ ? browser_->activeTab() : nullptr;
  std::optional<std::string> tabTitle;
  if (tab) tabTitle = tab->title.get();
  // An upload's target stands still like a choice by hand.
  std::optional<QuickArchiveTarget> chosen;
  AccountPart& a = account();
  if (a.chosenByHand || a.upload != 0) {
    auto it = std::find_if(a.targets.begin(), a.targets.end(),
                           [&](const QuickArchiveTarget& t) { return t.id == a.selectedProcID; });
    if (it != a.targets.end()) chosen = *it;
  }
  auto list = browser_ ? QA::buildTargets(browser_->activePath().get(), tabTitle, browser_->account().recents.get(),
                                          browser_->account().deadlines.get(), chosen)
                       : QA::TargetList{};
  a.targets = std::move(list.targets);
  a.selectedProcID = list.selectedProcID;
}

// Rebuilds the targets after main-window changes, redrawing rows and footer only when the list or
// the selection actually changed.
void QuickArchiveView::followMainWindow() {
  const AccountPart& a = account();
  // A copy, because buildTargets moves the new list into the same field.
  const auto before = a.targets;
  const long long selected = a.selectedProcID;
  buildTargets();
  if (a.targets == before && a.selectedProcID == selected) return;
  refreshTargets();
  refreshFooter();
}

// Only the active tab's title is followed: the previous tab's connection is dropped first. It is
// called only when a browser model exists.
void QuickArchiveView::watchActiveTitle() {
  activeTitle_.disconnect();
  if (auto tab = browser_->activeTab())
    activeTitle_ = tab->title.changed().connect(sigc::mem_fun(*this, &QuickArchiveView::followMainWindow));
  followMainWindow();
}

// Called once the signed-in account has changed. When there was a previous account, its inbox
// files leave the list, the inbox label is cleared, and the typed id is emptied. Scans held back
// for an upload are listed now unless an upload is still shown. The notice appears only if the
// window held something of the previous account when it left.
void QuickArchiveView::showNextAccount(const AccountChange& change) {
  // Read and reset together, so the next change starts from nothing held.
  const bool held = std::exchange(heldAtLeaving_, false);
  std::vector<fs::path> inbox;
  if (!change.last.empty()) {
    // Collected first, because unlistFile erases from sources_ and would break this loop.
    for (const auto& [path, source] : sources_)
      if (source == QA::FileSource::inbox) inbox.push_back(path);
    for (const auto& path : inbox) unlistFile(path);
    if (fromHotFolder_) inboxLabel_.clear();
  }
  // Scans put aside for the last account's upload wait no longer: it left with its session.
  if (!uploading())
    for (auto& [f, from] : std::exchange(arrivedWhileUploading_, {})) listFile(f, from);
  sortByNameNaturally(files_);
  buildTargets();
  if (!change.last.empty()) manual_.set_text("");
  refreshSubtitle();
  refreshFiles();
  refreshTargets();
  refreshFooter();
  if (held) setStatus("登录账号已变更：上一账号的归档目标" + std::string(inbox.empty() ? "" : "和收件箱文件") + "已移出，请重新选择");
}

// True when anything shown belongs to the current account: targets, a selection, a running upload,
// a typed id, or a file from the inbox. It is sampled on leaving so showNextAccount knows whether
// to explain what was removed.
bool QuickArchiveView::holdsAccount() const {
  const AccountPart& a = account();
  if (!a.targets.empty() || a.selectedProcID != 0 || a.upload != 0 || !manual_.get_text().empty()) return true;
  return std::any_of(sources_.begin(), sources_.end(),
                     [](const auto& s) { return s.second == QA::FileSource::inbox; });
}

// Narrows the account's targets by the filter text; the stored list is unchanged.
std::vector<QuickArchiveTarget> QuickArchiveView::filteredTargets() const {
  return QA::filteredTargets(account().targets, filter_.get_text());
}

// The typed id when one parses, otherwise the selected row's id. lookUpManual passes 0 as the
// fallback to get the typed id alone.
long long QuickArchiveView::effectiveProcID() const { return QA::effectiveProcID(manual_.get_text(), account().selectedProcID); }

// Converts a drop to local paths. During an upload the drop is refused, and returning false tells
// the source it was not taken. URIs without a local file name are skipped. An empty result is
// still accepted, and addFiles then does nothing.
bool QuickArchiveView::handleDrop(const Glib::ValueBase& value) {
  setDropTargeted(false);
  if (uploading()) {
    logLine(tags::kArchive, "上传进行中，未接受拖入的文件", LogLevel::warning);
    setStatus(QA::kBusyRefusal);
    return false;
  }
  const GValue* v = value.gobj();
  std::vector<fs::path> paths;
  if (G_VALUE_HOLDS(v, GDK_TYPE_FILE_LIST)) {
    if (auto* list = static_cast<GdkFileList*>(g_value_get_boxed(v))) {
      GSList* files = gdk_file_list_get_files(list);
      paths = pathsOfFiles(files);
      // Frees only the list nodes; the files belong to the dropped file list.
      g_slist_free(files);
    }
  } else if (G_VALUE_HOLDS_STRING(v) && g_value_get_string(v)) {
    gchar** uris = g_uri_list_extract_uris(g_value_get_string(v));
    for (gchar** u = uris; u && *u; ++u)
      if (gchar* p = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(p);
        g_free(p);
      }
    g_strfreev(uris);
  }
  // Listed on a later turn, as the items of a drop arrive.
  postToMain(scope_.guard([this, paths] { addFiles(paths, QA::FileSource::dropped); }));
  return true;
}

// Lists new uploadable paths from one source. A path already listed, including one repeated within
// paths, is skipped without notice, by exact path comparison. Refused paths are logged and
// summarised in the status, and the list is re-sorted and redrawn only if something was added.
// During an upload nothing is added.
void QuickArchiveView::addFiles(const std::vector<fs::path>& paths, QA::FileSource source) {
  if (paths.empty()) return;
  if (uploading()) {  // a drop or a pick that arrives after the upload began
    logLine(tags::kArchive, "上传进行中，未加入 " + std::to_string(paths.size()) + " 个文件", LogLevel::warning);
    setStatus(QA::kBusyRefusal);
    return;
  }
  bool changed = false;
  std::vector<std::pair<fs::path, std::string>> refused;
  for (const auto& p : paths) {
    if (std::find(files_.begin(), files_.end(), p) != files_.end()) continue;
    // Only regular files go up (a link would send whatever it points at), none too large.
    if (auto reason = notUploadableReason(p)) {
      // Control characters are escaped so a file name cannot break the log line.
      logLine(tags::kArchive, "未加入（" + *reason + "）：" + escapeControls(p.string()), LogLevel::warning);
      refused.emplace_back(p, *reason);
      continue;
    }
    listFile(p, source);
    changed = true;
  }
  if (!refused.empty()) setStatus(QA::refusedText(refused));
  if (!changed) return;
  sortByNameNaturally(files_);
  refreshFiles();
  refreshFooter();
}

// During an upload a scan is queued with its source rather than refused. The upload's report or
// the next account change lists it. setStatus at the end also refreshes the footer, so the upload
// button takes the new file into account.
void QuickArchiveView::receiveScannedFile(const fs::path& path, ScanImportButton::Source source) {
  // A scan begun before the upload: kept aside (it is saved already) and listed after it.
  if (uploading()) {
    arrivedWhileUploading_.emplace_back(
        path, source == ScanImportButton::Source::scanner ? QA::FileSource::scanned : QA::FileSource::pasted);
    logLine(tags::kArchive, "上传进行中收到扫描件，上传结束后列入：" + escapeControls(path.filename().string()));
    return;
  }
  listFile(path, source == ScanImportButton::Source::scanner ? QA::FileSource::scanned : QA::FileSource::pasted);
  sortByNameNaturally(files_);
  refreshFiles();
  setStatus(std::string(source == ScanImportButton::Source::scanner ? "已从扫描仪接收：" : "已从剪贴板接收：") +
            path.filename().string());
}

// Refused during an upload; refreshFiles also disables the remove buttons then.
void QuickArchiveView::removeFile(const fs::path& path) {
  if (uploading()) {
    setStatus(QA::kBusyRefusal);
    return;
  }
  unlistFile(path);
  refreshFiles();
  refreshFooter();
}

// Keeps files_ and sources_ in step. Callers check for duplicates; this does not. Only files_ is
// sorted later, so sources_ is searched by path, never by position.
void QuickArchiveView::listFile(const fs::path& path, QA::FileSource source) {
  files_.push_back(path);
  sources_.emplace_back(path, source);
}

// Drops every entry for the path from both lists.
void QuickArchiveView::unlistFile(const fs::path& path) {
  std::erase(files_, path);
  std::erase_if(sources_, [&](const auto& s) { return s.first == path; });
}

// Sources are passed in the order they were listed, not in the sorted display order.
void QuickArchiveView::refreshSubtitle() {
  std::vector<QA::FileSource> listed;
  listed.reserve(sources_.size());
  for (const auto& [path, source] : sources_) listed.push_back(source);
  header_.subtitleLabel().set_text(QA::sourceSubtitle(listed, inboxLabel_));
}

// The answer is guarded by the view's scope, so a panel closed after the view is gone does
// nothing.
void QuickArchiveView::pickFiles() {
  FilePanels::OpenQuestion q;
  q.title = "选择要归档的文件";
  q.multiple = true;
  services_.panels.askOpenFiles(
      q, scope_.guard([this](std::vector<fs::path> chosen) { addFiles(chosen, QA::FileSource::picked); }));
}

// Marks the choice as by hand, so buildTargets keeps it while it stays listed. It clears the typed
// id, so the picked row decides effectiveProcID. It is ignored during an upload.
void QuickArchiveView::selectTarget(long long id) {
  if (uploading()) return;
  account().selectedProcID = id;
  account().chosenByHand = true;
  manual_.set_text("");
  refreshTargets();
  refreshFooter();
}

void QuickArchiveView::close() {
  if (onClose_) onClose_();
}

// While the message is non-empty it replaces the destination text in the footer.
void QuickArchiveView::setStatus(std::string text) {
  statusMsg_ = std::move(text);
  refreshFooter();
}

// Does nothing if unchanged, so repeated enter or leave events add or remove the class once.
void QuickArchiveView::setDropTargeted(bool on) {
  if (isDropTargeted_ == on) return;
  isDropTargeted_ = on;
  if (on) {
    dropZone_.add_css_class("targeted");
    fileCard_.add_css_class("targeted");
  } else {
    dropZone_.remove_css_class("targeted");
    fileCard_.remove_css_class("targeted");
  }
}

// Rebuilds every file row from files_. Each remove button captures its path by value, and all
// remove buttons are disabled while an upload runs.
void QuickArchiveView::refreshFiles() {
  fileTitle_.set_text("待归档文件（" + std::to_string(files_.size()) + "）");
  refreshSubtitle();
  dropZone_.set_visible(files_.empty());
  fileScroll_.set_visible(!files_.empty());
  clear(fileRows_);
  for (const auto& f : files_) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->add_css_class("law-archive-file");
    row->set_size_request(-1, kFileRowHeight);
    row->append(*fileIcon(f));
    auto* name = label(f.filename().string(), "law-archive-file-name");
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name->set_single_line_mode(true);
    name->set_hexpand(true);
    row->append(*name);
    // No size label when the file cannot be read now.
    if (std::string size = sizeText(f); !size.empty()) row->append(*label(size, "law-archive-file-size"));
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->add_css_class("law-archive-remove");
    remove->set_has_frame(false);
    remove->set_child(*makeSymbolGlyph("xmark.circle.fill", 13));
    setTooltip(*remove, "移除");
    // A screen reader names the button by what it takes off the list.
    setAccessibleLabel(*remove, "移除「" + f.filename().string() + "」");
    remove->signal_clicked().connect([this, f] { removeFile(f); });
    remove->set_sensitive(!uploading());
    lawHandCursor(*remove, true);
    row->append(*remove);
    fileRows_.append(*row);
  }
}

// A row is marked active only when it is the selection and no id is typed; a typed id overrides
// the highlighted row. Rows cannot be clicked during an upload.
void QuickArchiveView::refreshTargets() {
  auto shown = filteredTargets();
  const bool manualEmpty = manual_.get_text().empty();
  emptyTargets_.set_visible(shown.empty());
  targetScroll_.set_visible(!shown.empty());
  clear(targetRows_);
  for (const auto& t : shown) {
    const long long id = t.id;
    auto* row = Gtk::make_managed<ArchiveTargetRow>(t, id == account().selectedProcID && manualEmpty,
                                                    [this, id] { selectTarget(id); });
    row->set_sensitive(!uploading());
    targetRows_.append(*row);
  }
}

// Syncs spinner, progress, input locks, status text and the upload button with the current state.
// It is called after almost every change above.
void QuickArchiveView::refreshFooter() {
  spinner_.set_visible(uploading());
  spinner_.set_spinning(uploading());
  progress_.set_visible(uploading());
  // Nothing that changes what is sent while it is sent.
  addButton_->set_sensitive(!uploading());
  scanButton_->set_sensitive(!uploading());
  manual_.set_sensitive(!uploading());
  const std::string text =
      statusMsg_.empty() ? QA::destinationText(account().targets, account().selectedProcID, manual_.get_text())
                         : statusMsg_;
  status_.set_text(text);
  setTooltip(status_, text);
  // The green style follows the text itself: any status containing 成功 is styled as success.
  if (text.find("成功") != std::string::npos) status_.add_css_class("success");
  else status_.remove_css_class("success");
  // "重新上传" is shown after a failed or incomplete upload left retry set.
  setLawButtonLabel(*uploadButton_, uploading() ? "上传中…" : account().retry ? "重新上传" : "立即归档上传");
  // Enabled only with files, no upload running, and a destination that can receive. For example,
  // typing 12 that the lookup reports unknown sets unknownID to 12, so canReceive(12) is false and
  // the button greys out.
  uploadButton_->set_sensitive(!uploading() && !files_.empty() && canReceive(effectiveProcID()));
}

// Rejects ids below 1, which stand for no destination, and the one id the lookup last reported
// unknown. An empty unknownID compares unequal to every id.
bool QuickArchiveView::canReceive(long long id) const { return id >= 1 && account().unknownID != id; }

// Starts one upload of all listed files. The account's upload field gets a new number from
// uploads_, which the polling task and the report compare against. files_ is copied into the
// coroutine's by-value parameter, so later list edits do not change what is sent. Progress polling
// lives in the view's scope; the upload lives on the browser model, so it goes on if the window
// closes.
void QuickArchiveView::uploadAll() {
  const long long id = effectiveProcID();
  if (!canReceive(id) || files_.empty() || !browser_ || uploading()) return;
  AccountPart& a = account();
  a.upload = ++uploads_;
  keepOpen_ = false;
  a.progress = std::make_shared<UploadProgress>();
  a.progress->filesTotal = files_.size();
  // Rows are redrawn before the status so their buttons are already disabled.
  refreshProgress();
  refreshFiles();
  refreshTargets();
  setStatus(QA::uploadingText(files_.size(), id));
  logLine(tags::kArchive, "上传 " + std::to_string(files_.size()) + " 个文件到程序 #" + std::to_string(id));
  scope_.spawn(followProgress(id));
  // The window closes on the proceeding only when nothing new waits in it.
  auto closeUnlessMore = [token = scope_.token(), this, onClose = onClose_] {
    if (token.alive() && keepOpen_) return;
    if (onClose) onClose();
  };
  browser_->spawn(runUpload(services_, *browser_, files_, id, fromHotFolder_, a.progress, closeUnlessMore,
                  scope_.guard([this, upload = a.upload](const std::optional<std::string>& failure,
                                                         const QA::UploadOutcome& outcome) {
                    // The last account's upload: its outcome went to its record, and what
                    // this window showed of it went with its session.
                    if (account().upload != upload) return;
                    AccountPart& part = account();
                    part.upload = 0;
                    refreshProgress();  // where the sending ended
                    // Any failure or incomplete result offers a retry.
                    part.retry = failure || !outcome.complete;
                    // What the service filed leaves the list; what it may not have stays for another try.
                    if (!failure && (!outcome.complete || !arrivedWhileUploading_.empty()))
                      for (const auto& f : outcome.filed) unlistFile(f);
                    std::string status = failure ? QA::failureText(*failure) : outcome.status;
                    if (!arrivedWhileUploading_.empty()) {
                      status += "；上传期间收到 " + std::to_string(arrivedWhileUploading_.size()) + " 个扫描件，已列入待归档";
                      for (auto& [f, from] : std::exchange(arrivedWhileUploading_, {})) listFile(f, from);
                      sortByNameNaturally(files_);
                      // New scans are waiting, so the button offers a fresh upload, not a retry,
                      // and the window is kept open.
                      part.retry = false;
                      keepOpen_ = true;
                    }
                    refreshFiles();
                    refreshTargets();
                    setStatus(status);
                  })));
}

// One snapshot feeds both fraction and text so they agree. It does nothing before any upload has
// created progress.
void QuickArchiveView::refreshProgress() {
  const auto& progress = account().progress;
  if (!progress) return;
  const auto now = progress->snapshot();
  const std::string text = QA::progressText(now);
  progress_.set_fraction(QA::progressFraction(now));
  progress_.set_text(text);
  gtk_accessible_update_property(GTK_ACCESSIBLE(progress_.gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, text.c_str(),
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(), -1);
}

// Polls every 150 ms while this upload's number is still the account's. The report's reset to 0 or
// an account switch ends it, and the check after the sleep catches an end during the pause. The
// waiting-for-reply text replaces the sending status only if nothing else was set since.
Task<void> QuickArchiveView::followProgress(long long id) {
  const std::string sending = statusMsg_;
  // Followed while it is the window's upload: not past its end, nor past its session's.
  const unsigned long upload = account().upload;
  while (account().upload == upload) {
    co_await sleepFor(150);
    if (account().upload != upload) break;
    refreshProgress();
    // All sent: what is left is the service's answer, not the upload.
    const auto now = account().progress->snapshot();
    if (now.filesTotal > 0 && now.filesDone == now.filesTotal && statusMsg_ == sending)
      setStatus(QA::awaitingReplyText(now.filesTotal, id));
  }
}

// Restarts the lookup of the typed id. The previous lookup is dropped and its unknown mark is
// cleared, so a stale answer neither shows nor blocks the new id. With no typed id, or no browser
// model, the note is emptied and nothing is asked.
void QuickArchiveView::lookUpManual() {
  lookupScope_.renew();  // an earlier question is no longer asked
  account().unknownID.reset();
  const long long id = QA::effectiveProcID(manual_.get_text(), 0);
  manualNote_.remove_css_class("unknown");
  if (id < 1 || !browser_) {
    manualNote_.set_text("");
    setTooltip(manualNote_, "");
    return;
  }
  manualNote_.set_text(QA::lookingUpText(id));
  lookupScope_.spawn(lookUp(id));
}

// Waits first; typing again renews the scope, so only the id standing after a pause is asked
// about. Any answer other than known gets the warning style, but only an explicit unknown blocks
// the upload.
Task<void> QuickArchiveView::lookUp(long long id) {
  co_await sleepFor(kLookupPauseMs);  // asked once the typing pauses
  auto asking = browser_->requests().lookupProceeding(id);
  ProceedingLookup found = co_await asking;
  const std::string text = QA::lookupText(id, found);
  manualNote_.set_text(text);
  setTooltip(manualNote_, text);
  if (found.kind != ProceedingLookup::Kind::known) manualNote_.add_css_class("unknown");
  // A proceeding the service says it does not have cannot take the files; one it could
  // not be asked about may (the service then decides).
  if (found.kind == ProceedingLookup::Kind::unknown) {
    account().unknownID = id;
    refreshFooter();
  }
}

// Takes its inputs as parameters and reaches the view only through report and onClose, both of
// which tolerate a destroyed view. The account epoch and identity are taken at the start, so the
// audit record goes to the account that sent the files even if another signs in meanwhile.
Task<void> QuickArchiveView::runUpload(QuickArchiveServices services, BrowserModel& browser,
                                       std::vector<fs::path> files, long long id, bool fromHotFolder,
                                       std::shared_ptr<UploadProgress> progress, std::function<void()> onClose,
                                       UploadReport report) {
  QuickUploadResult result;
  std::optional<std::string> failure;
  // Whose upload this is: its end is recorded for that account, whoever is signed in by then.
  const unsigned long epoch = browser.account().epoch();
  const AuditLog::Identity who = browser.identity();
  try {
    auto upload = browser.requests().quickUpload(files, id, std::move(progress));
    result = co_await upload;
  } catch (...) {
    // Any exception becomes failure text; the report gets an empty outcome and no audit is
    // written.
    failure = describe(std::current_exception());
  }
  if (failure) {
    logLine(tags::kArchive, "归档到程序 #" + std::to_string(id) + " 失败：" + *failure, LogLevel::warning);
    report(failure, {});
    co_return;
  }
  // Compares the files sent with the count the service returned and with any files changed after
  // reading, deciding what counts as filed and what is kept.
  QA::UploadOutcome outcome = QA::judgeUpload(files, result.count, result.changedAfterReading, id);
  report(failure, outcome);
  // Another account signed in meanwhile: nothing is moved, shown or opened under it.
  const bool accountLeft = epoch != browser.account().epoch();
  if (accountLeft)
    logLine(tags::kArchive, "归档到程序 #" + std::to_string(id) + " 在登录账号变更后结束：结果只记入原账号的记录，收件箱文件留在原处",
            LogLevel::warning);
  // Only what the service filed as it is leaves the inbox.
  if (fromHotFolder && !outcome.filed.empty() && !accountLeft) services.inbox.archiveProcessedFiles(outcome.filed);
  if (!outcome.complete) {
    logLine(tags::kArchive, "归档到程序 #" + std::to_string(id) + " 未全部完成：" + outcome.status, LogLevel::warning);
    // An absent count is recorded as JSON null rather than a number.
    services.audit.recordFor(who, "quick-archive-partial", "proc:" + std::to_string(id),
                             {{"count", result.count ? nlohmann::json(*result.count) : nlohmann::json()},
                              {"sent", files.size()},
                              {"kept", outcome.kept.size()}});
    co_return;
  }
  services.audit.recordFor(who, "quick-archive-ok", "proc:" + std::to_string(id), {{"count", *result.count}});
  if (accountLeft) co_return;
  // After a short pause on the main loop, it closes the window and opens the proceeding. The weak
  // reference does not keep the model alive, and the epoch check skips both if the account changed
  // during the pause.
  postToMainAfter(900, [weak = browser.weak_from_this(), id, onClose, epoch] {
    auto model = weak.lock();
    if (!model || epoch != model->account().epoch()) return;  // gone or changed during the pause
    if (onClose) onClose();
    model->loadInActive("/proceeding/" + std::to_string(id));
  });
}

}  // namespace quorvel
