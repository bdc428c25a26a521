// The client's windows are light whatever the desktop prefers: a theme forced through
// GTK_THEME (which outranks every setting) or a dark theme and dark preference in the
// settings turn the toolkit's parts dark on the client's light surfaces until the
// process lifts the one and holds the settings light, also when they change later.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/entry.h>
#include <gtkmm/settings.h>

#include "TestHelpers.h"
#include "ui/components/LightAppearance.h"
#include "ui/components/WidgetRender.h"

using namespace quorvel;

namespace {

struct Looks {
  int entryBackground = -1;  // grey level 0–255
  double entryText = -1;     // grey level 0–1
};

// An empty entry in a window, as the theme draws it: the grey level of its middle (no
// glyph, caret or placeholder there) and the text colour of its style (no glyph read).
Looks entryLooks() {
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_can_focus(false);
  entry->set_size_request(200, -1);
  WidgetRenderHost host(*entry);
  if (!host.showAndWait()) return {};
  host.waitForFrame();
  RenderedPixels pixels = texturePixels(host.render(*entry));
  if (pixels.width == 0) return {};
  Looks looks;
  const uint32_t p = pixels.at(pixels.width / 2, pixels.height / 2);
  looks.entryBackground = static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
  GdkRGBA color{};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(entry->gobj())), &color);
  G_GNUC_END_IGNORE_DEPRECATIONS
  looks.entryText = (color.red + color.green + color.blue) / 3;
  return looks;
}

void expectLight(const char* when) {
  SCOPED_TRACE(when);
  auto settings = Gtk::Settings::get_default();
  EXPECT_EQ(settings->property_gtk_theme_name().get_value(), kLightThemeName);
  EXPECT_FALSE(settings->property_gtk_application_prefer_dark_theme().get_value());
  EXPECT_EQ(g_getenv(kForcedThemeVariable), nullptr);
  Looks looks = entryLooks();
  EXPECT_GT(looks.entryBackground, 200);
  EXPECT_GE(looks.entryText, 0);
  EXPECT_LT(looks.entryText, 0.4);
}

// The toolkit's parts as the client's light surfaces need them: light fields with dark
// text, under the theme the user chose.
void expectLightHighContrast(const char* when) {
  SCOPED_TRACE(when);
  EXPECT_TRUE(highContrastInEffect());
  EXPECT_FALSE(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
  Looks looks = entryLooks();
  EXPECT_GT(looks.entryBackground, 200);
  EXPECT_GE(looks.entryText, 0);
  EXPECT_LT(looks.entryText, 0.2);
}

void expectDark(const char* when) {
  SCOPED_TRACE(when);
  Looks looks = entryLooks();
  EXPECT_GE(looks.entryBackground, 0);
  EXPECT_LT(looks.entryBackground, 100);
  EXPECT_GT(looks.entryText, 0.6);
}

}  // namespace

TEST(LightAppearance, AThemeForcedThroughGtkThemeIsLiftedAndTheToolkitsPartsStayLight) {
  auto settings = Gtk::Settings::get_default();
  g_setenv(kForcedThemeVariable, "Adwaita:dark", TRUE);
  // A change of the settings reloads the theme, which reads the variable again.
  settings->property_gtk_theme_name().set_value("HighContrast");
  settings->property_gtk_theme_name().set_value(kLightThemeName);
  drainMainLoop();
  expectDark("GTK_THEME=Adwaita:dark in effect");

  EXPECT_EQ(liftForcedTheme(), std::optional<std::string>("Adwaita:dark"));
  holdLightAppearance();
  drainMainLoop();
  expectLight("after the start-up steps");
  EXPECT_EQ(liftForcedTheme(), std::nullopt);
}

TEST(LightAppearance, TheDesktopsDarkThemeAndPreferenceAreHeldLightAlsoWhenTheyChangeLater) {
  auto settings = Gtk::Settings::get_default();
  settings->property_gtk_theme_name().set_value("Adwaita-dark");
  settings->property_gtk_application_prefer_dark_theme().set_value(true);
  drainMainLoop();
  expectDark("a dark theme and preference in the settings");

  holdLightAppearance();
  drainMainLoop();
  expectLight("after the start-up step");

  // The desktop switches to dark while the client runs.
  settings->property_gtk_application_prefer_dark_theme().set_value(true);
  settings->property_gtk_theme_name().set_value("Adwaita-dark");
  drainMainLoop();
  expectLight("after the desktop changed both settings");
  // A second call adds no second pair of handlers and changes nothing.
  holdLightAppearance();
  expectLight("after a second call");
}

// A high-contrast theme is what a user who needs it chose: forced through GTK_THEME it
// stays in the environment and in effect; the inverse (dark) one in its light form, as
// the client's surfaces are light (the toolkit's dark parts stood on them unseen).
TEST(LightAppearance, AHighContrastThemeForcedThroughGtkThemeStays) {
  EXPECT_TRUE(isHighContrastTheme("HighContrast"));
  EXPECT_TRUE(isDarkHighContrastTheme("HighContrastInverse"));
  EXPECT_TRUE(isDarkHighContrastTheme("HighContrast:dark"));
  EXPECT_FALSE(isDarkHighContrastTheme("HighContrast"));
  EXPECT_FALSE(isHighContrastTheme("Adwaita:dark"));
  EXPECT_FALSE(isHighContrastTheme("Adwaita-dark"));

  auto settings = Gtk::Settings::get_default();
  g_setenv(kForcedThemeVariable, "HighContrastInverse", TRUE);
  settings->property_gtk_theme_name().set_value("HighContrast");
  settings->property_gtk_theme_name().set_value(kLightThemeName);
  drainMainLoop();

  // The light form for the client, its old name kept for the programs the client starts.
  EXPECT_EQ(liftForcedTheme(), std::optional<std::string>("HighContrastInverse"));
  EXPECT_STREQ(g_getenv(kForcedThemeVariable), "HighContrast");
  EXPECT_EQ(liftForcedTheme(), std::nullopt) << "the light form stays as it is";
  // GTK reads the variable as it starts, which comes after this step in the client.
  settings->property_gtk_theme_name().set_value("HighContrast");
  settings->property_gtk_theme_name().set_value(kLightThemeName);
  drainMainLoop();
  holdLightAppearance();
  drainMainLoop();
  expectLightHighContrast("after the start-up steps");

  g_setenv(kForcedThemeVariable, "HighContrast:dark", TRUE);
  EXPECT_EQ(liftForcedTheme(), std::optional<std::string>("HighContrast:dark"));
  EXPECT_STREQ(g_getenv(kForcedThemeVariable), "HighContrast");
}

// Chosen in the desktop's settings, a high-contrast theme stays in its light form (the
// inverse one, or with the dark preference, included); a dark theme the desktop
// switches to later is held light again.
TEST(LightAppearance, TheDesktopsHighContrastThemeStaysAndADarkOneLaterIsHeldLight) {
  auto settings = Gtk::Settings::get_default();
  settings->property_gtk_theme_name().set_value("HighContrast");
  settings->property_gtk_application_prefer_dark_theme().set_value(true);
  drainMainLoop();
  expectDark("HighContrast with the dark preference");
  holdLightAppearance();
  drainMainLoop();
  EXPECT_EQ(settings->property_gtk_theme_name().get_value(), "HighContrast");
  expectLightHighContrast("after the start-up step");

  // The desktop turns to the inverse theme while the client runs.
  settings->property_gtk_theme_name().set_value("HighContrastInverse");
  drainMainLoop();
  EXPECT_EQ(settings->property_gtk_theme_name().get_value(), "HighContrast");
  expectLightHighContrast("after the desktop chose the inverse theme");

  settings->property_gtk_theme_name().set_value("Adwaita-dark");
  drainMainLoop();
  expectLight("after the desktop switched to a dark theme");
}

// Settings that already hold are left untouched: each set makes GTK parse the theme
// again on the main thread, before the first page is asked for. The light name as the
// desktop gives it and GTK's own "Default" (the same style sheet) both hold.
class LightAppearanceHeld : public ::testing::TestWithParam<const char*> {};

TEST_P(LightAppearanceHeld, SettingsAlreadyLightAreNotSetAgain) {
  auto settings = Gtk::Settings::get_default();
  settings->property_gtk_theme_name().set_value(GetParam());
  settings->property_gtk_application_prefer_dark_theme().set_value(false);
  drainMainLoop();
  int notified = 0;
  auto count = +[](GObject*, GParamSpec*, gpointer n) { ++*static_cast<int*>(n); };
  const gulong names = g_signal_connect(settings->gobj(), "notify::gtk-theme-name", G_CALLBACK(count), &notified);
  const gulong dark =
      g_signal_connect(settings->gobj(), "notify::gtk-application-prefer-dark-theme", G_CALLBACK(count), &notified);
  holdLightAppearance();
  drainMainLoop();
  g_signal_handler_disconnect(settings->gobj(), names);
  g_signal_handler_disconnect(settings->gobj(), dark);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(settings->property_gtk_theme_name().get_value(), GetParam());
  Looks looks = entryLooks();
  EXPECT_GT(looks.entryBackground, 200);

  // Still held: the desktop's dark preference later is turned back.
  settings->property_gtk_application_prefer_dark_theme().set_value(true);
  drainMainLoop();
  EXPECT_FALSE(settings->property_gtk_application_prefer_dark_theme().get_value());
}

INSTANTIATE_TEST_SUITE_P(Names, LightAppearanceHeld, ::testing::Values("Adwaita", "Default"));
