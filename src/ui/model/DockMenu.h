#pragma once
// The task-bar menu of the application (the tray item's menu) and the tray label,
// both decided from the two badge counts alone.
#include <string>
#include <vector>

#include "platform/WindowPlacement.h"

namespace quorvel {

enum class DockAction { none, openTodo, openDashboard, checkUpdate, quit };

struct DockMenuEntry {
  std::string title;
  DockAction action = DockAction::none;
  bool separator = false;
  bool operator==(const DockMenuEntry&) const = default;
};

// The entries in their order, built new for every request; the last one quits (a
// task-bar menu offers that by itself, a tray menu only when it lists it).
std::vector<DockMenuEntry> dockMenuEntries(long long overdue, long long today);

// The number beside the tray glyph: the overdue count when it is 1 or more, else empty.
std::string trayLabelText(long long overdue);

// Where the menu-bar panel of `width` x `height` opens for a click at (px, py): centred
// below the point on the upper half of its screen, above it on the lower half (its edge
// nearest the point stays there), and always wholly inside that screen's usable area
// less a margin of 8 on each side (the screen nearest the point when none holds it),
// no larger than that: a taller panel scrolls inside. The point is in the
// screen's device pixels, as X11 and tray hosts give it, `scale` device pixels to the
// logical one; sizes, screens and the frame are logical.
Rect menuBarPanelFrame(double px, double py, double width, double height, const std::vector<Rect>& screens,
                       double scale = 1);

}  // namespace quorvel
