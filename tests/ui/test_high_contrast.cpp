// Under a high-contrast theme, light or inverse, chosen in the desktop's settings or
// forced through GTK_THEME, the client keeps one set of surfaces (its light ones) and
// every text and control on them reaches 7:1 against what stands behind it: grey
// descriptions and section labels are darkened, and the toolkit's own parts (window
// buttons, checkboxes, placeholders) are drawn for light surfaces, not dark ones.
// Text colours are read from the style (no glyph is read); what stands behind a text
// is read from the pixels beside it, where no glyph is.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/windowcontrols.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "TextFreeArea.h"
#include "WidgetFind.h"
#include "core/Todo.h"
#include "ui/calendar/DesktopCalendarView.h"
#include "ui/components/LawSheetHeader.h"
#include "ui/components/LawStyle.h"
#include "ui/components/LightAppearance.h"
#include "ui/components/WidgetRender.h"
#include "ui/main/SidebarView.h"
#include "ui/settings/SettingsCardParts.h"
#include "ui/theme/Theme.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

LawColor pixelColor(const RenderedPixels& pixels, int x, int y) {
  const uint32_t p = pixels.at(x, y);
  const double a = RenderedPixels::alpha(p) / 255.0;
  auto ch = [a](uint32_t v) { return a > 0 ? std::min(1.0, (v & 0xff) / 255.0 / a) : 0.0; };
  return LawColor{ch(p >> 16), ch(p >> 8), ch(p), 1};
}

LawColor styleColor(Gtk::Widget& w) {
  GdkRGBA c{};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(w.gobj())), &c);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return LawColor{c.red, c.green, c.blue, c.alpha};
}

// The placeholder's own node: GtkText keeps it as a label child.
Gtk::Label* placeholderOf(Gtk::Entry& entry) {
  Gtk::Label* found = nullptr;
  forEachWidget(entry, [&](Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && !found && l->get_text() == entry.get_placeholder_text()) found = l;
  });
  return found;
}

// The darkest and the lightest pixel of a widget's box in a render.
std::pair<LawColor, LawColor> extremes(Gtk::Widget& rendered, const RenderedPixels& pixels, Gtk::Widget& inner) {
  graphene_rect_t r;
  LawColor darkest{1, 1, 1, 1}, lightest{0, 0, 0, 1};
  if (!gtk_widget_compute_bounds(GTK_WIDGET(inner.gobj()), GTK_WIDGET(rendered.gobj()), &r)) return {darkest, lightest};
  for (int y = std::max(0, int(r.origin.y)); y < std::min(pixels.height, int(r.origin.y + r.size.height)); ++y)
    for (int x = std::max(0, int(r.origin.x)); x < std::min(pixels.width, int(r.origin.x + r.size.width)); ++x) {
      const LawColor c = pixelColor(pixels, x, y);
      if (lawLuminance(c) < lawLuminance(darkest)) darkest = c;
      if (lawLuminance(c) > lawLuminance(lightest)) lightest = c;
    }
  return {darkest, lightest};
}

enum class Chosen { settingsLight, settingsInverse, settingsDarkPreference, forcedInverse };

class HighContrastTest : public ::testing::TestWithParam<Chosen> {
 protected:
  void SetUp() override {
    auto settings = Gtk::Settings::get_default();
    switch (GetParam()) {
      case Chosen::settingsLight:
        settings->property_gtk_theme_name().set_value("HighContrast");
        break;
      case Chosen::settingsInverse:
        settings->property_gtk_theme_name().set_value("HighContrastInverse");
        break;
      case Chosen::settingsDarkPreference:
        settings->property_gtk_theme_name().set_value("HighContrast");
        settings->property_gtk_application_prefer_dark_theme().set_value(true);
        break;
      case Chosen::forcedInverse:
        g_setenv(kForcedThemeVariable, "HighContrastInverse", TRUE);
        liftForcedTheme();
        // GTK reads the variable at a theme change, as it does when it starts.
        settings->property_gtk_theme_name().set_value("Adwaita");
        settings->property_gtk_theme_name().set_value("Default");
        break;
    }
    drainMainLoop();
    holdLightAppearance();
    drainMainLoop();
    installLawStyle();
    installSidebarStyle();
  }
  void TearDown() override { g_unsetenv(kForcedThemeVariable); }

  // Text in `label` against the pixels beside it in the render of `rendered`.
  void expectReadable(Gtk::Widget& rendered, const RenderedPixels& pixels, Gtk::Label& label, LawColor text,
                      const char* what) {
    TextFreeArea free(rendered);
    // Beside the text in its own box, else in the box that holds it.
    std::optional<PixelPoint> at;
    for (Gtk::Widget* w = &label; !at && w && w != rendered.get_parent(); w = w->get_parent()) at = free.pointIn(*w);
    ASSERT_TRUE(at) << what << ": no pixel beside the text";
    const LawColor behind = pixelColor(pixels, at->x, at->y);
    const double ratio = lawContrastRatio(lawComposite(text, behind), behind);
    std::printf("[contrast] %s: %s on %s = %.2f:1\n", what, lawComposite(text, behind).hex().c_str(),
                behind.hex().c_str(), ratio);
    EXPECT_GE(ratio, kLawHighContrastRatio) << what << ": " << text.hex() << " on " << behind.hex();
  }
};

}  // namespace

TEST_P(HighContrastTest, EveryTextAndControlReachesSevenToOneOnTheClientsLightSurfaces) {
  ASSERT_TRUE(highContrastInEffect());
  Gtk::Box content(Gtk::Orientation::VERTICAL, 0);
  content.set_size_request(460, -1);

  // A tool window's header: its title and grey subtitle on the header's surface.
  LawSheetHeader header("登录卷宗盘", "davs://files.example.cn/卷宗", "externaldrive.connected.to.line.below");
  content.append(header);

  // The canvas with a card: a settings description (colour set on the label itself)
  // and a statistics tile's grey line (colour from the style sheet).
  Gtk::Box canvas(Gtk::Orientation::VERTICAL, 8);
  canvas.add_css_class("law-canvas");
  Gtk::Box card(Gtk::Orientation::VERTICAL, 6);
  card.add_css_class("law-card");
  Gtk::Label description("关闭后窗口会一直停在其他窗口下面");
  description.set_xalign(0);
  description.set_hexpand(true);
  styleSettingsLabel(description, 11, Pango::Weight::NORMAL, LawTheme::textMuted);
  card.append(description);
  Gtk::Box tile(Gtk::Orientation::VERTICAL, 0);
  tile.add_css_class("law-stat-tile");
  Gtk::Label statSub("共 8 个文件");
  statSub.add_css_class("law-stat-sub");
  statSub.set_xalign(0);
  statSub.set_hexpand(true);
  tile.append(statSub);
  card.append(tile);
  // The toolkit's parts on the client's surface: an entry's placeholder and an
  // unchecked checkbox.
  Gtk::Entry filter;
  filter.set_placeholder_text("筛选合同编号…");
  filter.set_can_focus(false);
  card.append(filter);
  Gtk::CheckButton check("同步开庭");
  check.set_active(false);
  card.append(check);
  canvas.append(card);
  content.append(canvas);

  // The top bar's window buttons on its white surface.
  Gtk::Box topBar(Gtk::Orientation::HORIZONTAL, 0);
  topBar.add_css_class("law-card");
  Gtk::Label spacer("工作台");
  spacer.set_hexpand(true);
  topBar.append(spacer);
  Gtk::WindowControls controls(Gtk::PackType::END);
  controls.set_decoration_layout(":minimize,maximize,close");
  topBar.append(controls);
  content.append(topBar);

  // The dark sidebar's section label.
  Gtk::Box sidebar(Gtk::Orientation::VERTICAL, 0);
  sidebar.add_css_class("law-sidebar-backdrop");
  Gtk::Label section("最近卷宗");
  section.add_css_class("law-sidebar-section");
  section.set_xalign(0);
  section.set_hexpand(true);
  sidebar.append(section);
  Gtk::Label brandLine("重塑信任边界 · 专业办案端");
  brandLine.add_css_class("law-sidebar-brand-subtitle");
  brandLine.set_xalign(0);
  brandLine.set_hexpand(true);
  sidebar.append(brandLine);
  // Its to-do pills' counts, each in its kind's accent.
  std::vector<std::unique_ptr<Gtk::Label>> counts;
  std::vector<std::unique_ptr<Gtk::Button>> pills;
  for (TodoKind kind : TodoKinds::allCases) {
    auto pill = std::make_unique<Gtk::Button>();
    for (const std::string& c : {std::string("law-sidebar-pill"), std::string("law-small"),
                                 "law-kind-" + TodoKinds::rawValue(kind), std::string("law-has-count")})
      pill->add_css_class(c);
    auto count = std::make_unique<Gtk::Label>("4");
    count->add_css_class("law-sidebar-count");
    count->set_hexpand(true);
    pill->set_child(*count);
    sidebar.append(*pill);
    counts.push_back(std::move(count));
    pills.push_back(std::move(pill));
  }
  content.append(sidebar);

  // The desktop calendar's day of the month before, on its light surface.
  installDesktopCalendarStyle();
  Gtk::Box month(Gtk::Orientation::HORIZONTAL, 0);
  month.add_css_class("dc-root");
  Gtk::Button outside;
  for (const char* c : {"dc-cell", "dc-outside"}) outside.add_css_class(c);
  Gtk::Label outsideDay("30");
  outsideDay.add_css_class("dc-daynum");
  outsideDay.set_hexpand(true);
  outside.set_child(outsideDay);
  month.append(outside);
  content.append(month);

  WidgetRenderHost host(content);
  ASSERT_TRUE(host.showAndWait());
  host.waitForFrame();
  RenderedPixels pixels = texturePixels(host.render(content));
  ASSERT_GT(pixels.width, 0);

  expectReadable(content, pixels, header.titleLabel(), styleColor(header.titleLabel()), "header title");
  expectReadable(content, pixels, header.subtitleLabel(), styleColor(header.subtitleLabel()), "header subtitle");
  auto described = settingsLabelColor(description);
  ASSERT_TRUE(described);
  expectReadable(content, pixels, description, *described, "settings description");
  expectReadable(content, pixels, statSub, styleColor(statSub), "statistics line");
  expectReadable(content, pixels, section, styleColor(section), "sidebar section");
  expectReadable(content, pixels, brandLine, styleColor(brandLine), "sidebar brand line");
  expectReadable(content, pixels, outsideDay, styleColor(outsideDay), "calendar day of another month");
  for (size_t i = 0; i < counts.size(); ++i)
    expectReadable(content, pixels, *counts[i], styleColor(*counts[i]),
                   ("sidebar count " + TodoKinds::rawValue(TodoKinds::allCases[i])).c_str());
  Gtk::Label* placeholder = placeholderOf(filter);
  ASSERT_NE(placeholder, nullptr);
  {
    // The placeholder against the entry's own fill, read beside the text.
    TextFreeArea free(content);
    auto at = free.pointIn(filter, 4);
    ASSERT_TRUE(at);
    const LawColor field = pixelColor(pixels, at->x, at->y);
    EXPECT_GT(lawLuminance(field), 0.5) << "the entry is light like the card it stands on: " << field.hex();
    const LawColor text = lawComposite(styleColor(*placeholder), field);
    std::printf("[contrast] placeholder: %s on %s = %.2f:1\n", text.hex().c_str(), field.hex().c_str(),
                lawContrastRatio(text, field));
    EXPECT_GE(lawContrastRatio(text, field), kLawHighContrastRatio);
  }

  // The unchecked box is light inside with a dark outline, not a solid square.
  Gtk::Widget* indicator = nullptr;
  forEachWidget(check, [&](Gtk::Widget& w) {
    if (!indicator && std::string(gtk_widget_get_css_name(GTK_WIDGET(w.gobj()))) == "check") indicator = &w;
  });
  ASSERT_NE(indicator, nullptr);
  {
    graphene_rect_t r;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(indicator->gobj()), GTK_WIDGET(content.gobj()), &r));
    const LawColor middle =
        pixelColor(pixels, int(r.origin.x + r.size.width / 2), int(r.origin.y + r.size.height / 2));
    EXPECT_GT(lawLuminance(middle), 0.5) << "an unchecked box reads as empty: " << middle.hex();
    auto [outline, inside] = extremes(content, pixels, *indicator);
    std::printf("[contrast] checkbox outline: %s on %s = %.2f:1\n", outline.hex().c_str(), inside.hex().c_str(),
                lawContrastRatio(outline, inside));
    EXPECT_GE(lawContrastRatio(outline, inside), kLawHighContrastRatio);
  }

  // Each window button's symbol against the bar.
  std::vector<Gtk::Button*> buttons;
  forEachWidget(controls, [&](Gtk::Widget& w) {
    if (auto* b = dynamic_cast<Gtk::Button*>(&w)) buttons.push_back(b);
  });
  ASSERT_GE(buttons.size(), 2u);
  for (Gtk::Button* b : buttons) {
    auto [symbol, ground] = extremes(content, pixels, *b);
    std::printf("[contrast] window button: %s on %s = %.2f:1\n", symbol.hex().c_str(), ground.hex().c_str(),
                lawContrastRatio(symbol, ground));
    EXPECT_GE(lawContrastRatio(symbol, ground), kLawHighContrastRatio);
    EXPECT_GT(lawLuminance(ground), 0.5) << "the button stands light on the light bar";
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, HighContrastTest,
                         ::testing::Values(Chosen::settingsLight, Chosen::settingsInverse,
                                           Chosen::settingsDarkPreference, Chosen::forcedInverse),
                         [](const ::testing::TestParamInfo<Chosen>& info) {
                           switch (info.param) {
                             case Chosen::settingsLight: return std::string("HighContrastInSettings");
                             case Chosen::settingsInverse: return std::string("HighContrastInverseInSettings");
                             case Chosen::settingsDarkPreference: return std::string("HighContrastWithDarkPreference");
                             case Chosen::forcedInverse: return std::string("HighContrastInverseInGtkTheme");
                           }
                           return std::string();
                         });
