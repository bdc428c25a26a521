// Outside names shown in alerts and statuses: nothing in a name can start a line of its
// own or turn the text around, and the escapes themselves cannot be forged.
#include <gtest/gtest.h>

#include "base/ShownText.h"

namespace quorvel {
namespace {

TEST(ShownText, ControlsLineBreaksAndDirectionMarksAreEscapedTextStays) {
  EXPECT_EQ(escapeControls("/home/张律师/证据 1.pdf"), "/home/张律师/证据 1.pdf");
  EXPECT_EQ(escapeControls("a\nb\r\tc"), "a\\nb\\r\\tc");
  EXPECT_EQ(escapeControls(std::string("x\0y\x1b[31m\x7f", 9)), "x\\x00y\\x1B[31m\\x7F");
  // A backslash in a name stays apart from an escape.
  EXPECT_EQ(escapeControls("a\\nb"), "a\\\\nb");
  // C1 controls (NEL), line and paragraph separators, direction overrides and isolates.
  EXPECT_EQ(escapeControls("a\u0085b\u2028c\u2029d"), "a\\u{0085}b\\u{2028}c\\u{2029}d");
  EXPECT_EQ(escapeControls("invoice\u202Efdp.exe"), "invoice\\u{202E}fdp.exe");
  EXPECT_EQ(escapeControls("\u2066x\u2069\u200F"), "\\u{2066}x\\u{2069}\\u{200F}");
  // Bytes that are no UTF-8 (a lone byte, a cut sequence, an overlong slash, a surrogate).
  EXPECT_EQ(escapeControls("\xff.pdf"), "\\xFF.pdf");
  EXPECT_EQ(escapeControls("\xe4\xb8"), "\\xE4\\xB8");
  EXPECT_EQ(escapeControls("\xc0\xaf"), "\\xC0\\xAF");
  EXPECT_EQ(escapeControls("\xed\xa0\x80"), "\\xED\\xA0\\x80");
  EXPECT_EQ(escapeControls("😀"), "😀");
}

}  // namespace
}  // namespace quorvel
