/*
 * Builds a modal window listing programs that can open a file, each row showing the program's
 * desktop icon and name, and hands the picked program's desktop id to `chosen`. Open, activating a
 * row, Cancel, Escape and a close request all go through one shared `answer` function. Only its
 * first call counts: it hides the window, deletes it on the next idle turn, then calls `chosen`
 * unless the id is empty. The first row is selected at the start, so Open works at once.
 */
#include "ui/components/ProgramChooser.h"

#include <giomm/desktopappinfo.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <utility>

#include "base/Log.h"
#include "base/LogTags.h"
#include "ui/components/LawButtons.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {
namespace {

Gtk::Widget* programRow(const ProgramChoice& program) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->set_margin(6);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_pixel_size(24);
  // The icon comes from the program's desktop entry by id; with no entry or no icon, a generic
  // executable icon stands in.
  auto info = Gio::DesktopAppInfo::create(program.id);
  if (info && info->get_icon())
    icon->set(info->get_icon());
  else
    icon->set_from_icon_name("application-x-executable");
  hideDecoration(*icon);
  auto* name = Gtk::make_managed<Gtk::Label>(program.name);
  name->set_xalign(0);
  row->append(*icon);
  row->append(*name);
  return row;
}

}  // namespace

Gtk::Window* chooseProgram(const std::string& contentType, std::vector<ProgramChoice> programs,
                           std::function<void(const std::string& appId)> chosen) {
  auto* window = new Gtk::Window();
  window->set_title("选择打开程序");
  setAccessibleLabel(*window, "选择打开程序");
  window->set_default_size(420, 420);
  window->set_modal(true);
  auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
  // Transient parent and application are set only when an active window exists; otherwise neither
  // is set.
  if (Gtk::Window* parent = app ? app->get_active_window() : nullptr) {
    window->set_transient_for(*parent);
    window->set_application(app);
  }

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  column->set_margin(14);
  auto* heading = Gtk::make_managed<Gtk::Label>("选择一个程序来打开它（墨衡台只用来归档文件）");
  heading->set_xalign(0);
  heading->set_wrap(true);
  column->append(*heading);

  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->set_selection_mode(Gtk::SelectionMode::SINGLE);
  setAccessibleLabel(*list, "可以打开它的程序");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    list->append(*programRow(programs[i]));
    // The row just appended has index i, so row indices match `programs`; idOf depends on this
    // order.
    setAccessibleLabel(*list->get_row_at_index(static_cast<int>(i)), programs[i].name);
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_vexpand(true);
  scroller->set_child(*list);
  // With no programs, a message takes the list's place, saying "它" when the content type is empty.
  // No row 0 exists, so nothing gets selected and Open stays insensitive.
  if (programs.empty()) {
    auto* none = Gtk::make_managed<Gtk::Label>("这台电脑上没有其他可以打开" +
                                               (contentType.empty() ? std::string("它") : "这种文件") + "的程序");
    none->set_wrap(true);
    none->set_vexpand(true);
    column->append(*none);
  } else {
    column->append(*scroller);
  }

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::END);
  auto* cancel = makeLawSecondaryButton("取消");
  auto* open = makeLawPrimaryButton("打开");
  // Enabled by the row-selected handler below, which the first-row selection fires.
  open->set_sensitive(false);
  buttons->append(*cancel);
  buttons->append(*open);
  column->append(*buttons);
  window->set_child(*column);

  // Answered once: the window goes, then the choice is acted on.
  auto answer = std::make_shared<std::function<void(std::string)>>(
      [window, chosen = std::move(chosen), answered = false](std::string appId) mutable {
        // std::exchange returns the old flag, so any later trigger returns at once.
        if (std::exchange(answered, true)) return;
        window->set_visible(false);
        // Deletion waits for idle because this runs inside one of the window's own signal
        // handlers.
        Glib::signal_idle().connect_once([window] { delete window; });
        if (appId.empty()) {
          logLine(tags::kOpen, "没有选择打开程序");
          return;
        }
        chosen(appId);
      });
  // Yields an empty id for no row or an out-of-range index, which answer treats as a cancel.
  auto idOf = [programs](Gtk::ListBoxRow* row) {
    if (!row) return std::string();
    const int i = row->get_index();
    return i >= 0 && i < static_cast<int>(programs.size()) ? programs[static_cast<std::size_t>(i)].id : std::string();
  };
  list->signal_row_selected().connect([open](Gtk::ListBoxRow* row) { open->set_sensitive(row != nullptr); });
  // The first program (the desktop's own choice for the type) is picked to begin with.
  if (auto* first = list->get_row_at_index(0)) list->select_row(*first);
  list->signal_row_activated().connect([answer, idOf](Gtk::ListBoxRow* row) { (*answer)(idOf(row)); });
  open->signal_clicked().connect([answer, idOf, list] { (*answer)(idOf(list->get_selected_row())); });
  cancel->signal_clicked().connect([answer] { (*answer)({}); });
  // Returning true stops GTK's own close; answer hides and deletes the window itself.
  window->signal_close_request().connect(
      [answer] {
        (*answer)({});
        return true;
      },
      false);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [answer](guint key, guint, Gdk::ModifierType) {
        // Other keys return false so they reach the window's other handlers.
        if (key != GDK_KEY_Escape) return false;
        (*answer)({});
        return true;
      },
      false);
  window->add_controller(keys);
  window->present();
  return window;
}

}  // namespace quorvel
