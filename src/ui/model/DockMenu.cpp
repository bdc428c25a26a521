#include "ui/model/DockMenu.h"

#include "core/BadgeCounts.h"

#include <algorithm>

namespace quorvel {

std::vector<DockMenuEntry> dockMenuEntries(long long overdue, long long today) {
  std::vector<DockMenuEntry> entries;
  if (overdue >= 1)
    entries.push_back({"待办（" + countText(overdue) + " 条超期）", DockAction::openTodo});
  else
    entries.push_back({"我的待办", DockAction::openTodo});
  entries.push_back({"打开工作台", DockAction::openDashboard});
  if (today >= 1) entries.push_back({"今日到期 " + countText(today) + " 条", DockAction::openTodo});
  entries.push_back({"", DockAction::none, true});
  entries.push_back({"检查更新…", DockAction::checkUpdate});
  entries.push_back({"", DockAction::none, true});
  entries.push_back({"退出墨衡台", DockAction::quit});
  return entries;
}

std::string trayLabelText(long long overdue) { return overdue >= 1 ? countText(overdue) : std::string(); }

Rect menuBarPanelFrame(double px, double py, double width, double height, const std::vector<Rect>& screens,
                       double scale) {
  constexpr double gap = 8;
  if (scale > 0) px /= scale, py /= scale;
  Rect f{px - width / 2, py + gap, width, height};
  if (screens.empty()) return f;
  // The screen holding the point, else the nearest: a tray panel lies outside every
  // usable area.
  auto distance = [&](const Rect& r) {
    double dx = std::max({r.x - px, 0.0, px - (r.x + r.width - 1)});
    double dy = std::max({r.y - py, 0.0, py - (r.y + r.height - 1)});
    return dx * dx + dy * dy;
  };
  Rect s = screens.front();
  for (const auto& r : screens)
    if (distance(r) < distance(s)) s = r;
  // A margin on every side, so even a panel cut to the screen stands clear of its edges.
  const double m = std::min({gap, s.width / 4, s.height / 4});
  const Rect inner{s.x + m, s.y + m, s.width - 2 * m, s.height - 2 * m};
  f.width = std::min(width, inner.width);
  f.height = std::min(height, inner.height);
  f.x = std::clamp(px - f.width / 2, inner.x, inner.x + inner.width - f.width);
  // It hangs from the edge it was opened at: its top below a point on the upper half,
  // its bottom above one on the lower half.
  if (py > s.y + s.height / 2)
    f.y = std::max(inner.y, std::min(py - gap, inner.y + inner.height) - f.height);
  else
    f.y = std::min(inner.y + inner.height - f.height, std::max(py + gap, inner.y));
  return f;
}

}  // namespace quorvel
