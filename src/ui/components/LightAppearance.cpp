#include "ui/components/LightAppearance.h"

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

#include "base/Log.h"
#include "base/LogTags.h"

namespace quorvel {
namespace {

constexpr const char* kHeldMark = "quorvel-light-appearance";

// A forced theme lifted after GTK had loaded it: the theme in use is still the forced
// one, so the set-up loads it once more.
bool liftedAfterLoad = false;

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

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
  // A high-contrast theme stays in its light form: the client's surfaces are light, and
  // the toolkit's parts on them (window buttons, checkboxes, entries) must be light too.
  // A dark one (the inverse theme, or the dark preference) would draw them dark there.
  if (highContrastInEffect()) {
    gchar* name = nullptr;
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark, nullptr);
    const bool plain = name && std::strcmp(name, kHighContrastThemeName) == 0;
    g_free(name);
    if (!plain && !g_getenv(kForcedThemeVariable))
      g_object_set(settings, "gtk-theme-name", kHighContrastThemeName, nullptr);
    if (dark) g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    return;
  }
  gchar* name = nullptr;
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark, nullptr);
  // GTK's own "Default" is the light theme too (the same style sheet): left as it is,
  // and not worth a line.
  const bool lightName = name && (std::strcmp(name, kLightThemeName) == 0 || std::strcmp(name, "Default") == 0);
  if (dark || !lightName)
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

std::optional<std::string> liftForcedTheme() {
  const char* forced = g_getenv(kForcedThemeVariable);
  if (forced && isHighContrastTheme(forced) && std::strcmp(forced, kHighContrastThemeName) != 0) {
    // The inverse or dark form: the light one for the client, the old value for the
    // programs it starts.
    std::string value(forced);
    g_setenv(kForcedThemeVariable, kHighContrastThemeName, TRUE);
    liftedAfterLoad = gtk_is_initialized();
    return value;
  }
  if (!forced || isHighContrastTheme(forced)) return std::nullopt;
  std::string value(forced);
  g_unsetenv(kForcedThemeVariable);
  liftedAfterLoad = gtk_is_initialized();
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
  // Only a value that differs is set: each set makes GTK parse the theme again, on the
  // main thread before the first page is asked for. The handlers hold the values
  // against the desktop or anything in the process that changes them later.
  forceLight(settings);
  if (highContrastInEffect())
    logLine(tags::kTheme, "使用高对比度主题 " + themeInEffect() + "（浅色界面，文字与控件加深）");
  if (std::exchange(liftedAfterLoad, false)) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    g_object_set(settings, "gtk-theme-name", name, nullptr);
    g_free(name);
  }
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onSettingChanged), nullptr);
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onSettingChanged), nullptr);
}

}  // namespace quorvel
