#pragma once
// Small steps every view takes on its widgets: a label with its style class, a style
// class switched on or off, and the name screen readers give a drawn button.
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace quorvel {

// A managed label showing `text`, styled by `cls`.
Gtk::Label* classedLabel(const std::string& text, const char* cls);
void setCssClass(Gtk::Widget& widget, const char* cls, bool on);
// Buttons drawn from glyphs or several labels get one name for screen readers.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& text);
// A control named by a label shown beside it (a switch after its row's title): the
// name follows the label's text.
void labelBy(Gtk::Widget& control, Gtk::Widget& label);
// A control without words of its own (an icon button, a switch, a menu button): `name`
// is both what a screen reader says and its tooltip. A menu button's inner button, the
// part that takes the focus, gets the name too.
void nameIconControl(Gtk::Widget& control, const std::string& name);
// Sets a tooltip. GTK asks the X server where the pointer is at every tooltip change of
// a shown widget; one not yet in a window (a list's row being built) is spared that.
void setTooltip(Gtk::Widget& widget, const Glib::ustring& text);
// A managed button showing `icon` (managed too), named `name` as nameIconControl does:
// an icon button cannot be made without a name.
Gtk::Button* makeIconButton(Gtk::Widget& icon, const std::string& name);

// The role a screen reader reads `widget` as; set before it is in a window (the toolkit
// refuses a new role once the widget has been read).
void setAccessibleRole(Gtk::Widget& widget, GtkAccessibleRole role);
// A bare text field used for searching or filtering: read as a search field named
// `name`, its placeholder `hint` said after it. A bare field is otherwise left out of
// what a screen reader finds.
void makeSearchField(Gtk::Widget& field, const std::string& name, const std::string& hint);
// One option of a group the user picks one from (a chip, a pill, a target row): read
// as a radio button, said checked while it is the chosen one. Made so before the
// control is in a window: a screen reader may have read its role after that.
void makeOption(Gtk::Widget& control, bool chosen);
void setChosen(Gtk::Widget& control, bool chosen);
// A box ticked or not drawn by the client: read as a check box with its state.
void makeCheckBox(Gtk::Widget& control, bool checked);
void setTicked(Gtk::Widget& control, bool checked);
// A control drawn without a button (a row, a ticked box): it takes the focus, and
// Enter and Space do what a click does.
void activateByKeys(Gtk::Widget& control, std::function<void()> activate);

// A drawn glyph that only decorates (its control or row carries the words): screen
// readers pass it by instead of reading its widget type.
void hideDecoration(Gtk::Widget& glyph);

// A stack's page is its own node for a screen reader, said by its title: without one
// it is read as its class name.
void nameStackPage(Gtk::Stack& stack, Gtk::Widget& child, const std::string& name);

// The window's own buttons in every title bar of the process (minimise, maximise,
// close) are named in Chinese. The toolkit names them through its translations, which
// a locale without them (C.UTF-8) leaves English, and makes them anew whenever the
// window's state or the button layout changes: each is named as it appears. Beside
// them, for every window: it is said as a window, wordless pieces (icons, the toolkit's
// check marks and arrows) are left out, only the page a stack shows and the content a
// revealer unfolds are read, and a button named by its words is said once, without a
// trailing "…".
void installWindowButtonNames();

// Adds `hook` to every emission of the widget signal `signal` in the process, once:
// `mark` on `markType` remembers that it was added.
void hookEveryWidgetOnce(GType markType, const char* mark, const char* signal, GSignalEmissionHook hook);

}  // namespace quorvel
