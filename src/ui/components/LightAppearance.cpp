#include "ui/components/LightAppearance.h"

#include <gtk/gtk.h>

#include <cstring>

#include "base/Log.h"
#include "base/LogTags.h"

namespace quorvel {
namespace {

constexpr const char* kHeldMark = "quorvel-light-appearance";

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// GTK 4 knows the inverse high-contrast theme only as the dark variant of HighContrast;
// under its older name it would load the ordinary light theme.
bool isInverseName(std::string_view name) { return lowered(name.substr(0, name.find(':'))) == "highcontrastinverse"; }

}  // namespace

// GTK_THEME outranks the settings.
std::string themeInEffect() {
  if (const char* forced = g_getenv(kForcedThemeVariable); forced && *forced) return forced;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return {};
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  std::string value = name ? name : "";
  g_free(name);
  return value;
}

namespace {

void forceLight(GtkSettings* settings) {
  // The user's high-contrast theme stays, with the preference that goes with it.
  if (highContrastInEffect()) {
    if (!g_getenv(kForcedThemeVariable) && isInverseName(themeInEffect()))
      g_object_set(settings, "gtk-theme-name", "HighContrast", "gtk-application-prefer-dark-theme", TRUE, nullptr);
    return;
  }
  gchar* name = nullptr;
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark, nullptr);
  const bool lightName = name && std::strcmp(name, kLightThemeName) == 0;
  // GTK's own "Default" is the light theme too: only a theme of the desktop is worth a line.
  if (dark || (!lightName && name && std::strcmp(name, "Default") != 0))
    logLine(tags::kTheme, std::string("桌面主题 ") + (name ? name : "（无）") + (dark ? "（深色偏好）" : "") +
                              "，界面保持浅色");
  g_free(name);
  // Each change reloads the theme; a value already light is left alone, so the notify
  // this causes ends here.
  if (!lightName) g_object_set(settings, "gtk-theme-name", kLightThemeName, nullptr);
  if (dark) g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

void onSettingChanged(GtkSettings* settings, GParamSpec*, gpointer) { forceLight(settings); }

}  // namespace

bool isHighContrastTheme(std::string_view name) {
  const std::string theme = lowered(name.substr(0, name.find(':')));
  return theme.find("highcontrast") != std::string::npos;
}

bool isDarkHighContrastTheme(std::string_view name) {
  if (!isHighContrastTheme(name)) return false;
  const std::string whole = lowered(name);
  return whole.find("inverse") != std::string::npos || whole.find(":dark") != std::string::npos;
}

bool highContrastInEffect() { return isHighContrastTheme(themeInEffect()); }

bool darkHighContrastInEffect() {
  const std::string theme = themeInEffect();
  if (isDarkHighContrastTheme(theme)) return true;
  if (!isHighContrastTheme(theme) || g_getenv(kForcedThemeVariable)) return false;
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

std::optional<std::string> liftForcedTheme() {
  const char* forced = g_getenv(kForcedThemeVariable);
  if (forced && isInverseName(forced)) {
    std::string value(forced);
    g_setenv(kForcedThemeVariable, "HighContrast:dark", TRUE);
    return value;
  }
  if (!forced || isHighContrastTheme(forced)) return std::nullopt;
  std::string value(forced);
  g_unsetenv(kForcedThemeVariable);
  return value;
}

void holdLightAppearance() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) {
    logLine(tags::kTheme, "没有显示器连接，无法保持浅色界面", LogLevel::warning);
    return;
  }
  GObject* object = G_OBJECT(settings);
  if (g_object_get_data(object, kHeldMark)) return;
  g_object_set_data(object, kHeldMark, GINT_TO_POINTER(1));
  if (highContrastInEffect()) {
    forceLight(settings);
    logLine(tags::kTheme, "使用高对比度主题 " + themeInEffect());
  } else {
    forceLight(settings);
    // Set by the application, the values outrank what the desktop sends later (even where
    // they already were light), and the theme is loaded once more without GTK_THEME; the
    // handlers hold them against anything in the process that sets them later.
    g_object_set(settings, "gtk-theme-name", kLightThemeName, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onSettingChanged), nullptr);
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onSettingChanged), nullptr);
}

}  // namespace quorvel
