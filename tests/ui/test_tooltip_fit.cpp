// Tooltips stand on one line up to about 40 characters' width and wrap there, never
// after every character or two (GTK counts a Chinese character as one Latin one when it
// sizes a tooltip); and a tooltip goes when its window loses the focus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "TestEnv.h"
#include "WindowManager.h"
#include "TestHelpers.h"
#include "core/MenuCommands.h"
#include "fakes/FakeWebPage.h"
#include "platform/WindowPlacement.h"
#include "ui/components/TooltipFit.h"
#include "ui/floating/FloatingWindowManager.h"
#include "ui/main/ContentView.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TabStrip.h"
#include "ui/model/WorkspaceViewState.h"

// Xlib last: its macros clash with the toolkit's C++ headers.
#include "WindowKeys.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A label as GTK's tooltip window sets one up for its text.
GtkWidget* stockTooltipLabel(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_width_chars(GTK_LABEL(label), std::min<int>(g_utf8_strlen(text, -1), 50));
  gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
  return g_object_ref_sink(label);
}

int heightAt(GtkWidget* label, int width) {
  int height = 0;
  gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, width, &height, nullptr, nullptr, nullptr);
  return height;
}

int minimumWidth(GtkWidget* label) {
  int width = 0;
  gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, &width, nullptr, nullptr, nullptr);
  return width;
}

int averageCharWidth(GtkWidget* label) {
  PangoContext* context = gtk_widget_get_pango_context(label);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, nullptr, nullptr);
  int width = PANGO_PIXELS_CEIL(std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                         pango_font_metrics_get_approximate_digit_width(metrics)));
  pango_font_metrics_unref(metrics);
  return width;
}

// The tooltip GTK shows on `window` (it parents it there), if one is shown.
GtkWidget* shownTooltipOf(Gtk::Window& window) {
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window.gobj())); child;
       child = gtk_widget_get_next_sibling(child))
    if (std::string(G_OBJECT_TYPE_NAME(child)) == "GtkTooltipWindow" && gtk_widget_get_visible(child)) return child;
  return nullptr;
}

GtkLabel* firstLabel(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (GtkLabel* l = firstLabel(c)) return l;
  return nullptr;
}

}  // namespace

TEST(TooltipFit, AShortChineseTextStandsOnOneLineAndALongOneWrapsAtAboutFortyCharacters) {
  for (const char* text : {"移除", "隐藏侧栏", "新建工作台标签"}) {
    SCOPED_TRACE(text);
    GtkWidget* label = stockTooltipLabel(text);
    const int oneLine = heightAt(label, 10000);
    // The tooltip gets the label's least width: GTK's own set-up breaks the text there.
    EXPECT_GT(heightAt(label, minimumWidth(label)), oneLine);
    fitTooltipLabel(GTK_LABEL(label));
    EXPECT_EQ(heightAt(label, minimumWidth(label)), oneLine);
    g_object_unref(label);
  }

  std::string chinese;
  for (int i = 0; i < 12; ++i) chinese += "张三诉李四合同纠纷一案";  // 132 characters
  std::string latin;
  for (int i = 0; i < 12; ++i) latin += "http://127.0.0.1:8080/cases/88 ";
  for (const std::string& text : {chinese, latin}) {
    SCOPED_TRACE(text);
    GtkWidget* label = stockTooltipLabel(text.c_str());
    fitTooltipLabel(GTK_LABEL(label));
    const int width = minimumWidth(label);
    const int charWidth = averageCharWidth(label);
    EXPECT_LE(width, kTooltipWrapChars * charWidth);
    EXPECT_GE(width, (kTooltipWrapChars - 4) * charWidth);
    // Laid out at that width, every line but the last holds many characters.
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
    pango_layout_set_width(layout, width * PANGO_SCALE);
    const int lines = pango_layout_get_line_count(layout);
    EXPECT_GT(lines, 2);
    for (int i = 0; i + 1 < lines; ++i) {
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
      const glong chars = g_utf8_strlen(pango_layout_get_text(layout) + line->start_index, line->length);
      EXPECT_GE(chars, 15) << "line " << i;
    }
    g_object_unref(label);
  }
}

TEST(TooltipFit, EveryTooltipOfTheProcessIsFittedAndGoesWhenItsWindowLosesTheFocus) {
  if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  installTooltipFit();
  Gtk::Window window;
  Gtk::Button button("按钮");
  button.set_tooltip_text("移除");
  button.set_halign(Gtk::Align::START);
  button.set_valign(Gtk::Align::START);
  window.set_child(button);
  window.set_default_size(300, 200);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return window.is_active() || window.get_mapped(); }, 5000));
  drainMainLoop();
  X11Window x11 = x11WindowOf(gtk_native_get_surface(GTK_NATIVE(window.gobj())));
  ASSERT_TRUE(x11.display);
  // Away from where the next window comes up (the top left corner): the pointer stays
  // on this window while the focus goes.
  const std::string place = "xdotool windowmove --sync " + std::to_string(x11.xid) + " 600 400";
  ASSERT_EQ(std::system(place.c_str()), 0);
  drainMainLoop();
  const std::string move = "xdotool mousemove --window " + std::to_string(x11.xid) + " 12 12";
  ASSERT_EQ(std::system(move.c_str()), 0);
  ASSERT_TRUE(waitUntil([&] { return shownTooltipOf(window) != nullptr; }, 5000)) << "no tooltip came up";
  GtkLabel* label = firstLabel(shownTooltipOf(window));
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(gtk_label_get_text(label), "移除");
  ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_height(GTK_WIDGET(label)) > 0; }, 3000));
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(label)), heightAt(GTK_WIDGET(label), 10000));

  // Another window of the process takes the focus, as one opened by a key would.
  Gtk::Window other;
  other.set_default_size(200, 100);
  other.present();
  gtk_window_present(GTK_WINDOW(other.gobj()));
  ASSERT_TRUE(waitUntil([&] { return !window.is_active(); }, 5000)) << "the first window kept the focus";
  EXPECT_TRUE(waitUntil([&] { return shownTooltipOf(window) == nullptr; }, 3000)) << "the tooltip stayed";
  // The widget under the still pointer changes its tooltip (a tab's title does): GTK
  // asks again, and the tooltip must not come back over the window that has the focus.
  button.set_tooltip_text("移除此文件");
  gtk_widget_trigger_tooltip_query(GTK_WIDGET(button.gobj()));
  waitUntil([] { return false; }, 1500);
  EXPECT_EQ(shownTooltipOf(window), nullptr) << "the tooltip came back";
  other.close();
  window.close();
}

// Under a window manager (openbox) the pointer resting on a tab whose tooltip shows, and
// a key that opens a sheet: the window manager hands the focus over and sends a motion
// at the spot the pointer rests on, after which GTK showed the tooltip again over the
// focused sheet, still there seconds later. It stays gone until the pointer moves.
TEST(TooltipFit, TheTooltipUnderARestingPointerStaysGoneWhenAKeyOpensAWindowUnderAWindowManager) {
  if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  WindowManager wm;
  if (!wm.started()) GTEST_SKIP() << "openbox is not installed";
  installTooltipFit();
  Gtk::Window window;
  window.set_title("主窗口");
  Gtk::Button tab("个人工作台");
  // As a tab chip: the tooltip is read when it shows.
  tab.set_has_tooltip(true);
  tab.signal_query_tooltip().connect([](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    tooltip->set_text("http://127.0.0.1:8080/dashboard");
    return true;
  }, false);
  tab.set_halign(Gtk::Align::START);
  tab.set_valign(Gtk::Align::START);
  window.set_child(tab);
  window.set_default_size(800, 500);
  Gtk::Window sheet;
  sheet.set_title("我的待办与开庭预警");
  sheet.set_default_size(400, 300);
  // Ctrl+Shift+D opens the sheet.
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect([&](guint key, guint, Gdk::ModifierType) {
    if (key != GDK_KEY_D && key != GDK_KEY_d) return false;
    sheet.present();
    return true;
  }, false);
  window.add_controller(keys);
  window.present();
  // The window manager gives a new window the focus; asked once more if it has not yet.
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 5000));
  if (!waitUntil([&] { return window.is_active(); }, 3000))
    std::system(("xdotool windowactivate --sync " + std::to_string(xidOf(window)) + " >/dev/null 2>&1").c_str());
  ASSERT_TRUE(waitUntil([&] { return window.is_active(); }, 5000));
  const std::string rest = "xdotool mousemove --window " + std::to_string(xidOf(window)) + " 20 12";
  ASSERT_EQ(std::system(rest.c_str()), 0);
  ASSERT_TRUE(waitUntil([&] { return shownTooltipOf(window) != nullptr; }, 5000)) << "no tooltip came up";

  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+d"), 0);
  ASSERT_TRUE(waitUntil([&] { return sheet.is_active() && !window.is_active(); }, 5000));
  EXPECT_TRUE(waitUntil([&] { return shownTooltipOf(window) == nullptr; }, 3000)) << "the tooltip stayed";
  // Seconds later, the pointer still resting on the tab.
  bool cameBack = false;
  waitUntil([&] { return cameBack = cameBack || shownTooltipOf(window) != nullptr, false; }, 3000);
  EXPECT_FALSE(cameBack) << "the tooltip came back over the sheet";
  EXPECT_EQ(shownTooltipOf(window), nullptr);

  // The pointer moves on the tab: its tooltip may come again.
  ASSERT_EQ(std::system(("xdotool mousemove --window " + std::to_string(xidOf(window)) + " 30 14").c_str()), 0);
  EXPECT_TRUE(waitUntil([&] { return shownTooltipOf(window) != nullptr; }, 5000));
  sheet.close();
  window.close();
}

// The client as a user meets it under openbox: the main window fills the screen, the
// pointer rests on a tab chip whose address shows as its tooltip, and the application's
// Ctrl+Shift+D opens the to-do sheet. Openbox first puts the sheet in the screen's corner,
// under the pointer, and the sheet then moves to its own frame: the pointer leaves the
// main window and comes back at the very spot, GTK follows with a motion there, and the
// address came back over the sheet and stood there.
TEST(TooltipFit, ATabsAddressStaysGoneWhenTheKeyOpensTheToDoSheetOverTheRestingPointer) {
  if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  WindowManager wm;
  if (!WindowManager::installed()) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(wm.started()) << "openbox did not manage the screen";
  installTooltipFit();
  auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
  if (!app) {
    app = Gtk::Application::create("cn.quorvel.test.tooltipfit", Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
  }
  TempHome home;
  home.defaults().set("serverURL", "https://example.com");
  FakePages pages{home.defaults()};
  auto model = pages.model();  // with its first tab, the dashboard
  auto viewState = std::make_shared<WorkspaceViewState>(home.defaults());
  // The client's key for the sheet, as the application sets it.
  auto todo = Gio::SimpleAction::create("todo");
  todo->signal_activate().connect([view = std::weak_ptr(viewState)](const Glib::VariantBase&) {
    if (auto state = view.lock()) state->showTodo.set(true);
  });
  app->add_action(todo);
  for (const auto& command : menuCommands())
    if (command.action == "todo")
      app->set_accels_for_action("app.todo", std::vector<Glib::ustring>(command.accels.begin(), command.accels.end()));
  // Where the pointer last moved in the main window; whether it entered the sheet, and
  // moved in the main window after that.
  graphene_point_t pointer = GRAPHENE_POINT_INIT(-1.f, -1.f);
  int enteredSheet = 0, movedAfterSheet = 0;
  FloatingWindowManager toolWindows(home.defaults());
  toolWindows.signalWindowCreated().connect([&](Gtk::Window& sheet) {
    auto crossing = Gtk::EventControllerMotion::create();
    crossing->signal_enter().connect([&](double, double) { ++enteredSheet; });
    sheet.add_controller(crossing);
  });
  auto window = std::make_unique<MainWindow>(model, viewState, toolWindows, nullptr);
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_motion().connect([&](double x, double y) {
    pointer = GRAPHENE_POINT_INIT(float(x), float(y));
    if (enteredSheet) ++movedAfterSheet;
  });
  window->add_controller(motion);
  app->add_window(*window);
  window->maximize();
  window->present();
  ASSERT_TRUE(waitUntil([&] { return window->is_maximized() && window->get_mapped(); }, 5000));
  focus(*window);
  TabStrip& strip = window->content().topBar()->tabStrip();
  ASSERT_FALSE(strip.chips().empty());
  TabChip& chip = *strip.chips().front();
  ASSERT_TRUE(waitUntil([&] { return chip.get_width() > 40; }, 5000));

  // The pointer comes to rest on the chip's title (xdotool takes the X window's own
  // coordinates) and its address shows.
  auto restOnChip = [&](float dx) {
    graphene_point_t at;
    const graphene_point_t inChip = GRAPHENE_POINT_INIT(dx, float(chip.get_height() / 2));
    EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(chip.gobj()), GTK_WIDGET(window->gobj()), &inChip, &at));
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &sx, &sy);
    const int x = int(at.x + sx), y = int(at.y + sy);
    const std::string move = "xdotool mousemove --window " + std::to_string(xidOf(*window)) + " " +
                             std::to_string(x) + " " + std::to_string(y);
    EXPECT_EQ(std::system(move.c_str()), 0);
    return waitUntil([&] {
      return std::abs(pointer.x + sx - x) < 1 && std::abs(pointer.y + sy - y) < 1 && shownTooltipOf(*window);
    }, 5000);
  };
  ASSERT_TRUE(restOnChip(24)) << "no tooltip came up";
  GtkLabel* address = firstLabel(shownTooltipOf(*window));
  ASSERT_NE(address, nullptr);
  EXPECT_NE(std::string(gtk_label_get_text(address)).find("https://example.com/"), std::string::npos)
      << gtk_label_get_text(address);

  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+d"), 0);
  ASSERT_TRUE(waitUntil([&] {
    Gtk::Window* sheet = toolWindows.window("todo");
    return sheet && sheet->is_active() && toolWindows.placed("todo");
  }, 5000)) << "the to-do sheet did not come up with the focus";
  // Openbox put the sheet under the pointer first, as in the client, and the main window
  // then had a motion at the resting spot (without both, this case shows nothing).
  ASSERT_TRUE(waitUntil([&] { return movedAfterSheet > 0; }, 5000))
      << "the sheet never came up under the pointer, or no motion followed";
  // Seconds later (many times GTK's tooltip delay), the pointer still resting on the chip.
  waitUntil([] { return false; }, 1000);
  EXPECT_TRUE(toolWindows.window("todo")->is_active());
  EXPECT_EQ(shownTooltipOf(*window), nullptr) << "the tab's address stands over the to-do sheet";

  // The pointer moves on the chip: its address may show again.
  EXPECT_TRUE(restOnChip(34)) << "the address did not come back after a move";
  app->remove_window(*window);
  window.reset();
  toolWindows.reset();
  app->remove_action("todo");
  drainMainLoop();
}
