/*
 * Escapes text for one-line display by walking it as UTF-8. decode reads one code point or reports
 * an invalid sequence. escapeControls writes each control, line break, bidirectional control or
 * bad byte as a visible escape and copies everything else unchanged.
 */
#include "base/ShownText.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace quorvel {
namespace {

// The code point of the UTF-8 sequence at `at` and its length; length 0 when the
// bytes there are no valid sequence.
std::pair<std::uint32_t, std::size_t> decode(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1};
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so two-byte sequences start at 0xC2.
  std::size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 0;
  // Bytes from 0xF5 up pass the 0xE0 test above and are refused here.
  if (b0 >= 0xF5) len = 0;
  if (len == 0 || at + len > s.size()) return {0, 0};
  // Keeps the lead byte's payload bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, "é".
  std::uint32_t cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are no text.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
  return {cp, len};
}

}  // namespace

bool startsALineOrTurnsText(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x061C || cp == 0x200E ||
         cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[16];
  for (std::size_t i = 0; i < text.size();) {
    auto [cp, len] = decode(text, i);
    // A bad byte is escaped on its own and the walk moves one byte on, so valid text after it is
    // read normally again.
    if (len == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
      continue;
    }
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
      out += buf;
    } else if (startsALineOrTurnsText(cp)) {
      std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace quorvel
