/*
 * Flattens the tint onto `under` and the accent onto that, then scales the accent's RGB down in 1%
 * steps until it reaches `ratio` against that flattened backdrop.
 */
#include "ui/model/TextOnTint.h"

namespace quorvel {

LawColor lawTextOnTint(const LawColor& accent, const LawColor& tint, const LawColor& under, double ratio) {
  const LawColor backdrop = lawComposite(tint, under);
  const LawColor start = lawComposite(accent, backdrop);
  LawColor c = start;
  for (double f = 1; f > 0 && lawContrastRatio(c, backdrop) < ratio; f -= 0.01)
    c = LawColor::rgb8(static_cast<int>(start.red8() * f), static_cast<int>(start.green8() * f),
                       static_cast<int>(start.blue8() * f));
  return c;
}

}  // namespace quorvel
