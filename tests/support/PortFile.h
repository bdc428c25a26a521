#pragma once
// The port file of the demo's servers: one port per profile, kept between runs so the
// restored tabs and the saved share address still point at them. Header-only; for the
// stand-alone service and the demo share.
#include <glib.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

inline std::optional<unsigned> parsePort(const std::string& text, bool allowZero) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 65535 || (n == 0 && !allowZero)) return std::nullopt;
  return n;
}

// The port a port file holds; nothing for a missing file or anything but one number.
inline std::optional<unsigned> readPortFile(const std::string& path) {
  char* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  std::string text(contents, length);
  g_free(contents);
  auto b = text.find_first_not_of(" \t\r\n");
  auto e = text.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  return parsePort(text.substr(b, e - b + 1), false);
}

// Temp file and rename (GLib's "consistent" mode): a reader never sees half a number.
inline bool writePortFile(const std::string& path, unsigned port) {
  std::string text = std::to_string(port) + "\n";
  GError* error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), text.c_str(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
    return false;
  }
  return true;
}

// Starts on the port the file holds, else on a free one (`start(0)`), and writes the
// port it got when that changed. `start` throws when its port cannot be bound.
template <class Start, class BoundPort>
void startOnSavedPort(const std::string& path, Start start, BoundPort boundPort) {
  auto saved = readPortFile(path);
  bool started = false;
  if (saved) {
    try {
      start(*saved);
      started = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s; taking a free port\n", e.what());
    }
  }
  if (!started) start(0u);
  if (boundPort() != saved) writePortFile(path, boundPort());
}
