#pragma once
// The client draws its own light surfaces, so the toolkit's parts on them (title-bar
// controls, entries, switches, menus, popovers, placeholders) must be the light ones too,
// whatever the desktop prefers: a dark theme or dark preference in its settings, or a
// theme forced through GTK_THEME, which outranks every setting. A high-contrast theme
// (light or inverse) is the user's need, not a taste: it is kept, and where it is dark
// the design system's surfaces give way to it.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr const char* kLightThemeName = "Adwaita";
inline constexpr const char* kForcedThemeVariable = "GTK_THEME";

// A theme name as GTK_THEME or the settings give it ("HighContrast", "HighContrastInverse",
// "HighContrast:dark"…): whether it is a high-contrast theme, and whether it is dark.
bool isHighContrastTheme(std::string_view name);
bool isDarkHighContrastTheme(std::string_view name);

// Before GTK starts: takes GTK_THEME out of this process's environment (GTK reads it at
// every theme change) and returns the value it had, for the programs the client starts.
// A high-contrast theme stays (nothing is returned); the inverse one is named as GTK 4
// knows it ("HighContrast:dark"), its old name returned for the programs.
std::optional<std::string> liftForcedTheme();

// After GTK starts: the light theme without the dark preference, held there whenever the
// desktop (or anything else) changes either setting later; a high-contrast theme in
// effect is left as it is. Later calls do nothing.
void holdLightAppearance();

// The theme in effect now (GTK_THEME, else the settings), and whether it is a
// high-contrast one.
std::string themeInEffect();
bool highContrastInEffect();
// The same, for a dark one (the inverse theme, or the high-contrast theme with the dark
// preference).
bool darkHighContrastInEffect();

}  // namespace quorvel
