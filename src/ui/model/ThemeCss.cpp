/*
 * Builds the application's GTK style sheet as text from the palette, motion timings and control
 * looks. Private helpers format numbers, pixels, fonts, padding and single rules. Each button and
 * chip family gets a base rule carrying the toolkit reset, metrics, transition and resting look,
 * then state rules that restate only colours and scale. lawStyleCss first publishes every palette
 * colour as an @law_ name, then appends the shortcut, settings and main-window rules. Separate
 * entry points give rules for uncomposited displays, one chip's own active colour, and a
 * high-contrast rewrite that swaps palette colours in text, outlines and named colours while fills
 * and shades keep theirs.
 */
#include "ui/model/ThemeCss.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <regex>

#include "base/Log.h"

namespace quorvel {

namespace {

// "%.4g" keeps at most four significant digits and drops trailing zeros: 1 gives "1", 0.42 gives
// "0.42", 0.333333 gives "0.3333"; values of 10000 or more come out in exponent form.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string px(double v) { return num(v) + "px"; }

// The enum's underlying value is written directly as the CSS weight number.
int weight(LawFontWeight w) { return static_cast<int>(w); }

// For size 13 this gives "font-size: 13px; font-weight: " followed by the enum's number and ";",
// ready to join with other declarations.
std::string fontCss(double size, LawFontWeight w) {
  return "font-size: " + px(size) + "; font-weight: " + std::to_string(weight(w)) + ";";
}

// Two-value CSS shorthand: vertical inset first, horizontal second.
std::string paddingCss(const LawControlMetrics& m) {
  return "padding: " + px(m.insetV) + " " + px(m.insetH) + ";";
}

// GTK's box-shadow blur is twice the Gaussian deviation; our shadow radius is that
// deviation, as in the drawing model the looks were designed in.
double cssBlur(double radius) { return 2 * radius; }

// Each rule ends in a newline, so rules can simply be concatenated one after another.
std::string rule(const std::string& selector, const std::string& body) {
  return selector + " {\n  " + body + "\n}\n";
}

// Every state rule sets the same set of properties, so a state rule fully replaces the resting
// look rather than mixing with it; the fill is a two-stop gradient from top to bottom.
std::string primaryStateCss(const LawPrimaryButtonLook& l) {
  return "background-image: " +
         lawGradientCss(LawGradient::evenlySpaced({l.fillTop, l.fillBottom}, LawUnit::top,
                                                  LawUnit::bottom)) +
         "; border-color: " + l.border.css() + "; box-shadow: " + lawShadowCss(l.shadow) +
         "; transform: scale(" + num(l.scale) + "); opacity: " + num(l.opacity) +
         "; color: " + l.text.css() + ";";
}

// Same property set in every state, as for the primary button, but with a flat fill instead of a
// gradient.
std::string secondaryStateCss(const LawSecondaryButtonLook& l) {
  return "background-color: " + l.fill.css() + "; border-color: " + l.stroke.css() +
         "; box-shadow: " + lawShadowCss(l.shadow) + "; transform: scale(" + num(l.scale) +
         "); opacity: " + num(l.opacity) + "; color: " + l.text.css() + ";";
}

// Chips have no scale or opacity here; a disabled chip gets its dimming from its own rule instead.
std::string chipStateCss(const LawChipLook& l) {
  return "background-color: " + l.fill.css() + "; border-color: " + l.border.css() +
         "; box-shadow: " + lawShadowCss(l.shadow) + "; color: " + l.text.css() +
         "; font-weight: " + std::to_string(weight(l.weight)) + ";";
}

// Properties the default theme sets on buttons that ours must take over completely.
const std::string kButtonReset =
    "min-height: 0; min-width: 0; background-image: none; text-shadow: none; "
    "-gtk-icon-shadow: none; border-style: solid; border-width: 1px; outline: 0 solid transparent;";

// Replaces the reset's transparent outline with a 2px ring of primary at 42% opacity, set 1px off
// the control's edge.
std::string focusRing() {
  return "outline: 2px solid " + LawTheme::primary.opacity(0.42).css() +
         "; outline-offset: 1px;";
}

// Compound selector, such as ".law-icon-badge.law-tone-" plus the tone's name, so it outranks the
// plain .law-icon-badge rule.
std::string tonedSelector(LawIconBadgeTone t) {
  return std::string(".law-icon-badge.law-tone-") + lawIconBadgeToneName(t);
}

}  // namespace

// Negating dy makes a step toward positive y point to 180deg. Top to bottom (dx 0, dy 1) gives
// atan2(0, -1) = 180deg; leading to trailing (dx 1, dy 0) gives 90deg; top-leading to
// bottom-trailing gives 135deg.
std::string lawGradientCss(const LawGradient& g) {
  // CSS angles: 0deg points up, 90deg to the right.
  const double dx = g.end.x - g.start.x;
  const double dy = g.end.y - g.start.y;
  double deg = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
  // atan2 returns -180 to 180, so a leftward gradient (dx -1, dy 0) comes out as -90 and is
  // wrapped to 270.
  if (deg < 0) deg += 360;
  std::string s = "linear-gradient(" + num(deg) + "deg";
  // Stop locations run 0 to 1 and become percentages: 0.5 is written "50%".
  for (const auto& stop : g.stops) s += ", " + stop.color.css() + " " + num(stop.location * 100) + "%";
  return s + ")";
}

// Offsets, blur, colour in that order; a radius of 4 is written as an "8px" blur.
std::string lawShadowCss(const LawShadow& s) {
  return px(s.x) + " " + px(s.y) + " " + px(cssBlur(s.radius)) + " " + s.color.css();
}

std::string lawTransitionCss(const LawAnimation& a) { return "transition: all " + a.cssTiming() + ";"; }

std::string cssNumber(double v) { return num(v); }
std::string cssPx(double v) { return px(v); }
std::string cssRule(const std::string& selector, const std::string& body) { return rule(selector, body); }

// Emits only the two rule sets whose colours depend on the active colour, the hover border and the
// active state; every other property still comes from the button.law-chip rules in lawStyleCss.
std::string lawChipColorCss(const LawColor& activeColor) {
  std::string css;
  css += rule(".law-chip:hover:not(:disabled)",
              "border-color: " + lawChipLook(false, true, false, activeColor).border.css() + ";");
  css += rule(".law-chip.law-active, .law-chip.law-active:hover",
              chipStateCss(lawChipLook(true, false, false, activeColor)));
  return css;
}

// Named colours come first so every later rule, and any view's own CSS, can refer to @law_ names.
std::string lawStyleCss() {
  std::string css = "/* Generated from the palette; edit ui/theme/Theme.cpp, not this text. */\n";
  // Each palette entry becomes a line such as "@define-color law_primary <colour>;".
  for (const auto& nc : LawTheme::namedColors())
    css += std::string("@define-color law_") + nc.name + " " + nc.color.css() + ";\n";

  // One shared transition for all controls' hover changes.
  const std::string hoverT = lawTransitionCss(LawMotion::hover);
  // Only the duration is overridden in pressed states, so the "all" property and the hover timing
  // function stay; for example 0.12 s settle time gives "120ms".
  const std::string pressDuration =
      "transition-duration: " + std::to_string(std::lround(LawMotion::press.settleSeconds() * 1000)) + "ms;";

  css += rule(".law-canvas", "background-color: " + LawTheme::canvasBg.css() + ";");
  // A field's hint is read before anything is typed: the toolkit dims it again by half,
  // which takes the muted grey below a readable contrast.
  css += rule("text > placeholder", "color: " + LawTheme::textMuted.css() + "; opacity: 1;");
  css += rule(".law-sidebar-backdrop", "background-image: " + lawGradientCss(LawTheme::sidebarGradient()) + ";");
  css += rule(".law-sidebar-active", "background-image: " + lawGradientCss(LawTheme::sidebarActiveGradient()) + ";");

  // Primary button.
  {
    const std::string sel = "button.law-primary-button";
    // Packs the three flags in pressed, hover, enabled order into the look's state.
    auto look = [](bool pressed, bool hover, bool enabled) {
      return primaryStateCss(lawPrimaryButtonLook({pressed, hover, enabled}));
    };
    // Metrics for the regular size; mc holds the compact size, which only changes font and
    // padding.
    const auto m = lawPrimaryButtonMetrics(false);
    const auto mc = lawPrimaryButtonMetrics(true);
    // The base rule carries everything shared by all states: reset, radius, font, padding,
    // transition and the resting look.
    css += rule(sel, kButtonReset + " border-radius: " + px(m.cornerRadius) + "; " +
                         fontCss(m.fontSize, m.weight) + " " + paddingCss(m) + " " + hoverT + " " +
                         look(false, false, true));
    css += rule(sel + ".law-compact", fontCss(mc.fontSize, mc.weight) + " " + paddingCss(mc));
    css += rule(sel + ":hover", look(false, true, true));
    // :active has the same specificity as :hover but comes later, so a press wins over hover.
    css += rule(sel + ":active", look(true, false, true) + " " + pressDuration);
    // Pressed and hovered together gets its own look computed with both flags, outranking either
    // single state.
    css += rule(sel + ":active:hover", look(true, true, true) + " " + pressDuration);
    css += rule(sel + ":disabled", look(false, false, false));
    // A disabled button under the pointer still matches :hover; this more specific rule keeps the
    // disabled look, computed with hover set.
    css += rule(sel + ":disabled:hover", look(false, true, false));
    css += rule(sel + ":focus-visible", focusRing());
  }

  // Secondary button, plain and destructive.
  for (bool destructive : {false, true}) {
    const std::string sel =
        destructive ? "button.law-secondary-button.law-destructive" : "button.law-secondary-button";
    auto look = [destructive](bool pressed, bool hover, bool enabled) {
      return secondaryStateCss(lawSecondaryButtonLook({pressed, hover, enabled}, destructive));
    };
    if (!destructive) {
      const auto m = lawSecondaryButtonMetrics(false);
      const auto mc = lawSecondaryButtonMetrics(true);
      css += rule(sel, kButtonReset + " border-radius: " + px(m.cornerRadius) + "; " +
                           fontCss(m.fontSize, m.weight) + " " + paddingCss(m) + " " + hoverT + " " +
                           look(false, false, true));
      css += rule(sel + ".law-compact", fontCss(mc.fontSize, mc.weight) + " " + paddingCss(mc));
    } else {
      // Resting colours only; radius, font, padding and transition come from the plain secondary
      // rule it also matches.
      css += rule(sel, look(false, false, true));
    }
    css += rule(sel + ":hover", look(false, true, true));
    css += rule(sel + ":active", look(true, false, true) + " " + pressDuration);
    css += rule(sel + ":active:hover", look(true, true, true) + " " + pressDuration);
    css += rule(sel + ":disabled", look(false, false, false));
    css += rule(sel + ":disabled:hover", look(false, true, false));
    // The plain secondary focus rule already matches destructive buttons, which carry the same
    // base class.
    if (!destructive) css += rule(sel + ":focus-visible", focusRing());
  }

  // Selectable chip; the default active colour is primary (lawChipColorCss overrides).
  {
    const std::string sel = "button.law-chip";
    // The default active colour; lawChipColorCss supplies the rules for a chip with another one.
    const LawColor ac = LawTheme::primary;
    const auto m = lawChipMetrics(false, false);
    const auto mc = lawChipMetrics(true, false);
    css += rule(sel, kButtonReset + " border-radius: " + px(m.cornerRadius) + "; " +
                         fontCss(m.fontSize, m.weight) + " " + paddingCss(m) + " " + hoverT + " " +
                         chipStateCss(lawChipLook(false, false, false, ac)));
    // Compact chips change size and padding only; the weight stays that of the base rule.
    css += rule(sel + ".law-compact", "font-size: " + px(mc.fontSize) + "; " + paddingCss(mc));
    // A radius of 9999px rounds a chip into a capsule at any height; the fill is lawChipLook's
    // with its third flag set.
    css += rule(sel + ".law-pill", "border-radius: 9999px; background-color: " +
                                       lawChipLook(false, false, true, ac).fill.css() + ";");
    css += rule(sel + ":hover:not(:disabled)", chipStateCss(lawChipLook(false, true, false, ac)));
    // Active and active-while-hovered share one look, so hovering a selected chip keeps it looking
    // selected; it matches the hover rule's specificity and wins by coming after it.
    css += rule(sel + ".law-active, " + sel + ".law-active:hover",
                chipStateCss(lawChipLook(true, false, false, ac)));
    // Disabled chips are only dimmed, keeping whatever colours their other classes give them.
    css += rule(sel + ":disabled", "opacity: 0.5;");
    css += rule(sel + ":focus-visible", focusRing());
  }

  // Card. Its padding is a margin of the content box, so it is per card.
  {
    std::string shadows;
    // Shadows are joined with commas into one box-shadow list, keeping lawCardShadows' order.
    for (const auto& s : lawCardShadows()) shadows += (shadows.empty() ? "" : ", ") + lawShadowCss(s);
    css += rule(".law-card", "background-color: " + LawTheme::surface.css() + "; border: 1px solid " +
                                 LawTheme::borderLight.css() + "; border-radius: " +
                                 px(LawMetrics::cardRadius) + "; box-shadow: " + shadows + ";");
  }

  // Sheet header.
  {
    using namespace LawMetrics;
    css += rule(".law-sheet-header",
                "background-color: " + LawTheme::surface.opacity(sheetHeaderBackgroundOpacity).css() +
                    "; border-bottom: 1px solid " + LawTheme::borderLight.css() + "; padding: " +
                    px(sheetHeaderInsetV) + " " + px(sheetHeaderInsetH) + ";");
    css += rule(".law-sheet-header-title", fontCss(sheetHeaderTitleSize, LawFontWeight::bold) +
                                               " color: " + LawTheme::textPrimary.css() + ";");
    css += rule(".law-sheet-header-subtitle", fontCss(sheetHeaderSubtitleSize, LawFontWeight::regular) +
                                                  " color: " + LawTheme::textTertiary.css() + ";");
    // The icon size equals the symbol font size, so a text glyph and an icon in the tile come out
    // the same size.
    css += rule(".law-sheet-header-tile",
                "background-image: " + lawGradientCss(lawSheetHeaderTileGradient()) +
                    "; border: 1px solid " + LawTheme::goldBorder.css() + "; border-radius: " +
                    px(buttonRadius) + "; color: " + LawTheme::goldPale.css() + "; " +
                    fontCss(sheetHeaderSymbolSize, LawFontWeight::semibold) +
                    " -gtk-icon-size: " + px(sheetHeaderSymbolSize) + ";");
  }

  // Brand tile and icon tiles.
  css += rule(".law-brand-badge", "background-image: " + lawGradientCss(lawBrandBadgeGradient()) +
                                      "; border: 1px solid " + LawTheme::goldBorder.css() +
                                      "; border-radius: " + px(LawMetrics::buttonRadius) +
                                      "; box-shadow: " + lawShadowCss(lawBrandBadgeShadow()) + ";");
  // Shape and shadow shared by every tone; colours come from the per-tone rules below.
  css += rule(".law-icon-badge", "border-style: solid; border-width: 1px; border-radius: " +
                                     px(LawMetrics::buttonRadius) + "; box-shadow: " +
                                     lawShadowCss(lawIconBadgeShadow()) + ";");
  // One rule per tone: its gradient runs top-leading to bottom-trailing, with its own border and
  // icon colour.
  for (LawIconBadgeTone t : kAllLawIconBadgeTones) {
    const auto p = lawIconBadgeTonePalette(t);
    css += rule(tonedSelector(t),
                "background-image: " +
                    lawGradientCss(LawGradient::evenlySpaced({p.gradientStart, p.gradientEnd},
                                                             LawUnit::topLeading, LawUnit::bottomTrailing)) +
                    "; border-color: " + p.border.css() + "; color: " + p.icon.css() + ";");
  }
  // The sheet and window rules are appended so the result is one complete style sheet.
  css += lawShortcutsSheetCss();
  css += lawSettingsSheetCss();
  css += lawMainWindowCss();
  return css;
}

std::string lawShortcutsSheetCss() {
  std::string css;
  css += rule(".law-shortcut-card-icon", "color: " + LawTheme::primary.css() + "; -gtk-icon-size: 12px;");
  css += rule(".law-shortcut-card-title", fontCss(13, LawFontWeight::bold) + " color: " +
                                              LawTheme::textPrimary.css() + ";");
  css += rule(".law-shortcut-description", fontCss(12, LawFontWeight::regular) + " color: " +
                                               LawTheme::textSecondary.css() + ";");
  // Key names in the interface's own face: a monospace one draws O and 0 alike.
  css += rule(".law-shortcut-keycap",
              fontCss(10.5, LawFontWeight::semibold) + " color: " +
                  LawTheme::primary.css() + "; padding: 2px 6px; background-color: " + LawTheme::canvasBg.css() +
                  "; border: 0.8px solid " + LawTheme::border.css() + "; border-radius: 4px;");
  return css;
}

std::string lawSettingsSheetCss() {
  std::string css;
  css += rule(".law-section-icon", "color: " + LawTheme::primary.css() + "; -gtk-icon-size: 12px;");
  css += rule(".law-section-title", fontCss(13, LawFontWeight::bold) + " color: " + LawTheme::textPrimary.css() + ";");
  css += rule(".law-stat-tile", "padding: 10px; border-radius: 6px; background-color: " +
                                    LawTheme::surfaceMuted.css() + "; border: 1px solid " +
                                    LawTheme::borderLight.css() + ";");
  css += rule(".law-stat-title", fontCss(11, LawFontWeight::medium) + " color: " + LawTheme::textSecondary.css() + ";");
  // Tabular figures keep every digit the same width, so a changing value does not shift the tile's
  // text.
  css += rule(".law-stat-value", fontCss(15, LawFontWeight::bold) + " font-feature-settings: \"tnum\"; color: " +
                                     LawTheme::primary.css() + ";");
  css += rule(".law-stat-sub", fontCss(10.5, LawFontWeight::regular) + " color: " + LawTheme::textMuted.css() + ";");
  css += rule(".law-version-line", "font-family: monospace; " + fontCss(11, LawFontWeight::regular) +
                                       " color: " + LawTheme::textMuted.css() + ";");
  // The maintenance card's header: one flat button over the whole row.
  css += rule("button.law-fold-header", "background: none; border: none; box-shadow: none; padding: 0; min-height: 0;");
  css += rule(".law-fold-chevron", "color: " + LawTheme::textMuted.css() + "; -gtk-icon-size: 11px; " +
                                       lawTransitionCss(LawMotion::hover));
  // Turns the chevron upside down while the card is unfolded.
  css += rule(".law-fold-chevron.law-unfolded", "-gtk-icon-transform: rotate(180deg);");
  return css;
}

std::string lawUncompositedCss() {
  std::string css;
  // Every popover, whatever made it (a menu, a dropdown's or combo's list, an entry's
  // completions): the theme's margin that parts a dropdown's list from its button is
  // room in the popover's own window, so it goes too.
  css += rule("popover.background", "margin: 0; box-shadow: none;");
  // @borders is the desktop theme's own colour, not one of the @law_ names.
  css += rule("popover.background > contents, popover.background > arrow",
              "box-shadow: none; border-radius: 0; border: 1px solid @borders;");
  css += rule("tooltip, tooltip.background", "box-shadow: none; border-radius: 0;");
  // A window the client draws itself stands in a plain one-pixel border: no light inset
  // inside it (an alert showed two outlines), and none at all once it fills the screen
  // or a side of it.
  css += rule("window.solid-csd.dialog, window.solid-csd.law-alert", "padding: 0; box-shadow: none;");
  // Every maximised, fullscreen or tiled state of a client-drawn window loses padding, border and
  // shadow.
  css += rule("window.solid-csd.maximized, window.solid-csd.fullscreen, window.solid-csd.tiled, "
              "window.solid-csd.tiled-top, window.solid-csd.tiled-bottom, window.solid-csd.tiled-left, "
              "window.solid-csd.tiled-right",
              "padding: 0; border: none; box-shadow: none;");
  return css;
}

namespace {
// The property a colour at `at` is the value of: the text after the last "{", ";" or
// "}" before it, up to its ":" ("@define-color law_x" for a named colour).
std::string propertyAt(const std::string& css, size_t at) {
  // Searching back from `at` for any of "{;}" finds the start of the declaration holding the
  // colour; commas inside earlier colour values do not stop the search.
  const size_t start = css.find_last_of("{;}", at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  const size_t colon = css.find(':', from);
  // When no ":" lies between the declaration start and the colour, as in "@define-color law_x
  // <colour>", the text is cut at the colour instead.
  std::string property = css.substr(from, (colon == std::string::npos || colon > at ? at : colon) - from);
  const size_t first = property.find_first_not_of(" \t\n");
  return first == std::string::npos ? std::string() : property.substr(first);
}
// Whether the colour at `at` is that of a shadow drawn as a line round a control
// ("inset 0 0 0 1px <colour>": no offset, no blur), an outline rather than a shade.
bool outlineShadowAt(const std::string& css, size_t at) {
  // The last ":" or "," before the colour starts the shadow it belongs to, which may be one entry
  // of a comma-separated list.
  const size_t start = css.find_last_of(":,", at);
  if (start == std::string::npos) return false;
  // Matches only a shadow spelled with bare zeros, "inset 0 0 0 1px "; lawShadowCss writes "0px",
  // so shadows made by it do not match and keep their colour.
  static const std::regex kLine(R"(^\s*(inset\s+)?0\s+0\s+0\s+[0-9.]+px\s+$)");
  return std::regex_match(css.substr(start + 1, at - start - 1), kLine);
}
}  // namespace

// Takes the text by value and edits it in place; each substitute pair is applied to the whole text
// in turn.
std::string lawHighContrastCss(std::string css) {
  for (const auto& [from, to] : lawHighContrastSubstitutes()) {
    // Each colour is written one way (LawColor::css), and no colour's text is part of
    // another's: "rgb(" never matches inside "rgba(". Text, outlines (also those drawn
    // as a shadow line) and named colours change; fills and shades keep their colour,
    // so a control's states (a disabled button's grey fill) stay apart.
    const std::string was = from.css(), now = to.css();
    for (size_t at = css.find(was); at != std::string::npos;) {
      const std::string property = propertyAt(css, at);
      // rfind with position 0 is a starts-with test, so "background", "background-color" and
      // "background-image" are all skipped.
      if (property.rfind("background", 0) == 0 || (property.rfind("box-shadow", 0) == 0 && !outlineShadowAt(css, at))) {
        at = css.find(was, at + was.size());
        continue;
      }
      css.replace(at, was.size(), now);
      // The search resumes after the inserted text, so a substitute whose text contains the
      // original colour is never rewritten again.
      at = css.find(was, at + now.size());
    }
  }
  return css;
}

std::string lawHighContrastToolkitCss() {
  // The border colour goes through the same substitution, so it becomes its high-contrast
  // substitute whenever one is named for it.
  return rule("check, radio, entry, switch", "border-color: " + lawHighContrastCss(LawTheme::border.css()) + ";");
}

std::string lawMainWindowCss() {
  std::string css;
  css += rule(".law-hairline", "background-color: " + LawTheme::borderLight.css() + "; min-height: 1px;");
  // The 2-pixel loading bar at the top of the page area.
  css += rule(".law-loading-bar, .law-loading-bar trough",
              "min-height: 2px; padding: 0; margin: 0; border: none; background: transparent;");
  // The filled part of the bar is the primary colour with square ends; its trough stays
  // transparent.
  css += rule(".law-loading-bar progress",
              "min-height: 2px; margin: 0; border: none; border-radius: 0; background-color: " + LawTheme::primary.css() + ";");
  // A 26px radius on a 52px square makes the disc a circle.
  css += rule(".law-moon-disc", "background-color: " + LawTheme::primarySoft.css() +
                                    "; border-radius: 26px; min-width: 52px; min-height: 52px; color: " +
                                    LawTheme::primary.css() + ";");
  css += rule(".law-brand-tile", "background-color: " + LawTheme::sidebarBg.css() +
                                     "; border-radius: 12px; min-width: 56px; min-height: 56px;");
  css += rule(".law-placeholder-title",
              "font-weight: bold; font-size: 16px; color: " + LawTheme::textPrimary.css() + ";");
  css += rule(".law-empty-title", "font-weight: bold; font-size: 17px; color: " + LawTheme::textPrimary.css() + ";");
  css += rule(".law-placeholder-note", "font-size: 11.5px; color: " + LawTheme::textMuted.css() + ";");
  css += rule(".law-empty-hint", "font-size: 12px; color: " + LawTheme::textSecondary.css() + ";");
  // The privacy lock's cover: nothing of the pages shows through.
  css += rule(".law-lock-backdrop",
              "background-image: " +
                  lawGradientCss(LawGradient::evenlySpaced(
                      {LawTheme::sidebarHeaderBg, LawTheme::sidebarBg, LawColor::rgb8(22, 41, 61)},
                      LawUnit::topLeading, LawUnit::bottomTrailing)) +
                  ";");
  // The card is 92% opaque over the dark backdrop.
  css += rule(".law-lock-card", "background-color: " + LawTheme::sidebarCardBg.opacity(0.92).css() +
                                    "; border: 1px solid " + LawTheme::goldBorder.css() +
                                    "; border-radius: 14px; padding: 36px; box-shadow: 0 10px 48px rgba(0,0,0,0.35);");
  css += rule(".law-lock-title", "font-size: 19px; font-weight: bold; color: " + LawTheme::sidebarTextBright.css() + ";");
  css += rule(".law-lock-subtitle", "font-size: 12.5px; color: " + LawTheme::sidebarTextMuted.css() + ";");
  // Clears the desktop theme's button gradient so the flat colour shows.
  css += rule(".law-lock-button", "background-image: none; background-color: " + LawTheme::sidebarActiveBg.css() +
                                      "; border: 1px solid " + LawTheme::goldBorder.css() +
                                      "; border-radius: 8px; padding: 10px 24px; color: white; font-size: 13.5px;"
                                      " font-weight: 600; box-shadow: none;");
  // Hover only lightens the fill to 85% opacity; the border and text stay as set above.
  css += rule(".law-lock-button:hover", "background-color: " + LawTheme::sidebarActiveBg.opacity(0.85).css() + ";");
  css += rule(".law-lock-entry", "min-width: 240px;");
  css += rule(".law-lock-error", "font-size: 11.5px; color: #FCA5A5;");
  return css;
}

}  // namespace quorvel
