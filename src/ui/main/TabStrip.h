#pragma once
// The tab strip of the top bar: one chip per tab of the workspace model, in model
// order, then the new-tab button. Chips are made, removed and moved one by one as the
// tab list changes; a chip redraws from its own tab's fields.
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include <memory>
#include <string>
#include <vector>

#include "base/GLibPtr.h"
#include "core/BrowserModel.h"
#include "ui/model/TabStripRules.h"
#include "ui/components/LawPrecisionIcon.h"

namespace quorvel {

class TopIconBtn;

// A one-line title between a minimum and a maximum width, ellipsized beyond it.
class TabTitleLabel : public Gtk::Label {
 public:
  TabTitleLabel(int minWidth, int maxWidth);
  // `extra`: room the label takes over from a neighbour that is hidden; it is counted in
  // the natural width too, so the chip keeps its size when the neighbour comes back.
  void setBounds(int minWidth, int maxWidth, int extra);
  // Text at the title's start that is never cut (the case number's end): the minimum
  // widens to hold it and an ellipsis, up to the maximum.
  void setKept(const std::string& kept);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;

 private:
  int minWidth_;
  int maxWidth_;
  int extra_ = 0;
  std::string kept_;
};

// One tab: glyph (spinner, moon or the page's line icon), title and close button,
// the active mark, a tooltip, a context menu, and drag-to-reorder.
class TabChip : public Gtk::Box {
 public:
  explicit TabChip(std::shared_ptr<BrowserTab> tab);
  ~TabChip() override;

  const std::shared_ptr<BrowserTab>& tab() const { return tab_; }
  bool isActive() const { return active_; }
  void setActive(bool active);
  // Takes the glyph, title and tooltip from the tab again.
  void refresh();

  TabStripRules::ChipGlyph glyph() const { return glyph_; }
  std::string tooltipText() const;
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Button& closeButton() { return close_; }
  LawPrecisionIcon& pathIcon() { return icon_; }

  // The context menu for the chip's current state (rebuilt before each opening).
  Glib::RefPtr<Gio::Menu> buildMenu();
  // Runs a context-menu entry, as choosing it does.
  void runMenuAction(TabStripRules::ChipMenuAction action);
  // A drop of `dropped` strings on this chip: true when accepted.
  bool handleDrop(const std::vector<std::string>& dropped);
  // The payload a drag of this chip carries.
  std::string dragPayload() const;

  sigc::signal<void()>& signalSelect() { return select_; }
  sigc::signal<void()>& signalClose() { return closeSignal_; }
  sigc::signal<void(TabStripRules::ChipMenuAction)>& signalMenu() { return menu_; }
  // A tab id dropped on this chip: move it before this chip's tab.
  sigc::signal<void(const std::string& droppedID)>& signalDropped() { return dropped_; }

 private:
  void openMenu(double x, double y);
  // The close button shows on the active chip and under the pointer; elsewhere its room
  // goes to the title.
  void syncClose();

  std::shared_ptr<BrowserTab> tab_;
  bool active_ = false;
  bool hovered_ = false;
  TabStripRules::ChipGlyph glyph_ = TabStripRules::ChipGlyph::pathIcon;
  Gtk::Overlay overlay_;
  Gtk::Box row_;
  Gtk::CenterBox glyphSlot_;
  Gtk::Box glyphBox_;
  Gtk::Spinner spinner_;
  Gtk::Image moon_;
  LawPrecisionIcon icon_;
  TabTitleLabel title_;
  Gtk::Button close_;
  Gtk::Image closeGlyph_;
  Gtk::Box activeBar_;
  Gtk::PopoverMenu popover_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  std::vector<ScopedConnection> tabConnections_;
  sigc::signal<void()> select_;
  sigc::signal<void()> closeSignal_;
  sigc::signal<void(TabStripRules::ChipMenuAction)> menu_;
  sigc::signal<void(const std::string&)> dropped_;
};

// The strip: a sideways-scrolling row of chips, then the new-tab button outside the
// scrolling part (so it never scrolls away), acting on the workspace model. Faded edges
// say that more chips lie beyond them.
class TabStrip : public Gtk::Box {
 public:
  explicit TabStrip(std::shared_ptr<BrowserModel> model);
  ~TabStrip() override;

  // The chips in strip order.
  const std::vector<std::unique_ptr<TabChip>>& chips() const { return chips_; }
  TabChip* chipFor(const std::string& tabID) const;
  TopIconBtn& newTabButton() { return *newTab_; }
  // The scrolling part that shows the chips, and its sideways position.
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  Glib::RefPtr<Gtk::Adjustment> get_hadjustment() { return scroller_.get_hadjustment(); }
  // The width that shows `count` chips (fewer when there are fewer tabs) at their
  // smallest, and the new-tab button.
  int widthFor(int count) const;
  // The widest of the chips' smallest widths.
  int largestChipMinimum() const;
  // Whether the edge before / after the visible chips fades out: chips lie beyond it.
  bool fadesStart() const { return fadeStart_.get_opacity() > 0; }
  bool fadesEnd() const { return fadeEnd_.get_opacity() > 0; }
  // The faded edge after the visible chips, its arrow on the bar's colour at its end.
  Gtk::Widget& endFade() { return fadeEnd_; }
  static constexpr int kFadeArrowRoom = 18;

 private:
  // Brings the chips in line with the model's tabs, keeping every chip whose tab stayed.
  void syncChips();
  void syncActive();
  void onMenu(const std::shared_ptr<BrowserTab>& tab, TabStripRules::ChipMenuAction action);
  void copyLink(const std::shared_ptr<BrowserTab>& tab);

  void syncFades();

  std::shared_ptr<BrowserModel> model_;
  Gtk::Overlay overlay_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box fadeStart_;
  Gtk::Box fadeEnd_;
  Gtk::Box row_;
  std::unique_ptr<TopIconBtn> newTab_;
  std::vector<std::unique_ptr<TabChip>> chips_;
  std::vector<std::unique_ptr<TabChip>> retired_;
  SourceId retireSource_;
  SourceId revealSource_;
  void scheduleReveal();
  void revealActive();
  std::vector<ScopedConnection> connections_;
};

}  // namespace quorvel
