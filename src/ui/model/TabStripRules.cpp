/*
 * Decides, from plain values, what each tab chip and the strip's buttons show and do. This covers
 * the chip's glyph and title, a short case-number text, its tooltip, copyable link and context
 * menu, the drag payload and how it is parsed on drop, the colours of chips, icon buttons and the
 * capsule, and which Ctrl keys act on tabs. Every function is stateless, so the view calls
 * whichever it needs in any order. dragPayload and parseDroppedTabID share one uppercase form, so
 * an id that leaves a chip compares the same way when it comes back.
 */
#include "ui/model/TabStripRules.h"

#include "core/BadgeCounts.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quorvel::TabStripRules {

namespace {
// The chip's hover fill and the capsule's hover fill are fixed sRGB tints of the
// canvas, not palette entries; the shadows are slate at low opacity.
constexpr LawColor kChipHoverFill = LawColor::rgb8(238, 242, 247);
constexpr LawColor kCapsuleHoverFill = LawColor::rgb8(241, 245, 250);
constexpr LawColor kShadowSlate = LawColor::rgb8(15, 23, 42);

// Casts to unsigned char first, because passing a negative char, such as a byte of UTF-8 text, to
// isxdigit is undefined behaviour.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

ChipGlyph chipGlyph(bool isLoading, bool hasWebView) {
  // Loading takes priority: a loading tab shows the spinner even when it has no web view.
  if (isLoading) return ChipGlyph::spinner;
  if (!hasWebView) return ChipGlyph::moon;
  return ChipGlyph::pathIcon;
}

std::string chipTitle(const std::string& title) { return title.empty() ? "新标签" : title; }

// Recognises a title that starts with a bracketed four-digit year (full- or half-width brackets)
// followed by a case number. It returns the title from the case type onward, plus the part from
// the case type through "号". Any title that breaks the pattern comes back as the plain chip title
// with an empty short part.
ChipText chipText(const std::string& title) {
  ChipText plain{chipTitle(title), {}};
  std::string_view rest = title;
  // Consumes `what` only when rest starts with it; on a mismatch rest is left unchanged.
  auto take = [&rest](std::string_view what) {
    if (rest.substr(0, what.size()) != what) return false;
    rest.remove_prefix(what.size());
    return true;
  };
  auto isDigit = [&rest] { return !rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front())); };
  // One UTF-8 character that is not ASCII (a Han character here).
  auto takeWide = [&rest] {
    // A lead byte below 0xC0 is ASCII or a continuation byte and is refused, and so is "号".
    // Otherwise the lead byte gives the length (4, 3 or 2), clipped to what is left.
    const unsigned char c = rest.empty() ? 0 : static_cast<unsigned char>(rest.front());
    if (c < 0xC0 || rest.substr(0, 3) == "号") return false;
    rest.remove_prefix(std::min<size_t>(c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2, rest.size()));
    return true;
  };
  if (!take("（") && !take("(")) return plain;
  // Exactly four ASCII digits, such as 2023.
  for (int i = 0; i < 4; ++i) {
    if (!isDigit()) return plain;
    rest.remove_prefix(1);
  }
  if (!take("）") && !take(")")) return plain;
  // The court: one character and its number ("京0105", "京03").
  if (!takeWide() || !isDigit()) return plain;
  while (isDigit()) rest.remove_prefix(1);
  // The case type ("民初", "执") and the serial number through "号".
  const size_t typeAt = title.size() - rest.size();
  int typeLength = 0;
  while (typeLength < 6 && takeWide()) ++typeLength;
  if (typeLength == 0 || !isDigit()) return plain;
  while (isDigit()) rest.remove_prefix(1);
  if (!take("号")) return plain;
  const size_t end = title.size() - rest.size();
  // Trace for "（2023）京0105民初123号 判决": the year and the closing bracket are taken, then 京 and 0105.
  // typeAt points at 民, the type is 民初 and the serial is 123 through 号. The result is the text
  // from 民 to the end, plus "民初123号".
  return ChipText{title.substr(typeAt), title.substr(typeAt, end - typeAt)};
}

std::string chipTooltip(const std::optional<std::string>& liveURL, const std::string& title) {
  // An empty live URL counts as absent, so the tooltip falls back to the title.
  if (liveURL && !liveURL->empty()) return *liveURL;
  return title;
}

std::optional<std::string> linkToCopy(const std::optional<std::string>& liveURL,
                                      const std::optional<std::string>& hibernatedURL) {
  // The live URL comes first, then the hibernated one. Empty strings count as absent, so there is
  // nothing to copy only when both are missing or empty.
  if (liveURL && !liveURL->empty()) return liveURL;
  if (hibernatedURL && !hibernatedURL->empty()) return hibernatedURL;
  return std::nullopt;
}

std::vector<ChipMenuItem> chipMenu(bool isActive) {
  std::vector<ChipMenuItem> items = {
      {ChipMenuAction::close, "关闭标签"},
      {ChipMenuAction::closeOthers, "关闭其他标签"},
      {ChipMenuAction::closeToRight, "关闭右侧标签"},
      {ChipMenuAction::copyLink, "复制链接", true},
  };
  // Hibernating is offered only for tabs that are not active.
  if (!isActive) items.push_back({ChipMenuAction::hibernate, "休眠这个标签"});
  return items;
}

std::string dragPayload(const std::string& tabID) {
  std::string s = tabID;
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::optional<std::string> parseDroppedTabID(const std::vector<std::string>& dropped) {
  if (dropped.empty()) return std::nullopt;
  const std::string& s = dropped.front();
  // Only the first dropped string counts. It must be exactly 36 characters, with dashes at 8, 13,
  // 18 and 23 and hex digits everywhere else.
  if (s.size() != 36) return std::nullopt;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isHex(s[i])) return std::nullopt;
  }
  // Returned uppercased through dragPayload, so a lowercase id matches the payload of a chip.
  return dragPayload(s);
}

ChipLook chipLook(bool active, bool hover) {
  ChipLook l;
  // Active wins over hover in every field; only an inactive chip shows the hover tints.
  l.fill = active ? LawTheme::surface : hover ? kChipHoverFill : LawColor::clear();
  l.border = active ? LawTheme::border : hover ? LawTheme::borderLight : LawColor::clear();
  l.title = active || hover ? LawTheme::textPrimary : LawTheme::textSecondary;
  l.iconColor = active ? LawTheme::primary : hover ? LawTheme::textPrimary : LawTheme::textTertiary;
  l.iconDuotone = active ? 0.18 : 0.1;
  l.titleWeight = active ? LawFontWeight::semibold : LawFontWeight::regular;
  l.shadow = active ? LawShadow{kShadowSlate.opacity(0.05), 2, 0, 1} : LawShadow{};
  return l;
}

std::string sidebarToggleTip(bool sidebarShown) { return sidebarShown ? "隐藏侧栏" : "显示侧栏"; }

std::optional<std::string> overduePillText(long long overdue) {
  // A count below one shows no pill at all rather than a zero.
  if (overdue < 1) return std::nullopt;
  return countText(overdue);
}

CalendarToggle calendarToggle(bool hasWindow, bool windowVisible) {
  // Hide is offered only when the window both exists and is visible; a missing window always
  // offers show.
  return hasWindow && windowVisible ? CalendarToggle::hide : CalendarToggle::show;
}

SymbolGlyph symbolGlyph(std::string_view symbol) {
  // Our own line icons first, where one has the symbol's meaning.
  if (auto kind = lawIconKindFromSymbol(symbol)) return {kind, {}};
  struct Entry {
    std::string_view symbol;
    const char* icon;
  };
  static constexpr Entry kIcons[] = {
      {"sidebar.left", "sidebar-show-symbolic"},
      {"chevron.left", "go-previous-symbolic"},
      {"chevron.right", "go-next-symbolic"},
      {"arrow.clockwise", "view-refresh-symbolic"},
      {"plus", "list-add-symbolic"},
      {"magnifyingglass", "system-search-symbolic"},
      {"calendar", "x-office-calendar-symbolic"},
      {"moon.zzz", "weather-clear-night-symbolic"},
      {"xmark", "window-close-symbolic"},
      {"macwindow", "focus-windows-symbolic"},
      {"safari", "web-browser-symbolic"},
      {"folder.fill", "folder-symbolic"},
      {"person.badge.shield.checkmark", "avatar-default-symbolic"},
      {"textformat.size", "font-x-generic-symbolic"},
      {"internaldrive", "drive-harddisk-system-symbolic"},
      {"externaldrive.fill", "drive-harddisk-symbolic"},
      {"wrench.and.screwdriver", "applications-engineering-symbolic"},
      {"chevron.down", "pan-down-symbolic"},
      {"ellipsis", "view-more-symbolic"},
  };
  for (const auto& e : kIcons)
    if (e.symbol == symbol) return {std::nullopt, e.icon};
  return {};
}

IconButtonLook iconButtonLook(bool hover, bool disabled) {
  // Disabled wins over hover: a disabled button gets no fill, border or scale when hovered, and
  // its symbol stays muted.
  const bool lit = hover && !disabled;
  IconButtonLook l;
  l.symbol = disabled ? LawTheme::textMuted.opacity(0.45) : hover ? LawTheme::primary : LawTheme::textSecondary;
  l.fill = lit ? LawTheme::primarySoft : LawColor::clear();
  l.border = lit ? LawTheme::primary.opacity(0.18) : LawColor::clear();
  l.scale = lit ? 1.04 : 1;
  return l;
}

CapsuleLook capsuleLook(bool hover) {
  CapsuleLook l;
  l.fill = hover ? kCapsuleHoverFill : LawTheme::surface;
  l.border = hover ? LawTheme::primary.opacity(0.42) : LawTheme::border;
  l.shadow = hover ? LawShadow{kShadowSlate.opacity(0.06), 3.5, 0, 1} : LawShadow{kShadowSlate.opacity(0.015), 1, 0, 1};
  return l;
}

TabKeyDecision decideTabKey(const KeyPress& key) {
  // Ctrl alone: any other modifier, Caps Lock or the numeric pad passes the key on.
  if (!key.control || key.shift || key.alt || key.super || key.capsLock || key.keypad) return {};
  std::string text = key.characters;
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // While key.sheetIsKey is set, no tab key fires, Ctrl+W included.
  if (key.sheetIsKey) return {};
  if (text == "w") return {TabKeyDecision::closeActive};
  // A whole decimal number: optional sign, then digits only.
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // At most nine digits, so stoi cannot overflow an int, since 999999999 fits. A lone sign or
  // empty text is refused here too.
  if (i >= text.size() || text.size() - i > 9) return {};
  for (size_t k = i; k < text.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return {};
  int value = std::stoi(text.substr(i));
  // A leading minus makes the value negative, which falls outside 1 to 9, so Ctrl with "-3" does
  // nothing, while "+3" selects index 2.
  if (text[0] == '-') value = -value;
  // Ctrl+1 to Ctrl+9 pick tabs 0 to 8; 0, 10 and larger numbers pass the key on.
  if (value >= 1 && value <= 9) return {TabKeyDecision::selectTab, value - 1};
  return {};
}

}  // namespace quorvel::TabStripRules
