#pragma once
// The contrast of every text a window draws, read from the render nodes the toolkit
// makes for it: each text node's colour (with the opacities above it) against the
// fills drawn under it before, over the window's own background. No pixel and no
// glyph is read, so the fonts installed do not matter.
#include <gtkmm/widget.h>

#include <string>
#include <vector>

#include "ui/theme/Theme.h"

namespace quorvel::test {

struct DrawnText {
  std::string words;  // the label it belongs to, or the widget type
  LawColor color;     // as drawn, opaque
  LawColor backdrop;  // what it stands on, opaque
  double ratio = 0;
};

// The texts `root` draws now, except those of insensitive controls (exempt).
std::vector<DrawnText> drawnTexts(Gtk::Widget& root);
// The texts below `least`, one line each; empty when there are none.
std::string textsBelow(const std::vector<DrawnText>& texts, double least);

}  // namespace quorvel::test
