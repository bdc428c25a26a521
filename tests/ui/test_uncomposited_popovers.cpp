// Without a compositor (Xvfb, openbox as it comes) a window's transparent parts are drawn
// black: a popover's shadow margin, the room beside its arrow and its rounded corners
// stood as a thick black frame round every menu. There a popover's window is its
// contents and nothing more, square, with a plain one-pixel border.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/entrycompletion.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/window.h>

#include <functional>

#include <gdk/x11/gdkx.h>  // after the gtkmm headers, as Xlib's macros require

#include "TestHelpers.h"
#include "WindowManager.h"
#include "ui/components/Alerts.h"
#include "ui/components/LawStyle.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct Sizes {
  int surfaceWidth = 0, surfaceHeight = 0;
  graphene_rect_t contents{};  // its border box in the popover's window
};

// The popover's window against its contents node (border included), once it is shown.
Sizes shownSizes(Gtk::Popover* popover) {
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

Sizes shownSizes(Gtk::MenuButton& button) {
  button.popup();
  return shownSizes(button.get_popover());
}

// The popover a widget keeps as its child (a dropdown's list, a combo's, an entry's
// completions), or null.
Gtk::Popover* popoverUnder(Gtk::Widget& owner) {
  for (Gtk::Widget* c = owner.get_first_child(); c; c = c->get_next_sibling()) {
    if (auto* p = dynamic_cast<Gtk::Popover*>(c)) return p;
    if (auto* p = popoverUnder(*c)) return p;
  }
  return nullptr;
}

// Pixels of the popover's top strip, as the X server holds them, that are black: with
// no compositor, a transparent part of a window is black on the screen. The strip is
// read once the popover has drawn a frame; it is the border and padding above any text,
// whose glyphs may be black.
long blackPixelsInTopStrip(Gtk::Popover& popover, int height) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover.gobj()));
  if (!surface) return -1;
  GdkFrameClock* clock = gdk_surface_get_frame_clock(surface);
  const gint64 painted = clock ? gdk_frame_clock_get_frame_counter(clock) : 0;
  gtk_widget_queue_draw(GTK_WIDGET(popover.gobj()));
  if (!clock || !waitUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > painted + 1; }, 5000)) return -1;
  Display* x = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  XSync(x, False);
  const int width = gdk_surface_get_width(surface) * gdk_surface_get_scale_factor(surface);
  height = std::min(height, gdk_surface_get_height(surface) * gdk_surface_get_scale_factor(surface));
  XImage* image = XGetImage(x, gdk_x11_surface_get_xid(surface), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return -1;
  long black = 0;
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      const unsigned long p = XGetPixel(image, px, py);
      if (((p >> 16) & 0xff) < 0x20 && ((p >> 8) & 0xff) < 0x20 && (p & 0xff) < 0x20) ++black;
    }
  XDestroyImage(image);
  return black;
}

void expectPlain(Gtk::Popover* popover, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_NE(popover, nullptr);
  const Sizes b = shownSizes(popover);
  ASSERT_GT(b.contents.size.width, 0);
  EXPECT_EQ(b.contents.origin.x, 0);
  EXPECT_EQ(b.contents.origin.y, 0);
  EXPECT_EQ(b.surfaceWidth, b.contents.size.width);
  EXPECT_EQ(b.surfaceHeight, b.contents.size.height);
  EXPECT_EQ(blackPixelsInTopStrip(*popover, 3), 0);
}

}  // namespace

// Every popover the client shows, not only menus: a dropdown's list (the quick capture's
// "关联程序"), a combo's, an entry's completions and a context menu at a point.
TEST(UncompositedLook, EveryKindOfPopoverHasNoTransparentMargin) {
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_FALSE(gdk_display_is_composited(display)) << "the test's display has no compositor";
  installLawStyle();

  Gtk::Window window;
  window.set_default_size(500, 400);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  auto* dropdown = Gtk::make_managed<Gtk::DropDown>(
      Gtk::StringList::create({"（2026）京0105民初1234号", "（2026）京0105民初1235号", "华盛诉远航合同纠纷"}));
  box->append(*dropdown);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto* combo = Gtk::make_managed<Gtk::ComboBoxText>();
  combo->append("一审");
  combo->append("二审");
  box->append(*combo);
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  auto completion = Gtk::EntryCompletion::create();
  Gtk::TreeModelColumnRecord columns;
  Gtk::TreeModelColumn<Glib::ustring> text;
  columns.add(text);
  auto store = Gtk::ListStore::create(columns);
  for (const char* t : {"华盛案 · 一审", "华盛案 · 二审"}) (*store->append())[text] = t;
  completion->set_model(store);
  completion->set_text_column(text);
  completion->set_minimum_key_length(1);
  entry->set_completion(completion);
  G_GNUC_END_IGNORE_DEPRECATIONS
  box->append(*entry);
  auto* area = Gtk::make_managed<Gtk::Label>("标签页");
  area->set_vexpand(true);
  box->append(*area);
  Gtk::PopoverMenu context;
  auto menu = Gio::Menu::create();
  menu->append("复制链接", "app.none");
  menu->append("关闭标签页", "app.none");
  context.set_menu_model(menu);
  context.set_parent(*area);
  window.set_child(*box);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 5000));

  g_signal_emit_by_name(dropdown->gobj(), "activate");
  expectPlain(popoverUnder(*dropdown), "dropdown");
  popoverUnder(*dropdown)->popdown();
  drainMainLoop();

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  combo->popup();
  G_GNUC_END_IGNORE_DEPRECATIONS
  expectPlain(popoverUnder(*combo), "combo");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  combo->popdown();
  G_GNUC_END_IGNORE_DEPRECATIONS
  drainMainLoop();

  entry->grab_focus();
  entry->set_text("华");
  expectPlain(popoverUnder(*entry), "entry completion");
  entry->set_text("");
  drainMainLoop();

  Gdk::Rectangle at(40, 10, 1, 1);
  context.set_pointing_to(at);
  context.popup();
  expectPlain(&context, "context menu");
  context.popdown();
  drainMainLoop();
  context.unparent();
}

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

namespace {
// Where the window's content stands in the window's own X window (a widget's
// coordinates start inside its border and padding).
graphene_rect_t contentBounds(Gtk::Window& window) {
  graphene_rect_t r{};
  Gtk::Widget* child = window.get_child();
  if (child && !gtk_widget_compute_bounds(GTK_WIDGET(child->gobj()), GTK_WIDGET(window.gobj()), &r)) r = {};
  double x = 0, y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &x, &y);
  r.origin.x += static_cast<float>(x);
  r.origin.y += static_cast<float>(y);
  return r;
}
}  // namespace

// A window the client draws itself (its own title bar) shows no inset frame when it
// fills the screen, and an alert has one plain outline, not two.
TEST(UncompositedLook, AMaximisedWindowAndAnAlertHaveNoInsetFrame) {
  ASSERT_FALSE(gdk_display_is_composited(gdk_display_get_default()));
  test::WindowManager wm;
  if (!test::WindowManager::installed()) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(wm.started());
  installLawStyle();

  Gtk::Window window;
  window.set_titlebar(*Gtk::make_managed<Gtk::Box>());
  window.set_default_size(500, 300);
  window.set_child(*Gtk::make_managed<Gtk::Label>("个人工作台"));
  window.present();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 5000));
  ASSERT_TRUE(window.has_css_class("solid-csd")) << "drawn by the client, without a compositor";
  window.maximize();
  ASSERT_TRUE(waitUntil([&] { return window.is_maximized(); }, 5000));
  drainMainLoop();
  const graphene_rect_t content = contentBounds(window);
  EXPECT_EQ(content.origin.x, 0);
  EXPECT_EQ(content.size.width, gdk_surface_get_width(window.get_surface()->gobj()));

  Gtk::MessageDialog* alert = nullptr;
  GtkDialogs dialogs([&window] { return &window; });
  dialogs.alert("收件箱里有文件不会归档", "请检查收件箱。", {"好"}, {});
  ASSERT_TRUE(waitUntil([&] {
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
      if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_mapped()) alert = d;
    return alert != nullptr;
  }, 5000));
  drainMainLoop();
  // Inside its one-pixel border, the alert's content starts at once.
  EXPECT_LE(contentBounds(*alert).origin.x, 1);
  alert->response(0);
  drainMainLoop();
}
