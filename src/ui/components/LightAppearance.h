#pragma once
// The client draws its own light surfaces, so the toolkit's parts on them (title-bar
// controls, entries, switches, menus, popovers, placeholders) must be the light ones too,
// whatever the desktop prefers: a dark theme or dark preference in its settings, or a
// theme forced through GTK_THEME, which outranks every setting.
#include <optional>
#include <string>

namespace quorvel {

inline constexpr const char* kLightThemeName = "Adwaita";
inline constexpr const char* kForcedThemeVariable = "GTK_THEME";

// Before GTK starts: takes GTK_THEME out of this process's environment (GTK reads it at
// every theme change) and returns the value it had, for the programs the client starts.
std::optional<std::string> liftForcedTheme();

// After GTK starts: the light theme without the dark preference, held there whenever the
// desktop (or anything else) changes either setting later. Later calls do nothing.
void holdLightAppearance();

}  // namespace quorvel
