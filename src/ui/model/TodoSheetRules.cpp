#include "ui/model/TodoSheetRules.h"

#include "ui/model/TextOnTint.h"
#include "ui/model/ThemeCss.h"
#include "ui/model/UnicodeText.h"

namespace quorvel {

namespace {

constexpr LawColor kWhite = LawColor::rgb8(255, 255, 255);
// The fill of an inactive, hovered pill; the card's hover fill below it is paler still.
constexpr LawColor kHoverFill = LawColor::rgb8(241, 245, 250);
constexpr LawColor kCardHoverFill = LawColor::rgb8(250, 251, 253);
// Base colour of the pill and card shadows, used only at low opacity (0.03 to 0.08).
constexpr LawColor kSlate = LawColor::rgb8(15, 23, 42);

std::string rule(const std::string& selector, const std::string& body) { return cssRule(selector, body); }
std::string px(double v) { return cssPx(v); }
std::string weight(LawFontWeight w) { return std::to_string(static_cast<int>(w)); }
// Outlines as inset shadows, so a change of colour never moves the content.
std::string outline(const LawColor& c, double width = 1) { return "inset 0 0 0 " + px(width) + " " + c.css(); }

}  // namespace

// Converts the kind's 8-bit light accent into a LawColor; every kind-coloured dot, accent bar and
// day badge here starts from it.
LawColor todoLightAccent(TodoKind kind) {
  RGB8 c = TodoKinds::lightAccent(kind);
  return LawColor::rgb8(c.r, c.g, c.b);
}

// Each kind listed in the switch returns its own counter; a value outside those cases falls
// through to 0.
long long todoBadgeCounter(const BadgeCounts& b, TodoKind kind) {
  switch (kind) {
    case TodoKind::overdue: return b.overdue;
    case TodoKind::today: return b.today;
    case TodoKind::soon: return b.soon;
    case TodoKind::verify: return b.verify;
    case TodoKind::hearings: return b.hearings;
  }
  return 0;
}

std::string todoSearchText(const TodoItem& item) {
  std::string text;
  bool first = true;
  // Fields join in the order content, client, proceeding, date. An absent field is skipped with no
  // space, but a present empty one still adds its space: content "a", empty client, absent
  // proceeding and date "b" give "a  b", with two spaces.
  for (const auto* field : {&item.content, &item.client, &item.proc, &item.date}) {
    if (!*field) continue;
    if (!first) text += ' ';
    text += field->view();
    first = false;
  }
  // The whole text is lower-cased after joining, so the filter must be lower-cased the same way
  // for find to match.
  return lowercased(text);
}

// Rebuilds every entry's search text on each call. The needle is trimmed first, then lower-cased;
// a blank needle returns a copy of the whole list in its order.
std::vector<TodoItem> todoFilteredItems(const Deadlines& deadlines, TodoKind kind, const std::string& filterText) {
  const auto& list = deadlines.list(kind);
  const std::string needle = lowercased(trimmedWhitespace(filterText));
  if (needle.empty()) return list;
  std::vector<TodoItem> kept;
  for (const auto& item : list)
    if (todoSearchText(item).find(needle) != std::string::npos) kept.push_back(item);
  return kept;
}

// Replaces the shared vector with a new copy instead of changing the old one, so a holder of the
// previous sharedItems() keeps its list intact. The search texts are built in item order, so a
// key's position is its item's index.
void TodoFilterIndex::reset(const std::vector<TodoItem>& items) {
  items_ = std::make_shared<const std::vector<TodoItem>>(items);
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const auto& item : items) texts.push_back(todoSearchText(item));
  keys_.reset(std::move(texts));
}

std::vector<std::size_t> TodoFilterIndex::matching(const std::string& filterText) const {
  // The filter is only trimmed here; no lower-casing is applied before the folded keys compare.
  return keys_.matching(trimmedWhitespace(filterText));
}

std::vector<TodoItem> TodoFilterIndex::filtered(const std::string& filterText) const {
  const std::string needle = trimmedWhitespace(filterText);
  // A blank filter skips the keys and returns a copy of every item; otherwise elementsAt takes the
  // items at the positions the keys report.
  if (needle.empty()) return *items_;
  return elementsAt(*items_, keys_.matching(needle));
}

std::string todoRowKey(const TodoItem& item, TodoKind kind) {
  // Unit separators keep ("a", "bc") apart from ("ab", "c"); \x02 marks an absent field.
  std::string key = TodoKinds::rawValue(kind);
  // Fields follow the kind's raw value in the order content, date, client, proc, days, procId. A
  // days value of 3 appends "\x1f3". Any change to a field gives a different key.
  auto add = [&key](const std::optional<std::string>& field) {
    key += '\x1f';
    key += field ? *field : std::string("\x02");
  };
  add(item.content);
  add(item.date);
  add(item.client);
  add(item.proc);
  add(item.days ? std::optional<std::string>(std::to_string(*item.days)) : std::nullopt);
  add(item.procId ? std::optional<std::string>(std::to_string(*item.procId)) : std::nullopt);
  return key;
}

long long todoPillCount(const Deadlines& deadlines, const BadgeCounts& badges, TodoKind kind) {
  const auto& list = deadlines.list(kind);
  // The list length wins as soon as there is one entry, even if the badge disagrees: an empty list
  // with badge 4 shows 4, while three entries with badge 5 show 3.
  return list.empty() ? todoBadgeCounter(badges, kind) : static_cast<long long>(list.size());
}

std::string todoPillText(const Deadlines& deadlines, const BadgeCounts& badges, TodoKind kind) {
  // The dash appears only when the list is empty and no badge reply has loaded; a loaded reply
  // with a counter of 0 prints 0.
  if (deadlines.list(kind).empty() && !badges.loaded) return "–";
  return std::to_string(todoPillCount(deadlines, badges, kind));
}

TodoSheetState todoSheetState(bool loading, bool hasItems, bool filtered, bool refreshFailed) {
  // The order of checks sets priority: listed entries beat loading, loading beats failure, and
  // failure beats the filter. With loading true and one entry the result is list; with no entries,
  // not loading, failed and filtered, it is failed.
  if (hasItems) return TodoSheetState::list;
  if (loading) return TodoSheetState::loading;
  // The last good lists may lack what the filter looks for: the failure comes first.
  if (refreshFailed) return TodoSheetState::failed;
  return filtered ? TodoSheetState::noMatch : TodoSheetState::empty;
}

std::optional<std::string> todoRefreshFailure(const std::optional<std::string>& deadlineFailure,
                                              const std::optional<std::string>& badgeFailure) {
  // When both reads failed, the deadline failure is reported; the badge failure surfaces only if
  // the deadline read worked.
  return deadlineFailure ? deadlineFailure : badgeFailure;
}

std::string todoFailedHint(TodoKind kind, bool loginRequired) {
  // A required login replaces the kind-specific retry text.
  if (loginRequired) return "请先在右侧登录系统账号";
  return "暂时无法显示「" + TodoKinds::title(kind) + "」的待办，请稍后重试";
}

std::string todoSheetSubtitle(const std::string& updatedAt) {
  // Without a sync time, only the instruction is shown.
  if (updatedAt.empty()) return "点击任意条目即可直接进入对应案件程序";
  return "最近同步：" + updatedAt + " · 点击条目直达程序";
}

std::string todoEmptyTitle(TodoKind kind, const std::string& filterText) {
  // Any non-empty filter selects the no-match wording, one made only of spaces included.
  if (!filterText.empty()) return "没有匹配「" + filterText + "」的待办";
  return "「" + TodoKinds::title(kind) + "」暂无待办事项";
}

std::string todoEmptyHint(bool loginRequired, bool noMatch) {
  if (loginRequired) return "请先在右侧登录系统账号";
  return noMatch ? "换个关键词，或清除筛选查看全部" : "当前分类状态良好";
}

// Presence alone is not enough: an empty string counts as no text.
bool todoHasText(const std::optional<std::string>& text) { return text && !text->empty(); }
bool todoHasText(const ShortText& text) { return text && !text.view().empty(); }

// Absent or empty content both fall back to kTodoNoContent.
std::string todoContentText(const TodoItem& item) { return todoHasText(item.content) ? *item.content : kTodoNoContent; }

std::optional<std::string> todoProceedingPath(const TodoItem& item) {
  if (!item.procId) return std::nullopt;
  // procId 42 gives "/proceeding/42".
  return "/proceeding/" + std::to_string(*item.procId);
}

std::string todoNewTabTitle(const TodoItem& item) {
  if (item.proc) return *item.proc;
  if (item.client) return *item.client;
  // Only absence moves on to the next choice; with neither proc nor client, an absent procId
  // prints as 0.
  return "程序 " + std::to_string(item.procId.value_or(0));
}

// ---- Looks ----------------------------------------------------------------------------

TodoPillLook todoPillLook(TodoKind kind, bool active, bool hover) {
  const LawColor accent = todoLightAccent(kind);
  TodoPillLook l;
  // An active pill ignores hover and the kind's accent: white on the theme primary, with a
  // primary-tinted shadow. It is the only case that raises the title to semibold; otherwise the
  // struct's default weight stays.
  if (active) {
    l.dot = kWhite;
    l.foreground = kWhite;
    l.titleWeight = LawFontWeight::semibold;
    l.countText = kWhite;
    l.countFill = kWhite.opacity(0.22);
    l.fill = LawTheme::primary;
    l.stroke = LawColor::clear();
    l.shadow = {LawTheme::primary.opacity(0.18), 3, 0, 1};
    return l;
  }
  l.dot = accent;
  l.foreground = hover ? LawTheme::primary : LawTheme::textPrimary;
  // The count sits on the accent at 10% over the pill fill.
  l.countFill = accent.opacity(0.1);
  l.fill = hover ? kHoverFill : LawTheme::surface;
  // The accent, its tint and the fill beneath are all passed to lawTextOnTint, so the resting and
  // hovered pills get separate count colours.
  l.countText = lawTextOnTint(accent, l.countFill, l.fill);
  l.stroke = hover ? accent.opacity(0.45) : LawTheme::border;
  // The resting shadow keeps the hovered geometry with a clear colour, so a hover transition only
  // fades the colour.
  l.shadow = hover ? LawShadow{kSlate.opacity(0.05), 3, 0, 1} : LawShadow{LawColor::clear(), 3, 0, 1};
  return l;
}

TodoCardLook todoCardLook(bool hover) {
  TodoCardLook l;
  l.fill = hover ? kCardHoverFill : LawTheme::surface;
  l.stroke = hover ? LawTheme::primary.opacity(0.42) : LawTheme::borderLight;
  l.shadow = hover ? LawShadow{kSlate.opacity(0.08), 7, 0, 2.5} : LawShadow{kSlate.opacity(0.03), 4, 0, 1};
  l.offsetY = hover ? -0.5 : 0;
  return l;
}

std::string todoSheetHighContrastCss() {
  // The chosen pill's count stands on the pill's own blue, not on a white veil over it.
  std::string css = rule("button.law-todo-pill.law-active .law-todo-pill-count", "background-color: transparent;");
  for (TodoKind kind : TodoKinds::allCases)
    for (bool hover : {false, true}) {
      // The inactive look is recomputed so the high-contrast count colour is measured against the
      // same tint and fill the normal sheet uses.
      const TodoPillLook l = todoPillLook(kind, false, hover);
      css += rule("button.law-todo-pill.law-kind-" + TodoKinds::rawValue(kind) + ":not(.law-active)" +
                      (hover ? ":hover" : ":not(:hover)") + " .law-todo-pill-count",
                  "color: " + lawTextOnTint(todoLightAccent(kind), l.countFill, l.fill, kLawHighContrastRatio).css() + ";");
    }
  css += rule(".law-todo-notice-title",
              "color: " + lawTextOnTint(LawTheme::warning, LawTheme::warningSoft, LawTheme::surface, kLawHighContrastRatio)
                              .css() + ";");
  // A card's day badge, on its kind's tint over the card, hovered or not.
  for (TodoKind kind : TodoKinds::allCases) {
    // Only the hovered card's fill is passed, and the single rule per kind covers both card
    // states.
    const LawColor a = todoLightAccent(kind);
    css += rule(".law-todo-day.law-kind-" + TodoKinds::rawValue(kind),
                "color: " + lawTextOnTint(a, a.opacity(0.1), todoCardLook(true).fill, kLawHighContrastRatio).css() + ";");
  }
  return css;
}

std::string todoSheetCss() {
  const std::string hoverT = lawTransitionCss(LawMotion::hover);
  const std::string reset = kLawControlResetCss;
  std::string css = "/* To-do sheet, generated from its looks. */\n";
  css += rule(".law-todo-bar", "background-color: " + LawTheme::surfaceMuted.css() + "; padding: 10px 16px;");
  css += rule(".law-todo-body", "background-color: " + LawTheme::canvasBg.css() + ";");
  css += rule("button.law-todo-pill", reset + " border-radius: 6px; padding: 6.5px 12px; " + hoverT);
  css += rule("button.law-todo-pill .law-todo-pill-title, button.law-todo-pill .law-todo-pill-count, "
              "button.law-todo-pill .law-todo-pill-dot",
              hoverT);
  css += rule(".law-todo-pill-title", "font-size: 12px;");
  css += rule(".law-todo-pill-count",
              "font-size: 11px; font-weight: 700; font-feature-settings: \"tnum\"; border-radius: 9999px; "
              "padding: 1px 6px;");
  css += rule(".law-todo-pill-dot", "border-radius: 9999px; min-width: 7px; min-height: 7px;");
  for (TodoKind kind : TodoKinds::allCases)
    for (bool active : {false, true})
      for (bool hover : {false, true}) {
        // There is one selector per active/hover combination for each kind, spelled with :not()
        // for the states it lacks. Exactly one selector matches a pill, so source order never
        // decides between them.
        const TodoPillLook l = todoPillLook(kind, active, hover);
        const std::string sel = "button.law-todo-pill.law-kind-" + TodoKinds::rawValue(kind) +
                                (active ? ".law-active" : ":not(.law-active)") + (hover ? ":hover" : ":not(:hover)");
        css += rule(sel, "background-color: " + l.fill.css() + "; box-shadow: " + outline(l.stroke) + ", " +
                             lawShadowCss(l.shadow) + ";");
        css += rule(sel + " .law-todo-pill-title",
                    "color: " + l.foreground.css() + "; font-weight: " + weight(l.titleWeight) + ";");
        css += rule(sel + " .law-todo-pill-count",
                    "color: " + l.countText.css() + "; background-color: " + l.countFill.css() + ";");
        css += rule(sel + " .law-todo-pill-dot", "background-color: " + l.dot.css() + ";");
      }
  css += rule(".law-todo-filter", "background-color: " + LawTheme::surface.css() + "; box-shadow: " +
                                      outline(LawTheme::border) + "; border-radius: 6px; padding: 5px 8px;");
  css += rule(".law-todo-filter text", "font-size: 12px; color: " + LawTheme::textPrimary.css() + ";");
  css += rule(".law-todo-filter text placeholder", "color: " + LawTheme::textMuted.css() + ";");
  css += rule(".law-todo-muted-glyph", "color: " + LawTheme::textMuted.css() + ";");
  css += rule("button.law-todo-clear", reset + " background-color: transparent; padding: 0; box-shadow: none;");

  // Cards.
  css += rule(".law-todo-card", "border-radius: 8px; padding: 11px 13px; " + hoverT);
  // Cards follow the pill pattern, with explicit :hover and :not(:hover) selectors.
  for (bool hover : {false, true}) {
    const TodoCardLook l = todoCardLook(hover);
    css += rule(std::string(".law-todo-card") + (hover ? ":hover" : ":not(:hover)"),
                "background-color: " + l.fill.css() + "; box-shadow: " + outline(l.stroke) + ", " +
                    lawShadowCss(l.shadow) + "; transform: translateY(" + px(l.offsetY) + ");");
  }
  css += rule(".law-todo-card-content", "font-size: 13.5px; font-weight: 600; color: " + LawTheme::textPrimary.css() + ";");
  css += rule(".law-todo-card-client", "font-size: 11.5px; color: " + LawTheme::textSecondary.css() + ";");
  css += rule(".law-todo-card-proc", "font-size: 11.5px; color: " + LawTheme::primary.css() + "; background-color: " +
                                         LawTheme::primarySoft.css() + "; border-radius: 4px; padding: 2px 7px;");
  css += rule(".law-todo-card-date", "font-size: 10.5px; font-feature-settings: \"tnum\"; color: " +
                                         LawTheme::textMuted.css() + ";");
  css += rule(".law-todo-zone-note", "font-size: 11px; color: " + LawTheme::textSecondary.css() + ";");
  css += rule(".law-todo-day", "font-size: 11.5px; font-weight: 700; border-radius: 9999px; padding: 2.5px 8px;");
  css += rule(".law-todo-accent", "border-radius: 2px; min-width: 3.5px; margin: 2px 0;");
  for (TodoKind kind : TodoKinds::allCases) {
    const LawColor a = todoLightAccent(kind);
    const std::string k = ".law-kind-" + TodoKinds::rawValue(kind);
    css += rule(".law-todo-accent" + k, "background-color: " + a.css() + ";");
    // The normal day badge colour uses lawTextOnTint with no backdrop or ratio; the high-contrast
    // sheet overrides it per kind.
    css += rule(".law-todo-day" + k, "color: " + lawTextOnTint(a, a.opacity(0.1)).css() +
                                          "; background-color: " + a.opacity(0.1).css() + ";");
  }

  // Loading and empty states.
  css += rule(".law-todo-loading-text", "font-size: 12.5px; color: " + LawTheme::textSecondary.css() + ";");
  css += rule(".law-todo-empty-disc", "background-color: " + LawTheme::successSoft.css() +
                                          "; border-radius: 9999px; min-width: 48px; min-height: 48px; color: " +
                                          LawTheme::success.css() + ";");
  css += rule(".law-todo-empty-title", "font-size: 14px; font-weight: 600; color: " + LawTheme::textPrimary.css() + ";");
  // A filter without matches is neutral; a failure is a warning, never the green tick.
  css += rule(".law-todo-empty-disc.law-no-match", "background-color: " + LawTheme::surfaceMuted.css() +
                                                       "; color: " + LawTheme::textMuted.css() + ";");
  css += rule(".law-todo-empty-disc.law-failed", "background-color: " + LawTheme::warningSoft.css() +
                                                     "; color: " + LawTheme::warning.css() + ";");
  css += rule(".law-todo-notice", "background-color: " + LawTheme::warningSoft.css() + "; box-shadow: " +
                                      outline(LawTheme::warningBorder) + "; border-radius: 8px; padding: 8px 12px;");
  // The high-contrast sheet overrides this title colour at kLawHighContrastRatio.
  css += rule(".law-todo-notice-title", "font-size: 12.5px; font-weight: 600; color: " +
                                            lawTextOnTint(LawTheme::warning, LawTheme::warningSoft).css() + ";");
  css += rule(".law-todo-notice-hint", "font-size: 11.5px; color: " + LawTheme::textSecondary.css() + ";");
  css += rule(".law-todo-notice-glyph", "color: " + LawTheme::warning.css() + ";");
  css += rule(".law-todo-empty-hint", "font-size: 12px; color: " + LawTheme::textMuted.css() + ";");
  return css;
}

}  // namespace quorvel
