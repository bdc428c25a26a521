#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "core/MenuCommands.h"
#include "fakes/FakeWebPage.h"
#include "platform/UserDefaults.h"
#include "ui/floating/FloatingWindowManager.h"
#include "ui/main/ContentView.h"
#include "ui/main/FirstFrameFonts.h"
#include "ui/main/MainWindow.h"
#include "ui/main/PrimaryMenu.h"
#include "ui/main/WorkspaceTopBar.h"
#include "ui/model/WorkspaceViewState.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The font of every widget the window shows, as pango writes it.
void collectShownFonts(GtkWidget* w, std::set<std::string>& out) {
  if (!gtk_widget_get_visible(w) || !gtk_widget_get_child_visible(w)) return;
  char* text = pango_font_description_to_string(pango_context_get_font_description(gtk_widget_get_pango_context(w)));
  out.insert(text);
  g_free(text);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collectShownFonts(c, out);
}

}  // namespace

// The fonts picked ahead of the start are those the main window's first frame draws
// with: a font the window shows that was not picked early waits for its fallback order
// while the window is first measured, which holds up the page's first load.
TEST(FirstFrameFontsTest, CoverEveryFontTheFirstMainWindowShows) {
  TempHome home;
  home.defaults().set("serverURL", "https://example.com");
  FakePages pages{home.defaults()};
  auto model = pages.model();
  auto view = std::make_shared<WorkspaceViewState>(home.defaults());
  FloatingWindowManager toolWindows(home.defaults());
  MainWindow window(model, view, toolWindows, nullptr);
  window.content().topBar()->menuSlot().append(*Gtk::make_managed<PrimaryMenu>(menuCommands()));
  window.set_default_size(1280, 720);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return window.get_width() > 1000; }, 5000));

  std::set<std::string> shown;
  collectShownFonts(GTK_WIDGET(window.gobj()), shown);
  ASSERT_GT(shown.size(), 1u);  // the bar's own sizes and weights are among them

  GtkWidget* probe = g_object_ref_sink(gtk_label_new(nullptr));
  auto picked = firstFrameFonts(pango_context_get_font_description(gtk_widget_get_pango_context(probe)));
  g_object_unref(probe);
  for (const auto& font : shown)
    EXPECT_NE(std::find(picked.begin(), picked.end(), font), picked.end()) << font << " is shown but not picked early";
  window.hide();
  drainMainLoop();
}
