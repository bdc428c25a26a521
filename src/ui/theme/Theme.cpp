/*
 * Derives everything the palette does not store as a plain constant: 8-bit and text forms of
 * colours, gradient building and sampling, a name list for the palette, WCAG luminance and
 * contrast, the high-contrast colour substitutes, animation timing, and the per-state looks of
 * buttons, chips and badges. Colours flow from the constexpr LawTheme entries into free functions
 * that return plain value structs. The only retained state is two function-local statics, the
 * named list and the substitute table, each built once on first call and then returned by
 * reference. The substitute table is built from compositing, contrast measurement and the local
 * strengthened helper. Spring timing comes from settleSeconds, which both progress and cssTiming
 * call.
 */
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/Todo.h"

namespace quorvel {

namespace {

// Clamping before scaling makes out-of-range components saturate at 0 or 255; lround rounds halves
// away from zero, so 0.5 becomes 127.5 and then 128.
int to8(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// %.4g keeps at most four significant digits and drops trailing zeros, so 0.08 prints as "0.08"
// and 0.123456 as "0.1235".
std::string formatNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

}  // namespace

int LawColor::red8() const { return to8(r); }
int LawColor::green8() const { return to8(g); }
int LawColor::blue8() const { return to8(b); }

std::string LawColor::hex() const {
  // Eight bytes hold '#', six hex digits and the terminator; to8 keeps each component in 0..255,
  // so every component needs exactly two digits and nothing is truncated.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", red8(), green8(), blue8());
  return buf;
}

std::string LawColor::css() const {
  std::string rgb = std::to_string(red8()) + "," + std::to_string(green8()) + "," +
                    std::to_string(blue8());
  // Any alpha of 1 or more counts as opaque and drops the alpha part entirely.
  if (a >= 1.0) return "rgb(" + rgb + ")";
  // A negative alpha is printed as 0; primarySoft, for example, gives "rgba(27,58,92,0.08)".
  return "rgba(" + rgb + "," + formatNumber(std::max(0.0, a)) + ")";
}

LawGradient LawGradient::evenlySpaced(const std::vector<LawColor>& colors, LawUnitPoint start,
                                      LawUnitPoint end) {
  LawGradient g;
  g.start = start;
  g.end = end;
  const size_t n = colors.size();
  for (size_t i = 0; i < n; ++i) {
    // Stop i sits at i/(n-1), so three colours land at 0, 0.5 and 1; a single colour sits at 0,
    // and an empty list yields no stops, for which colorAt returns clear.
    double loc = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
    g.stops.push_back({colors[i], loc});
  }
  return g;
}

LawColor LawGradient::colorAt(double t) const {
  if (stops.empty()) return LawColor::clear();
  // Locations before the first stop or after the last clamp to the end colours instead of
  // extrapolating.
  if (t <= stops.front().location) return stops.front().color;
  if (t >= stops.back().location) return stops.back().color;
  for (size_t i = 1; i < stops.size(); ++i) {
    const auto& lo = stops[i - 1];
    const auto& hi = stops[i];
    // Stops are assumed to be in ascending order; the first stop at or past t bounds the segment,
    // and all four channels, alpha included, mix straight (not premultiplied).
    if (t <= hi.location) {
      double span = hi.location - lo.location;
      // Two stops at the same location give the upper stop's colour instead of dividing by zero;
      // stops black at 0 and white at 1 with t = 0.25 give grey 0.25.
      double f = span > 0 ? (t - lo.location) / span : 1.0;
      auto mix = [f](double x, double y) { return x + (y - x) * f; };
      return LawColor{mix(lo.color.r, hi.color.r), mix(lo.color.g, hi.color.g),
                      mix(lo.color.b, hi.color.b), mix(lo.color.a, hi.color.a)};
    }
  }
  // Reached only when no comparison succeeds, for example with a NaN t, where every test above is
  // false.
  return stops.back().color;
}

LawGradient LawTheme::sidebarGradient() {
  // Three fixed stops run from top to bottom, with the middle tone at 0.55 rather than halfway.
  return LawGradient{{{sidebarTop, 0.0}, {sidebarMid, 0.55}, {sidebarBottom, 1.0}},
                     LawUnit::top,
                     LawUnit::bottom};
}

LawGradient LawTheme::sidebarActiveGradient() {
  // Gold at 18 % of its alpha fades into primary at 62 %, from the leading edge to the trailing
  // edge.
  return LawGradient::evenlySpaced({gold.opacity(0.18), primary.opacity(0.62)}, LawUnit::leading,
                                   LawUnit::trailing);
}

const std::vector<LawTheme::NamedColor>& LawTheme::namedColors() {
  // Built once on first call (local static initialisation is thread-safe in C++); the string
  // literals are the published names and the list order is the order below.
  static const std::vector<NamedColor> all = {
      {"ink", ink},
      {"primary", primary},
      {"primaryTop", primaryTop},
      {"primaryDark", primaryDark},
      {"primaryBorder", primaryBorder},
      {"primaryHover", primaryHover},
      {"primarySoft", primarySoft},
      {"gold", gold},
      {"goldLight", goldLight},
      {"goldPale", goldPale},
      {"goldBorder", goldBorder},
      {"goldSoft", goldSoft},
      {"sidebarTop", sidebarTop},
      {"sidebarMid", sidebarMid},
      {"sidebarBottom", sidebarBottom},
      {"sidebarBg", sidebarBg},
      {"sidebarHeaderBg", sidebarHeaderBg},
      {"sidebarCardBg", sidebarCardBg},
      {"sidebarHover", sidebarHover},
      {"sidebarActiveBg", sidebarActiveBg},
      {"sidebarText", sidebarText},
      {"sidebarTextBright", sidebarTextBright},
      {"sidebarTextMuted", sidebarTextMuted},
      {"sidebarSection", sidebarSection},
      {"sidebarDivider", sidebarDivider},
      {"canvasBg", canvasBg},
      {"surfaceMuted", surfaceMuted},
      {"surface", surface},
      {"border", border},
      {"borderLight", borderLight},
      {"textPrimary", textPrimary},
      {"textSecondary", textSecondary},
      {"textTertiary", textTertiary},
      {"textMuted", textMuted},
      {"danger", danger},
      {"dangerSoft", dangerSoft},
      {"dangerBorder", dangerBorder},
      {"warning", warning},
      {"warningSoft", warningSoft},
      {"warningBorder", warningBorder},
      {"success", success},
      {"successGlow", successGlow},
      {"successSoft", successSoft},
      {"successBorder", successBorder},
  };
  return all;
}

// ---- High contrast -----------------------------------------------------------------

double lawLuminance(const LawColor& c) {
  // Inverse sRGB transfer: values up to 0.04045 are linear, the rest follow the 2.4 power; 0.5,
  // for example, becomes about 0.214.
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  // The weights sum to 1, so white gives 1 and black gives 0; alpha is ignored, so translucent
  // colours must be composited first.
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double lawContrastRatio(const LawColor& a, const LawColor& b) {
  const double la = lawLuminance(a), lb = lawLuminance(b);
  // The 0.05 term keeps the ratio finite for black: white against black gives 1.05 / 0.05 = 21,
  // equal colours give 1, and argument order does not matter.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

LawColor lawComposite(const LawColor& top, const LawColor& under) {
  // Alpha is clamped to 0..1 and the alpha of under is ignored; the result is always opaque, so it
  // can go straight into lawLuminance.
  const double a = std::clamp(top.a, 0.0, 1.0);
  return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a), top.b * a + under.b * (1 - a), 1};
}

// primarySoft has alpha 0.08, so each channel is 0.08 of primary plus 0.92 of canvasBg.
LawColor lawHighContrastLightBackdrop() { return lawComposite(LawTheme::primarySoft, LawTheme::canvasBg); }
LawColor lawHighContrastDarkBackdrop() { return LawTheme::sidebarActiveBg; }

namespace {

// The colour, opaque, moved towards `toward` (black or white) in steps of whole 8-bit
// values until it reaches the ratio against `backdrop`; its hue stays.
LawColor strengthened(LawColor c, const LawColor& backdrop, const LawColor& toward) {
  // Forcing opacity makes the measured luminance, which ignores alpha, match what is drawn;
  // sidebar text with alpha 0.82 or 0.86 comes back opaque.
  c.a = 1;
  // Each step mixes from the unchanged start, so step s is start + (toward − start)·s/255 rather
  // than a compounding move.
  const LawColor start = c;
  // The ratio is tested before each step, so a colour that already meets it returns unrounded;
  // otherwise step 255 lands on toward itself and the loop stops there whether or not the ratio
  // was reached.
  for (int step = 0; step <= 255 && lawContrastRatio(c, backdrop) < kLawHighContrastRatio; ++step) {
    const double f = step / 255.0;
    auto mix = [f](double x, double y) { return x + (y - x) * f; };
    c = {mix(start.r, toward.r), mix(start.g, toward.g), mix(start.b, toward.b), 1};
    // Rounding to whole 8-bit values makes the ratio being tested that of the exact colour hex()
    // and css() will emit.
    c = LawColor::rgb8(c.red8(), c.green8(), c.blue8());
  }
  return c;
}

}  // namespace

const std::vector<LawColorSubstitute>& lawHighContrastSubstitutes() {
  // An immediately invoked lambda builds the table once; later calls return the same vector.
  static const std::vector<LawColorSubstitute> all = [] {
    const LawColor black{0, 0, 0, 1}, white{1, 1, 1, 1};
    const LawColor light = lawHighContrastLightBackdrop(), dark = lawHighContrastDarkBackdrop();
    std::vector<LawColorSubstitute> out;
    // Grey text and the lines that outline controls take the strongest grey of the
    // palette that still reads as secondary.
    for (const LawColor& c : {LawTheme::textTertiary, LawTheme::textMuted, LawTheme::border, LawTheme::borderLight})
      out.push_back({c, strengthened(LawTheme::textSecondary, light, black)});
    // Status colours are darkened from themselves towards black against the light backdrop, so
    // each keeps its hue.
    for (const LawColor& c : {LawTheme::danger, LawTheme::dangerText, LawTheme::warning, LawTheme::success})
      out.push_back({c, strengthened(c, light, black)});
    // Sidebar text is lightened towards white against the active-row colour; these entries are
    // translucent, but strengthened drops their alpha.
    for (const LawColor& c : {LawTheme::sidebarText, LawTheme::sidebarTextMuted, LawTheme::sidebarSection})
      out.push_back({c, strengthened(c, dark, white)});
    // The to-do kinds' accents: the counts on the sidebar and in the to-do sheet.
    auto add = [&out](const LawColor& c, const LawColor& backdrop, const LawColor& toward) {
      // Accents that already reach the ratio get no entry, and a colour already in the table is
      // skipped by exact == on all four components, so the first entry for a colour wins.
      if (lawContrastRatio(c, backdrop) >= kLawHighContrastRatio) return;
      for (const auto& s : out)
        if (s.from == c) return;
      out.push_back({c, strengthened(c, backdrop, toward)});
    };
    // Each to-do kind adds its dark accent, measured on the sidebar, and its light accent,
    // measured on the light surfaces; rgb8 makes both opaque.
    for (TodoKind k : TodoKinds::allCases) {
      const RGB8 d = TodoKinds::darkAccent(k), l = TodoKinds::lightAccent(k);
      add(LawColor::rgb8(d.r, d.g, d.b), dark, white);
      add(LawColor::rgb8(l.r, l.g, l.b), light, black);
    }
    return out;
  }();
  return all;
}

// ---- Motion ------------------------------------------------------------------------

namespace {
// A spring counts as settled once its envelope is below 1 % of the distance travelled;
// settleSeconds divides by this value.
constexpr double kSpringTolerance = 0.01;

// Cubic-bezier ease-out (0, 0, 0.58, 1), solved for x by bisection.
double easeOut(double x) {
  // One coordinate of a cubic Bézier whose end points are 0 and 1 and whose inner control
  // coordinates are p1 and p2, evaluated at parameter s.
  auto bez = [](double p1, double p2, double s) {
    double m = 1 - s;
    return 3 * m * m * s * p1 + 3 * m * s * s * p2 + s * s * s;
  };
  double lo = 0, hi = 1;
  // The x curve rises monotonically because its control values 0 and 0.58 lie in 0..1, so forty
  // halvings pin the parameter whose x equals the input to within 2⁻⁴⁰.
  for (int i = 0; i < 40; ++i) {
    double mid = (lo + hi) / 2;
    if (bez(0.0, 0.58, mid) < x) lo = mid; else hi = mid;
  }
  // The y coordinate, with controls 0 and 1, at that parameter is the eased value.
  return bez(0.0, 1.0, (lo + hi) / 2);
}
}  // namespace

double LawAnimation::settleSeconds() const {
  if (curve == Curve::easeOut) return duration;
  // response is the period of the undamped oscillation: the panel spring's 0.24 s gives ω ≈ 26.18
  // rad/s.
  const double omega = 2 * std::numbers::pi / response;
  // Clamping treats any over-damped spring as critical and keeps a zero damping value from
  // dividing by zero below.
  const double zeta = std::clamp(dampingFraction, 0.01, 1.0);
  // Envelope of an under-damped (or critical) spring: A * exp(-zeta*omega*t).
  const double amplitude = zeta < 1 ? 1 / std::sqrt(1 - zeta * zeta) : 1.0;
  // Solving A·e^(−ζωt) = 0.01 for t: for the panel spring, ζ = 0.86 gives A ≈ 1.96, and ln(196) /
  // 22.5 ≈ 0.234 s.
  return std::log(amplitude / kSpringTolerance) / (zeta * omega);
}

double LawAnimation::progress(double t) const {
  if (t <= 0) return 0;
  if (curve == Curve::easeOut) {
    // A zero or negative duration jumps straight to 1; hover at t = 0.07 s evaluates easeOut(0.5).
    if (duration <= 0 || t >= duration) return 1;
    return easeOut(t / duration);
  }
  // Snapping to exactly 1 after the settle time hides the last sub-1 % ripple.
  if (t >= settleSeconds()) return 1;
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = std::clamp(dampingFraction, 0.01, 1.0);
  // Critically damped step response; it rises to 1 without overshoot.
  if (zeta >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
  // Damped angular frequency; it is real because ζ is below 1 on this path.
  const double wd = omega * std::sqrt(1 - zeta * zeta);
  // Standard under-damped step response from rest; it goes above 1 whenever the bracket drops
  // below zero, which gives the overshoot.
  return 1 - std::exp(-zeta * omega * t) *
                 (std::cos(wd * t) + (zeta * omega / wd) * std::sin(wd * t));
}

std::string LawAnimation::cssTiming() const {
  // Hover at 0.14 s gives "140ms ease-out"; the panel spring gives "234ms cubic-bezier(…)".
  const long ms = std::lround(settleSeconds() * 1000);
  if (curve == Curve::easeOut) return std::to_string(ms) + "ms ease-out";
  // The same fixed Bézier is used for every spring, whatever its damping; only the length varies.
  return std::to_string(ms) + "ms cubic-bezier(0.25, 0.9, 0.3, 1)";
}

// ---- Control looks -----------------------------------------------------------------

LawPrimaryButtonLook lawPrimaryButtonLook(LawControlState s) {
  // Hover counts only on an enabled button; the branches below are tried in order, so pressed
  // decides the fill even when hover is also set.
  const bool hot = s.hover && s.enabled;
  LawPrimaryButtonLook look;
  if (s.pressed) {
    look.fillTop = LawTheme::primary;
    look.fillBottom = LawTheme::primaryDark;
  } else if (hot) {
    look.fillTop = LawColor::rgb8(43, 84, 130);
    look.fillBottom = LawTheme::primaryHover;
  } else if (s.enabled) {
    look.fillTop = LawTheme::primaryTop;
    look.fillBottom = LawTheme::primary;
  } else {
    // A flat slate fill the white text still reads on (4.7:1); half opacity over the
    // navy left white on pale grey-blue.
    look.fillTop = look.fillBottom = LawTheme::textTertiary;
  }
  // The border turns gold only when hot and otherwise matches the fill family, with textTertiary
  // for the flat disabled fill.
  look.border = hot ? LawTheme::goldBorder : (s.enabled ? LawTheme::primaryBorder : LawTheme::textTertiary);
  double shadowOpacity = 0;
  // A disabled button gets a shadow with zero opacity; a pressed one sinks almost flat at 0.04.
  if (s.enabled) shadowOpacity = s.pressed ? 0.04 : (s.hover ? 0.3 : 0.2);
  // Blur and y offset follow raw hover, so they change even when the opacity above is zero.
  look.shadow = LawShadow{LawTheme::primary.opacity(shadowOpacity), s.hover ? 6.0 : 4.0, 0,
                          s.hover ? 2.5 : 1.5};
  look.scale = s.pressed ? LawMetrics::pressedScale : 1.0;
  // Only an enabled, pressed button dims to 94 %.
  look.opacity = s.enabled && s.pressed ? 0.94 : 1.0;
  look.text = LawTheme::surface;
  return look;
}

LawControlMetrics lawPrimaryButtonMetrics(bool compact) {
  // The fields are font size, weight, horizontal inset, vertical inset and corner radius; compact
  // trims every inset and the font by one point.
  return compact ? LawControlMetrics{11.5, LawFontWeight::semibold, 10, 5, LawMetrics::buttonRadius}
                 : LawControlMetrics{12.5, LawFontWeight::semibold, 14, 7, LawMetrics::buttonRadius};
}

LawSecondaryButtonLook lawSecondaryButtonLook(LawControlState s, bool destructive) {
  const bool hot = s.hover && s.enabled;
  LawSecondaryButtonLook look;
  // Disabled is tested first here, unlike the primary button, so a disabled button keeps the plain
  // surface fill even while pressed.
  if (!s.enabled) {
    look.fill = LawTheme::surface;
  } else if (s.pressed) {
    look.fill = destructive ? LawTheme::danger.opacity(0.16) : LawTheme::primarySoft;
  } else if (hot) {
    look.fill = destructive ? LawTheme::danger.opacity(0.11) : LawColor::rgb8(241, 245, 250);
  } else {
    look.fill = destructive ? LawTheme::dangerSoft : LawTheme::surface;
  }
  if (hot) {
    // Hot strokes are translucent tints of the text colour; the resting strokes are the opaque
    // palette borders.
    look.stroke = destructive ? LawTheme::danger.opacity(0.55) : LawTheme::primary.opacity(0.42);
  } else {
    look.stroke = destructive ? LawTheme::dangerBorder : LawTheme::border;
  }
  // Disabled text is dimmed by its colour on a white fill, not by opacity, so it keeps
  // 4.5:1 against what it stands on.
  if (destructive) look.text = LawTheme::dangerText;
  else if (!s.enabled) look.text = LawTheme::textTertiary;
  else look.text = hot ? LawTheme::primary : LawTheme::textSecondary;
  // Shadow opacity follows hot, but blur follows raw hover, so a hovered disabled button gets the
  // wider blur at the fainter 0.03.
  look.shadow = LawShadow{LawTheme::textPrimary.opacity(hot ? 0.06 : 0.03), s.hover ? 3.0 : 1.5, 0, 1};
  look.scale = s.pressed ? LawMetrics::pressedScale : 1.0;
  // Unlike the primary button, pressing never dims; only the scale changes.
  look.opacity = 1.0;
  return look;
}

LawControlMetrics lawSecondaryButtonMetrics(bool compact) {
  return compact ? LawControlMetrics{11.5, LawFontWeight::medium, 9, 4.5, LawMetrics::buttonRadius}
                 : LawControlMetrics{12.5, LawFontWeight::medium, 12, 6.5, LawMetrics::buttonRadius};
}

LawChipLook lawChipLook(bool active, bool hover, bool pill, LawColor activeColor) {
  LawChipLook look;
  if (active) {
    look.fill = activeColor;
    look.border = LawColor::clear();
    look.text = LawTheme::surface;
    look.weight = LawFontWeight::semibold;
    // The active shadow is activeColor at 22 % of its own alpha, so a translucent activeColor
    // gives a fainter glow.
    look.shadow = LawShadow{activeColor.opacity(0.22), 3, 0, 1};
  } else {
    // Inactive and not hovered, a pill sits on surface and a rectangular chip on canvasBg.
    look.fill = hover ? LawTheme::primarySoft : (pill ? LawTheme::surface : LawTheme::canvasBg);
    look.border = hover ? activeColor.opacity(0.45) : LawTheme::border;
    look.text = hover ? LawTheme::primary : LawTheme::textSecondary;
    look.weight = LawFontWeight::medium;
    // The inactive shadow keeps the active geometry with a clear colour, so switching states
    // changes only the colour.
    look.shadow = LawShadow{LawColor::clear(), 3, 0, 1};
  }
  return look;
}

LawControlMetrics lawChipMetrics(bool compact, bool active) {
  // The weight follows active so the metrics agree with lawChipLook's weight for the same state.
  const LawFontWeight w = active ? LawFontWeight::semibold : LawFontWeight::medium;
  return compact ? LawControlMetrics{11, w, 8.5, 4, LawMetrics::chipRadius}
                 : LawControlMetrics{11.5, w, 10, 5, LawMetrics::chipRadius};
}

LawIconBadgeTonePalette lawIconBadgeTonePalette(LawIconBadgeTone tone) {
  using C = LawColor;
  switch (tone) {
    case LawIconBadgeTone::navy:
      // The fields are gradient start, gradient end, border, icon and duotone opacity; the light
      // tones pair a pale gradient with a saturated icon.
      return {C::rgb8(245, 248, 252), C::rgb8(234, 240, 248), C::rgb8(217, 228, 240),
              C::rgb8(22, 50, 80), 0.16};
    case LawIconBadgeTone::gold:
      // Gold is the one dark tile: a navy gradient with a translucent gold border, a pale gold
      // icon and a stronger 0.24 duotone.
      return {C::rgb8(33, 69, 108), C::rgb8(19, 38, 62), C::rgb8(230, 196, 123, 0.42),
              LawTheme::goldPale, 0.24};
    case LawIconBadgeTone::red:
      return {C::rgb8(255, 245, 245), C::rgb8(254, 226, 226), C::rgb8(254, 202, 202),
              C::rgb8(185, 28, 28), 0.16};
    case LawIconBadgeTone::emerald:
      return {C::rgb8(242, 253, 248), C::rgb8(209, 250, 229), C::rgb8(167, 243, 208),
              C::rgb8(4, 120, 87), 0.16};
    case LawIconBadgeTone::violet:
      return {C::rgb8(248, 245, 255), C::rgb8(237, 233, 254), C::rgb8(221, 214, 254),
              C::rgb8(91, 33, 182), 0.16};
  }
  // Reached only for a value outside the listed enumerators, such as a cast integer, which then
  // falls back to navy.
  return lawIconBadgeTonePalette(LawIconBadgeTone::navy);
}

const char* lawIconBadgeToneName(LawIconBadgeTone tone) {
  switch (tone) {
    case LawIconBadgeTone::navy: return "navy";
    case LawIconBadgeTone::gold: return "gold";
    case LawIconBadgeTone::red: return "red";
    case LawIconBadgeTone::emerald: return "emerald";
    case LawIconBadgeTone::violet: return "violet";
  }
  // Same fallback as lawIconBadgeTonePalette for values outside the enumeration.
  return "navy";
}

// Black at 24 % with blur 5, dropped 2 points with no horizontal offset.
LawShadow lawBrandBadgeShadow() { return LawShadow{LawColor{0, 0, 0, 0.24}, 5, 0, 2}; }

LawShadow lawIconBadgeShadow() { return LawShadow{LawTheme::ink.opacity(0.05), 2, 0, 1}; }

std::vector<LawShadow> lawCardShadows() {
  // A wide faint outer shadow and a tight inner one; both use textPrimary's colour at low opacity.
  return {LawShadow{LawTheme::textPrimary.opacity(0.045), 6, 0, 2},
          LawShadow{LawTheme::textPrimary.opacity(0.025), 1.5, 0, 1}};
}

LawGradient lawBrandBadgeGradient() {
  // Both stops are gold, so the tile fades from 24 % to 8 % of gold's alpha.
  return LawGradient::evenlySpaced({LawTheme::gold.opacity(0.24), LawTheme::gold.opacity(0.08)},
                                   LawUnit::topLeading, LawUnit::bottomTrailing);
}

LawGradient lawSheetHeaderTileGradient() {
  // Runs from primaryTop down to ink, diagonally from the top-leading corner.
  return LawGradient::evenlySpaced({LawTheme::primaryTop, LawTheme::ink}, LawUnit::topLeading,
                                   LawUnit::bottomTrailing);
}

}  // namespace quorvel
