#include "base/Log.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "base/ShownText.h"

namespace quorvel {
namespace {
// Never destroyed: threads may still log while the process ends.
std::mutex& logMutex() {
  static auto* m = new std::mutex;
  return *m;
}
LogSink& sinkSlot() {
  static LogSink sink;
  return sink;
}

GLogLevelFlags glibLevel(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return G_LOG_LEVEL_DEBUG;
    case LogLevel::info: return G_LOG_LEVEL_INFO;
    case LogLevel::warning: return G_LOG_LEVEL_WARNING;
    case LogLevel::error: return G_LOG_LEVEL_CRITICAL;
  }
  return G_LOG_LEVEL_INFO;
}

const char* priority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "7";
    case LogLevel::info: return "6";
    case LogLevel::warning: return "4";
    case LogLevel::error: return "3";
  }
  return "6";
}

// The journal gets the structured record; standard error already has the line, so
// GLib's default writer (which would print it again) is not used.
void toJournal(const std::string& tag, const std::string& message, LogLevel level) {
  static const bool underJournal = g_log_writer_is_journald(fileno(stderr));
  if (!underJournal) return;
  const GLogField fields[] = {
      {"MESSAGE", message.c_str(), -1},
      {"PRIORITY", priority(level), -1},
      {"GLIB_DOMAIN", "Quorvel", -1},
      {"QUORVEL_TAG", tag.c_str(), -1},
  };
  g_log_writer_journald(glibLevel(level), fields, G_N_ELEMENTS(fields), nullptr);
}
}  // namespace

namespace {
// Text from outside (replies, names, pages) must not start a line of its own, steer
// the terminal or turn the line around: control characters (C0, DEL), what the shown-text
// rule escapes (C1, line and paragraph separators, direction controls) and bytes that are
// no UTF-8 are written as escapes; other text stays as it is.
std::string escapedForLog(const std::string& text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  auto escapeByte = [&](unsigned char c) {
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
  };
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7f) escapeByte(c);
          else out += static_cast<char>(c);
      }
      ++p;
      continue;
    }
    const gunichar u = g_utf8_get_char_validated(p, end - p);
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) {
      escapeByte(c);
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    if (startsALineOrTurnsText(u)) {
      char code[8];
      g_snprintf(code, sizeof code, "\\u%04x", u);
      out += code;
    } else {
      out.append(p, next);
    }
    p = next;
  }
  return out;
}

// Every part is escaped already.
void emit(const std::string& tag, const std::string& message, LogLevel level, const std::string& line) {
  std::lock_guard lock(logMutex());
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  toJournal(tag, message, level);
  if (sinkSlot()) sinkSlot()(line);
}
}  // namespace

void logLine(const std::string& tagText, const std::string& messageText, LogLevel level) {
  const std::string tag = escapedForLog(tagText);
  const std::string message = escapedForLog(messageText);
  emit(tag, message, level, tag.empty() ? "[Quorvel] " + message : "[Quorvel][" + tag + "] " + message);
}

void logPlainLine(const std::string& lineText, LogLevel level) {
  const std::string line = escapedForLog(lineText);
  emit("", line, level, line);
}

void setLogSink(LogSink sink) {
  std::lock_guard lock(logMutex());
  sinkSlot() = std::move(sink);
}

}  // namespace quorvel
