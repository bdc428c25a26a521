#pragma once
// GTK sizes a tooltip's label by its number of characters counted as Latin ones, so a
// Chinese text of n characters gets about n/2 characters' width and wraps after every
// second character, or after each. Every tooltip of the process instead stands on one
// line up to kTooltipWrapChars characters' width and wraps there; and it goes when its
// window loses the focus or the pointer, so it never stands over a window opened later.
#include <gtk/gtk.h>

namespace quorvel {

inline constexpr int kTooltipWrapChars = 40;

// Once per process, after GTK started (later calls do nothing).
void installTooltipFit();

// Sizes one tooltip label for its current text: one line up to the wrap width (in
// average characters of its font), wrapped at that width beyond.
void fitTooltipLabel(GtkLabel* label);

}  // namespace quorvel
