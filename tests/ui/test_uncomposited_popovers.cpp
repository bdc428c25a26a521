// Without a compositor (Xvfb, openbox as it comes) a window's transparent parts are drawn
// black: a popover's shadow margin, the room beside its arrow and its rounded corners
// stood as a thick black frame round every menu. There a popover's window is its
// contents and nothing more, square, with a plain one-pixel border.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "TestHelpers.h"
#include "ui/components/LawStyle.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct Sizes {
  int surfaceWidth = 0, surfaceHeight = 0;
  graphene_rect_t contents{};  // its border box in the popover's window
};

// The popover's window against its contents node (border included), once it is shown.
Sizes shownSizes(Gtk::MenuButton& button) {
  button.popup();
  auto* popover = button.get_popover();
  if (!popover || !waitUntil([&] { return popover->get_mapped() && popover->get_width() > 0; }, 5000)) return {};
  drainMainLoop();
  GtkWidget* contents = gtk_widget_get_first_child(GTK_WIDGET(popover->gobj()));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover->gobj()));
  Sizes sizes;
  if (!contents || !surface || !gtk_widget_compute_bounds(contents, GTK_WIDGET(popover->gobj()), &sizes.contents))
    return {};
  double x = 0, y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(popover->gobj()), &x, &y);
  sizes.contents.origin.x += static_cast<float>(x);
  sizes.contents.origin.y += static_cast<float>(y);
  sizes.surfaceWidth = gdk_surface_get_width(surface);
  sizes.surfaceHeight = gdk_surface_get_height(surface);
  return sizes;
}

}  // namespace

TEST(UncompositedLook, PopoversAreTheirContentsWithAPlainBorder) {
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_FALSE(gdk_display_is_composited(display)) << "the test's display has no compositor";
  installLawStyle();

  Gtk::Window window;
  window.set_default_size(400, 300);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  // A menu from a model, as GTK builds one (with an arrow by default)…
  Gtk::MenuButton menuButton;
  auto menu = Gio::Menu::create();
  menu->append("新建标签页", "app.none");
  menu->append("关闭标签页", "app.none");
  menuButton.set_menu_model(menu);
  menuButton.set_label("菜单");
  box->append(menuButton);
  // …and a popover of the client's own, as the main menu and the tools menu are.
  Gtk::MenuButton ownButton;
  ownButton.set_label("更多工具");
  auto* own = Gtk::make_managed<Gtk::Popover>();
  own->set_child(*Gtk::make_managed<Gtk::Label>("屏幕框选 OCR 智提"));
  ownButton.set_popover(*own);
  box->append(ownButton);
  window.set_child(*box);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 5000));

  for (auto* button : {&menuButton, &ownButton}) {
    SCOPED_TRACE(button->get_label().raw());
    const Sizes b = shownSizes(*button);
    ASSERT_GT(b.contents.size.width, 0);
    // No shadow margin on any side and no room for an arrow.
    EXPECT_EQ(b.contents.origin.x, 0);
    EXPECT_EQ(b.contents.origin.y, 0);
    EXPECT_EQ(b.surfaceWidth, b.contents.size.width);
    EXPECT_EQ(b.surfaceHeight, b.contents.size.height);
    EXPECT_FALSE(button->get_popover()->get_has_arrow());
    // Square, with a one-pixel border.
    GtkWidget* contents = gtk_widget_get_first_child(GTK_WIDGET(button->get_popover()->gobj()));
    GtkBorder border{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_border(gtk_widget_get_style_context(contents), &border);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(border.left, 1);
    EXPECT_EQ(border.top, 1);
    button->popdown();
    drainMainLoop();
  }
}
