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

namespace {
constexpr const char* kNamedKey = "quorvel-named";
void markNamed(Gtk::Widget& widget) { g_object_set_data(G_OBJECT(widget.gobj()), kNamedKey, GINT_TO_POINTER(1)); }
}  // namespace

void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
  markNamed(widget);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

void labelBy(Gtk::Widget& control, Gtk::Widget& label) {
  markNamed(control);
  gtk_accessible_update_relation(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                 nullptr, -1);
}

void setTooltip(Gtk::Widget& widget, const Glib::ustring& text) {
  if (widget.get_parent() || !widget.get_visible()) {
    widget.set_tooltip_text(text);
    return;
  }
  widget.set_visible(false);
  widget.set_tooltip_text(text);
  widget.set_visible(true);
}

void nameIconControl(Gtk::Widget& control, const std::string& name) {
  setAccessibleLabel(control, name);
  setTooltip(control, name);
  // A menu button is read as its inner button, named there: the outer one only holds it,
  // so the name is not said for a button inside a button of the same name.
  if (GTK_IS_MENU_BUTTON(control.gobj())) {
    g_object_set(control.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr);
    gtk_accessible_reset_property(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL);
    for (GtkWidget* c = gtk_widget_get_first_child(control.gobj()); c; c = gtk_widget_get_next_sibling(c))
      if (GTK_IS_BUTTON(c)) {
        gtk_accessible_reset_relation(GTK_ACCESSIBLE(c), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
        gtk_accessible_update_property(GTK_ACCESSIBLE(c), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
      }
    return;
  }
  // A menu button's inner button is labelled by the menu button already: a label of its
  // own would make it say the name twice.
  if (GTK_IS_DROP_DOWN(control.gobj()))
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
void presentNothing(GtkWidget* widget) {
  g_object_set(widget, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr);
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}
}  // namespace

void hideDecoration(Gtk::Widget& glyph) { presentNothing(glyph.gobj()); }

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

// Pieces that carry no words of their own and would be read by their widget type: an
// icon image, a drawn glyph, a scroll bar's inner range.
bool isWordlessPiece(GtkWidget* widget) {
  return GTK_IS_IMAGE(widget) || GTK_IS_DRAWING_AREA(widget) || g_str_equal(G_OBJECT_TYPE_NAME(widget), "GtkRange");
}

// Named by a view already (setAccessibleLabel, labelBy, nameIconControl mark it).
bool hasOwnName(GtkWidget* widget) { return g_object_get_data(G_OBJECT(widget), kNamedKey) != nullptr; }

// The first text with a Han character under `widget`: what a list row shows.
std::string firstHanText(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    for (const char* p = text; p && *p; p = g_utf8_next_char(p))
      if (g_unichar_get_script(g_utf8_get_char(p)) == G_UNICODE_SCRIPT_HAN) return text;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (auto found = firstHanText(c); !found.empty()) return found;
  return {};
}

gboolean onMap(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  if (isWordlessPiece(widget)) {
    GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_NONE;
    g_object_get(widget, "accessible-role", &role, nullptr);
    if (role != GTK_ACCESSIBLE_ROLE_PRESENTATION) presentNothing(widget);
    return TRUE;
  }
  // A layering container is read as a plain group, its children as they are.
  if (GTK_IS_OVERLAY(widget)) {
    GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_NONE;
    g_object_get(widget, "accessible-role", &role, nullptr);
    if (role == GTK_ACCESSIBLE_ROLE_WIDGET) g_object_set(widget, "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr);
    return TRUE;
  }
  if (!hasOwnName(widget)) {
    std::string name;
    const char* type = G_OBJECT_TYPE_NAME(widget);
    if (GTK_IS_SCROLLED_WINDOW(widget)) name = "可滚动区域";
    else if (GTK_IS_GRID_VIEW(widget) || GTK_IS_LIST_VIEW(widget)) name = "列表";
    else if (g_str_equal(type, "GtkListItemWidget")) name = firstHanText(widget);
    else if (g_str_equal(type, "WebKitWebView")) name = "网页内容";
    else if (GTK_IS_ENTRY(widget)) {
      const char* placeholder = gtk_entry_get_placeholder_text(GTK_ENTRY(widget));
      name = placeholder ? placeholder : "";
    }
    if (!name.empty())
      gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
  }
  if (GTK_IS_SCROLLBAR(widget)) {
    const bool vertical = gtk_orientable_get_orientation(GTK_ORIENTABLE(widget)) == GTK_ORIENTATION_VERTICAL;
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   vertical ? "纵向滚动条" : "横向滚动条", -1);
    return TRUE;
  }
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

void hookEveryWidgetOnce(GType markType, const char* mark, const char* signal, GSignalEmissionHook hook) {
  const GQuark quark = g_quark_from_static_string(mark);
  if (g_type_get_qdata(markType, quark)) return;
  g_type_set_qdata(markType, quark, GINT_TO_POINTER(1));
  auto* widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
  const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
  g_type_class_unref(widgetClass);
  if (id) g_signal_add_emission_hook(id, 0, hook, nullptr, nullptr);
}

void installWindowButtonNames() {
  hookEveryWidgetOnce(GTK_TYPE_WIDGET, "quorvel-window-button-names", "map", onMap);
}

}  // namespace quorvel
