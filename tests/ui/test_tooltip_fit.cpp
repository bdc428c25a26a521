// Tooltips stand on one line up to about 40 characters' width and wrap there, never
// after every character or two (GTK counts a Chinese character as one Latin one when it
// sizes a tooltip); and a tooltip goes when its window loses the focus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <string>

#include "WindowKeys.h"
#include "WindowManager.h"
#include "TestHelpers.h"
#include "platform/WindowPlacement.h"
#include "ui/components/TooltipFit.h"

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
