#pragma once
// Outside text (file names, addresses) as it may be shown on one line of an alert or a
// status: nothing in it can start a new line or turn the text around.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// `text` with control characters escaped: "\n", "\r", "\t", other ASCII controls and
// bytes that are not UTF-8 as "\xNN", C1 controls, line and paragraph separators and
// the bidirectional controls as "\u{XXXX}", and "\" itself as "\\"; everything else
// (Chinese included) stays.
std::string escapeControls(std::string_view text);

// Whether the code point `cp` past ASCII starts a line or turns the text around: C1
// controls, line and paragraph separators, the bidirectional marks, embeddings,
// overrides and isolates. The one rule of what must be escaped, here and in the log.
bool startsALineOrTurnsText(std::uint32_t cp);

}  // namespace quorvel
