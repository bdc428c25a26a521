/*
 * Reads the desktop from outside the client, as another program would. Shell commands run through
 * popen or system drive xdotool to list, focus, click and type into X windows. GLib's D-Bus calls
 * query the session bus for the client's name, the status-notifier watcher's items and the tray
 * menu layout. The waiting helpers poll these probes inside runMainLoopUntil, so the test's own
 * main loop keeps running between reads. openSettingsFromGear chains focusWindow, a stillness
 * check and a click, and trayMenuRow takes the bus name that trayItem found.
 */
#include "TestEnv.h"
#include "DesktopProbes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/MainQueue.h"

namespace quorvel::test {

std::string commandOutput(const std::string& command) {
  std::string out;
  // A command that cannot be started gives an empty string, the same as one with no output; the
  // exit status is ignored.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty pieces, such as those from consecutive newlines, are skipped, and text without a
    // trailing newline still yields its last line. Example: "a\n\nb" gives {a, b}.
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> windowsOnScreen() {
  // %@ makes xdotool print the name of every window found, and --name . matches any window whose
  // name has at least one character.
  return lines(commandOutput("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null"));
}

bool waitForWindow(const std::string& title, unsigned ms) {
  return runMainLoopUntil(
      [&] {
        // Exact title match, unlike the regular expression focusWindow takes.
        for (const auto& t : windowsOnScreen())
          if (t == title) return true;
        return false;
      },
      scaledWait(ms));
}

bool focusWindow(const std::string& pattern) {
  // Both --sync flags make xdotool wait for a matching window and then for the focus to arrive;
  // timeout bounds each attempt to 60 s.
  const std::string focus = "timeout 60 xdotool search --sync --onlyvisible --name '" + pattern + "' windowfocus --sync";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // An attempt that used its whole timeout leaves the deadline passed, so the loop ends after it.
  do {
    if (std::system(focus.c_str()) == 0) return true;
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

bool pressInWindow(const std::string& title, const std::string& key) {
  // The anchors make only an exact title match. The key is typed only if focusing succeeded, and
  // --clearmodifiers keeps held modifiers out of it.
  return focusWindow("^" + title + "$") && std::system(("xdotool key --clearmodifiers " + key).c_str()) == 0;
}

namespace {
// The main window's frame is read once it stands still: its remembered frame is fitted
// onto the screen after it first shows.
bool mainWindowStandsStill() {
  const std::string read = "xdotool search --onlyvisible --name '^墨衡台$' getwindowgeometry 2>/dev/null";
  std::string last = commandOutput(read);
  return runMainLoopUntil(
      [&] {
        // Spins the main loop for 300 ms between samples, since this predicate is never true.
        runMainLoopUntil([] { return false; }, 300);
        std::string now = commandOutput(read);
        // True once two consecutive geometry readings are equal and non-empty; std::exchange keeps
        // the new reading for the next comparison.
        return std::exchange(last, now) == now && !now.empty();
      },
      scaledWait(15000));
}
}  // namespace

bool openSettingsFromGear() {
  if (!focusWindow("^墨衡台$") || !mainWindowStandsStill()) return false;
  // --shell defines X, Y and HEIGHT for the window. The click lands 210 px right of its left edge
  // and 33 px above its bottom.
  if (std::system("eval $(xdotool search --onlyvisible --name '^墨衡台$' getwindowgeometry --shell) && "
                  "xdotool mousemove $((X + 210)) $((Y + HEIGHT - 33)) click 1") != 0)
    return false;
  // The limit is given in whole seconds; a scaled 10000 ms becomes "timeout 10".
  const std::string shown = "timeout " + std::to_string(scaledWait(10000) / 1000) +
                            " xdotool search --sync --onlyvisible --name '^客户端设置$' >/dev/null";
  return std::system(shown.c_str()) == 0;
}

std::string registeredTrayItems() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return {};
  }
  // Reads the watcher's RegisteredStatusNotifierItems property with a 2 s limit. No bus, no
  // watcher or a failed call gives an empty string.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  std::string out;
  if (!reply) {
    g_clear_error(&error);
    return out;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  gsize n = 0;
  // The array borrows its strings from the variant, so only the array is freed here.
  const gchar** items = g_variant_get_strv(value, &n);
  for (gsize i = 0; i < n; ++i) out += std::string(items[i]) + "\n";
  g_free(items);
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

GVariantPtr callSync(const std::string& name, const std::string& path, const std::string& iface,
                     const std::string& method, GVariant* params, const GVariantType* reply) {
  GErrorPtr error;
  auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) return {};
  GVariant* out = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), iface.c_str(), method.c_str(), params,
                                              reply, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out());
  g_object_unref(bus);
  // An error fails the test, but the reply, possibly empty, is still returned.
  EXPECT_FALSE(error) << method << ": " << error.message();
  return GVariantPtr(out);
}

std::string clientBusName() {
  auto names = callSync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
                        G_VARIANT_TYPE("(as)"));
  if (!names) return {};
  GVariantPtr list(g_variant_get_child_value(names.get(), 0));
  for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
    GVariantPtr name(g_variant_get_child_value(list.get(), i));
    const std::string text = g_variant_get_string(name.get(), nullptr);
    // Either the plain name or a per-profile name counts; the first one in ListNames order wins.
    if (text == "cn.quorvel.client" || text.rfind("cn.quorvel.client.profile_", 0) == 0) return text;
  }
  return {};
}

std::string trayItem() {
  std::string found;
  runMainLoopUntil(
      [&] {
        for (const auto& item : lines(registeredTrayItems()))
          if (item.find("org.kde.StatusNotifierItem-") != std::string::npos) found = item.substr(0, item.find('/'));
        return !found.empty();
      },
      10000);
  return found;
}

int trayMenuRow(const std::string& item, const std::string& label) {
  // An empty property list asks for every property; parent 0 and depth -1 request the whole tree
  // from the root.
  const char* allProperties[] = {nullptr};
  auto reply = callSync(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii^as)", 0, -1, allProperties), G_VARIANT_TYPE("(u(ia{sv}av))"));
  if (!reply) return -1;
  // In (u(ia{sv}av)), child 1 is the root item and its child 2 holds the boxed child rows.
  GVariantPtr root(g_variant_get_child_value(reply.get(), 1));
  GVariantPtr children(g_variant_get_child_value(root.get(), 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    GVariantPtr child(g_variant_get_variant(boxed.get()));
    GVariantPtr props(g_variant_get_child_value(child.get(), 1));
    int id = 0;
    const char* text = nullptr;
    g_variant_get_child(child.get(), 0, "i", &id);
    // The first row whose label starts with `label` wins.
    if (g_variant_lookup(props.get(), "label", "&s", &text) && std::string(text).rfind(label, 0) == 0) return id;
  }
  return -1;
}

}  // namespace quorvel::test
