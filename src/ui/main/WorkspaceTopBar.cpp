/*
 * Builds the workspace's top bar: a gap for the window's own buttons, the navigation buttons, a
 * separator, the tab strip with the tools beside it, a menu slot and the window controls. One
 * stylesheet, built from theme colours and the looks in TabStripRules, styles every part; the bar
 * and button constructors here install it. StripAndTools places the strip and either the full tool
 * row or a single ellipsis button whose popover lists the same tools, choosing by the width it is
 * given. WorkspaceTopBar keeps the navigation buttons and the overdue count in step with model
 * signals, and sends each tool to its hook in TopBarTools, or to a not-available alert when that
 * hook is empty.
 */
#include "ui/components/LawStyle.h"
#include "ui/main/WorkspaceTopBar.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cstdio>

#include "base/Log.h"
#include "base/LogTags.h"
#include "core/Dialogs.h"
#include "core/ShortcutText.h"
#include "ui/model/TabStripRules.h"
#include "ui/model/ThemeCss.h"
#include "ui/components/Alerts.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawPrecisionIcon.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {

namespace R = TabStripRules;

namespace {

// Formats a CSS number with at most four significant digits, dropping trailing zeros: 1.05 gives
// "1.05", 1.0 gives "1", 1.04999 gives "1.05".
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// One stylesheet line: rule(".a", "color: red;") gives ".a { color: red; }\n".
std::string rule(const std::string& selector, const std::string& body) { return selector + " { " + body + " }\n"; }

// Only colours and shadow: the border's 1px width and style come from the .law-tab-chip rule,
// whose transparent colour this border-color overrides.
std::string chipCss(const R::ChipLook& l) {
  return "background-color: " + l.fill.css() + "; border-color: " + l.border.css() +
         "; box-shadow: " + lawShadowCss(l.shadow) + ";";
}

// The hover transition string is appended to each base rule whose state changes should animate
// rather than jump.
std::string topBarCss() {
  const std::string hoverT = lawTransitionCss(LawMotion::hover);
  std::string css;
  // Bar.
  css += rule(".law-topbar", "background-color: " + LawTheme::surface.opacity(0.95).css() +
                                 "; min-height: 42px; padding: 0 10px;");
  css += rule(".law-topbar-separator",
              "background-color: " + LawTheme::border.css() + "; min-width: 1px; min-height: 16px; margin: 0 2px;");
  // No background on the scroller or its viewport, so the bar's colour shows behind the chips.
  css += rule(".law-tab-scroller, .law-tab-scroller > viewport", "background: none; border: none; box-shadow: none;");
  // Chips beyond an edge fade out into the bar there.
  const std::string bar = LawTheme::surface.css(), clear = LawTheme::surface.opacity(0).css();
  // The arrow stands on the bar's own colour (nothing of the chip beneath shows through
  // it); the chips fade out beyond that.
  css += rule(".law-tab-fade-start",
              "background-image: linear-gradient(to right, " + bar + " 0px, " + bar + " " + std::to_string(TabStrip::kFadeArrowRoom) + "px, " + clear + ");");
  // Mirrors the start fade: solid bar colour over the first kFadeArrowRoom (18) px from the
  // strip's end, then fading to transparent over the rest of the box.
  css += rule(".law-tab-fade-end",
              "background-image: linear-gradient(to left, " + bar + " 0px, " + bar + " " + std::to_string(TabStrip::kFadeArrowRoom) + "px, " + clear + ");");
  css += rule(".law-tab-fade-arrow", "color: " + LawTheme::textPrimary.css() + "; margin: 0 3px;");
  // The flat buttons that are the entries of the folded-tools popover.
  css += rule(".law-more-tools button.flat", "min-height: 24px; padding: 3px 10px; border-radius: 6px;");

  // Icon button.
  const auto idle = R::iconButtonLook(false, false), lit = R::iconButtonLook(true, false),
             off = R::iconButtonLook(false, true);
  // Reserves the 26px square that TopIconBtn also requests, with a thin border in the idle look's
  // colour.
  css += rule("button.law-top-icon",
              "min-width: 26px; min-height: 26px; padding: 0; margin: 0; border-radius: 6px; "
              "border: 0.8px solid " + idle.border.css() + "; background: none; background-color: " + idle.fill.css() +
                  "; box-shadow: none; outline: 0 solid transparent; color: " + idle.symbol.css() + "; " + hoverT);
  // Lit only while enabled, so a disabled button neither changes colour nor scales; the scale
  // factor is formatted by num.
  css += rule("button.law-top-icon:hover:not(:disabled)",
              "color: " + lit.symbol.css() + "; background-color: " + lit.fill.css() +
                  "; border-color: " + lit.border.css() + "; transform: scale(" + num(lit.scale) + ");");
  css += rule("button.law-top-icon:disabled", "color: " + off.symbol.css() + "; background-color: " + off.fill.css() +
                                                  "; border-color: " + off.border.css() + ";");
  // A ring only for keyboard focus; the buttons also refuse focus on click, so a click leaves no
  // ring.
  css += rule("button.law-top-icon:focus-visible, button.law-top-capsule:focus-visible",
              "outline: 2px solid " + LawTheme::primary.opacity(0.42).css() + "; outline-offset: 1px;");

  // Capsule button.
  const auto cap = R::capsuleLook(false), capHover = R::capsuleLook(true);
  // The capsule's own padding and shadow; text and icons inside take the primary colour unless a
  // later rule overrides it.
  css += rule("button.law-top-capsule",
              "min-height: 0; min-width: 0; padding: 4.5px 8.5px; margin: 0; border-radius: 6px; border: 1px solid " +
                  cap.border.css() + "; background: none; background-color: " + cap.fill.css() +
                  "; box-shadow: " + lawShadowCss(cap.shadow) + "; outline: 0 solid transparent; color: " +
                  LawTheme::primary.css() + "; " + hoverT);
  css += rule("button.law-top-capsule:hover", "background-color: " + capHover.fill.css() + "; border-color: " +
                                                  capHover.border.css() + "; box-shadow: " +
                                                  lawShadowCss(capHover.shadow) + ";");
  // The search capsule reads in secondary text colour, set apart from the other capsules.
  css += rule("button.law-top-capsule.law-search", "color: " + LawTheme::textSecondary.css() + ";");
  css += rule(".law-top-capsule-text", "font-size: 11.5px; font-weight: 500;");
  css += rule(".law-search .law-top-capsule-text", "font-weight: 400;");
  // Key names in the interface's own face: a monospace one draws O and 0 alike.
  css += rule(".law-keycap", "font-size: 10px; font-weight: 600; padding: 1px 4px; "
                             "border-radius: 3px; background-color: " + LawTheme::canvasBg.css() + ";");
  // Tabular figures keep every digit the same width as the count changes; the 9999px radius rounds
  // the ends fully whatever the pill's width.
  css += rule(".law-count-pill", "font-size: 10px; font-weight: 700; font-feature-settings: \"tnum\"; color: " +
                                     LawColor::rgb8(255, 255, 255).css() + "; background-color: " +
                                     LawTheme::danger.css() + "; border-radius: 9999px; padding: 0.5px 5px;");
  // A 6px circle whose colour comes only from its success or warning class, which refreshToolState
  // swaps.
  css += rule(".law-dot", "min-width: 6px; min-height: 6px; border-radius: 9999px;");
  css += rule(".law-dot.law-dot-success", "background-color: " + LawTheme::success.css() + ";");
  css += rule(".law-dot.law-dot-warning", "background-color: " + LawTheme::warning.css() + ";");

  // Tab chip.
  const auto chip = R::chipLook(false, false), chipHover = R::chipLook(false, true), chipActive = R::chipLook(true, false);
  // The 1px transparent border keeps the chip's size fixed; chipCss then colours it per state.
  css += rule(".law-tab-chip", "border-radius: 6px; border: 1px solid transparent; " + chipCss(chip) + " " + hoverT);
  css += rule(".law-tab-chip:hover", chipCss(chipHover));
  // Listing .law-active:hover too keeps the active look under the pointer instead of the hover
  // look.
  css += rule(".law-tab-chip.law-active, .law-tab-chip.law-active:hover", chipCss(chipActive));
  css += rule(".law-tab-row", "padding: 4px 8px;");
  // Title colour per state; the active title is also bolder.
  css += rule(".law-tab-title", "font-size: 12px; font-weight: 400; color: " + chip.title.css() + ";");
  css += rule(".law-tab-chip:hover .law-tab-title", "color: " + chipHover.title.css() + ";");
  css += rule(".law-tab-chip.law-active .law-tab-title",
              "color: " + chipActive.title.css() + "; font-weight: 600;");
  css += rule(".law-tab-icon", "color: " + chip.iconColor.css() + ";");
  css += rule(".law-tab-chip:hover .law-tab-icon", "color: " + chipHover.iconColor.css() + ";");
  css += rule(".law-tab-chip.law-active .law-tab-icon", "color: " + chipActive.iconColor.css() + ";");
  css += rule(".law-tab-moon", "color: " + LawTheme::textMuted.css() + ";");
  css += rule(".law-tab-glyph spinner", "color: " + LawTheme::textSecondary.css() + ";");
  // A 2px line in the primary colour, inset 6px from each side of the chip.
  css += rule(".law-tab-activebar", "background-color: " + LawTheme::primary.css() +
                                        "; border-radius: 1px; min-height: 2px; margin: 0 6px;");
  // The close glyph: shown on the active chip and under the pointer.
  css += rule("button.law-tab-close", "min-width: 16px; min-height: 16px; padding: 0; margin: 0; border: none; "
                                      "border-radius: 9999px; background: none; background-color: transparent; "
                                      "box-shadow: none; color: transparent; " + hoverT);
  // Only the colour changes between states, so the glyph appears without the button's size
  // changing.
  css += rule(".law-tab-chip:hover button.law-tab-close, .law-tab-chip.law-active button.law-tab-close",
              "color: " + LawTheme::textSecondary.css() + ";");
  // Over the end of an inactive chip's title while the pointer is on it: opaque.
  css += rule(".law-tab-chip:hover button.law-tab-close", "background-color: " + LawTheme::borderLight.css() + ";");
  // The button's own hover, the more specific rule, replaces the chip-hover colours with the
  // danger pair.
  css += rule(".law-tab-chip button.law-tab-close:hover",
              "color: " + LawTheme::dangerText.css() + "; background-color: " + LawTheme::dangerSoft.css() + ";");
  // The caller installs this string as one sheet.
  return css;
}

// The widget a symbol is drawn with: our line icon, else the freedesktop icon.
Gtk::Widget* makeSymbol(const std::string& symbol, double size) {
  // glyph.kind is set when the symbol has its own line icon; otherwise the theme icon named
  // iconName is used.
  auto glyph = R::symbolGlyph(symbol);
  if (glyph.kind) {
    // The line icon gets one pixel more than asked: size 14 draws at 15.
    auto* icon = Gtk::make_managed<LawPrecisionIcon>(*glyph.kind, size + 1);
    return icon;
  }
  // A managed widget: whichever container the caller appends it to owns it.
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(glyph.iconName);
  // The pixel size is the requested size cut to an int.
  image->set_pixel_size(static_cast<int>(size));
  image->set_halign(Gtk::Align::CENTER);
  image->set_valign(Gtk::Align::CENTER);
  hideDecoration(*image);
  return image;
}

// A managed label with a single CSS class, owned by the container it is appended to.
Gtk::Label* makeText(const std::string& text, const char* cssClass) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->add_css_class(cssClass);
  return l;
}

}  // namespace

// Every bar and button constructor here calls this; the normal and high-contrast sheets are given
// the same "top-bar" key.
void installTopBarStyle() {
  addDisplayCssOnce("top-bar", topBarCss, 1);
  // White on the signal red reads at 4.8:1: under high contrast the red is the deeper one.
  addHighContrastCssOnce(
      "top-bar", [] { return rule(".law-count-pill", "background-color: " + lawHighContrastCss(LawTheme::danger.css()) + ";"); },
      2);
}

// ---- TopIconBtn ---------------------------------------------------------------------

TopIconBtn::TopIconBtn(const std::string& symbol, const std::string& tip, std::function<void()> action,
                       bool disabled)
    : symbol_(symbol), action_(std::move(action)) {
  // The style is installed before the class is added, so the button never appears unstyled.
  installTopBarStyle();
  add_css_class("law-top-icon");
  set_has_frame(false);
  set_focus_on_click(false);
  set_valign(Gtk::Align::CENTER);
  // Matches the 26px minimum in the button.law-top-icon rule.
  set_size_request(26, 26);
  // Symbols draw at 14px (15 for a line icon).
  set_child(*makeSymbol(symbol, 14));
  setTip(tip);
  // Disabled state sets sensitivity and the hand cursor together.
  setDisabled(disabled);
  // An empty action makes a click do nothing.
  signal_clicked().connect([this] {
    if (action_) action_();
  });
}

// The hand cursor follows sensitivity, so a disabled button shows the plain pointer.
void TopIconBtn::setDisabled(bool disabled) {
  set_sensitive(!disabled);
  lawHandCursor(*this, !disabled);
}

// The tip names the control after linuxShortcutText rewrites its shortcut symbols.
void TopIconBtn::setTip(const std::string& tip) { nameIconControl(*this, linuxShortcutText(tip)); }

// ---- TopCapsuleBtn ------------------------------------------------------------------

TopCapsuleBtn::TopCapsuleBtn(const std::string& tip, std::function<void()> action)
    : label_(Gtk::Orientation::HORIZONTAL, 4), action_(std::move(action)) {
  // label_ is a horizontal box with 4px spacing; callers fill it through label() with icons and
  // text.
  installTopBarStyle();
  add_css_class("law-top-capsule");
  set_has_frame(false);
  set_focus_on_click(false);
  set_valign(Gtk::Align::CENTER);
  label_.set_valign(Gtk::Align::CENTER);
  set_child(label_);
  nameIconControl(*this, linuxShortcutText(tip));
  lawHandCursor(*this);
  signal_clicked().connect([this] {
    if (action_) action_();
  });
}

// ---- StripAndTools -------------------------------------------------------------------

namespace {
// Space between strip and tools, counted the same way in measure and in size allocation.
constexpr int kStripToolsGap = 8;

// Natural width with no height limit; minimum and both baselines are scratch values and are
// discarded.
int naturalWidth(const Gtk::Widget& w) {
  int minimum = 0, natural = 0, baseline = 0;
  w.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, baseline);
  return natural;
}
}  // namespace

// The three children are parented directly; the folded tools start undrawn, though still measured,
// until size allocation picks them.
StripAndTools::StripAndTools(TabStrip& strip, Gtk::Widget& tools, Gtk::Widget& folded)
    : Glib::ObjectBase("QuorvelStripAndTools"), strip_(strip), tools_(tools), foldedTools_(folded) {
  // Said as one group by screen readers, not by its widget type.
  setAccessibleRole(*this, GTK_ACCESSIBLE_ROLE_GROUP);
  setAccessibleLabel(*this, "标签与工具");
  strip_.set_parent(*this);
  tools_.set_parent(*this);
  foldedTools_.set_parent(*this);
  foldedTools_.set_child_visible(false);
}

// Unparents each child so the strip and tool groups, which belong to the bar, outlive this widget.
StripAndTools::~StripAndTools() {
  strip_.unparent();
  tools_.unparent();
  foldedTools_.unparent();
}

// Width never depends on height, so each child is measured with no size limit.
Gtk::SizeRequestMode StripAndTools::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

// Each child is measured unconstrained; the height is the tallest of all three, the hidden group
// included.
void StripAndTools::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  int sMin = 0, sNat = 0, tMin = 0, tNat = 0, fMin = 0, fNat = 0, b = 0;
  strip_.measure(orientation, -1, sMin, sNat, b, b);
  tools_.measure(orientation, -1, tMin, tNat, b, b);
  foldedTools_.measure(orientation, -1, fMin, fNat, b, b);
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = std::max({sMin, tMin, fMin});
    natural = std::max({sNat, tNat, fNat});
    return;
  }
  // At the least, the strip at its smallest beside the folded tools.
  minimum = sMin + kStripToolsGap + fNat;
  // The natural width assumes the full tool row, not the folded one.
  natural = sNat + kStripToolsGap + tNat;
}

void StripAndTools::size_allocate_vfunc(int width, int height, int baseline) {
  int sMin = 0, sNat = 0, b = 0;
  strip_.measure(Gtk::Orientation::HORIZONTAL, -1, sMin, sNat, b, b);
  // The width for kComfortableChips chips, clamped into the strip's range; the max keeps the upper
  // bound from falling below sMin.
  const int wanted = std::clamp(strip_.widthFor(kComfortableChips), sMin, std::max(sMin, sNat));
  const int toolsWidth = naturalWidth(tools_);
  // Folds when the full tools would leave the strip less than that: width 900, tools 500, wanted
  // 420 gives 900 − 8 − 500 = 392 < 420, so folded.
  folded_ = width - kStripToolsGap - toolsWidth < wanted;
  Gtk::Widget& shown = folded_ ? foldedTools_ : tools_;
  Gtk::Widget& hidden = folded_ ? tools_ : foldedTools_;
  const int shownWidth = folded_ ? naturalWidth(foldedTools_) : toolsWidth;
  // The strip never grows past its natural width, so any slack lies between the strip and the
  // tools.
  const int stripWidth = std::clamp(width - kStripToolsGap - shownWidth, sMin, std::max(sMin, sNat));
  // Exactly one group is drawn after each allocation.
  hidden.set_child_visible(false);
  shown.set_child_visible(true);
  // A screen reader reads only the group drawn: the other is still "visible" to it.
  if (readFolded_ != folded_) {
    // readFolded_ holds the last state told to accessibility, so the two updates are sent only
    // when folding changes.
    readFolded_ = folded_;
    gtk_accessible_update_state(GTK_ACCESSIBLE(hidden.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    gtk_accessible_update_state(GTK_ACCESSIBLE(shown.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, FALSE, -1);
  }
  strip_.size_allocate(Gtk::Allocation(0, 0, stripWidth, height), baseline);
  // Tools sit at the right edge but never over the strip: width 900, folded 40, strip 700 gives x
  // = max(860, 708) = 860.
  shown.size_allocate(Gtk::Allocation(std::max(width - shownWidth, stripWidth + kStripToolsGap), 0, shownWidth, height),
                      baseline);
}

// ---- WorkspaceTopBar ----------------------------------------------------------------

WorkspaceTopBar::WorkspaceTopBar(std::shared_ptr<BrowserModel> model, std::shared_ptr<WorkspaceViewState> view,
                                 TopBarTools tools)
    : model_(std::move(model)),
      view_(std::move(view)),
      tools_(std::move(tools)),
      row_(Gtk::Orientation::HORIZONTAL, 6),
      nav_(Gtk::Orientation::HORIZONTAL, 2),
      toolGroup_(Gtk::Orientation::HORIZONTAL, 6),
      controls_(Gtk::PackType::END) {
  // Style before any child is built.
  installTopBarStyle();
  row_.add_css_class("law-topbar");
  // Matches the 42px minimum height in the .law-topbar rule.
  row_.set_size_request(-1, 42);

  // Keeps the window's own buttons clear of ours while the sidebar is hidden.
  gap_.set_size_request(70, 1);
  // The gap comes first in the row; setSidebarShown(true) below hides it at start.
  row_.append(gap_);

  // The navigation actions lock the model on each click, so they do nothing once it is gone.
  std::weak_ptr<BrowserModel> weak = model_;
  // Flips the shown state, then tells listeners the new value.
  sidebar_ = std::make_unique<TopIconBtn>("sidebar.left", R::sidebarToggleTip(true), [this] {
    setSidebarShown(!sidebarShown_);
    sidebarToggled_.emit(sidebarShown_);
  });
  back_ = std::make_unique<TopIconBtn>("chevron.left", "后退 ⌘[", [weak] {
    if (auto m = weak.lock()) m->goBack();
  });
  forward_ = std::make_unique<TopIconBtn>("chevron.right", "前进 ⌘]", [weak] {
    if (auto m = weak.lock()) m->goForward();
  });
  reload_ = std::make_unique<TopIconBtn>("arrow.clockwise", "重新加载 ⌘R", [weak] {
    if (auto m = weak.lock()) m->reload();
  });
  // Sidebar, back, forward, reload, in that order; the destructor removes the same four.
  for (auto* b : {sidebar_.get(), back_.get(), forward_.get(), reload_.get()}) nav_.append(*b);
  nav_.set_valign(Gtk::Align::CENTER);
  row_.append(nav_);

  separator_.add_css_class("law-topbar-separator");
  separator_.set_valign(Gtk::Align::CENTER);
  row_.append(separator_);

  // The strip and both tool groups must be built before StripAndTools parents them.
  strip_ = std::make_unique<TabStrip>(model_);
  buildTools();
  toolGroup_.set_valign(Gtk::Align::CENTER);
  buildFoldedTools();
  middle_ = std::make_unique<StripAndTools>(*strip_, toolGroup_, foldedTools_);
  middle_->set_hexpand(true);
  row_.append(*middle_);
  menuSlot_.set_valign(Gtk::Align::CENTER);
  menuSlot_.set_margin_start(6);
  row_.append(menuSlot_);

  controls_.set_valign(Gtk::Align::CENTER);
  row_.append(controls_);
  set_child(row_);

  // Scoped connections; the destructor clears them first, so no callback reaches a bar that is
  // half destroyed.
  connections_.emplace_back(model_->activeCanGoBack().changed().connect([this] { syncNavigation(); }));
  connections_.emplace_back(model_->activeCanGoForward().changed().connect([this] { syncNavigation(); }));
  connections_.emplace_back(model_->account().badges.changed().connect([this] { syncOverdue(); }));
  // Run by hand once so the first state shows before any change signal.
  setSidebarShown(true);
  syncNavigation();
  syncOverdue();
  refreshToolState();
}

// Teardown order: disconnect, take each button out of its container before its unique_ptr frees
// it, drop middle_ so it unparents children that still exist, and unparent the popover before
// more_ is destroyed.
WorkspaceTopBar::~WorkspaceTopBar() {
  connections_.clear();
  for (auto* b : {sidebar_.get(), back_.get(), forward_.get(), reload_.get()}) nav_.remove(*b);
  row_.remove(*middle_);
  middle_.reset();
  moreMenu_.unparent();
  foldedTools_.remove(*more_);
  for (Gtk::Widget* b : std::initializer_list<Gtk::Widget*>{search_.get(), todo_.get(), calendar_.get(), volume_.get(),
                                                            archive_.get(), ocr_.get(), lock_.get()})
    toolGroup_.remove(*b);
}

void WorkspaceTopBar::buildTools() {
  std::weak_ptr<BrowserModel> weak = model_;

  // Search capsule: magnifier, prompt text and the shortcut keycap.
  search_ = std::make_unique<TopCapsuleBtn>("全局搜索 ⌘K", [this] { openToolWindow(view_->showPalette, "全局搜索"); });
  search_->add_css_class("law-search");
  search_->label().set_spacing(5);
  search_->label().append(*makeSymbol("magnifyingglass", 12));
  search_->label().append(*makeText("搜索案件 / 功能", "law-top-capsule-text"));
  search_->label().append(*makeText(linuxShortcutText("⌘K"), "law-keycap"));

  // The pill after the text shows the overdue count; syncOverdue sets its text and visibility.
  todo_ = std::make_unique<TopCapsuleBtn>("我的待办 ⌘⇧D", [this] { openToolWindow(view_->showTodo, "我的待办与开庭预警"); });
  todo_->label().append(*makeSymbol("checklist", 12));
  todo_->label().append(*makeText("待办", "law-top-capsule-text"));
  pill_.add_css_class("law-count-pill");
  pill_.set_valign(Gtk::Align::CENTER);
  todo_->label().append(pill_);

  // Both the dot and the calendar glyph are appended; refreshToolState shows one at a time.
  calendar_ = std::make_unique<TopCapsuleBtn>("桌面交互日历 ⌘⇧C（可贴桌面 / 置顶 / 点进案件）", [this] { toggleCalendar(); });
  calendarDot_.add_css_class("law-dot");
  calendarDot_.add_css_class("law-dot-success");
  calendarDot_.set_valign(Gtk::Align::CENTER);
  calendar_->label().append(calendarDot_);
  // A raw pointer to the managed glyph, which the capsule's label box owns.
  calendarGlyph_ = makeSymbol("calendar", 12);
  calendar_->label().append(*calendarGlyph_);
  calendar_->label().append(*makeText("桌面日历", "law-top-capsule-text"));

  volume_ = std::make_unique<TopCapsuleBtn>("本地卷宗镜像 ⌘⇧M", [this] { openToolWindow(view_->showMirror, "本地卷宗与离线镜像"); });
  // Its colour class is set only by refreshToolState.
  volumeDot_.add_css_class("law-dot");
  volumeDot_.set_valign(Gtk::Align::CENTER);
  volume_->label().append(volumeDot_);
  volume_->label().append(*makeText("卷宗", "law-top-capsule-text"));

  archive_ = std::make_unique<TopIconBtn>("tray.and.arrow.up", "快速归档 / 扫描导入 ⌘⇧U", [this] { openQuickArchive(); });
  ocr_ = std::make_unique<TopIconBtn>("text.viewfinder", "屏幕框选 OCR ⌥⇧O", [this] { recognize(); });
  lock_ = std::make_unique<TopIconBtn>("lock", "隐私锁屏 ⌘⌃L", [this] { lock(); });

  // This order is the row's order; the destructor removes the same list.
  for (Gtk::Widget* b : std::initializer_list<Gtk::Widget*>{search_.get(), todo_.get(), calendar_.get(), volume_.get(),
                                                            archive_.get(), ocr_.get(), lock_.get()})
    toolGroup_.append(*b);
}

void WorkspaceTopBar::buildFoldedTools() {
  // The same tools, as menu entries: a title and the key that reaches it.
  struct Entry {
    const char* symbol;
    const char* title;
    const char* keys;
    std::function<void()> run;
  };
  // The same seven actions, in the row's order; the volume entry alone uses a folder symbol.
  const Entry entries[] = {
      {"magnifyingglass", "全局搜索", "⌘K", [this] { openToolWindow(view_->showPalette, "全局搜索"); }},
      {"checklist", "我的待办", "⌘⇧D", [this] { openToolWindow(view_->showTodo, "我的待办与开庭预警"); }},
      {"calendar", "桌面交互日历", "⌘⇧C", [this] { toggleCalendar(); }},
      {"folder.fill", "本地卷宗镜像", "⌘⇧M", [this] { openToolWindow(view_->showMirror, "本地卷宗与离线镜像"); }},
      {"tray.and.arrow.up", "快速归档 / 扫描导入", "⌘⇧U", [this] { openQuickArchive(); }},
      {"text.viewfinder", "屏幕框选 OCR", "⌥⇧O", [this] { recognize(); }},
      {"lock", "隐私锁屏", "⌘⌃L", [this] { lock(); }},
  };
  moreList_.set_orientation(Gtk::Orientation::VERTICAL);
  moreList_.add_css_class("law-more-tools");
  moreList_.set_margin(4);
  for (const auto& e : entries) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->append(*makeSymbol(e.symbol, 13));
    auto* title = makeText(e.title, "law-more-tools-title");
    title->set_xalign(0);
    title->set_hexpand(true);
    row->append(*title);
    // Only the to-do row carries a count.
    if (std::string(e.symbol) == "checklist") {
      // The overdue count, as on the to-do button.
      auto* count = Gtk::make_managed<Gtk::Label>();
      count->add_css_class("law-count-pill");
      count->set_valign(Gtk::Align::CENTER);
      count->set_visible(false);
      row->append(*count);
      // Label and visibility follow pill_ through its property signals, so syncOverdue need only
      // update pill_ and foldedPill_.
      connections_.emplace_back(pill_.property_label().signal_changed().connect([this, count] {
        count->set_text(pill_.get_text());
      }));
      connections_.emplace_back(pill_.property_visible().signal_changed().connect([this, count] {
        count->set_visible(pill_.get_visible());
      }));
    }
    auto* keys = Gtk::make_managed<Gtk::Label>(linuxShortcutText(e.keys));
    keys->add_css_class("dim-label");
    keys->set_margin_start(16);
    row->append(*keys);
    button->set_child(*row);
    setAccessibleLabel(*button, e.title);
    // The index is taken before the push, so button i runs foldedToolList_[i]: the third button
    // gets 2.
    const size_t index = foldedToolList_.size();
    button->signal_clicked().connect([this, index] { chooseFoldedTool(index); });
    moreList_.append(*button);
    // Title and action kept for toolMenuTitles and chooseFoldedTool.
    foldedToolList_.push_back({e.title, e.run});
  }
  moreMenu_.set_child(moreList_);
  moreMenu_.set_has_arrow(false);
  // The ellipsis button only opens the popover.
  more_ = std::make_unique<TopIconBtn>("ellipsis", "更多工具", [this] { moreMenu_.popup(); });
  // Parented to more_, so the popover opens against it; the destructor unparents it before more_
  // goes.
  moreMenu_.set_parent(*more_);
  foldedPill_.add_css_class("law-count-pill");
  foldedPill_.set_valign(Gtk::Align::CENTER);
  foldedTools_.set_spacing(2);
  foldedTools_.set_valign(Gtk::Align::CENTER);
  foldedTools_.append(*more_);
  // Beside the ellipsis, the overdue count stays visible while the tools are folded.
  foldedTools_.append(foldedPill_);
}

// Titles in the popover's order.
std::vector<std::string> WorkspaceTopBar::toolMenuTitles() const {
  std::vector<std::string> titles;
  for (const auto& t : foldedToolList_) titles.push_back(t.title);
  return titles;
}

// Out-of-range indices are ignored; otherwise the popover closes first, then the entry's action
// runs.
void WorkspaceTopBar::chooseFoldedTool(size_t index) {
  if (index >= foldedToolList_.size()) return;
  moreMenu_.popdown();
  foldedToolList_[index].run();
}

// The tip follows the state; the gap shows only while the sidebar is hidden.
void WorkspaceTopBar::setSidebarShown(bool shown) {
  sidebarShown_ = shown;
  sidebar_->setTip(R::sidebarToggleTip(shown));
  gap_.set_visible(!shown);
}

void WorkspaceTopBar::syncNavigation() {
  // Each button is disabled while the active tab cannot move that way.
  back_->setDisabled(!model_->activeCanGoBack().get());
  forward_->setDisabled(!model_->activeCanGoForward().get());
}

void WorkspaceTopBar::syncOverdue() {
  // An empty optional hides both pills; a hidden pill keeps its old text.
  auto text = R::overduePillText(model_->account().badges->overdue);
  pill_.set_visible(text.has_value());
  if (text) pill_.set_text(*text);
  foldedPill_.set_visible(text.has_value());
  if (text) foldedPill_.set_text(*text);
}

void WorkspaceTopBar::refreshToolState() {
  // An empty hook counts as false; the dot shows when the calendar is shown, the glyph otherwise.
  const bool calendarShown = tools_.desktopCalendarVisible && tools_.desktopCalendarVisible();
  calendarDot_.set_visible(calendarShown);
  calendarGlyph_->set_visible(!calendarShown);
  const bool mounted = tools_.volumeMounted && tools_.volumeMounted();
  // Removing one class and adding the other leaves exactly one: mounted gives success, unmounted
  // gives warning.
  volumeDot_.remove_css_class(mounted ? "law-dot-warning" : "law-dot-success");
  volumeDot_.add_css_class(mounted ? "law-dot-success" : "law-dot-warning");
}

void WorkspaceTopBar::openToolWindow(Published<bool>& flag, const std::string& name) {
  // The flag is set whether or not anyone observes it.
  flag.set(true);
  // The root view opens the window when it observes the flag; without it, nobody does.
  if (flag.changed().empty()) notAvailable(name + "暂不可用", "「" + name + "」窗口还没有在这个版本中提供。");
}

// The configured dialogs when present, else loggedAlerts_, with a single button.
void WorkspaceTopBar::notAvailable(const std::string& title, const std::string& text) {
  (tools_.dialogs ? *tools_.dialogs : loggedAlerts_).alertOver(alertOwner(*this), title, text, {"好"}, {});
}

void WorkspaceTopBar::toggleCalendar() {
  // Both queries count as false when their hooks are empty.
  const bool hasWindow = tools_.desktopCalendarHasWindow && tools_.desktopCalendarHasWindow();
  // desktopCalendarSeen, when given, decides visibility ahead of desktopCalendarVisible.
  const bool visible = tools_.desktopCalendarSeen ? tools_.desktopCalendarSeen()
                                                  : tools_.desktopCalendarVisible && tools_.desktopCalendarVisible();
  // The hide path with no hide hook does nothing; only the show path falls back to the alert.
  if (R::calendarToggle(hasWindow, visible) == R::CalendarToggle::hide) {
    if (tools_.hideDesktopCalendar) tools_.hideDesktopCalendar();
  } else if (tools_.showDesktopCalendar) {
    tools_.showDesktopCalendar();
  } else {
    notAvailable("桌面日历暂不可用", "桌面交互日历还没有在这个版本中提供。");
  }
  // The dot and glyph are refreshed after every toggle, whichever path ran.
  refreshToolState();
}

void WorkspaceTopBar::openQuickArchive() {
  // The hook's arguments are fixed here; the alert appears only when the hook is empty.
  if (tools_.openQuickArchive) {
    tools_.openQuickArchive({}, "拖拽文件或扫描文稿直传卷宗", false);
    return;
  }
  notAvailable("快速归档暂不可用", "快速归档窗口还没有在这个版本中提供。");
}

void WorkspaceTopBar::recognize() {
  // With no capture hook, an alert explains instead.
  if (tools_.captureAndAnalyze) {
    tools_.captureAndAnalyze();
    return;
  }
  notAvailable("屏幕框选 OCR 暂不可用", "屏幕框选识别还没有在这个版本中提供。");
}

void WorkspaceTopBar::lock() {
  // With no lock hook, the alert also says the workspace stays unlocked.
  if (tools_.lockWorkspace) {
    tools_.lockWorkspace();
    return;
  }
  notAvailable("隐私锁屏暂不可用", "隐私锁屏还没有在这个版本中提供，工作区没有锁定。");
}

}  // namespace quorvel
