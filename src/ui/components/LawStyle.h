#pragma once
// Installs the shared look (ui/model/ThemeCss.h) on the display.
#include <gtkmm/cssprovider.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "ui/model/ThemeCss.h"

namespace quorvel {

// Adds the style sheet to the default display once (later calls do nothing).
// Needs an initialised GTK.
void installLawStyle();

// Style text and colours as they are shown: under a high-contrast theme with the
// stronger palette colours (lawHighContrastCss), otherwise as given. Every style sheet
// the client adds, to the display or to one widget, and every colour it sets on a label
// itself, goes through these.
std::string lawShownCss(const std::string& css);
LawColor lawShownColor(const LawColor& color);
// A widget's own style sheet, as shown.
void addWidgetCss(Gtk::Widget& widget, Glib::RefPtr<Gtk::CssProvider>& provider, const std::string& css,
                  int priorityAbove = 0);

// Adds a view's own style sheet to the default display, its parse errors logged.
// False when there is no display yet (nothing added).
bool addDisplayCss(const std::string& css, int priorityAbove = 0);
// As addDisplayCss, once per display: the display keeps the mark `name`, so later calls
// neither build the sheet again nor add it twice.
bool addDisplayCssOnce(const char* name, const std::function<std::string()>& makeCss, int priorityAbove = 0);
// As addDisplayCssOnce, for rules in force only while a high-contrast theme is: where a
// faded text (a tint the colour substitution keeps) must read at full strength.
bool addHighContrastCssOnce(const char* name, const std::function<std::string()>& makeCss, int priorityAbove = 0);

}  // namespace quorvel
