/*
 * A button that shows a selected or unselected chip, toggled by setActive, which keeps the
 * law-active class, the SELECTED state flag and setChosen in step. A colour other than primary
 * gets its own CSS provider built by lawChipColorCss. The click handler connected here only runs
 * the stored action; it does not change the active state.
 */
#include "ui/components/LawSelectableChip.h"

#include <gtkmm/stylecontext.h>

#include "ui/components/LawStyle.h"
#include "ui/components/HandCursor.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {

LawSelectableChip::LawSelectableChip(const Glib::ustring& title, bool active, LawColor activeColor,
                                     bool pill, bool compact, std::function<void()> action)
    : Gtk::Button(title), active_(false), activeColor_(LawTheme::primary), pill_(pill),
      action_(std::move(action)) {
  add_css_class("law-chip");
  if (pill) add_css_class("law-pill");
  if (compact) add_css_class("law-compact");
  setActiveColor(activeColor);
  makeOption(*this, active);
  setActive(active);
  lawHandCursor(*this, true);
  signal_clicked().connect([this] {
    if (action_) action_();
  });
}

void LawSelectableChip::setActive(bool active) {
  active_ = active;
  setChosen(*this, active);
  if (active) {
    add_css_class("law-active");
    set_state_flags(Gtk::StateFlags::SELECTED, false);
  } else {
    remove_css_class("law-active");
    unset_state_flags(Gtk::StateFlags::SELECTED);
  }
}

void LawSelectableChip::setActiveColor(LawColor color) {
  activeColor_ = color;
  // The old provider is removed first, so changing colour never stacks two sheets on the chip.
  if (colorProvider_) {
    get_style_context()->remove_provider(colorProvider_);
    colorProvider_.reset();
  }
  if (color == LawTheme::primary) return;  // the shared style sheet covers it
  addWidgetCss(*this, colorProvider_, lawChipColorCss(color), 1);
}

}  // namespace quorvel
