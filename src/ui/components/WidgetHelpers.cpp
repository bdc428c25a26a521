#include "ui/components/WidgetHelpers.h"

#include <gtk/gtk.h>

namespace quorvel {

Gtk::Label* classedLabel(const std::string& text, const char* cls) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->add_css_class(cls);
  return l;
}

void setCssClass(Gtk::Widget& widget, const char* cls, bool on) {
  if (on) widget.add_css_class(cls);
  else widget.remove_css_class(cls);
}

void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

void labelBy(Gtk::Widget& control, Gtk::Widget& label) {
  gtk_accessible_update_relation(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                 nullptr, -1);
}

void nameIconControl(Gtk::Widget& control, const std::string& name) {
  setAccessibleLabel(control, name);
  control.set_tooltip_text(name);
  if (GTK_IS_MENU_BUTTON(control.gobj()) || GTK_IS_DROP_DOWN(control.gobj()))
    for (GtkWidget* c = gtk_widget_get_first_child(control.gobj()); c; c = gtk_widget_get_next_sibling(c))
      if (GTK_IS_BUTTON(c))
        gtk_accessible_update_property(GTK_ACCESSIBLE(c), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

Gtk::Button* makeIconButton(Gtk::Widget& icon, const std::string& name) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_child(icon);
  nameIconControl(*button, name);
  return button;
}

namespace {
// The name of a window button from its style class; null for another widget.
const char* windowButtonName(GtkWidget* button) {
  GtkRoot* root = gtk_widget_get_root(button);
  const bool maximized = root && GTK_IS_WINDOW(root) && gtk_window_is_maximized(GTK_WINDOW(root));
  if (gtk_widget_has_css_class(button, "minimize")) return "最小化";
  if (gtk_widget_has_css_class(button, "maximize")) return maximized ? "还原窗口大小" : "最大化";
  if (gtk_widget_has_css_class(button, "close")) return "关闭窗口";
  return nullptr;
}

void nameWindowButton(GtkWidget* button) {
  const char* name = windowButtonName(button);
  if (!name) return;
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
  gtk_accessible_reset_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
}

gboolean onMap(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  if (!GTK_IS_BUTTON(widget)) return TRUE;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  // The buttons sit in a box of the window controls.
  for (int up = 0; parent && up < 2; ++up, parent = gtk_widget_get_parent(parent))
    if (GTK_IS_WINDOW_CONTROLS(parent)) {
      nameWindowButton(widget);
      break;
    }
  return TRUE;
}
}  // namespace

void installWindowButtonNames() {
  const GQuark mark = g_quark_from_static_string("quorvel-window-button-names");
  if (g_type_get_qdata(GTK_TYPE_WIDGET, mark)) return;
  g_type_set_qdata(GTK_TYPE_WIDGET, mark, GINT_TO_POINTER(1));
  auto* widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
  const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
  g_type_class_unref(widgetClass);
  if (map) g_signal_add_emission_hook(map, 0, onMap, nullptr, nullptr);
}

}  // namespace quorvel
