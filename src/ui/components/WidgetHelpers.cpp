#include "ui/components/WidgetHelpers.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>

#include <string_view>
#include <vector>

namespace quorvel {
namespace {
// The toolkit takes a new role only until a screen reader has read the widget (it
// refuses with a critical warning after); one in no window yet has not been read.
void setRoleWhileUnread(GtkWidget* widget, GtkAccessibleRole role) {
  if (!gtk_widget_get_root(widget)) g_object_set(widget, "accessible-role", role, nullptr);
}

// Only the page a stack shows reaches a screen reader: the others are out of sight.
constexpr const char* kStackWatchedKey = "quorvel-stack-watched";
void hideStackedPages(GtkWidget* stack) {
  GtkWidget* shown = gtk_stack_get_visible_child(GTK_STACK(stack));
  for (GtkWidget* c = gtk_widget_get_first_child(stack); c; c = gtk_widget_get_next_sibling(c))
    gtk_accessible_update_state(GTK_ACCESSIBLE(c), GTK_ACCESSIBLE_STATE_HIDDEN, c != shown, -1);
  if (g_object_get_data(G_OBJECT(stack), kStackWatchedKey)) return;
  g_object_set_data(G_OBJECT(stack), kStackWatchedKey, GINT_TO_POINTER(1));
  g_signal_connect(stack, "notify::visible-child",
                   G_CALLBACK(+[](GObject* s, GParamSpec*, gpointer) { hideStackedPages(GTK_WIDGET(s)); }), nullptr);
}

// Folded content is out of a screen reader's reach as it is out of sight.
constexpr const char* kRevealerWatchedKey = "quorvel-revealer-watched";
void hideFoldedContent(GtkWidget* revealer) {
  GtkWidget* child = gtk_revealer_get_child(GTK_REVEALER(revealer));
  if (child)
    gtk_accessible_update_state(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_STATE_HIDDEN,
                                !gtk_revealer_get_reveal_child(GTK_REVEALER(revealer)), -1);
  if (g_object_get_data(G_OBJECT(revealer), kRevealerWatchedKey)) return;
  g_object_set_data(G_OBJECT(revealer), kRevealerWatchedKey, GINT_TO_POINTER(1));
  for (const char* signal : {"notify::reveal-child", "notify::child"})
    g_signal_connect(revealer, signal,
                     G_CALLBACK(+[](GObject* r, GParamSpec*, gpointer) { hideFoldedContent(GTK_WIDGET(r)); }), nullptr);
}

// Inside a drop-down's button, not its list of choices.
bool inDropDownButton(GtkWidget* widget) {
  for (GtkWidget* p = gtk_widget_get_parent(widget); p; p = gtk_widget_get_parent(p)) {
    if (GTK_IS_POPOVER(p)) return false;
    if (GTK_IS_DROP_DOWN(p)) return true;
  }
  return false;
}

}  // namespace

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

namespace {
constexpr std::string_view kMore = "…";
// A trailing "…" on a control's words says more follows (a dialog, a wait); a screen
// reader says the words whole without it, so no name sounds cut short.
std::string spoken(std::string text) {
  if (text.size() > kMore.size() && text.ends_with(kMore)) text.resize(text.size() - kMore.size());
  return text;
}
}  // namespace

void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
  markNamed(widget);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, spoken(text).c_str(),
                                 -1);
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
    setRoleWhileUnread(control.gobj(), GTK_ACCESSIBLE_ROLE_GENERIC);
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
// The hidden state keeps it out of a screen reader's tree even where the role stays.
void presentNothing(GtkWidget* widget) {
  setRoleWhileUnread(widget, GTK_ACCESSIBLE_ROLE_PRESENTATION);
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}
}  // namespace

namespace {
void setCheckedState(Gtk::Widget& control, bool on) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_STATE_CHECKED,
                              on ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}
}  // namespace

void setAccessibleRole(Gtk::Widget& widget, GtkAccessibleRole role) { setRoleWhileUnread(widget.gobj(), role); }

void makeSearchField(Gtk::Widget& field, const std::string& name, const std::string& hint) {
  setRoleWhileUnread(field.gobj(), GTK_ACCESSIBLE_ROLE_SEARCH_BOX);
  setAccessibleLabel(field, name);
  gtk_accessible_update_property(GTK_ACCESSIBLE(field.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, hint.c_str(), -1);
}

void makeOption(Gtk::Widget& control, bool chosen) {
  setRoleWhileUnread(control.gobj(), GTK_ACCESSIBLE_ROLE_RADIO);
  setChosen(control, chosen);
}

void setChosen(Gtk::Widget& control, bool chosen) { setCheckedState(control, chosen); }

void makeCheckBox(Gtk::Widget& control, bool checked) {
  setRoleWhileUnread(control.gobj(), GTK_ACCESSIBLE_ROLE_CHECKBOX);
  setTicked(control, checked);
}

void setTicked(Gtk::Widget& control, bool checked) { setCheckedState(control, checked); }

void activateByKeys(Gtk::Widget& control, std::function<void()> activate) {
  control.set_focusable(true);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [activate = std::move(activate)](guint keyval, guint, Gdk::ModifierType state) {
        const auto mods = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                   Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::SUPER_MASK);
        if (mods != Gdk::ModifierType{}) return false;
        if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_ISO_Enter &&
            keyval != GDK_KEY_space && keyval != GDK_KEY_KP_Space)
          return false;
        activate();
        return true;
      },
      false);
  control.add_controller(keys);
}

void hideDecoration(Gtk::Widget& glyph) { presentNothing(glyph.gobj()); }

void nameStackPage(Gtk::Stack& stack, Gtk::Widget& child, const std::string& name) {
  auto page = stack.get_page(child);
  if (!page) return;
  page->set_title(name);
  gtk_accessible_update_property(GTK_ACCESSIBLE(page->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
  hideStackedPages(GTK_WIDGET(stack.gobj()));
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

// Pieces that carry no words of their own and would be read by their widget type: an
// icon image, a drawn glyph, a scroll bar's inner range, the toolkit's own check mark
// or arrow.
bool isWordlessPiece(GtkWidget* widget) {
  const char* type = G_OBJECT_TYPE_NAME(widget);
  return GTK_IS_IMAGE(widget) || GTK_IS_DRAWING_AREA(widget) || g_str_equal(type, "GtkRange") ||
         g_str_equal(type, "GtkBuiltinIcon");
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

// The words a button shows: its label, or the first label inside it.
std::string buttonWords(GtkWidget* button, GtkWidget** inner = nullptr) {
  if (const char* label = gtk_button_get_label(GTK_BUTTON(button))) return label;
  std::vector<GtkWidget*> todo = {button};
  for (size_t i = 0; i < todo.size() && i < 16; ++i) {
    if (GTK_IS_LABEL(todo[i])) {
      if (inner) *inner = todo[i];
      return gtk_label_get_text(GTK_LABEL(todo[i]));
    }
    for (GtkWidget* c = gtk_widget_get_first_child(todo[i]); c; c = gtk_widget_get_next_sibling(c)) todo.push_back(c);
  }
  return {};
}

// A button named by its own words: said without a trailing "…", kept so as they change
// (its label, a new child, or the text of the label inside it).
constexpr const char* kSpokenKey = "quorvel-spoken-words";
constexpr const char* kWatchedKey = "quorvel-words-watched";
void speakButtonWords(GtkWidget* button);
void watchWords(GObject* source, GtkWidget* button) {
  if (g_object_get_data(source, kWatchedKey)) return;
  g_object_set_data(source, kWatchedKey, GINT_TO_POINTER(1));
  g_signal_connect_object(source, "notify::label",
                          G_CALLBACK(+[](GObject*, GParamSpec*, gpointer b) { speakButtonWords(GTK_WIDGET(b)); }),
                          button, G_CONNECT_DEFAULT);
}
void speakButtonWords(GtkWidget* button) {
  if (hasOwnName(button)) return;
  // A button made with a mnemonic is labelled by its own words as well as named by
  // them: a screen reader said them twice ("好 好").
  if (GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
      child && GTK_IS_LABEL(child) && gtk_label_get_mnemonic_widget(GTK_LABEL(child)) == button)
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  if (!g_object_get_data(G_OBJECT(button), kWatchedKey)) {
    watchWords(G_OBJECT(button), button);
    g_signal_connect(button, "notify::child",
                     G_CALLBACK(+[](GObject* b, GParamSpec*, gpointer) { speakButtonWords(GTK_WIDGET(b)); }), nullptr);
  }
  GtkWidget* inner = nullptr;
  const std::string words = buttonWords(button, &inner);
  if (inner) watchWords(G_OBJECT(inner), button);
  const std::string said = spoken(words);
  if (said != words) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, said.c_str(), -1);
    g_object_set_data(G_OBJECT(button), kSpokenKey, GINT_TO_POINTER(1));
  } else if (g_object_get_data(G_OBJECT(button), kSpokenKey)) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL);
    g_object_set_data(G_OBJECT(button), kSpokenKey, nullptr);
  }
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
    else if (g_str_equal(type, "GtkListItemWidget")) {
      // The choice a drop-down's button shows is no stop of the focus: the button is.
      if (inDropDownButton(widget)) gtk_widget_set_focusable(widget, false);
      // A row the view names (a contract by its number) names its item as it is rebound;
      // another by the first words it shows.
      GtkWidget* row = gtk_widget_get_first_child(widget);
      if (row && hasOwnName(row))
        gtk_accessible_update_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY, row, nullptr, -1);
      else name = firstHanText(widget);
    }
    else if (g_str_equal(type, "WebKitWebView")) name = "网页内容";
    // A spinner says what it shows; left unnamed it was read by its class name.
    else if (GTK_IS_SPINNER(widget)) name = "正在载入";
    else if (GTK_IS_ENTRY(widget)) {
      const char* placeholder = gtk_entry_get_placeholder_text(GTK_ENTRY(widget));
      name = placeholder ? spoken(placeholder) : "";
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
  if (GTK_IS_STACK(widget)) return hideStackedPages(widget), TRUE;
  if (GTK_IS_REVEALER(widget)) return hideFoldedContent(widget), TRUE;
  if (!GTK_IS_BUTTON(widget)) return TRUE;
  speakButtonWords(widget);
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

namespace {
// A window is said as a window. The role is given as the window is realized, before a
// screen reader can have read it: a window left to its class default was read as a
// bare widget once shown.
gboolean onRealize(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(widget)) return TRUE;
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_NONE;
  g_object_get(widget, "accessible-role", &role, nullptr);
  if (role == GTK_ACCESSIBLE_ROLE_WIDGET || role == GTK_ACCESSIBLE_ROLE_WINDOW)
    g_object_set(widget, "accessible-role", GTK_ACCESSIBLE_ROLE_WINDOW, nullptr);
  return TRUE;
}
}  // namespace

void installWindowButtonNames() {
  hookEveryWidgetOnce(GTK_TYPE_WIDGET, "quorvel-window-roles", "realize", onRealize);
  hookEveryWidgetOnce(GTK_TYPE_WIDGET, "quorvel-window-button-names", "map", onMap);

}

}  // namespace quorvel
