/*
 * Turns the browser model's account state into a SidebarInput, then derives everything the sidebar
 * draws as plain values: which fixed section each navigation entry falls into, whether a row is
 * selected, the to-do pill and account footer texts, and one look struct for each combination of
 * selected, muted and hover. sidebarCss walks those same combinations and writes one CSS rule per
 * state, so the style sheet is generated from the look functions rather than kept beside them. The
 * only shared state is the static section table, and no function needs another to be called first.
 */
#include "ui/model/Sidebar.h"

#include "core/BadgeCounts.h"

#include <array>
#include <cstdio>
#include <set>

#include "core/AppConfig.h"
#include "core/BrowserModel.h"
#include "ui/model/ThemeCss.h"
#include "ui/model/WorkspaceViewState.h"

namespace quorvel {

// Answers 0 when the kind has no entry in the map, so callers need not check for the key first.
long long SidebarInput::count(TodoKind kind) const {
  auto it = counts.find(kind);
  return it == counts.end() ? 0 : it->second;
}

// Takes a snapshot of the account's entries, recents and badge counts, plus the active path and
// font scale, as one value; two snapshots can be compared with the defaulted == to tell whether
// anything changed.
SidebarInput sidebarInputFrom(const BrowserModel& model, const WorkspaceViewState& view) {
  SidebarInput in;
  in.items = model.account().visibleNavItems();
  // An account with no visible entries falls back to defaultSideItems() rather than showing no
  // navigation.
  if (in.items.empty()) in.items = defaultSideItems();
  in.recents = model.account().recents.get();
  const BadgeCounts& b = model.account().badges.get();
  // All five to-do kinds are filled from the badge reply, both the large-pill and the small-pill
  // kinds.
  in.counts = {{TodoKind::overdue, b.overdue},
               {TodoKind::today, b.today},
               {TodoKind::soon, b.soon},
               {TodoKind::verify, b.verify},
               {TodoKind::hearings, b.hearings}};
  in.badgesLoaded = b.loaded;
  in.loginRequired = b.loginRequired;
  // Asking only counts while no sign-out is known: once the badge reply says login is required,
  // the footer gets the signed-out texts instead of the asking text.
  in.accountAsked = model.accountOwner().current->asking() && !b.loginRequired;
  in.selectedPath = model.activePath().get();
  in.userName = b.user;
  in.userRole = b.role;
  in.updatedAt = b.updatedAt;
  // An absent failure becomes the empty string, which SidebarInput reads as a refresh that did not
  // fail.
  in.refreshFailure = model.account().badgeFailure->value_or("");
  in.scale = view.fontScale.get();
  // These two are fixed here and do not come from the view state.
  in.scrollable = true;
  in.trafficLightPadding = 28;
  return in;
}

// ---- Sections and rows ---------------------------------------------------------------

namespace {

// One built-in section: its id, its title, and the exact paths whose entries belong to it (exact
// matches only, with no prefix matching).
struct FixedGroup {
  const char* id;
  const char* title;
  std::vector<std::string> paths;
};

// Built once on first use and then shared. The array's order is the display order of the sections,
// and no path appears in two groups, so an entry lands in at most one fixed section.
const std::array<FixedGroup, 4>& fixedGroups() {
  static const std::array<FixedGroup, 4> groups = {{
      {"work", "办案工作",
       {"/dashboard", "/workspace", "/calendar", "/cases", "/logistics", "/documents_center",
        "/recent_workspace"}},
      {"cases", "案卷与消息", {"/archived_cases", "/recycle_bin", "/notifications"}},
      {"manage", "律所管理",
       {"/manage_users", "/my_team", "/saas_overview", "/finance_dashboard", "/license", "/backup_center",
        "/firm_settings/storage"}},
      {"tools", "工具与帮助", {"/cache-manager", "/tutorial", "/import_wizard"}},
  }};
  return groups;
}

}  // namespace

// Example: the items /notifications, /dashboard and /foo give work [/dashboard], then cases
// [/notifications], then more [/foo]. The manage and tools sections are left out because nothing
// matched them.
std::vector<SidebarGroup> sidebarGroups(const std::vector<NavItem>& items) {
  std::vector<SidebarGroup> out;
  std::set<std::string> taken;
  for (const auto& g : fixedGroups()) {
    const std::set<std::string> paths(g.paths.begin(), g.paths.end());
    SidebarGroup group{g.id, g.title, {}};
    // Scans the items rather than the group's paths, so entries keep their input order within the
    // section.
    for (const auto& item : items)
      if (paths.count(item.path)) group.items.push_back(item);
    // Every fixed path is marked taken even when no item matched it; only items whose path is in
    // no fixed group fall through to "more".
    taken.insert(paths.begin(), paths.end());
    if (!group.items.empty()) out.push_back(std::move(group));
  }
  // Collects the leftovers in input order. Two items with the same path both stay; they are not
  // merged.
  SidebarGroup more{"more", "其他", {}};
  for (const auto& item : items)
    if (!taken.count(item.path)) more.items.push_back(item);
  if (!more.items.empty()) out.push_back(std::move(more));
  return out;
}

bool sidebarNavRowSelected(const std::string& rowPath, const std::string& selectedPath) {
  // Exact equality comes first, so the "/" row is still selected on "/" itself, and an empty row
  // is selected only when the selected path is empty too.
  if (rowPath == selectedPath) return true;
  // An entry without a path would otherwise be "selected" on every page.
  if (rowPath == "/" || rowPath.empty()) return false;
  // The character after the prefix must be '/', so "/cases" selects "/cases/12" but not
  // "/cases_old". The length check keeps that index in range.
  return selectedPath.size() > rowPath.size() && selectedPath.compare(0, rowPath.size(), rowPath) == 0 &&
         selectedPath[rowPath.size()] == '/';
}

NavItem sidebarRecentEntry(const RecentItem& recent) {
  // The id is written as plain decimal, so procID 42 gives "/proceeding/42".
  return NavItem{recent.title, "clock", "/proceeding/" + std::to_string(recent.procID)};
}

// ---- To-do pills ---------------------------------------------------------------------

std::optional<std::string> sidebarPillShortTitle(TodoKind kind) {
  // Only the three small-pill kinds have short titles; overdue, today and any other kind fall to
  // the default and get none.
  switch (kind) {
    case TodoKind::soon: return "3天内";
    case TodoKind::verify: return "待核实";
    case TodoKind::hearings: return "开庭";
    default: return std::nullopt;
  }
}

std::string sidebarCountText(long long value, bool loaded) {
  // Before the first badge reply loads, a dash is shown, so a zero that is not yet known is not
  // shown as a count.
  return loaded ? countText(value) : "–";
}

std::string sidebarPillTip(TodoKind kind) { return "点击查看「" + TodoKinds::title(kind) + "」"; }

// Converts the kind's 8-bit RGB accent into a LawColor; the pill looks and the generated dot and
// pill rules all take their accent from here.
LawColor todoDarkAccent(TodoKind kind) {
  const RGB8 c = TodoKinds::darkAccent(kind);
  return LawColor::rgb8(c.r, c.g, c.b);
}

// ---- Account footer ------------------------------------------------------------------

std::string sidebarInitial(const std::string& userName) {
  // An empty name gives "?" so the avatar never renders blank; otherwise the first grapheme from
  // graphemePrefix is used.
  if (userName.empty()) return "?";
  return graphemePrefix(userName, 1);
}

std::string sidebarDisplayName(const std::string& userName, bool asking) {
  // Without a name, the asking flag chooses between kAccountAskingText and the signed-out text. A
  // known name wins over asking and is clipped to kShownNameCharacters.
  if (userName.empty()) return asking ? kAccountAskingText : "未登录";
  return clippedText(userName, kShownNameCharacters);
}

std::string sidebarSubtitle(const std::string& userName, const std::string& userRole, bool asking) {
  std::string role = roleName(userRole);
  // A known role label wins even when the name is empty. Only without one do the name and the
  // asking flag decide, so asking with neither gives an empty subtitle.
  if (!role.empty()) return role;
  if (userName.empty()) return asking ? "" : "请先登录";
  return "已登录";
}

std::string sidebarVersionText() { return std::string("v") + AppConfig::kVersion; }

LawColor sidebarStatusColor(bool loginRequired) { return loginRequired ? kSidebarAmber : LawTheme::successGlow; }

// ---- Per-state looks -----------------------------------------------------------------

namespace {
constexpr LawColor kWhite = LawColor::rgb8(255, 255, 255);
constexpr LawColor kBlack = LawColor::rgb8(0, 0, 0);
}  // namespace

// Selection wins over hover: a selected row keeps its gold icon, gradient, stroke and shadow
// whether it is hovered or not. Muted changes only an unselected row at rest. For example, (false,
// true, false) gives the sidebarSection icon and the sidebarTextMuted title.
SidebarRowLook sidebarRowLook(bool selected, bool muted, bool hover) {
  SidebarRowLook l;
  if (selected) {
    l.iconColor = LawTheme::goldLight;
    // The duotone layer is stronger on the selected row: 0.24 against 0.14 for every other state.
    l.duotoneOpacity = 0.24;
  } else {
    l.iconColor = hover ? kWhite : muted ? LawTheme::sidebarSection : LawTheme::sidebarText;
    l.duotoneOpacity = 0.14;
  }
  l.titleColor = (selected || hover) ? kWhite : muted ? LawTheme::sidebarTextMuted : LawTheme::sidebarText;
  l.titleWeight = selected ? LawFontWeight::semibold : LawFontWeight::medium;
  l.gradientFill = selected;
  // A selected row's fill is clear because gradientFill makes the CSS paint sidebarActiveGradient
  // in its place.
  l.fill = selected ? LawColor::clear() : hover ? LawTheme::sidebarHover : LawColor::clear();
  l.stroke = selected ? kSidebarGoldText.opacity(0.24) : LawColor::clear();
  l.shadow = LawShadow{selected ? kBlack.opacity(0.18) : LawColor::clear(), 5, 0, 2};
  // A hovered unselected row nudges 1.5 px to the right; a selected row never moves.
  l.offsetX = (hover && !selected) ? 1.5 : 0;
  return l;
}

SidebarPillLook sidebarLargePillLook(TodoKind kind, long long value, bool hover) {
  const LawColor accent = todoDarkAccent(kind);
  const bool some = value >= 1;
  SidebarPillLook l;
  l.fill = some ? accent.opacity(hover ? 0.24 : 0.14) : kWhite.opacity(hover ? 0.11 : 0.04);
  l.strokeWidth = hover ? 1 : 0.5;
  // With no count and no hover the stroke is clear, so an empty pill at rest has no visible
  // outline.
  l.stroke = some ? accent.opacity(hover ? 0.65 : 0.28) : hover ? kWhite.opacity(0.22) : LawColor::clear();
  l.titleColor = hover ? kWhite : LawTheme::sidebarText;
  l.titleWeight = hover ? LawFontWeight::semibold : LawFontWeight::medium;
  l.countColor = some ? accent : hover ? LawTheme::sidebarText : LawTheme::sidebarSection;
  l.scale = hover ? 1.02 : 1;
  return l;
}

// Unlike the large pill, a small pill at rest has the same faint white fill and no stroke whatever
// its count. Only its count colour shows the accent until it is hovered.
SidebarPillLook sidebarSmallPillLook(TodoKind kind, long long value, bool hover) {
  const LawColor accent = todoDarkAccent(kind);
  const bool some = value >= 1;
  SidebarPillLook l;
  l.fill = hover ? (some ? accent.opacity(0.2) : kWhite.opacity(0.1)) : kWhite.opacity(0.04);
  l.strokeWidth = 0.8;
  l.stroke = hover ? (some ? accent.opacity(0.55) : kWhite.opacity(0.22)) : LawColor::clear();
  l.titleColor = hover ? kWhite : LawTheme::sidebarTextMuted;
  l.titleWeight = hover ? LawFontWeight::semibold : LawFontWeight::medium;
  l.countColor = some ? accent : hover ? kWhite : LawTheme::sidebarSection;
  l.scale = hover ? 1.03 : 1;
  return l;
}

SidebarFooterButtonLook sidebarFooterButtonLook(bool hover) {
  SidebarFooterButtonLook l;
  l.icon = hover ? LawTheme::goldLight : LawTheme::sidebarTextMuted;
  l.fill = hover ? kWhite.opacity(0.11) : LawColor::clear();
  l.stroke = hover ? LawTheme::goldBorder : LawColor::clear();
  l.scale = hover ? 1.05 : 1;
  return l;
}

// ---- Style sheet ---------------------------------------------------------------------

namespace {

// Short local names over the shared CSS helpers, so the rule strings below stay readable.
std::string num(double v) { return cssNumber(v); }
std::string px(double v) { return cssPx(v); }
// Emits the enum's underlying integer as the CSS font-weight value.
std::string weight(LawFontWeight w) { return std::to_string(static_cast<int>(w)); }
std::string rule(const std::string& selector, const std::string& body) { return cssRule(selector, body); }
// Outlines are inset shadows, so a hover's thicker line never moves the content.
std::string outline(const LawColor& c, double width) {
  return "inset 0 0 0 " + px(width) + " " + c.css();
}
// Every state rule names :hover or its negation, so the two rules of a pair never match the same
// element and neither depends on source order.
std::string hoverSel(bool hover) { return hover ? ":hover" : ":not(:hover)"; }

// Strips the theme's button styling (minimum sizes, background images, shadows, border and
// outline), so the generated fills and inset outlines are the only decoration.
const std::string kButtonReset =
    "min-height: 0; min-width: 0; background-image: none; text-shadow: none; -gtk-icon-shadow: none; "
    "border: none; outline: 0 solid transparent;";

// For one pill size, writes each kind's dot colour and then one rule set for each count-by-hover
// state. The look functions get 1 or 0 because they only test value >= 1, and the law-has-count
// class chooses between those two cases in the selector.
std::string pillRules(bool large) {
  std::string css;
  const std::string base = std::string("button.law-sidebar-pill") + (large ? ".law-large" : ".law-small");
  for (TodoKind kind : TodoKinds::allCases) {
    css += rule(".law-sidebar-pill-dot.law-kind-" + TodoKinds::rawValue(kind),
                "background-color: " + todoDarkAccent(kind).css() + ";");
    for (bool some : {false, true})
      for (bool hover : {false, true}) {
        const SidebarPillLook l = large ? sidebarLargePillLook(kind, some ? 1 : 0, hover)
                                        : sidebarSmallPillLook(kind, some ? 1 : 0, hover);
        // For example: button.law-sidebar-pill.law-large.law-kind-<raw>.law-has-count:hover.
        const std::string sel = base + ".law-kind-" + TodoKinds::rawValue(kind) +
                                (some ? ".law-has-count" : ":not(.law-has-count)") + hoverSel(hover);
        // Fill, outline and scale go on the button itself; the title and count colours go on its
        // children in the two rules after this one.
        css += rule(sel, "background-color: " + l.fill.css() + "; box-shadow: " + outline(l.stroke, l.strokeWidth) +
                             "; transform: scale(" + num(l.scale) + ");");
        css += rule(sel + " .law-sidebar-pill-title",
                    "color: " + l.titleColor.css() + "; font-weight: " + weight(l.titleWeight) + ";");
        css += rule(sel + " .law-sidebar-count", "color: " + l.countColor.css() + ";");
      }
  }
  return css;
}

}  // namespace

// Emits base rules for each part of the sidebar, followed by its generated state rules. Because
// the state rules come from the look functions, a new look field shows up in the sheet only once a
// declaration for it is added here as well.
std::string sidebarCss() {
  // One transition declaration is reused by every element whose colours or transform change on
  // hover.
  const std::string hoverT = lawTransitionCss(LawMotion::hover);
  std::string css = "/* Sidebar, generated from its looks. */\n";
  css += rule(".law-sidebar", "border-right: 1px solid " + kWhite.opacity(0.06).css() + ";");
  css += rule(".law-sidebar-brand",
              "background-image: " +
                  lawGradientCss(LawGradient::evenlySpaced({kWhite.opacity(0.04), LawColor::clear()}, LawUnit::top,
                                                           LawUnit::bottom)) +
                  "; border-bottom: 1px solid " + LawTheme::sidebarDivider.css() + ";");
  css += rule(".law-sidebar-brand-title", "color: " + kWhite.css() + "; font-weight: 700;");
  css += rule(".law-sidebar-brand-subtitle", "color: " + kSidebarGoldText.opacity(0.78).css() + "; font-weight: 500;");
  css += rule(".law-sidebar-section", "color: " + LawTheme::sidebarSection.css() +
                                          "; font-weight: 600; padding: 12px 18px 5px 18px;");
  css += rule(".law-sidebar-divider", "background-color: " + LawTheme::sidebarDivider.css() + "; min-height: 1px;");

  // Navigation rows: every combination of selected, muted and hover spelled out.
  css += rule(".law-sidebar-row", "border-radius: 7px; " + hoverT);
  css += rule(".law-sidebar-row .law-sidebar-row-title, .law-sidebar-row .law-precision-icon", hoverT);
  css += rule(".law-sidebar-row-content", "padding: 7px 11px;");
  // Eight rules, one for each combination of selected, muted and hover. Each selector names every
  // flag or its :not, so exactly one rule matches any row.
  for (bool selected : {false, true})
    for (bool muted : {false, true})
      for (bool hover : {false, true}) {
        const SidebarRowLook l = sidebarRowLook(selected, muted, hover);
        const std::string sel = std::string(".law-sidebar-row") +
                                (selected ? ".law-selected" : ":not(.law-selected)") +
                                (muted ? ".law-muted" : ":not(.law-muted)") + hoverSel(hover);
        // A selected row paints the gradient as background-image over a transparent colour; every
        // other state sets background-image to none explicitly.
        const std::string fill =
            l.gradientFill ? "background-color: transparent; background-image: " +
                                 lawGradientCss(LawTheme::sidebarActiveGradient()) + ";"
                           : "background-color: " + l.fill.css() + "; background-image: none;";
        // A row's outline is always 1 px, and it comes first in the same box-shadow list as the
        // drop shadow.
        css += rule(sel, fill + " box-shadow: " + outline(l.stroke, 1) + ", " + lawShadowCss(l.shadow) +
                             "; transform: translateX(" + px(l.offsetX) + ");");
        css += rule(sel + " .law-sidebar-row-title",
                    "color: " + l.titleColor.css() + "; font-weight: " + weight(l.titleWeight) + ";");
        css += rule(sel + " .law-precision-icon", "color: " + l.iconColor.css() + ";");
      }
  css += rule(".law-sidebar-accent", "border-radius: 1.5px; min-width: 3px; min-height: 17px; background-image: " +
                                         lawGradientCss(LawGradient::evenlySpaced(
                                             {LawTheme::goldLight, LawTheme::gold}, LawUnit::top, LawUnit::bottom)) +
                                         ";");

  // The pinned to-do card.
  css += rule(".law-sidebar-card", "background-color: " + LawTheme::sidebarCardBg.css() + "; border: 1px solid " +
                                       LawTheme::sidebarDivider.css() + "; border-radius: 8px; padding: 9px;");
  css += rule(".law-sidebar-card-title", "color: " + LawTheme::sidebarText.css() + "; font-weight: 600;");
  css += rule(".law-sidebar-card-time", "color: " + LawTheme::sidebarSection.css() + "; font-weight: 400;");
  // Pill buttons, like the retry and footer buttons below, start from kButtonReset before their
  // own looks are added.
  css += rule("button.law-sidebar-pill", kButtonReset + " " + hoverT);
  css += rule("button.law-sidebar-pill.law-large", "border-radius: 6px; padding: 5px 8px;");
  css += rule("button.law-sidebar-pill.law-small", "border-radius: 5px; padding: 4.5px 0;");
  css += rule("button.law-sidebar-pill .law-sidebar-pill-title, button.law-sidebar-pill .law-sidebar-count", hoverT);
  css += rule(".law-sidebar-count", "font-weight: 700;");
  // A failed refresh: what happened and a retry; the counts shown are the last good ones.
  css += rule(".law-sidebar-card-failure", "color: " + kSidebarAmber.css() + "; font-weight: 500;");
  css += rule("button.law-sidebar-retry", kButtonReset + " background-color: transparent; padding: 0 2px; color: " +
                                              kSidebarGoldText.css() + "; font-weight: 600;");
  css += rule("button.law-sidebar-retry:hover", "color: " + LawTheme::goldLight.css() + ";");
  // A card marked law-stale dims only its counts, not the titles, the failure text or the retry
  // button.
  css += rule(".law-sidebar-card.law-stale .law-sidebar-count", "opacity: 0.55;");
  css += rule(".law-sidebar-pill-dot", "border-radius: 3px; min-width: 6px; min-height: 6px;");
  // Both pill sizes get their own full set of per-kind state rules.
  css += pillRules(true);
  css += pillRules(false);
  // One keyboard focus ring is shared by pills, footer buttons and rows, drawn 1 px outside the
  // element.
  const std::string focusRing = "outline: 1px solid " + LawTheme::goldBorder.css() + "; outline-offset: 1px;";
  css += rule(
      "button.law-sidebar-pill:focus-visible, button.law-sidebar-footer-button:focus-visible, "
      ".law-sidebar-row:focus-visible",
      focusRing);

  // The account footer.
  css += rule(".law-sidebar-footer", "background-color: " + kBlack.opacity(0.18).css() + ";");
  css += rule(".law-sidebar-login-hint", "color: " + kSidebarAmber.css() + "; font-weight: 500;");
  css += rule(".law-sidebar-avatar", "background-color: " + LawTheme::sidebarActiveBg.css() + "; border: 1px solid " +
                                         LawTheme::goldBorder.css() + "; border-radius: 9999px;");
  // A paler gold than the brand's: that one reads at 4.45:1 on the avatar's blue, this
  // one at 7.9:1, under either theme.
  constexpr LawColor kAvatarInitial = LawColor::rgb8(245, 230, 196);
  css += rule(".law-sidebar-avatar-initial", "color: " + kAvatarInitial.css() + "; font-weight: 600;");
  // Two rules that exclude each other: amber with a glow when signed out, successGlow otherwise,
  // both taken from sidebarStatusColor.
  for (bool signedOut : {false, true}) {
    const LawColor c = sidebarStatusColor(signedOut);
    css += rule(std::string(".law-sidebar-status-dot") + (signedOut ? ".law-signed-out" : ":not(.law-signed-out)"),
                "background-color: " + c.css() + "; box-shadow: 0 0 6px " + c.opacity(0.65).css() + ";");
  }
  css += rule(".law-sidebar-status-dot", "border-radius: 3px; min-width: 6px; min-height: 6px;");
  css += rule(".law-sidebar-name", "color: " + LawTheme::sidebarTextBright.css() + "; font-weight: 600;");
  css += rule(".law-sidebar-subtitle", "color: " + LawTheme::sidebarTextMuted.css() + "; font-weight: 400;");
  css += rule(".law-sidebar-version", "color: " + LawTheme::goldLight.css() + "; background-color: " +
                                          LawTheme::goldSoft.css() + "; box-shadow: " +
                                          outline(LawTheme::gold.opacity(0.28), 0.5) +
                                          "; border-radius: 9999px; padding: 1px 5px; font-weight: 600;");
  css += rule("button.law-sidebar-footer-button",
              kButtonReset + " border-radius: 6px; padding: 0; min-width: 26px; min-height: 26px; " + hoverT);
  // The resting and hovered footer button rules, taken from sidebarFooterButtonLook, with a fixed
  // 0.8 px outline.
  for (bool hover : {false, true}) {
    const auto l = sidebarFooterButtonLook(hover);
    const std::string sel = "button.law-sidebar-footer-button" + hoverSel(hover);
    css += rule(sel, "color: " + l.icon.css() + "; background-color: " + l.fill.css() + "; box-shadow: " +
                         outline(l.stroke, 0.8) + "; transform: scale(" + num(l.scale) + ");");
  }
  return css;
}

}  // namespace quorvel
