#pragma once
// Text is shaped without a Chinese language tag under a locale such as C.UTF-8, and
// fontconfig then draws Han characters in the first CJK font it falls back to, often a
// Japanese one, whose forms differ from the Simplified Chinese ones (复, 门, 直…).
#include <string>
#include <vector>

namespace quorvel {

// For this process: every sans-serif, serif and monospace font request lists last the
// family fontconfig chooses for Simplified Chinese (zh-cn), so every label, entry and
// text view draws Han characters in the Chinese forms whatever the locale, while Latin
// and other scripts keep the fonts they had. Best before the first text is drawn;
// a font map made earlier is told the configuration changed. Main thread. Gives back
// what it changed, for the log of the instance that goes on (a second start hands over
// and says nothing).
std::vector<std::string> preferSimplifiedChineseGlyphs();

// The family fontconfig takes for a Han character of a `generic` ("sans-serif", "serif",
// "monospace") request in `language` (e.g. "en", "zh-cn"); empty when no font has one.
std::string hanFallbackFamily(const char* generic, const char* language);

}  // namespace quorvel
