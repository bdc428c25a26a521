/*
 * Checks the law theme as the code defines it: the named palette compared entry by entry against a
 * local table, colours derived by opacity, their CSS text, the sidebar gradients, the motion
 * curves, and the looks of primary buttons, secondary buttons and chips in each state. Local
 * helpers compute WCAG luminance, alpha compositing and contrast ratio, so readability is checked
 * on the colours as actually drawn over their backgrounds. The last group checks the generated
 * style sheet and its high-contrast rewrite, which swaps text and outline colours through one
 * substitution table. The tests share no state; each reads the theme's static values and pure look
 * functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "core/Todo.h"
#include "ui/model/ThemeCss.h"
#include "ui/theme/Theme.h"

using namespace quorvel;

namespace {

// The palette as the design gives it: name, hex, opacity (in declaration order).
struct Expected {
  const char* name;
  const char* hex;
  double opacity;
};
// Kept in the same order as LawTheme::namedColors(), because the palette test pairs entries by
// index. Adding a colour means editing this table and both size assertions of 44.
const Expected kPalette[] = {
    {"ink", "#0F1B29", 1},          {"primary", "#1B3A5C", 1},
    {"primaryTop", "#21456C", 1},   {"primaryDark", "#142D48", 1},
    {"primaryBorder", "#16314E", 1}, {"primaryHover", "#25456B", 1},
    {"primarySoft", "#1B3A5C", 0.08}, {"gold", "#D4A853", 1},
    {"goldLight", "#E6C47B", 1},    {"goldPale", "#F2D694", 1},
    {"goldBorder", "#E6C47B", 0.36}, {"goldSoft", "#D4A853", 0.14},
    {"sidebarTop", "#111F30", 1},   {"sidebarMid", "#0D1826", 1},
    {"sidebarBottom", "#0A131E", 1}, {"sidebarBg", "#0D1826", 1},
    {"sidebarHeaderBg", "#0E1A28", 1}, {"sidebarCardBg", "#09131F", 1},
    {"sidebarHover", "#FFFFFF", 0.065}, {"sidebarActiveBg", "#25456B", 1},
    {"sidebarText", "#D5E0EC", 0.86}, {"sidebarTextBright", "#F8FAFC", 1},
    {"sidebarTextMuted", "#94A3B8", 0.82}, {"sidebarSection", "#94A3B8", 0.82},
    {"sidebarDivider", "#FFFFFF", 0.07}, {"canvasBg", "#F4F6FA", 1},
    {"surfaceMuted", "#F8FAFC", 1}, {"surface", "#FFFFFF", 1},
    {"border", "#CBD5E1", 1},       {"borderLight", "#0F172A", 0.08},
    {"textPrimary", "#0F172A", 1},  {"textSecondary", "#334155", 1},
    {"textTertiary", "#617187", 1}, {"textMuted", "#66707F", 1},
    {"danger", "#DC2626", 1},       {"dangerSoft", "#FEF2F2", 1},
    {"dangerBorder", "#FECACA", 1}, {"warning", "#D97706", 1},
    {"warningSoft", "#FFFBEB", 1},  {"warningBorder", "#FDE68A", 1},
    {"success", "#059669", 1},      {"successGlow", "#34D399", 1},
    {"successSoft", "#ECFDF5", 1},  {"successBorder", "#A7F3D0", 1},
};

// Channels are compared as 8-bit integers through red8 and friends, so callers give the design's
// 0–255 values. Alpha is compared with EXPECT_DOUBLE_EQ because opacities are multiplied, not
// rounded.
void expectColor(const LawColor& c, int r, int g, int b, double a) {
  EXPECT_EQ(c.red8(), r);
  EXPECT_EQ(c.green8(), g);
  EXPECT_EQ(c.blue8(), b);
  EXPECT_DOUBLE_EQ(c.a, a);
}

}  // namespace

TEST(LawThemeTest, PaletteMatchesTheDesignInOrder) {
  const auto& named = LawTheme::namedColors();
  // Both lengths are asserted before the loop, so a palette that grew or shrank stops the test
  // here instead of indexing past the shorter array.
  ASSERT_EQ(named.size(), 44u);
  ASSERT_EQ(std::size(kPalette), 44u);
  for (size_t i = 0; i < named.size(); ++i) {
    SCOPED_TRACE(kPalette[i].name);
    EXPECT_STREQ(named[i].name, kPalette[i].name);
    EXPECT_EQ(named[i].color.hex(), kPalette[i].hex);
    EXPECT_DOUBLE_EQ(named[i].color.a, kPalette[i].opacity);
  }
  // Components are exact fractions of 255.
  EXPECT_DOUBLE_EQ(LawTheme::primary.r, 27 / 255.0);
  EXPECT_DOUBLE_EQ(LawTheme::gold.b, 83 / 255.0);
}

TEST(LawThemeTest, SharedValuesStaySeparateNamesButEqual) {
  // Distinct names with equal values: views may use either name, and a change to one must be
  // matched in the other or this fails.
  EXPECT_EQ(LawTheme::sidebarBg, LawTheme::sidebarMid);
  EXPECT_EQ(LawTheme::sidebarActiveBg, LawTheme::primaryHover);
  EXPECT_EQ(LawTheme::surfaceMuted, LawTheme::sidebarTextBright);
  EXPECT_EQ(LawTheme::primarySoft, LawTheme::primary.opacity(0.08));
  EXPECT_EQ(LawTheme::borderLight, LawTheme::textPrimary.opacity(0.08));
  EXPECT_EQ(LawTheme::goldBorder, LawTheme::goldLight.opacity(0.36));
  EXPECT_EQ(LawTheme::goldSoft, LawTheme::gold.opacity(0.14));
  // White veils on the dark sidebar.
  expectColor(LawTheme::sidebarHover, 255, 255, 255, 0.065);
  expectColor(LawTheme::sidebarDivider, 255, 255, 255, 0.07);
  expectColor(LawTheme::surface, 255, 255, 255, 1);
  // The primary button's hover fill is not the palette's primary.
  EXPECT_NE(lawPrimaryButtonLook({false, true, true}).fillTop, LawTheme::primary);
}

TEST(LawThemeTest, OpacityScalesAndCssText) {
  EXPECT_DOUBLE_EQ(LawTheme::primary.opacity(0.42).a, 0.42);
  // Opacity scales the existing alpha rather than replacing it: goldBorder's 0.36 times 0.5 gives
  // 0.18.
  EXPECT_DOUBLE_EQ(LawTheme::goldBorder.opacity(0.5).a, 0.18);  // multiplies its own alpha
  // Only the alpha changes, so hex() still gives the opaque "#1B3A5C".
  EXPECT_EQ(LawTheme::primary.opacity(0.42).hex(), "#1B3A5C");
  // An opaque colour is written as rgb(); any alpha below 1 switches to rgba() with the alpha as
  // the fourth value.
  EXPECT_EQ(LawTheme::primary.css(), "rgb(27,58,92)");
  EXPECT_EQ(LawTheme::primarySoft.css(), "rgba(27,58,92,0.08)");
  EXPECT_EQ(LawTheme::sidebarHover.css(), "rgba(255,255,255,0.065)");
  EXPECT_EQ(LawColor::clear().css(), "rgba(0,0,0,0)");
}

TEST(LawThemeTest, SidebarGradients) {
  const LawGradient g = LawTheme::sidebarGradient();
  ASSERT_EQ(g.stops.size(), 3u);
  EXPECT_EQ(g.stops[0].color, LawTheme::sidebarTop);
  EXPECT_DOUBLE_EQ(g.stops[0].location, 0);
  EXPECT_EQ(g.stops[1].color, LawTheme::sidebarMid);
  EXPECT_DOUBLE_EQ(g.stops[1].location, 0.55);  // not 0.5
  EXPECT_EQ(g.stops[2].color, LawTheme::sidebarBottom);
  EXPECT_DOUBLE_EQ(g.stops[2].location, 1);
  EXPECT_EQ(g.start, (LawUnitPoint{0.5, 0}));
  EXPECT_EQ(g.end, (LawUnitPoint{0.5, 1}));
  // At a stop's exact location colorAt gives that stop's colour unchanged.
  EXPECT_EQ(g.colorAt(0.55), LawTheme::sidebarMid);
  // A location before the first stop clamps to the first colour instead of extrapolating.
  EXPECT_EQ(g.colorAt(-1), LawTheme::sidebarTop);

  const LawGradient a = LawTheme::sidebarActiveGradient();
  ASSERT_EQ(a.stops.size(), 2u);
  expectColor(a.stops[0].color, 212, 168, 83, 0.18);
  expectColor(a.stops[1].color, 27, 58, 92, 0.62);
  EXPECT_DOUBLE_EQ(a.stops[0].location, 0);
  EXPECT_DOUBLE_EQ(a.stops[1].location, 1);
  EXPECT_EQ(a.start, (LawUnitPoint{0, 0.5}));
  EXPECT_EQ(a.end, (LawUnitPoint{1, 0.5}));
  // Lighter (fainter) where the icon sits, stronger at the trailing edge.
  EXPECT_NEAR(a.colorAt(0.5).a, 0.40, 1e-9);
  EXPECT_LT(a.colorAt(0.1).a, a.colorAt(0.9).a);
}

TEST(LawThemeTest, MotionCurves) {
  EXPECT_EQ(LawMotion::hover.curve, LawAnimation::Curve::easeOut);
  EXPECT_DOUBLE_EQ(LawMotion::hover.duration, 0.14);
  EXPECT_EQ(LawMotion::press.curve, LawAnimation::Curve::easeOut);
  EXPECT_DOUBLE_EQ(LawMotion::press.duration, 0.09);
  EXPECT_EQ(LawMotion::panel.curve, LawAnimation::Curve::spring);
  EXPECT_DOUBLE_EQ(LawMotion::panel.response, 0.24);
  EXPECT_DOUBLE_EQ(LawMotion::panel.dampingFraction, 0.86);
  EXPECT_DOUBLE_EQ(LawMotion::panel.blendDuration, 0);

  // The duration in seconds becomes whole milliseconds: 0.14 gives 140ms.
  EXPECT_EQ(LawMotion::hover.cssTiming(), "140ms ease-out");
  EXPECT_EQ(LawMotion::press.cssTiming(), "90ms ease-out");

  // Ease-out: starts fast, monotonic, ends at 1.
  double last = 0;
  // Each sample must be at least the one before, so the curve never moves backwards during the
  // hover.
  for (double t = 0.01; t <= 0.14; t += 0.01) {
    double p = LawMotion::hover.progress(t);
    EXPECT_GE(p, last);
    last = p;
  }
  EXPECT_DOUBLE_EQ(LawMotion::hover.progress(0), 0);
  EXPECT_DOUBLE_EQ(LawMotion::hover.progress(0.14), 1);
  // Past half the progress at half the duration (0.07 of 0.14 s) is what makes the curve ease out
  // rather than linear.
  EXPECT_GT(LawMotion::hover.progress(0.07), 0.5);

  // The panel spring settles in about its response, barely overshooting.
  const double settle = LawMotion::panel.settleSeconds();
  EXPECT_GT(settle, 0.15);
  EXPECT_LT(settle, 0.35);
  // Sampled every 5 ms up to settling, the progress never exceeds 1.01, allowing at most a 1 %
  // overshoot.
  for (double t = 0; t < settle; t += 0.005) EXPECT_LT(LawMotion::panel.progress(t), 1.01);
  EXPECT_NEAR(LawMotion::panel.progress(settle * 0.999), 1, 0.02);
  // Long after settling, the progress is exactly 1, not merely close to it.
  EXPECT_DOUBLE_EQ(LawMotion::panel.progress(1), 1);
}

TEST(LawControlLookTest, PrimaryButtonStates) {
  const auto normal = lawPrimaryButtonLook({false, false, true});
  EXPECT_EQ(normal.fillTop, LawTheme::primaryTop);
  EXPECT_EQ(normal.fillBottom, LawTheme::primary);
  EXPECT_EQ(normal.border, LawTheme::primaryBorder);
  // The shadow's alpha, radius and y offset differ per state; the hover, pressed and disabled
  // cases below pin each one.
  EXPECT_DOUBLE_EQ(normal.shadow.color.a, 0.2);
  EXPECT_DOUBLE_EQ(normal.shadow.radius, 4);
  EXPECT_DOUBLE_EQ(normal.shadow.y, 1.5);
  EXPECT_DOUBLE_EQ(normal.scale, 1);
  EXPECT_DOUBLE_EQ(normal.opacity, 1);
  EXPECT_EQ(normal.text, LawTheme::surface);

  const auto hover = lawPrimaryButtonLook({false, true, true});
  // The hover top fill is rgb(43,84,130), which is not a palette colour, so it is checked by its
  // channels.
  expectColor(hover.fillTop, 43, 84, 130, 1);
  EXPECT_EQ(hover.fillBottom, LawTheme::primaryHover);
  EXPECT_EQ(hover.border, LawTheme::goldBorder);
  EXPECT_DOUBLE_EQ(hover.shadow.color.a, 0.3);
  EXPECT_DOUBLE_EQ(hover.shadow.radius, 6);
  EXPECT_DOUBLE_EQ(hover.shadow.y, 2.5);

  const auto pressed = lawPrimaryButtonLook({true, true, true});
  EXPECT_EQ(pressed.fillTop, LawTheme::primary);
  EXPECT_EQ(pressed.fillBottom, LawTheme::primaryDark);
  EXPECT_EQ(pressed.border, LawTheme::goldBorder);
  EXPECT_DOUBLE_EQ(pressed.shadow.color.a, 0.04);
  EXPECT_DOUBLE_EQ(pressed.shadow.radius, 6);
  EXPECT_DOUBLE_EQ(pressed.scale, 0.98);
  EXPECT_DOUBLE_EQ(pressed.opacity, 0.94);
  // Shadow colour is the primary value.
  EXPECT_EQ(pressed.shadow.color.hex(), "#1B3A5C");

  // Disabled: no shadow, the same look when hovered.
  for (bool hovered : {false, true}) {
    // A disabled button ignores hover: its fill and border equal the disabled, unhovered look, and
    // it casts no shadow.
    const auto disabled = lawPrimaryButtonLook({false, hovered, false});
    EXPECT_EQ(disabled.fillTop, lawPrimaryButtonLook({false, false, false}).fillTop);
    EXPECT_EQ(disabled.border, lawPrimaryButtonLook({false, false, false}).border);
    EXPECT_DOUBLE_EQ(disabled.shadow.color.a, 0);
  }

  // Pressed before any hover event: pressed gradient, border and shadow size from hover.
  const auto pressedCold = lawPrimaryButtonLook({true, false, true});
  // Pressed without hover takes the pressed fill and shadow alpha, but keeps the unhovered border
  // and the 4 / 1.5 shadow geometry.
  EXPECT_EQ(pressedCold.fillTop, LawTheme::primary);
  EXPECT_EQ(pressedCold.border, LawTheme::primaryBorder);
  EXPECT_DOUBLE_EQ(pressedCold.shadow.radius, 4);
  EXPECT_DOUBLE_EQ(pressedCold.shadow.y, 1.5);
  EXPECT_DOUBLE_EQ(pressedCold.shadow.color.a, 0.04);
}

TEST(LawControlLookTest, SecondaryButtonStates) {
  // The second argument selects the destructive variant; false gives the plain secondary button.
  const auto normal = lawSecondaryButtonLook({false, false, true}, false);
  EXPECT_EQ(normal.fill, LawTheme::surface);
  EXPECT_EQ(normal.stroke, LawTheme::border);
  EXPECT_EQ(normal.text, LawTheme::textSecondary);
  EXPECT_DOUBLE_EQ(normal.shadow.color.a, 0.03);
  EXPECT_DOUBLE_EQ(normal.shadow.radius, 1.5);
  EXPECT_DOUBLE_EQ(normal.shadow.y, 1);

  const auto hover = lawSecondaryButtonLook({false, true, true}, false);
  // This hover fill, rgb(241,245,250), is also one of the light fills the contrast test below
  // checks grey text against.
  expectColor(hover.fill, 241, 245, 250, 1);
  EXPECT_EQ(hover.stroke, LawTheme::primary.opacity(0.42));
  EXPECT_EQ(hover.text, LawTheme::primary);
  EXPECT_DOUBLE_EQ(hover.shadow.color.a, 0.06);
  EXPECT_DOUBLE_EQ(hover.shadow.radius, 3);

  const auto pressed = lawSecondaryButtonLook({true, true, true}, false);
  EXPECT_EQ(pressed.fill, LawTheme::primarySoft);
  EXPECT_EQ(pressed.stroke, LawTheme::primary.opacity(0.42));
  EXPECT_DOUBLE_EQ(pressed.scale, 0.98);
  EXPECT_DOUBLE_EQ(pressed.opacity, 1);  // no dimming while pressed

  // Hover colours need hover and enabled.
  const auto hoveredDisabled = lawSecondaryButtonLook({false, true, false}, false);
  EXPECT_EQ(hoveredDisabled.fill, LawTheme::surface);
  EXPECT_EQ(hoveredDisabled.stroke, LawTheme::border);

  // Destructive: danger text in every state.
  const auto dn = lawSecondaryButtonLook({false, false, true}, true);
  EXPECT_EQ(dn.fill, LawTheme::dangerSoft);
  EXPECT_EQ(dn.stroke, LawTheme::dangerBorder);
  const auto dh = lawSecondaryButtonLook({false, true, true}, true);
  EXPECT_EQ(dh.fill, LawTheme::danger.opacity(0.11));
  EXPECT_EQ(dh.stroke, LawTheme::danger.opacity(0.55));
  const auto dp = lawSecondaryButtonLook({true, true, true}, true);
  EXPECT_EQ(dp.fill, LawTheme::danger.opacity(0.16));
  // Four states, including hovered while disabled, must all keep the danger text colour.
  for (LawControlState s : {LawControlState{false, false, true}, LawControlState{false, true, true},
                            LawControlState{true, true, true}, LawControlState{false, true, false}})
    EXPECT_EQ(lawSecondaryButtonLook(s, true).text, LawTheme::dangerText);
}

namespace {
// WCAG relative luminance and contrast ratio of opaque colours.
double luminance(const LawColor& c) {
  // Converts an sRGB channel in 0..1 to linear light: a straight slope below the 0.04045
  // threshold, the 2.4 power curve above it.
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  // The weights 0.2126, 0.7152 and 0.0722 give green the largest share of perceived brightness;
  // alpha is ignored, so callers flatten colours first.
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}
// `top` (with its alpha, then the control's opacity) over `under`.
LawColor over(const LawColor& top, double opacity, const LawColor& under) {
  const double a = top.a * opacity;
  return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a), top.b * a + under.b * (1 - a), 1};
}
// Ranges from 1 (equal colours) to 21 (black on white); it is symmetric, so the argument order
// does not matter.
double contrast(const LawColor& a, const LawColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

// A disabled button's text (the quick archive's "上传中…") stays readable on its fill, as
// drawn on the window's canvas: 4.5:1 at least, as for enabled text.
TEST(LawControlLookTest, DisabledButtonTextKeepsAReadableContrast) {
  // Checked on both canvases and in both hover states, because a disabled button may sit on either
  // canvas and hovering must not change its readability.
  for (const LawColor& canvas : {LawTheme::canvasBg, LawTheme::surface}) {
    for (bool hovered : {false, true}) {
      const auto p = lawPrimaryButtonLook({false, hovered, false});
      for (const LawColor& fill : {p.fillTop, p.fillBottom}) {
        // The fill is composited onto the canvas first, then the text onto that shown fill, since
        // the control's opacity dims both layers.
        const LawColor shownFill = over(fill, p.opacity, canvas);
        EXPECT_GE(contrast(over(p.text, p.opacity, shownFill), shownFill), 4.5) << "primary " << fill.hex();
      }
      for (bool destructive : {false, true}) {
        const auto s = lawSecondaryButtonLook({false, hovered, false}, destructive);
        // The same check runs for the plain and the destructive secondary button, each composited
        // with its own opacity.
        const LawColor shownFill = over(s.fill, s.opacity, canvas);
        EXPECT_GE(contrast(over(s.text, s.opacity, shownFill), shownFill), 4.5)
            << (destructive ? "destructive " : "secondary ") << s.fill.hex();
      }
    }
  }
}

// Grey words a user needs (hints, dates, ids, descriptions) read at 4.5:1 on every
// light surface they stand on, the sidebar's grey words on each shade of its column,
// and a destructive button's red on each of its fills.
TEST(LawControlLookTest, SecondaryTextReadsAtFourAndAHalfOnWhatItStandsOn) {
  const LawColor lightFills[] = {LawTheme::surface, LawTheme::surfaceMuted, LawTheme::canvasBg,
                                 LawColor::rgb8(241, 245, 250)};
  // Every light fill is paired with both greys, so a change to any one of the six colours is
  // caught.
  for (const LawColor& fill : lightFills)
    for (const LawColor& grey : {LawTheme::textMuted, LawTheme::textTertiary})
      EXPECT_GE(contrast(grey, fill), 4.5) << grey.hex() << " on " << fill.hex();
  const LawColor column[] = {LawTheme::sidebarTop, LawTheme::sidebarMid, LawTheme::sidebarBottom, LawTheme::sidebarBg,
                             LawTheme::sidebarHeaderBg, LawTheme::sidebarCardBg};
  for (const LawColor& shade : column)
    for (const LawColor& grey : {LawTheme::sidebarSection, LawTheme::sidebarTextMuted})
      EXPECT_GE(contrast(over(grey, 1, shade), shade), 4.5) << grey.hex() << " on " << shade.hex();
  // All four enabled combinations of pressed and hovered for the destructive button, on the white
  // surface.
  for (LawControlState s : {LawControlState{false, false, true}, LawControlState{false, true, true},
                            LawControlState{true, false, true}, LawControlState{true, true, true}}) {
    const auto look = lawSecondaryButtonLook(s, true);
    const LawColor shownFill = over(look.fill, look.opacity, LawTheme::surface);
    EXPECT_GE(contrast(over(look.text, look.opacity, shownFill), shownFill), 4.5) << look.fill.hex();
  }
}

TEST(LawControlLookTest, ChipStates) {
  const LawColor accent = LawTheme::success;
  const auto active = lawChipLook(true, true, true, accent);
  EXPECT_EQ(active.fill, accent);
  EXPECT_DOUBLE_EQ(active.border.a, 0);  // no visible border
  EXPECT_EQ(active.text, LawTheme::surface);
  EXPECT_EQ(active.weight, LawFontWeight::semibold);
  EXPECT_EQ(active.shadow.color, accent.opacity(0.22));
  EXPECT_DOUBLE_EQ(active.shadow.radius, 3);
  // White text whatever the active colour.
  EXPECT_EQ(lawChipLook(true, false, false, LawTheme::goldPale).text, LawTheme::surface);

  // Among inactive looks, the third flag turns the fill from canvasBg to surface.
  EXPECT_EQ(lawChipLook(false, false, true, accent).fill, LawTheme::surface);
  EXPECT_EQ(lawChipLook(false, false, false, accent).fill, LawTheme::canvasBg);
  EXPECT_EQ(lawChipLook(false, false, false, accent).border, LawTheme::border);
  EXPECT_EQ(lawChipLook(false, false, false, accent).text, LawTheme::textSecondary);
  EXPECT_EQ(lawChipLook(false, false, false, accent).weight, LawFontWeight::medium);
  EXPECT_DOUBLE_EQ(lawChipLook(false, false, false, accent).shadow.color.a, 0);

  // The second flag alone gives the hover look: primarySoft fill, an accent border at 0.45 and
  // primary text.
  const auto hover = lawChipLook(false, true, false, accent);
  EXPECT_EQ(hover.fill, LawTheme::primarySoft);
  EXPECT_EQ(hover.border, accent.opacity(0.45));
  EXPECT_EQ(hover.text, LawTheme::primary);
}

TEST(LawControlLookTest, MetricsPerSize) {
  // The argument picks the compact size, which shrinks the font and both insets.
  const auto p = lawPrimaryButtonMetrics(false), pc = lawPrimaryButtonMetrics(true);
  EXPECT_DOUBLE_EQ(p.fontSize, 12.5);
  EXPECT_DOUBLE_EQ(pc.fontSize, 11.5);
  EXPECT_DOUBLE_EQ(p.insetH, 14);
  EXPECT_DOUBLE_EQ(p.insetV, 7);
  EXPECT_DOUBLE_EQ(pc.insetH, 10);
  EXPECT_DOUBLE_EQ(pc.insetV, 5);
  EXPECT_EQ(p.weight, LawFontWeight::semibold);
  EXPECT_DOUBLE_EQ(p.cornerRadius, 8);

  const auto s = lawSecondaryButtonMetrics(false), sc = lawSecondaryButtonMetrics(true);
  EXPECT_DOUBLE_EQ(s.insetH, 12);
  EXPECT_DOUBLE_EQ(s.insetV, 6.5);
  EXPECT_DOUBLE_EQ(sc.insetH, 9);
  EXPECT_DOUBLE_EQ(sc.insetV, 4.5);
  EXPECT_EQ(s.weight, LawFontWeight::medium);

  const auto c = lawChipMetrics(false, false), cc = lawChipMetrics(true, true);
  EXPECT_DOUBLE_EQ(c.fontSize, 11.5);
  EXPECT_DOUBLE_EQ(cc.fontSize, 11);
  EXPECT_DOUBLE_EQ(c.insetH, 10);
  EXPECT_DOUBLE_EQ(cc.insetH, 8.5);
  EXPECT_DOUBLE_EQ(cc.insetV, 4);
  EXPECT_DOUBLE_EQ(c.cornerRadius, 6);
  EXPECT_EQ(cc.weight, LawFontWeight::semibold);
}

TEST(LawControlLookTest, IconBadgeTonesAndTiles) {
  struct T {
    LawIconBadgeTone tone;
    const char *start, *end, *border, *icon;
    double borderAlpha, duotone;
  };
  const T tones[] = {
      {LawIconBadgeTone::navy, "#F5F8FC", "#EAF0F8", "#D9E4F0", "#163250", 1, 0.16},
      {LawIconBadgeTone::gold, "#21456C", "#13263E", "#E6C47B", "#F2D694", 0.42, 0.24},
      {LawIconBadgeTone::red, "#FFF5F5", "#FEE2E2", "#FECACA", "#B91C1C", 1, 0.16},
      {LawIconBadgeTone::emerald, "#F2FDF8", "#D1FAE5", "#A7F3D0", "#047857", 1, 0.16},
      {LawIconBadgeTone::violet, "#F8F5FF", "#EDE9FE", "#DDD6FE", "#5B21B6", 1, 0.16},
  };
  // Each tone's palette is checked by hex and alpha separately, because hex() leaves out the alpha
  // (gold's border is at 0.42).
  for (const T& t : tones) {
    SCOPED_TRACE(lawIconBadgeToneName(t.tone));
    const auto p = lawIconBadgeTonePalette(t.tone);
    EXPECT_EQ(p.gradientStart.hex(), t.start);
    EXPECT_EQ(p.gradientEnd.hex(), t.end);
    EXPECT_EQ(p.border.hex(), t.border);
    EXPECT_DOUBLE_EQ(p.border.a, t.borderAlpha);
    EXPECT_EQ(p.icon.hex(), t.icon);
    EXPECT_DOUBLE_EQ(p.duotoneOpacity, t.duotone);
  }
  // Beyond its hex, gold's icon must be the very palette colour goldPale, alpha included.
  EXPECT_EQ(lawIconBadgeTonePalette(LawIconBadgeTone::gold).icon, LawTheme::goldPale);

  const auto brand = lawBrandBadgeGradient();
  // The brand gradient fades one gold from alpha 0.24 at its first stop to 0.08 at its last,
  // running from top-leading to bottom-trailing.
  expectColor(brand.stops.front().color, 212, 168, 83, 0.24);
  expectColor(brand.stops.back().color, 212, 168, 83, 0.08);
  EXPECT_EQ(brand.start, LawUnit::topLeading);
  EXPECT_EQ(brand.end, LawUnit::bottomTrailing);
  EXPECT_DOUBLE_EQ(lawBrandBadgeShadow().color.a, 0.24);
  EXPECT_DOUBLE_EQ(lawBrandBadgeShadow().radius, 5);
  EXPECT_EQ(lawIconBadgeShadow().color, LawTheme::ink.opacity(0.05));

  const auto card = lawCardShadows();
  // Two stacked shadows: a wider, softer one (radius 6, y 2) over a tight one (radius 1.5, y 1).
  ASSERT_EQ(card.size(), 2u);
  EXPECT_DOUBLE_EQ(card[0].color.a, 0.045);
  EXPECT_DOUBLE_EQ(card[0].radius, 6);
  EXPECT_DOUBLE_EQ(card[0].y, 2);
  EXPECT_DOUBLE_EQ(card[1].color.a, 0.025);
  EXPECT_DOUBLE_EQ(card[1].radius, 1.5);
  EXPECT_DOUBLE_EQ(card[1].y, 1);
}

// The style sheet is generated text; this checks it carries the palette and the
// state looks, so views using the class names get the right values.
TEST(LawStyleCssTest, PublishesPaletteAndStateRules) {
  // Every palette entry must appear as a GTK @define-color named law_ plus its palette name, with
  // the same css() text that views compare against.
  const std::string css = lawStyleCss();
  for (const auto& nc : LawTheme::namedColors())
    EXPECT_NE(css.find(std::string("@define-color law_") + nc.name + " " + nc.color.css() + ";"),
              std::string::npos)
        << nc.name;
  for (const char* sel : {"button.law-primary-button:hover", "button.law-primary-button:active",
                          "button.law-primary-button:disabled", "button.law-secondary-button.law-destructive:hover",
                          "button.law-chip.law-active", ".law-card", ".law-sheet-header", ".law-brand-badge",
                          ".law-icon-badge.law-tone-violet", ".law-sidebar-backdrop"})
    EXPECT_NE(css.find(sel), std::string::npos) << sel;
  // The sidebar gradient keeps its 55 % stop; durations come from LawMotion.
  EXPECT_NE(css.find("linear-gradient(180deg, rgb(17,31,48) 0%, rgb(13,24,38) 55%, rgb(10,19,30) 100%)"),
            std::string::npos);
  // 140ms and 90ms are the hover and press durations from LawMotion, written into the transition
  // rules.
  EXPECT_NE(css.find("transition: all 140ms ease-out;"), std::string::npos);
  EXPECT_NE(css.find("transition-duration: 90ms;"), std::string::npos);
  EXPECT_NE(css.find("transform: scale(0.98)"), std::string::npos);

  EXPECT_EQ(lawGradientCss(LawTheme::sidebarActiveGradient()),
            "linear-gradient(90deg, rgba(212,168,83,0.18) 0%, rgba(27,58,92,0.62) 100%)");
  EXPECT_EQ(lawGradientCss(lawBrandBadgeGradient()).substr(0, 22), "linear-gradient(135deg");
  // The fields read colour, radius, x, y: a radius of 5 becomes a 10px blur, so x 0 and y 2 give
  // "0px 2px 10px".
  EXPECT_EQ(lawShadowCss(LawShadow{LawColor{0, 0, 0, 0.24}, 5, 0, 2}), "0px 2px 10px rgba(0,0,0,0.24)");
  const std::string chip = lawChipColorCss(LawTheme::success);
  EXPECT_NE(chip.find("background-color: " + LawTheme::success.css()), std::string::npos);
  // The chip's border uses the accent at 0.45, the same as the hover border in lawChipLook.
  EXPECT_NE(chip.find("border-color: " + LawTheme::success.opacity(0.45).css()), std::string::npos);
}

// Under a high-contrast theme every grey, signal and sidebar text colour is replaced by
// one that reaches 7:1 against the surfaces it stands on, in every style sheet.
TEST(LawStyleCssTest, HighContrastColoursReachSevenToOneWhereverTheSheetsUseThem) {
  const LawColor light = lawHighContrastLightBackdrop(), dark = lawHighContrastDarkBackdrop();
  // The light backdrop is no brighter than any light surface, so dark text that reaches 7:1 on it
  // reaches at least that on every one of them.
  for (const LawColor& surface : {LawTheme::surface, LawTheme::canvasBg, LawTheme::surfaceMuted,
                                  lawComposite(LawTheme::primarySoft, LawTheme::surface)})
    EXPECT_GE(lawLuminance(surface), lawLuminance(light)) << "the light backdrop is the darkest light surface";
  // Finds a colour by exact equality in the substitution table; a colour that differs only in
  // alpha does not match.
  auto substitute = [](const LawColor& c) -> std::optional<LawColor> {
    for (const auto& [from, to] : lawHighContrastSubstitutes())
      if (from == c) return to;
    return std::nullopt;
  };
  for (const LawColor& grey : {LawTheme::textTertiary, LawTheme::textMuted, LawTheme::danger, LawTheme::dangerText,
                               LawTheme::warning, LawTheme::success, LawTheme::border, LawTheme::borderLight}) {
    auto to = substitute(grey);
    ASSERT_TRUE(to) << grey.hex();
    EXPECT_EQ(to->a, 1);
    EXPECT_GE(lawContrastRatio(*to, light), 7.0) << grey.hex() << " → " << to->hex();
    // The original colour, flattened onto surface, falls short of 7:1, so each entry in the table
    // is needed.
    EXPECT_LT(lawContrastRatio(lawComposite(grey, LawTheme::surface), light), 7.0) << grey.hex() << " needed no change";
  }
  for (const LawColor& pale : {LawTheme::sidebarText, LawTheme::sidebarTextMuted, LawTheme::sidebarSection}) {
    auto to = substitute(pale);
    ASSERT_TRUE(to) << pale.hex();
    EXPECT_GE(lawContrastRatio(*to, dark), 7.0) << pale.hex() << " → " << to->hex();
  }
  // The text and accents that already reach it stay as they are.
  for (const LawColor& kept : {LawTheme::textPrimary, LawTheme::textSecondary, LawTheme::primary, LawTheme::surface})
    EXPECT_FALSE(substitute(kept)) << kept.hex();

  // Runs the rewrite over the complete generated sheet, so every rule in it is covered, not just
  // the snippets below.
  const std::string css = lawHighContrastCss(lawStyleCss());
  // Text and outlines change wherever they are given; fills and shadows stay, so a
  // disabled button's grey fill still tells it from the enabled one.
  for (const auto& [from, to] : lawHighContrastSubstitutes()) {
    // After the rewrite, no replaced colour may remain in a text colour or a one-pixel border,
    // whichever of these property forms a rule uses.
    for (const char* property : {" color: ", " border-color: ", " border: 1px solid ", " border-bottom: 1px solid "})
      EXPECT_EQ(css.find(property + from.css()), std::string::npos) << property << from.css() << " left in the sheet";
  }
  EXPECT_NE(css.find("@define-color law_textMuted " + substitute(LawTheme::textMuted)->css() + ";"), std::string::npos);
  EXPECT_NE(css.find(".law-stat-sub {\n  font-size: 10.5px; font-weight: 400; color: " + substitute(LawTheme::textMuted)->css()),
            std::string::npos);
  const std::string grey = LawTheme::textTertiary.css();
  // The same grey appears in a background gradient and as text; only the text occurrence is
  // replaced.
  const std::string disabled = lawHighContrastCss("button:disabled { background-image: linear-gradient(180deg, " +
                                                  grey + " 0%); color: " + grey + "; }");
  EXPECT_EQ(disabled, "button:disabled { background-image: linear-gradient(180deg, " + grey + " 0%); color: " +
                          substitute(LawTheme::textTertiary)->css() + "; }");
  // A tint of a replaced colour is another colour text and stays.
  const std::string tint = "a { color: " + LawTheme::textMuted.opacity(0.45).css() + "; }";
  // Alpha 0.45 makes a different colour from textMuted, so the table has no match and the rule
  // comes back unchanged.
  EXPECT_EQ(lawHighContrastCss(tint), tint);
}

// The to-do kinds' counts (sidebar pills on the dark sidebar, the to-do sheet on the
// light surfaces) reach 7:1 too, through the same substitution as every other text.
TEST(LawStyleCssTest, HighContrastTodoAccentsReachSevenToOne) {
  // Both accents of every to-do kind go through the same rewrite as the sheet's text.
  for (TodoKind k : TodoKinds::allCases) {
    const RGB8 d = TodoKinds::darkAccent(k), l = TodoKinds::lightAccent(k);
    const std::string dark = lawHighContrastCss("a { color: " + LawColor::rgb8(d.r, d.g, d.b).css() + "; }");
    const std::string light = lawHighContrastCss("a { color: " + LawColor::rgb8(l.r, l.g, l.b).css() + "; }");
    int r = 0, g = 0, b = 0;
    // Requiring three parsed values checks that the rewritten colour is opaque rgb() text, not
    // rgba().
    ASSERT_EQ(std::sscanf(dark.c_str(), "a { color: rgb(%d,%d,%d)", &r, &g, &b), 3) << dark;
    EXPECT_GE(lawContrastRatio(LawColor::rgb8(r, g, b), lawHighContrastDarkBackdrop()), 7.0) << TodoKinds::rawValue(k);
    ASSERT_EQ(std::sscanf(light.c_str(), "a { color: rgb(%d,%d,%d)", &r, &g, &b), 3) << light;
    EXPECT_GE(lawContrastRatio(LawColor::rgb8(r, g, b), lawHighContrastLightBackdrop()), 7.0) << TodoKinds::rawValue(k);
  }
}

// Under high contrast a line drawn round a control as a shadow (a pill's outline)
// changes as outlines do; a shade beside it keeps its colour.
TEST(LawStyleCssTest, HighContrastOutlinesDrawnAsShadowLinesChange) {
  // Looks up the substitute for border; the assertion below stops the test if the table has none,
  // since an empty string would make the comparisons meaningless.
  std::string strong;
  for (const auto& [from, to] : lawHighContrastSubstitutes())
    if (from == LawTheme::border) strong = to.css();
  ASSERT_FALSE(strong.empty());
  const std::string line = LawTheme::border.css();
  // Only the inset 1px spread line, which draws an outline, is replaced; the blurred shadow after
  // it keeps the original border colour.
  EXPECT_EQ(lawHighContrastCss("a { box-shadow: inset 0 0 0 1px " + line + ", 0 1px 3px " + line + "; }"),
            "a { box-shadow: inset 0 0 0 1px " + strong + ", 0 1px 3px " + line + "; }");
  // A spread line with no inset, here 1.5px, is an outline too and changes the same way.
  EXPECT_EQ(lawHighContrastCss("a { box-shadow: 0 0 0 1.5px " + line + "; }"), "a { box-shadow: 0 0 0 1.5px " + strong + "; }");
}
