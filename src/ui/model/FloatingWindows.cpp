#include "ui/model/FloatingWindows.h"

#include <algorithm>

#include "platform/WindowFrameRules.h"

namespace quorvel {
namespace {
constexpr const char* kIdentifierPrefix = "floating:";
}  // namespace

const std::vector<FloatingWindowSpec>& floatingWindowSpecs() {
  static const std::vector<FloatingWindowSpec> specs = {
      {"settings", "客户端设置", 660, 660, true, 600, 520, false},
      {"todo", "我的待办与开庭预警", 860, 580, true, 720, 440, false},
      {"palette", "全局搜索 · ⌘K", 600, 460, false, 0, 0, true},
      {"shortcuts", "键盘快捷键 · ⌘/", 860, 540, false, 0, 0, false},
      {"mirror", "本地卷宗与离线镜像", 880, 580, true, 740, 460, false},
  };
  return specs;
}

const FloatingWindowSpec* floatingWindowSpec(const std::string& name) {
  for (const auto& s : floatingWindowSpecs())
    if (name == s.name) return &s;
  return nullptr;
}

std::string floatingIdentifier(const std::string& name) { return kIdentifierPrefix + name; }

std::string floatingShortName(const std::string& identifier) {
  const std::string prefix = kIdentifierPrefix;
  return identifier.rfind(prefix, 0) == 0 ? identifier.substr(prefix.size()) : identifier;
}

std::string floatingFrameKey(const std::string& name) { return "floating.frame." + name; }

namespace {
double overlap(const Rect& a, const Rect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The frame made to fit `screen` with its title bar: smaller first (not below the
// window's minimum), then moved in; the top-left corner stays on the screen.
Rect fitOn(const FloatingWindowSpec& spec, Rect frame, const Rect& screen) {
  const double roomHeight = screen.height - kToolWindowTitleBarRoom;
  if (spec.resizable) {
    frame.width = std::min(frame.width, std::max(screen.width, double(spec.minWidth)));
    frame.height = std::min(frame.height, std::max(roomHeight, double(spec.minHeight)));
  }
  frame.x = std::max(std::min(frame.x, screen.x + screen.width - frame.width), screen.x);
  frame.y = std::max(std::min(frame.y, screen.y + roomHeight - frame.height), screen.y);
  return frame;
}
}  // namespace

Rect planFloatingFrame(const FloatingWindowSpec& spec, const std::optional<std::string>& stored,
                       const std::vector<Rect>& screens) {
  Rect main = screens.empty() ? Rect{0, 0, 1280, 800} : screens.front();
  auto saved = spec.resizable ? restorableToolFrame(stored, screens)
                              : restorableToolFrame(stored, screens, spec.width, spec.height);
  const Rect frame = saved ? *saved : centredOn(main, spec.width, spec.height);
  const Rect* screen = &main;
  for (const auto& s : screens)
    if (overlap(frame, s) > overlap(frame, *screen)) screen = &s;
  // A remembered frame that would fit stays where the user left it, even partly off
  // the screen; one too large for this screen (left on a larger one) is made to fit.
  const bool tooLarge = frame.width > screen->width || frame.height + kToolWindowTitleBarRoom > screen->height;
  return saved && !tooLarge ? frame : fitOn(spec, frame, *screen);
}

}  // namespace quorvel
