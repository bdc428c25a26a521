#include "ui/components/ProgramChooser.h"

#include <gtkmm/appchooserdialog.h>
#include <gtkmm/appchooserwidget.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>

#include "base/Log.h"
#include "base/LogTags.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {

void chooseProgram(const std::string& contentType, std::function<void(const std::string& appId)> chosen) {
  auto* dialog = new Gtk::AppChooserDialog(contentType);
  dialog->set_title("选择打开程序");
  dialog->set_heading("选择一个程序来打开它（墨衡台只用来归档文件）");
  setAccessibleLabel(*dialog, "选择打开程序");
  if (auto* widget = dynamic_cast<Gtk::AppChooserWidget*>(dialog->get_widget())) {
    // Nothing may be registered for the type: every program is offered.
    widget->set_show_other(true);
  }
  auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
  if (Gtk::Window* parent = app ? app->get_active_window() : nullptr) {
    dialog->set_transient_for(*parent);
    dialog->set_application(app);
  }
  dialog->set_modal(true);
  dialog->signal_response().connect([dialog, chosen = std::move(chosen)](int response) {
    std::string appId;
    if (response == Gtk::ResponseType::OK)
      if (auto info = dialog->get_app_info()) appId = info->get_id();
    dialog->set_visible(false);
    // Not inside its own signal.
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
    if (appId.empty()) {
      logLine(tags::kOpen, "没有选择打开程序");
      return;
    }
    chosen(appId);
  });
  dialog->present();
}

}  // namespace quorvel
