#pragma once
// Words in an accent colour on a tint of that colour (a count on its pill, a mode on
// its badge) read at 4.5:1 only once the accent is darkened.
#include "ui/theme/Theme.h"

namespace quorvel {

// The accent darkened just enough to read at `ratio` on `tint` drawn over `under`.
LawColor lawTextOnTint(const LawColor& accent, const LawColor& tint, const LawColor& under = LawTheme::surface,
                       double ratio = 4.5);

}  // namespace quorvel
