#pragma once
// The client draws its own light surfaces, so the toolkit's parts on them (title-bar
// controls, entries, switches, menus, popovers, placeholders) must be the light ones too,
// whatever the desktop prefers: a dark theme or dark preference in its settings, or a
// theme forced through GTK_THEME, which outranks every setting. A high-contrast theme
// (light or inverse) is the user's need, not a taste: the toolkit takes it in its light
// form, and the design system draws its light surfaces with its stronger colours
// (LawStyle's lawShownCss), so one set of surfaces holds throughout.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr const char* kLightThemeName = "Adwaita";
inline constexpr const char* kHighContrastThemeName = "HighContrast";
inline constexpr const char* kForcedThemeVariable = "GTK_THEME";

// A theme name as GTK_THEME or the settings give it ("HighContrast", "HighContrastInverse",
// "HighContrast:dark"…): whether it is a high-contrast theme, and whether it is dark.
bool isHighContrastTheme(std::string_view name);
bool isDarkHighContrastTheme(std::string_view name);

// Before GTK starts: takes GTK_THEME out of this process's environment (GTK reads it at
// every theme change) and returns the value it had, for the programs the client starts.
// The light high-contrast theme stays (nothing is returned); a dark or inverse one
// becomes the light one, its old value returned for the programs.
std::optional<std::string> liftForcedTheme();

// After GTK starts: the light theme without the dark preference, held there whenever the
// desktop (or anything else) changes either setting later; a high-contrast theme in
// effect is held in its light form. A setting that already holds is left untouched (a
// set makes GTK parse the theme again), unless a forced theme was lifted after GTK had
// loaded it. Later calls do nothing.
void holdLightAppearance();

// The theme in effect now (GTK_THEME, else the settings), and whether it is a
// high-contrast one.
std::string themeInEffect();
bool highContrastInEffect();

}  // namespace quorvel
