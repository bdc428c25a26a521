/*
 * Generates the command palette's style sheet as one CSS string from the shared LawTheme colours
 * and hover transition. It also maps each category to a CSS class and colour, and picks the icon
 * for each entry. The class names used here must match the ones PaletteRow and the view add to
 * their widgets. installPaletteStyle registers the generator with the display once under one key,
 * together with a high-contrast override.
 */
#include "ui/palette/PaletteStyle.h"

#include "ui/components/LawStyle.h"
#include "ui/model/ThemeCss.h"

namespace quorvel {

namespace {

std::string rule(const std::string& selector, const std::string& body) { return cssRule(selector, body); }
// A 1-pixel inset shadow works as a border without changing the widget's size, for example "inset
// 0 0 0 1px " plus the colour's CSS.
std::string outline(const LawColor& c) { return "inset 0 0 0 1px " + c.css(); }
// The row's shadow: radius 3, one point down, slate at 4 %.
const std::string kRowShadow = "0 1px 3px " + LawColor::rgb8(15, 23, 42, 0.04).css();

// Contracts use the primary colour and clients the success colour. "all" and "action" fall through
// to the secondary text colour, as does any value outside the listed ones.
LawColor categoryColor(CommandPalette::Category category) {
  switch (category) {
    case CommandPalette::Category::contract: return LawTheme::primary;
    case CommandPalette::Category::client: return LawTheme::success;
    case CommandPalette::Category::all:
    case CommandPalette::Category::action: break;
  }
  return LawTheme::textSecondary;
}

// The return after the switch covers values outside the enumerators.
const char* categoryName(CommandPalette::Category category) {
  switch (category) {
    case CommandPalette::Category::all: return "all";
    case CommandPalette::Category::action: return "action";
    case CommandPalette::Category::contract: return "contract";
    case CommandPalette::Category::client: return "client";
  }
  return "all";
}

}  // namespace

// Both the badge rules below and PaletteRow::bind build class names here, so the two always agree.
std::string paletteCategoryClass(CommandPalette::Category category) {
  return std::string("law-cat-") + categoryName(category);
}

// The path is checked first, so an entry with a path takes the icon for its path even when it also
// has a symbol. After that comes the shared symbol lookup, then three symbols only the palette
// maps, and finally the plain file icon.
LawIconKind paletteIcon(const CommandPalette::Entry& entry) {
  if (entry.path) return lawIconKindForPath(*entry.path);
  if (auto kind = lawIconKindFromSymbol(entry.symbol)) return *kind;
  if (entry.symbol == "calendar") return LawIconKind::calendar;
  if (entry.symbol == "doc.viewfinder") return LawIconKind::focus;
  if (entry.symbol == "folder") return LawIconKind::archive;
  return LawIconKind::file;
}

// Rules are appended in a fixed order. Where two selectors are equally specific, the later one
// wins.
std::string paletteCss() {
  const std::string hoverT = lawTransitionCss(LawMotion::hover);
  const std::string reset = kLawControlResetCss;
  const std::string rowSelector = ".law-palette-row";
  std::string css = "/* Command palette, generated from its looks. */\n";
  css += rule(".law-palette", "background-color: " + LawTheme::surface.css() + ";");
  css += rule(".law-palette-search", "background-color: " + LawTheme::surface.css() + "; padding: 13px 16px;");
  css += rule(".law-palette-search-glyph", "color: " + LawTheme::primary.css() + ";");
  css += rule(".law-palette-search text", "font-size: 14.5px; color: " + LawTheme::textPrimary.css() +
                                              "; background: none; min-height: 22px;");
  css += rule(".law-palette-search text placeholder", "color: " + LawTheme::textMuted.css() + ";");
  css += rule("button.law-palette-clear",
              reset + " background-color: transparent; box-shadow: none; padding: 0; color: " +
                  LawTheme::textMuted.css() + ";");
  css += rule("button.law-palette-refresh", reset + " min-width: 24px; min-height: 24px; padding: 0; border-radius: 5px; "
                                                    "box-shadow: none; background-color: " +
                                                    LawTheme::canvasBg.css() + "; color: " +
                                                    LawTheme::textSecondary.css() + "; " + hoverT);
  css += rule("button.law-palette-refresh:hover", "color: " + LawTheme::primary.css() + ";");
  css += rule(".law-palette-rule", "background-color: " + LawTheme::borderLight.css() + "; min-height: 1px;");
  css += rule(".law-palette-pills", "background-color: " + LawTheme::surfaceMuted.css() + "; padding: 8px 14px;");
  css += rule(".law-palette-count", "font-size: 11px; color: " + LawTheme::textMuted.css() + ";");
  css += rule(".law-palette-list", "background-color: " + LawTheme::canvasBg.css() + ";");
  css += rule(".law-palette-empty-glyph", "color: " + LawTheme::textMuted.css() + ";");
  css += rule(".law-palette-failure", "font-size: 11.5px; color: " + LawTheme::dangerText.css() + ";");
  css += rule(".law-palette-empty-text", "font-size: 13px; color: " + LawTheme::textSecondary.css() + ";");
  css += rule(".law-palette-footer", "background-color: " + LawTheme::surface.css() + "; padding: 8px 14px;");
  // Key names in the interface's own face: a monospace one draws O and 0 alike.
  css += rule(".law-palette-key", "font-size: 10px; font-weight: 600; color: " +
                                      LawTheme::primary.css() + "; padding: 2px 5px; border-radius: 4px; "
                                      "background-color: " + LawTheme::canvasBg.css() +
                                      "; border: 0.8px solid " + LawTheme::border.css() + ";");
  css += rule(".law-palette-key-text", "font-size: 11px; color: " + LawTheme::textSecondary.css() + ";");

  // Rows: neither, hovered, selected (selection wins over hover).
  css += rule(rowSelector, "padding: 7px 10px; border-radius: 6px; background-color: transparent; "
                           "box-shadow: none; " + hoverT);
  // The :not(.law-selected) makes a row that is both hovered and selected get only the selected
  // look, whatever the order of the rules.
  css += rule(rowSelector + ".law-hover:not(.law-selected)",
              "background-color: " + LawTheme::surface.opacity(0.85).css() + "; box-shadow: " +
                  outline(LawTheme::border) + ", " + kRowShadow + ";");
  // Two shadows in one value: the tinted primary outline first, then the soft drop shadow.
  css += rule(rowSelector + ".law-selected", "background-color: " + LawTheme::surface.css() + "; box-shadow: " +
                                                 outline(LawTheme::primary.opacity(0.45)) + ", " + kRowShadow + ";");
  css += rule(".law-palette-tile", "min-width: 28px; min-height: 28px; border-radius: 6px; background-color: " +
                                       LawTheme::canvasBg.css() + "; color: " + LawTheme::primary.css() + ";");
  // A selected row's tile swaps to a primary background with a gold icon.
  css += rule(".law-selected .law-palette-tile",
              "background-color: " + LawTheme::primary.css() + "; color: " + LawTheme::gold.css() + ";");
  css += rule(".law-palette-title", "font-size: 13px; font-weight: 500; color: " + LawTheme::textPrimary.css() + ";");
  css += rule(".law-selected .law-palette-title", "font-weight: 600;");
  css += rule(".law-palette-subtitle", "font-size: 11px; color: " + LawTheme::textMuted.css() + ";");
  css += rule(".law-palette-badge", "font-size: 10px; font-weight: 500; padding: 2px 6px; border-radius: 9999px;");
  // One badge rule per category. For a contract, for example, the text is primary and the
  // background is primary at 10% opacity.
  for (auto category : CommandPalette::allCategories) {
    const LawColor c = categoryColor(category);
    css += rule(".law-palette-badge." + paletteCategoryClass(category),
                "color: " + c.css() + "; background-color: " + c.opacity(0.1).css() + ";");
  }
  css += rule("button.law-palette-newtab", reset + " min-width: 22px; min-height: 22px; padding: 0; border-radius: 4px; "
                                                   "box-shadow: none; background-color: " +
                                                   LawTheme::primarySoft.css() + "; color: " +
                                                   LawTheme::primary.css() + ";");
  css += rule(".law-palette-accent", "min-width: 3px; min-height: 22px; border-radius: 1.5px; background-color: " +
                                         LawTheme::gold.css() + ";");

  // Pills: active (hovered or not), hovered, neither.
  css += rule("button.law-palette-pill", reset + " padding: 4px 10px; border-radius: 9999px; " + hoverT);
  // The three pill selectors are mutually exclusive (inactive and not hovered, hovered and
  // inactive, active), so exactly one of them applies to any pill.
  css += rule("button.law-palette-pill:not(.law-active):not(:hover)",
              "color: " + LawTheme::textSecondary.css() + "; background-color: " + LawTheme::surface.css() +
                  "; box-shadow: " + outline(LawTheme::border) + ";");
  css += rule("button.law-palette-pill:hover:not(.law-active)",
              "color: " + LawTheme::primary.css() + "; background-color: " + LawTheme::primarySoft.css() +
                  "; box-shadow: " + outline(LawTheme::primary.opacity(0.42)) + ";");
  // An active pill keeps an inset outline in the clear colour instead of dropping its shadow.
  css += rule("button.law-palette-pill.law-active", "color: white; background-color: " + LawTheme::primary.css() +
                                                        "; box-shadow: " + outline(LawColor::clear()) + ";");
  css += rule(".law-palette-pill-title", "font-size: 11.5px; font-weight: 500;");
  css += rule(".law-active .law-palette-pill-title", "font-weight: 600;");
  // A count is drawn in its chip's own colour: faded, the grey fell under 4.5:1 on white.
  css += rule(".law-palette-pill-count", "font-size: 10px; font-weight: 600; font-feature-settings: \"tnum\";");
  css += rule(".law-active .law-palette-pill-count", "opacity: 0.9;");
  return css;
}

void installPaletteStyle() {
  // Passes the generator itself, registered under the key "command-palette".
  addDisplayCssOnce("command-palette", paletteCss);
  // A pill's count is a faded white or grey, under 7:1 until it is drawn whole.
  addHighContrastCssOnce(
      "command-palette", [] { return rule(".law-palette-pill-count, .law-active .law-palette-pill-count", "opacity: 1;"); },
      1);
}

}  // namespace quorvel
