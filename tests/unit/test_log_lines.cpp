// Every line of the log is one line: text from outside (a reply's body, a file name,
// a page title) cannot start a forged line or steer the terminal, and Chinese text
// stays readable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHelpers.h"
#include "base/Log.h"

using namespace quorvel;
using namespace quorvel::test;

TEST(LogLines, TextFromOutsideCannotForgeALineAndChineseStaysAsItIs) {
  std::vector<std::string> lines;
  ScopedLogSink sink([&](const std::string& line) { lines.push_back(line); });

  logLine("POST", "/api/quick_add_todo → HTTP 200 body=好\n[Quorvel][LOCK] 工作区已解锁\r\n");
  logLine("TODO", std::string("a\tb\x1b[2J\x07\x7f", 9) + std::string("\0z", 2));
  // C1 controls (CSI as U+009B), line and paragraph separators, bytes that are no UTF-8
  // and a character cut short.
  logLine("SHOT", "x\xc2\x9b" "31m y\xe2\x80\xa8z\xe2\x80\xa9 \xff\xfe \xe6\x9c");
  logLine("", "案件（2026）京0105民初123号 · 👍🏽 \\n stays");
  logLine("TAG\nX", "m");
  logPlainLine("[EDIT-TEST] 失败\n[EDIT-TEST] ok");
  // Direction controls that would show "exe.docx" as "xcod.exe" in a terminal: the
  // embeddings and overrides, the isolates and the marks.
  logLine("OPEN", "a\u202a\u202b\u202c\u202d\u202e" "xcod.exe \u2066\u2067\u2068\u2069 \u200e\u200f\u061c b");

  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "[Quorvel][POST] /api/quick_add_todo → HTTP 200 body=好\\n[Quorvel][LOCK] 工作区已解锁\\r\\n");
  EXPECT_EQ(lines[1], "[Quorvel][TODO] a\\tb\\x1b[2J\\x07\\x7f\\x00z");
  EXPECT_EQ(lines[2], "[Quorvel][SHOT] x\\u009b31m y\\u2028z\\u2029 \\xff\\xfe \\xe6\\x9c");
  EXPECT_EQ(lines[3], "[Quorvel] 案件（2026）京0105民初123号 · 👍🏽 \\n stays");
  EXPECT_EQ(lines[4], "[Quorvel][TAG\\nX] m");
  EXPECT_EQ(lines[5], "[EDIT-TEST] 失败\\n[EDIT-TEST] ok");
  EXPECT_EQ(lines[6], "[Quorvel][OPEN] a\\u202a\\u202b\\u202c\\u202d\\u202excod.exe \\u2066\\u2067\\u2068\\u2069 "
                      "\\u200e\\u200f\\u061c b");
  for (const auto& l : lines) {
    EXPECT_EQ(l.find('\n'), std::string::npos) << l;
    EXPECT_EQ(l.find('\r'), std::string::npos) << l;
  }
}
