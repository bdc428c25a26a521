#pragma once
// The fonts the main window's first frame is drawn with. Picking a font set makes the
// toolkit's font thread order its fallback fonts (the Chinese ones among them); asked
// for early, that ordering runs while the start goes on instead of while the window is
// first measured.
#include <pango/pango.h>

#include <string>
#include <vector>

namespace quorvel {

// The main window's first-frame fonts as derived from the interface font `base`, in
// the order they are first needed (the pango description strings).
std::vector<std::string> firstFrameFonts(const PangoFontDescription* base);

// Picks those font sets now on the main thread's font map. Needs an initialised GTK.
void warmUpFirstFrameFonts();

}  // namespace quorvel
