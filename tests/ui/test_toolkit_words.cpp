// The toolkit's own words under a locale without Chinese catalogues (C.UTF-8): once the
// client's start-up rule has run, an entry's context menu reads in Chinese wherever the
// machine has the toolkit's Chinese catalogue, and stays as it was where it has none.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <clocale>
#include <locale.h>
#include <string>

#include "TestHelpers.h"
#include "platform/ToolkitLanguage.h"

extern "C" int _nl_msg_cat_cntr;  // the C library's mark that message lookups must start again

namespace quorvel::test {
namespace {

void collectLabels(GtkWidget* widget, std::string& out) {
  if (GTK_IS_LABEL(widget)) out += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) collectLabels(c, out);
}

GtkWidget* findPopover(GtkWidget* widget) {
  if (GTK_IS_POPOVER_MENU(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = findPopover(c)) return found;
  return nullptr;
}

// Whether this machine can read the toolkit's Chinese words under C.UTF-8: its catalogue
// is installed, and the C.UTF-8 locale itself loads.
bool machineHasChineseToolkitWords() {
  bool catalogue = false;
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    g_autofree gchar* mo = g_build_filename(*dir, "locale", "zh_CN", "LC_MESSAGES", "gtk40.mo", nullptr);
    catalogue = catalogue || g_file_test(mo, G_FILE_TEST_EXISTS);
  }
  locale_t c = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (c) freelocale(c);
  return catalogue && c;
}

TEST(ToolkitWords, AnEntrysContextMenuIsChineseWhereTheCatalogueIsInstalled) {
  // A user's C.UTF-8, then the client's rule and the toolkit's own setlocale, as at start.
  g_setenv("LC_ALL", "C.UTF-8", TRUE);
  g_unsetenv("LANGUAGE");
  g_unsetenv("LC_MESSAGES");
  auto plan = useChineseToolkitWords();
  std::setlocale(LC_ALL, "");
  ++_nl_msg_cat_cntr;

  Gtk::Window window;
  Gtk::Entry entry;
  window.set_child(entry);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 10000));
  GtkWidget* text = gtk_widget_get_first_child(GTK_WIDGET(entry.gobj()));
  while (text && !GTK_IS_TEXT(text)) text = gtk_widget_get_next_sibling(text);
  ASSERT_TRUE(text);
  ASSERT_TRUE(gtk_widget_activate_action(text, "menu.popup", nullptr));
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (menu = findPopover(text)) && gtk_widget_get_mapped(menu); }, 10000));
  std::string labels;
  collectLabels(menu, labels);
  if (machineHasChineseToolkitWords()) {
    EXPECT_FALSE(plan.note.empty());
    EXPECT_NE(labels.find("复制"), std::string::npos) << labels;
    EXPECT_NE(labels.find("粘贴"), std::string::npos) << labels;
    EXPECT_EQ(labels.find("Copy"), std::string::npos) << labels;
  } else {
    // Nothing to read Chinese from: the toolkit's own words, and no change made.
    EXPECT_TRUE(plan.set.empty());
    EXPECT_NE(labels.find("Copy"), std::string::npos) << labels;
  }
  gtk_popover_popdown(GTK_POPOVER(menu));
  window.close();
}

}  // namespace
}  // namespace quorvel::test
