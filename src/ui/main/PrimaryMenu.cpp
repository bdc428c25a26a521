/*
 * Builds the primary menu's popover from a list of menu commands: button rows with title and
 * shortcut, font-size toggle groups, and dividers. These are laid out in columns split at the
 * group boundary nearest the middle. titles_ mirrors that layout for tests. Every click goes
 * through run, which closes the popover and activates the matching app action. setFontScale marks
 * the current size, with syncing_ set so that marking fires no action.
 */
#include "ui/main/PrimaryMenu.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include <cmath>
#include <cstdlib>

#include "core/ShortcutText.h"
#include "ui/components/LawStyle.h"
#include "ui/components/WidgetHelpers.h"

namespace quorvel {

namespace {
void installMenuStyle() {
  // The style is added once per display under this key, however many menus are built.
  addDisplayCssOnce("primary-menu", [] {
    return std::string(
        ".law-menu-list button.flat { min-height: 24px; padding: 2px 10px; border-radius: 6px; }"
        ".law-menu-list separator { margin: 3px 6px; }");
  });
}

// The tallest the list may be: a 720-pixel screen less a panel, the top bar and the
// popover's own edges.
constexpr int kMaxMenuHeight = 560;


// Where the second column starts: the group boundary that halves the rows best.
size_t secondColumnStart(const std::vector<MenuCommand>& commands) {
  // Starting at size means no split: with no group boundary the constructor never reaches it and
  // builds a single column. Example: 10 commands with groups starting at 3 and 6 give differences
  // |7−3| = 4 and |4−6| = 2, so the second column starts at 6.
  size_t best = commands.size();
  long bestDifference = static_cast<long>(commands.size());
  for (size_t i = 1; i < commands.size(); ++i) {
    if (!commands[i].separatorBefore) continue;
    const long difference = std::labs(static_cast<long>(commands.size() - i) - static_cast<long>(i));
    if (difference < bestDifference) {
      bestDifference = difference;
      best = i;
    }
  }
  return best;
}
}  // namespace

PrimaryMenu::PrimaryMenu(std::vector<MenuCommand> commands) : commands_(std::move(commands)) {
  installMenuStyle();
  set_icon_name("open-menu-symbolic");
  nameIconControl(*this, "主菜单");
  add_css_class("flat");
  add_css_class("law-primary-menu");
  set_valign(Gtk::Align::CENTER);
  columns_.set_margin(6);
  columns_.set_spacing(6);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  const size_t split = secondColumnStart(commands_);
  for (size_t i = 0; i < commands_.size(); ++i) {
    const auto& c = commands_[i];
    // A new column starts at the first command and at the split. A group that opens a column gets
    // no horizontal divider of its own.
    if (i == 0 || i == split) {
      // The vertical divider goes only between the two columns.
      if (i == split) columns_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
      column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
      column->add_css_class("law-menu-list");
      columns_.append(*column);
    } else if (c.separatorBefore) {
      column->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    }
    // Recorded even where no divider was drawn because the group starts a column.
    if (c.separatorBefore) titles_.push_back("—");
    if (c.fontSizes)
      addFontSizes(*column, c);
    else
      addRow(*column, c);
    titles_.push_back(c.title);
  }
  scroller_.set_child(columns_);
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_propagate_natural_width(true);
  // Should a larger font still make it too long, it scrolls within the screen, below
  // the top bar and clear of a panel, instead of running off it.
  scroller_.set_max_content_height(kMaxMenuHeight);
  popover_.set_child(scroller_);
  popover_.set_has_arrow(false);
  set_popover(popover_);
  // Marks the 1.0 choice at start; syncing_ is set inside, so no action runs.
  setFontScale(1.0);
}

void PrimaryMenu::addRow(Gtk::Box& column, const MenuCommand& command) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->add_css_class("flat");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 24);
  auto* title = Gtk::make_managed<Gtk::Label>(command.title);
  title->set_xalign(0);
  title->set_hexpand(true);
  row->append(*title);
  if (!command.shortcut.empty()) {
    auto* keys = Gtk::make_managed<Gtk::Label>(linuxShortcutText(command.shortcut));
    keys->add_css_class("dim-label");
    row->append(*keys);
  }
  button->set_child(*row);
  setAccessibleLabel(*button, command.title);
  // The action name is captured by value, so the handler does not read the command list later.
  button->signal_clicked().connect([this, action = command.action] { run(action); });
  column.append(*button);
}

void PrimaryMenu::addFontSizes(Gtk::Box& column, const MenuCommand& command) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  row->set_margin_start(10);
  row->set_margin_end(6);
  row->set_margin_top(2);
  row->set_margin_bottom(2);
  auto* title = Gtk::make_managed<Gtk::Label>(command.title);
  title->set_xalign(0);
  title->set_hexpand(true);
  row->append(*title);
  auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  group->add_css_class("linked");
  Gtk::ToggleButton* first = nullptr;
  for (const auto& choice : fontSizeChoices()) {
    auto* b = Gtk::make_managed<Gtk::ToggleButton>(choice.title);
    // All toggles of one row join the first one's group, so at most one stays active.
    if (first)
      b->set_group(*first);
    else
      first = b;
    b->signal_toggled().connect([this, b, scale = choice.scale, action = command.action] {
      // Ignores programmatic changes from setFontScale and the button being switched off. Only the
      // newly active button runs the action, with its scale as a double parameter.
      if (syncing_ || !b->get_active()) return;
      run(action, Glib::Variant<double>::create(scale));
    });
    group->append(*b);
    sizes_.push_back(b);
  }
  row->append(*group);
  column.append(*row);
}

void PrimaryMenu::setFontScale(double scale) {
  syncing_ = true;
  const auto& choices = fontSizeChoices();
  for (size_t i = 0; i < sizes_.size() && i < choices.size(); ++i)
    sizes_[i]->set_active(std::abs(choices[i].scale - scale) < 0.001);
  syncing_ = false;
}

std::vector<std::string> PrimaryMenu::entryTitles() const { return titles_; }

void PrimaryMenu::choose(const std::string& action) { run(action); }

void PrimaryMenu::run(const std::string& action, const Glib::VariantBase& parameter) {
  // The popover closes before the action runs. The action is looked up under the app. prefix.
  popover_.popdown();
  activate_action("app." + action, parameter);
}

}  // namespace quorvel
